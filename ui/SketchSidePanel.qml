import QtQuick

// Right column while a sketch is open; its content is inset by 16 on every side.
Rectangle {
    id: panel
    color: VxPalette.panel
    border.width: 1
    border.color: VxPalette.border

    VxPressCatcher {}

    Item {
        id: inset
        objectName: "sketchPanelContent"
        x: 16
        y: 16
        width: 268
        height: Math.max(0, panel.height - 32)

        VxLabel {
            width: inset.width
            text: "Контур"
            font.pixelSize: 18
            font.weight: 700
            color: VxPalette.text
        }
    }
}
