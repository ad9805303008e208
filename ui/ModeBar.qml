import QtQuick
import Vexorin

// The four edit-mode buttons.
Rectangle {
    id: bar

    property bool toolsEnabled: false

    signal modeClicked(int mode)

    color: VxPalette.panel
    border.width: 1
    border.color: VxPalette.border
    radius: 8

    // Presses on the bar, a dimmed button included, stay with the bar: they never select or drag
    // an object hidden behind it. The wheel passes on to the 3D view.
    MouseArea {
        objectName: "barPressCatcher"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    VxToolButton {
        objectName: "modeView"; x: 8; y: 8; width: 38; height: 38
        iconSource: "icons/mode_view.svg"; accessibleLabel: "Вид"
        tooltipText: "Вид\nЛевая кнопка выбирает фигуру. Правая вращает камеру, средняя сдвигает, колесо приближает. F: выбранное, Home: вся сцена."
        highlighted: App.edit_mode === 0
        onClicked: bar.modeClicked(0)
    }
    VxToolButton {
        objectName: "modeMove"; x: 54; y: 8; width: 38; height: 38
        iconSource: "icons/mode_move.svg"; accessibleLabel: "Перемещение"
        tooltipText: "Перемещение\nПеретаскивайте фигуру по сетке. Цветные ручки перемещают по одной оси. Положение задаётся в миллиметрах."
        highlighted: App.edit_mode === 1
        buttonEnabled: bar.toolsEnabled
        onClicked: bar.modeClicked(1)
    }
    VxToolButton {
        objectName: "modeRotate"; x: 100; y: 8; width: 38; height: 38
        iconSource: "icons/mode_rotate.svg"; accessibleLabel: "Поворот"
        tooltipText: "Поворот\nПеретаскивайте цветное кольцо для поворота вокруг оси. Точный угол задаётся в полях поворота в градусах."
        highlighted: App.edit_mode === 2
        buttonEnabled: bar.toolsEnabled
        onClicked: bar.modeClicked(2)
    }
    VxToolButton {
        objectName: "modeSize"; x: 146; y: 8; width: 38; height: 38
        iconSource: "icons/mode_size.svg"; accessibleLabel: "Размер"
        tooltipText: "Размер\nПеретаскивайте цветную ручку для изменения размера. Точные размеры задаются в миллиметрах."
        highlighted: App.edit_mode === 3
        buttonEnabled: bar.toolsEnabled
        onClicked: bar.modeClicked(3)
    }
}
