import QtQuick
import Vexorin

// The grid caption above the hint line, with the framing keys outside sketch mode.
ViewportLine {
    objectName: "gridCaption"
    text: App.grid_caption + (App.sketch_open ? "" : " · F — выбранное · Home — вся сцена")
}
