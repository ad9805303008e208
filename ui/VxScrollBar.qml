import QtQuick
import QtQuick.Controls as QQC

// The window's scroll bar: the style's, with a thumb never shorter than 24 px, so that a long list
// still has one a pointer can take.
QQC.ScrollBar {
    readonly property real length: orientation === Qt.Vertical ? height : width
    minimumSize: length > 0 ? Math.min(1, 24 / length) : 0
}
