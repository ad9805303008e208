import QtQuick
import Vexorin

// Body/hole toggle, union and intersection.
Rectangle {
    id: bar

    property bool holeEnabled: false
    property string holeWord
    property string holeTipBody
    property bool unionEnabled: false
    property string unionWord
    property string unionTipBody
    property bool intersectEnabled: false
    property string intersectTipBody

    signal holeClicked()
    signal unionClicked()
    signal intersectClicked()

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
        objectName: "holeButton"; x: 8; y: 8; width: 38; height: 38
        iconSource: "icons/hole.svg"
        accessibleLabel: bar.holeWord
        tooltipText: bar.holeWord + "\n" + bar.holeTipBody
        highlighted: App.selection_is_hole
        buttonEnabled: bar.holeEnabled
        onClicked: bar.holeClicked()
    }
    VxToolButton {
        objectName: "unionButton"; x: 54; y: 8; width: 38; height: 38
        iconSource: "icons/union.svg"
        accessibleLabel: bar.unionWord
        tooltipText: bar.unionWord + "\n" + bar.unionTipBody
        buttonEnabled: bar.unionEnabled
        onClicked: bar.unionClicked()
    }
    VxToolButton {
        objectName: "intersectButton"; x: 100; y: 8; width: 38; height: 38
        iconSource: "icons/intersect.svg"
        accessibleLabel: "Пересечение"
        tooltipText: "Пересечение\n" + bar.intersectTipBody
        buttonEnabled: bar.intersectEnabled
        onClicked: bar.intersectClicked()
    }
}
