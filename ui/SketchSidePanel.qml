import QtQuick
import QtQuick.Controls as QQC
import QtQuick.Layouts
import Vexorin

// Right column while a sketch is open: title, three hints and the sketch tool's latest message.
Rectangle {
    id: panel
    color: VxPalette.panel
    border.width: 1
    border.color: VxPalette.border

    // Beneath the scroll view: presses inside the column reach nothing below the panel.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    QQC.ScrollView {
        id: scroller
        objectName: "sketchPanelContent"
        x: 16
        y: 16
        width: 268
        height: Math.max(0, panel.height - 32)
        contentWidth: availableWidth
        QQC.ScrollBar.horizontal.policy: QQC.ScrollBar.AsNeeded
        QQC.ScrollBar.vertical.policy: QQC.ScrollBar.AsNeeded
        QQC.ScrollBar.horizontal.minimumSize: VxScroll.minimumSize(QQC.ScrollBar.horizontal)
        QQC.ScrollBar.vertical.minimumSize: VxScroll.minimumSize(QQC.ScrollBar.vertical)

        ColumnLayout {
            id: column
            objectName: "sketchPanelColumn"
            width: scroller.availableWidth
            spacing: 12

            VxLabel {
                objectName: "sketchTitle"
                Layout.fillWidth: true
                Layout.preferredHeight: 24
                text: App.sketch_extruding ? "Экструдирование" : "Режим контура"
                font.pixelSize: 16
                color: VxPalette.text
            }
            VxLabel {
                objectName: "sketchHint1"
                Layout.fillWidth: true
                text: App.sketch_extruding
                    ? "Тяните левой кнопкой мыши вверх или вниз в сцене, чтобы изменить высоту."
                    : "Щёлкайте по сетке, чтобы добавить точки. Перетаскивайте точки для правки контура."
                font.pixelSize: 13
                color: VxPalette.muted
                wrapMode: Text.WordWrap
            }
            VxLabel {
                objectName: "sketchHint2"
                Layout.fillWidth: true
                text: App.sketch_extruding
                    ? "Галочка создаёт тело. Карандаш возвращает к правке контура."
                    : "Щёлкните по первой точке, чтобы замкнуть контур. Затем выберите экструдирование в строке инструментов."
                font.pixelSize: 13
                color: VxPalette.muted
                wrapMode: Text.WordWrap
            }
            VxLabel {
                objectName: "sketchHint3"
                Layout.fillWidth: true
                text: "Колесо — масштаб. Средняя кнопка — сдвиг. Esc — отмена."
                font.pixelSize: 13
                color: VxPalette.muted
                wrapMode: Text.WordWrap
            }
            Loader {
                objectName: "sketchStatusLoader"
                active: App.sketch_status !== ""
                visible: active
                Layout.fillWidth: true
                Layout.preferredHeight: item ? item.implicitHeight : 0
                sourceComponent: VxLabel {
                    objectName: "sketchStatus"
                    width: column.width
                    text: App.sketch_status
                    font.pixelSize: 14
                    color: VxPalette.text
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
