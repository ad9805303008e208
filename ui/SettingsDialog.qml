import QtQuick
import QtQuick.Controls as QQC
import QtQuick.Layouts
import Vexorin

// The settings page: the grid size card and the application card in a scroll view aligned left,
// at most 640 wide. The controller parses, checks and saves; the page shows grid_status.
Rectangle {
    id: layer

    readonly property alias page: settingsPage

    signal applyClicked()

    color: "#202020"

    VxPressCatcher { objectName: "settingsPressCatcher" }

    QQC.ScrollView {
        id: settingsPage
        objectName: "settingsPage"
        x: 32
        y: 24
        width: Math.min(layer.width - 64, 640)
        height: Math.max(0, layer.height - 48)
        padding: 0
        // Overflow shows its bar at all times, beside the column in the page's margin.
        QQC.ScrollBar.vertical.policy: settingsFlick.contentHeight > settingsFlick.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AsNeeded
        QQC.ScrollBar.vertical.x: settingsPage.width + 4
        QQC.ScrollBar.vertical.minimumSize: VxScroll.minimumSize(QQC.ScrollBar.vertical)
        QQC.ScrollBar.horizontal.policy: settingsFlick.contentWidth > settingsFlick.width ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AsNeeded
        QQC.ScrollBar.horizontal.minimumSize: VxScroll.minimumSize(QQC.ScrollBar.horizontal)
        // Mirrors of the view's scroll state, for whoever drives the page.
        readonly property real contentY: settingsFlick.contentY
        readonly property real contentX: settingsFlick.contentX

        Flickable {
            id: settingsFlick
            objectName: "settingsFlick"
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: Math.max(settingsPage.availableWidth, settingsColumn.implicitWidth)
            contentHeight: Math.max(settingsPage.availableHeight, settingsColumn.implicitHeight)

            ColumnLayout {
                id: settingsColumn
                objectName: "settingsColumn"
                width: settingsFlick.contentWidth
                spacing: 24

                VxLabel {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 32
                    Layout.maximumHeight: 32
                    text: "Настройки"
                    font.pixelSize: 24
                    font.weight: 700
                    color: VxPalette.text
                }

                Rectangle {
                    id: gridCard
                    objectName: "gridCard"
                    Layout.fillWidth: true
                    Layout.preferredHeight: gridColumn.implicitHeight + 48
                    Layout.minimumWidth: gridColumn.implicitWidth + 48
                    radius: 8
                    color: VxPalette.panel
                    border.width: 1
                    border.color: VxPalette.border

                    ColumnLayout {
                        id: gridColumn
                        anchors.fill: parent
                        anchors.margins: 24
                        spacing: 16

                        VxLabel {
                            Layout.fillWidth: true
                            Layout.minimumHeight: 22; Layout.maximumHeight: 22
                            text: "Рабочая сетка"
                            font.pixelSize: 16
                            font.weight: 700
                            color: VxPalette.text
                        }
                        VxLabel {
                            Layout.fillWidth: true
                            Layout.minimumHeight: 20; Layout.maximumHeight: 20
                            text: "Размеры рабочей области"
                            font.pixelSize: 13
                            color: VxPalette.muted
                        }
                        VxDivider { Layout.fillWidth: true }

                        RowLayout {
                            objectName: "gridFieldColumns"
                            Layout.fillWidth: true
                            spacing: 16
                            ColumnLayout {
                                objectName: "gridWidthColumn"
                                Layout.fillWidth: true
                                // Both start from nothing, so the row's width is shared equally.
                                Layout.preferredWidth: 0
                                spacing: 8
                                VxLabel {
                                    text: "Ширина · X, мм"
                                    font.pixelSize: 12
                                    color: VxPalette.muted
                                    Layout.minimumHeight: 18; Layout.maximumHeight: 18
                                }
                                VxPageField {
                                    objectName: "gridWidthField"
                                    Layout.fillWidth: true
                                    Layout.minimumWidth: 0
                                    Layout.preferredWidth: 0
                                    Layout.minimumHeight: 38; Layout.maximumHeight: 38
                                    text: App.grid_width
                                    onTextEdited: App.grid_width = text
                                }
                            }
                            ColumnLayout {
                                objectName: "gridLengthColumn"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 0
                                spacing: 8
                                VxLabel {
                                    text: "Длина · Z, мм"
                                    font.pixelSize: 12
                                    color: VxPalette.muted
                                    Layout.minimumHeight: 18; Layout.maximumHeight: 18
                                }
                                VxPageField {
                                    objectName: "gridLengthField"
                                    Layout.fillWidth: true
                                    Layout.minimumWidth: 0
                                    Layout.preferredWidth: 0
                                    Layout.minimumHeight: 38; Layout.maximumHeight: 38
                                    text: App.grid_length
                                    onTextEdited: App.grid_length = text
                                }
                            }
                        }

                        VxDivider { Layout.fillWidth: true }

                        RowLayout {
                            objectName: "settingsStatusRow"
                            Layout.fillWidth: true
                            spacing: 16
                            VxLabel {
                                objectName: "gridStatusText"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 0
                                Layout.fillHeight: true
                                text: App.grid_status
                                font.pixelSize: 12
                                color: VxPalette.muted
                                wrapMode: Text.WordWrap
                            }
                            VxToolButton {
                                objectName: "applySettingsButton"
                                Layout.alignment: Qt.AlignTop
                                Layout.minimumWidth: 128; Layout.maximumWidth: 128
                                Layout.minimumHeight: 36; Layout.maximumHeight: 36
                                text: "Применить"
                                onClicked: layer.applyClicked()
                            }
                        }
                    }
                }

                AppInfo {
                    objectName: "applicationCard"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 104
                    Layout.maximumHeight: 104
                }
            }
        }
    }
}
