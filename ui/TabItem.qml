import QtQuick
import Vexorin

// One tab of the strip: title and switch area on the left, "×" and its close area on the right.
// Takes no keyboard focus and has no hover look.
Rectangle {
    id: tab

    property string title
    property bool elideTitle: false
    property bool lit: false

    signal switchClicked()
    signal closeClicked()

    width: 178
    height: 38
    radius: 6
    border.width: 1
    color: lit ? VxPalette.selected : VxPalette.surface
    border.color: lit ? VxPalette.muted : VxPalette.border
    Behavior on color { ColorAnimation { duration: 160 } }
    Behavior on border.color { ColorAnimation { duration: 160 } }

    VxLabel {
        objectName: "tabTitle"
        x: 10
        width: 140
        height: 38
        text: tab.title
        font.pixelSize: 12
        color: VxPalette.text
        elide: tab.elideTitle ? Text.ElideRight : Text.ElideNone
    }
    MouseArea {
        objectName: "tabSwitchArea"
        width: 150
        height: 38
        acceptedButtons: Qt.LeftButton
        onClicked: tab.switchClicked()
    }
    VxLabel {
        objectName: "tabCloseGlyph"
        x: 150
        width: 24
        height: 38
        text: "×"
        font.pixelSize: 17
        color: VxPalette.muted
        horizontalAlignment: Text.AlignHCenter
    }
    MouseArea {
        objectName: "tabCloseArea"
        x: 150
        width: 28
        height: 38
        acceptedButtons: Qt.LeftButton
        onClicked: tab.closeClicked()
    }
}
