import QtQuick

// The tooltip bubble: rounded box with the wrapped text, 12 px padding on every side.
Rectangle {
    id: bubble
    property string text

    radius: 6
    border.width: 1
    border.color: VxPalette.muted
    color: VxPalette.surface
    implicitWidth: tipLabel.implicitWidth + 24
    implicitHeight: tipLabel.implicitHeight + 24

    VxLabel {
        id: tipLabel
        objectName: "tipLabel"
        x: 12
        y: 12
        width: bubble.width - 24
        height: Math.max(0, bubble.height - 24)
        text: bubble.text
        font.pixelSize: 13
        color: VxPalette.text
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
    }
}
