import QtQuick
import Vexorin

// A muted line over the bottom of the 3D view. Cut with an ellipsis where the view is narrow; then the
// whole text shows in a tooltip while the pointer rests on the line (the area only watches the
// pointer: presses go on to the 3D view).
VxLabel {
    id: line
    font.pixelSize: 11
    color: VxPalette.muted
    elide: Text.ElideRight

    Loader {
        objectName: "lineTipLoader"
        anchors.fill: parent
        active: line.truncated
        sourceComponent: VxTooltipArea { text: line.text }
    }
}
