import QtQuick
import QtQuick.Controls as QQC
import Vexorin

// The single-line field of the dialog pages. Enter and the loss of focus commit nothing here: the
// page's buttons act. Bind two-way at the place of use: text: App.prop; onTextEdited: App.prop = text
QQC.TextField {
    id: field

    implicitHeight: 38
    leftPadding: 8
    rightPadding: 8
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 13
    color: VxPalette.text
    selectionColor: VxPalette.selected
    selectedTextColor: VxPalette.text
    selectByMouse: true
    Accessible.role: Accessible.EditableText

    background: Rectangle {
        objectName: "fieldBox"
        radius: 5
        color: VxPalette.surface
        border.width: 1
        border.color: field.activeFocus ? VxPalette.muted : VxPalette.border
        Behavior on border.color { ColorAnimation { duration: 110; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
    }

    // Keeps InputState.editing while focused.
    readonly property FocusTracker focusTracker: FocusTracker { field: field }
    readonly property SelectOnTab selectOnTab: SelectOnTab { field: field }
}
