import QtQuick
import Vexorin

// The sketch tool's floating toolbar. It decides its own width and whether it needs two rows;
// the shell places it. Contour buttons exist only while no extrusion preview is shown.
Rectangle {
    id: toolbar

    property real windowWidth: 0

    readonly property bool extruding: App.sketch_extruding
    readonly property bool calculating: App.sketch_calculating
    readonly property real naturalWidth: extruding ? 142 : 274
    readonly property real barWidth: Math.min(naturalWidth, windowWidth - 536)
    readonly property bool twoRows: barWidth < 274 && !extruding
    readonly property real secondRowY: twoRows ? 52 : 8

    readonly property string extrudeWord: extruding ? "Готово" : "Экструдировать"
    readonly property string extrudeBody: extruding
        ? "Создать тело. Enter — применить, Esc — отменить."
        : "Открыть предпросмотр. Тяните ЛКМ вверх или вниз для изменения высоты. Enter."
    readonly property string splineWord: App.sketch_smooth ? "Сплайн" : "Отрезки"
    readonly property string closeWord: App.sketch_closed ? "Разомкнуть контур" : "Замкнуть контур"
    readonly property string closeBody: App.sketch_closed
        ? "Открыть контур для добавления точек."
        : "Соединить последнюю точку с первой."

    implicitWidth: barWidth
    implicitHeight: twoRows ? 98 : 54
    color: VxPalette.panel
    border.width: 1
    border.color: VxPalette.border
    radius: 8

    // Takes presses between and around the buttons, so they never reach the 3D view.
    MouseArea {
        objectName: "sketchToolbarCatcher"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    Loader {
        objectName: "sketchContourTools"
        active: !toolbar.extruding
        sourceComponent: Item {
            VxToolButton {
                objectName: "sketchSpline"; x: 8; y: 8; width: 38; height: 38
                iconSource: App.sketch_smooth ? "icons/sketch_spline.svg" : "icons/sketch_polyline.svg"
                accessibleLabel: toolbar.splineWord
                tooltipText: toolbar.splineWord + "\nПереключить плавную кривую и прямые отрезки. Тяните точки для правки; щелчок по первой замыкает контур."
                highlighted: App.sketch_smooth
                buttonEnabled: !toolbar.calculating
                onClicked: App.invoke_sketch_change(0)
            }
            VxToolButton {
                objectName: "sketchRemovePoint"; x: 52; y: 8; width: 38; height: 38
                iconSource: "icons/sketch_remove_point.svg"
                accessibleLabel: "Убрать точку"
                tooltipText: "Убрать точку\nУдалить последнюю точку. Backspace / Delete."
                buttonEnabled: !toolbar.calculating && App.sketch_point_count > 0
                onClicked: App.invoke_sketch_change(1)
            }
            VxToolButton {
                objectName: "sketchClear"; x: 96; y: 8; width: 38; height: 38
                iconSource: "icons/sketch_eraser.svg"
                accessibleLabel: "Очистить контур"
                tooltipText: "Очистить контур\nУдалить все точки."
                buttonEnabled: !toolbar.calculating && App.sketch_point_count > 0
                onClicked: App.invoke_sketch_change(2)
            }
            VxToolButton {
                objectName: "sketchCloseToggle"
                x: toolbar.twoRows ? 8 : 140; y: toolbar.secondRowY; width: 38; height: 38
                iconSource: "icons/sketch_closed_outline.svg"
                accessibleLabel: toolbar.closeWord
                tooltipText: toolbar.closeWord + "\n" + toolbar.closeBody
                highlighted: App.sketch_closed
                buttonEnabled: !toolbar.calculating && App.sketch_point_count >= 3
                onClicked: App.invoke_sketch_change(5)
            }
        }
    }

    Loader {
        objectName: "sketchEditTools"
        active: toolbar.extruding
        sourceComponent: Item {
            VxToolButton {
                objectName: "sketchEditContour"; x: 8; y: 8; width: 38; height: 38
                iconSource: "icons/sketch_pencil.svg"
                accessibleLabel: "Править контур"
                tooltipText: "Править контур\nВернуться к точкам перед созданием тела."
                buttonEnabled: !toolbar.calculating
                onClicked: App.invoke_sketch_change(4)
            }
        }
    }

    VxToolButton {
        objectName: "sketchExtrude"
        x: (toolbar.extruding || toolbar.twoRows) ? 52 : 184; y: toolbar.secondRowY; width: 38; height: 38
        iconSource: toolbar.extruding ? "icons/sketch_check.svg" : "icons/sketch_extrude.svg"
        accessibleLabel: toolbar.extrudeWord
        tooltipText: toolbar.extrudeWord + "\n" + toolbar.extrudeBody
        buttonEnabled: App.sketch_closed && !toolbar.calculating
        onClicked: App.invoke_extrude_sketch()
    }
    VxToolButton {
        objectName: "sketchCancel"
        x: (toolbar.extruding || toolbar.twoRows) ? 96 : 228; y: toolbar.secondRowY; width: 38; height: 38
        iconSource: "icons/sketch_cross.svg"
        accessibleLabel: "Отмена"
        tooltipText: "Отмена\nОтменить создание тела. Esc."
        buttonEnabled: !toolbar.calculating
        onClicked: App.invoke_cancel_sketch()
    }
}
