import QtQuick
import QtQuick.Controls as QQC
import Vexorin

// The window's line edit. committed() fires on Enter and when the field loses focus while enabled.
// Bind two-way at the place of use: text: App.prop; onTextEdited: App.prop = text
QQC.TextField {
    id: field

    signal committed()

    implicitHeight: 32
    font.pixelSize: 13
    selectByMouse: true
    Accessible.role: Accessible.EditableText

    onAccepted: field.committed()

    // Keeps InputState.editing while focused; the commit follows once editing is false.
    readonly property FocusTracker focusTracker: FocusTracker {
        field: field
        onFocusLost: {
            if (field.enabled)
                field.committed()
        }
    }
    readonly property SelectOnTab selectOnTab: SelectOnTab { field: field }
}
