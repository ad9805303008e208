import QtQuick
import Vexorin

// The properties panel's line edit: the shared edit inside the panel's rounded frame, 36 high.
VxLineEdit {
    id: edit

    height: 36
    leftPadding: 8
    rightPadding: 8
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    color: enabled ? VxPalette.text : VxPalette.muted
    selectionColor: VxPalette.selected
    selectedTextColor: VxPalette.text

    background: Rectangle {
        objectName: "editFrame"
        radius: 5
        border.width: 1
        color: VxPalette.surface
        border.color: edit.activeFocus ? VxPalette.muted : VxPalette.border
        Behavior on color { ColorAnimation { duration: 110; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
        Behavior on border.color { ColorAnimation { duration: 110; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
    }
}
