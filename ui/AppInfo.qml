import QtQuick
import QtQuick.Layouts
import Vexorin

// The application card: product name above the version line. Constant texts and colours.
Rectangle {
    id: card

    implicitWidth: Math.max(nameLine.implicitWidth, versionLine.implicitWidth) + 48
    implicitHeight: 104
    radius: 8
    color: VxPalette.panel
    border.width: 1
    border.color: VxPalette.border

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        VxLabel {
            id: nameLine
            objectName: "appInfoName"
            Layout.fillWidth: true
            Layout.minimumHeight: 24
            Layout.maximumHeight: 24
            text: "Vexorin"
            font.pixelSize: 18
            font.weight: 700
            color: VxPalette.text
        }
        VxLabel {
            id: versionLine
            objectName: "appInfoVersion"
            Layout.fillWidth: true
            Layout.minimumHeight: 20
            Layout.maximumHeight: 20
            text: "Версия 0.1.0 · В разработке"
            font.pixelSize: 13
            color: VxPalette.muted
        }
    }
}
