import QtQuick
import Vexorin
import QtQuick.Controls as QQC
import QtQuick.Layouts

// The settings layer: a scrolling page with the grid size and the application card.
Rectangle {
    id: layer

    readonly property alias page: settingsPage

    signal applyClicked()

    color: "#202020"

    VxPressCatcher { objectName: "settingsPressCatcher" }

    Flickable {
        id: settingsPage
        objectName: "settingsPage"
        x: 32
        y: 24
        width: Math.min(layer.width - 64, 640)
        height: Math.max(0, layer.height - 48)
        clip: true
        contentWidth: width
        contentHeight: pageColumn.height
        boundsBehavior: Flickable.StopAtBounds
        QQC.ScrollBar.vertical: QQC.ScrollBar {}

        ColumnLayout {
            id: pageColumn
            width: settingsPage.width
            spacing: 16

            VxLabel { text: "Настройки"; font.pixelSize: 24; font.weight: 700; color: VxPalette.text }
            VxLabel { text: "Размер сетки"; font.pixelSize: 16; font.weight: 700; color: VxPalette.text }

            RowLayout {
                objectName: "gridFieldColumns"
                spacing: 16
                ColumnLayout {
                    objectName: "gridWidthColumn"
                    spacing: 8
                    VxLabel {
                        text: "Ширина · X, мм"
                        font.pixelSize: 12
                        color: VxPalette.muted
                        Layout.minimumHeight: 18; Layout.maximumHeight: 18
                    }
                    VxLineEdit {
                        objectName: "gridWidthField"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        Layout.minimumHeight: 38; Layout.maximumHeight: 38
                        text: App.grid_width
                        onTextEdited: App.grid_width = text
                    }
                }
                ColumnLayout {
                    objectName: "gridLengthColumn"
                    spacing: 8
                    VxLabel {
                        text: "Длина · Z, мм"
                        font.pixelSize: 12
                        color: VxPalette.muted
                        Layout.minimumHeight: 18; Layout.maximumHeight: 18
                    }
                    VxLineEdit {
                        objectName: "gridLengthField"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        Layout.minimumHeight: 38; Layout.maximumHeight: 38
                        text: App.grid_length
                        onTextEdited: App.grid_length = text
                    }
                }
            }

            RowLayout {
                objectName: "settingsStatusRow"
                spacing: 16
                VxLabel {
                    objectName: "gridStatusText"
                    text: App.grid_status
                    font.pixelSize: 12
                    color: VxPalette.muted
                    wrapMode: Text.WordWrap
                }
                VxToolButton {
                    objectName: "applySettingsButton"
                    Layout.minimumWidth: 128; Layout.maximumWidth: 128
                    Layout.minimumHeight: 36; Layout.maximumHeight: 36
                    text: "Применить"
                    onClicked: layer.applyClicked()
                }
            }

            // Application card.
            Rectangle {
                objectName: "applicationCard"
                Layout.fillWidth: true
                Layout.preferredHeight: 180
                radius: 10
                color: VxPalette.panel
                border.width: 1
                border.color: VxPalette.border
                VxLabel { x: 20; y: 20; text: "Vexorin"; font.pixelSize: 18; font.weight: 700; color: VxPalette.text }
                VxLabel { x: 20; y: 52; text: "Версия 0.1.0"; font.pixelSize: 12; color: VxPalette.muted }
            }
        }
    }
}
