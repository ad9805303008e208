import QtQuick
import Vexorin

// The pointer area over the 3D view; gestures are handled by ViewportPointerArea.
ViewportPointerArea {
    objectName: "viewportPointer"
}
