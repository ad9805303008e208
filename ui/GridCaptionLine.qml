import QtQuick
import Vexorin

// The grid caption above the hint line, with the framing keys outside sketch mode.
VxLabel {
    objectName: "gridCaption"
    text: App.grid_caption + (App.sketch_open ? "" : " · F — выбранное · Home — вся сцена")
    font.pixelSize: 11
    color: VxPalette.muted
    elide: Text.ElideRight
}
