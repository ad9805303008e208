import QtQuick
import Vexorin

// Three labelled number fields under a caption. It never reads the numbers: it shows the texts it is
// given, reports typing per axis and says when an edit is finished (Enter, or a field losing focus).
// Bind two-way at the place of use: xText: App.prop; onXEdited: (text) => App.prop = text
Column {
    id: group

    property string title
    property string xText
    property string yText
    property string zText
    property bool fieldsEnabled: false
    property bool yEnabled: fieldsEnabled
    property bool zEnabled: fieldsEnabled

    signal xEdited(string text)
    signal yEdited(string text)
    signal zEdited(string text)
    signal commit()

    // Nothing to edit: the group as a whole is inert (no dimming; each field greys its own text).
    enabled: fieldsEnabled || yEnabled || zEnabled
    spacing: 8

    VxLabel {
        objectName: "fieldsTitle"
        width: group.width
        height: 18
        text: group.title
        font.pixelSize: 12
        font.weight: 700
        color: VxPalette.muted
    }

    Row {
        id: fieldRow
        width: group.width
        spacing: 8
        readonly property real columnWidth: Math.max(0, (width - 2 * spacing) / 3)

        Repeater {
            model: 3
            delegate: Column {
                id: axisColumn
                required property int index
                readonly property string axis: ["X", "Y", "Z"][index]
                readonly property bool axisEnabled: [group.fieldsEnabled, group.yEnabled, group.zEnabled][index]
                readonly property string shown: [group.xText, group.yText, group.zText][index]
                width: fieldRow.columnWidth
                spacing: 4

                VxLabel {
                    width: axisColumn.width
                    height: 16
                    text: axisColumn.axis
                    font.pixelSize: 12
                    color: VxPalette.muted
                }

                Rectangle {
                    objectName: "fieldFrame" + axisColumn.axis
                    width: axisColumn.width
                    height: 36
                    radius: 5
                    border.width: 1
                    color: VxPalette.surface
                    border.color: input.activeFocus ? VxPalette.muted : VxPalette.border
                    Behavior on border.color { ColorAnimation { duration: 110; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }

                    Item {
                        anchors.fill: parent
                        anchors.margins: 1
                        clip: true

                        TextInput {
                            id: input
                            objectName: "field" + axisColumn.axis
                            x: 7
                            width: parent.width - 14
                            height: 36 - 2
                            enabled: axisColumn.axisEnabled
                            // In the window's Tab order like every field; a disabled one is skipped.
                            activeFocusOnTab: true
                            text: axisColumn.shown
                            readOnly: false
                            selectByMouse: true
                            font.pixelSize: 13
                            horizontalAlignment: TextInput.AlignLeft
                            verticalAlignment: TextInput.AlignVCenter
                            color: enabled ? VxPalette.text : VxPalette.muted
                            selectionColor: VxPalette.selected
                            selectedTextColor: VxPalette.text
                            Accessible.role: Accessible.EditableText
                            Accessible.name: axisColumn.axis
                            Accessible.editable: true
                            onTextEdited: {
                                if (axisColumn.index === 0) group.xEdited(text)
                                else if (axisColumn.index === 1) group.yEdited(text)
                                else group.zEdited(text)
                            }
                            onAccepted: group.commit()

                            readonly property FocusTracker focusTracker: FocusTracker {
                                field: input
                                onFocusLost: group.commit()
                            }
                            readonly property SelectOnTab selectOnTab: SelectOnTab { field: input }
                        }
                    }
                }
            }
        }
    }
}
