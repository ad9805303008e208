import QtQuick
import Vexorin

// Keeps InputState.editing true exactly while its line edit has keyboard focus, and reports the
// focus loss (after editing went false) so the field commits.
QtObject {
    id: tracker

    property Item field
    property bool focused: false

    signal focusLost()

    function follow() {
        const now = tracker.field.activeFocus
        if (now === tracker.focused)
            return
        // A menu of the bar over the field borrows its focus; the field is edited on.
        if (!now && MenuFocus.menuOpen)
            return
        tracker.focused = now
        InputState.editing = now
        if (!now)
            tracker.focusLost()
    }

    readonly property Connections menuWatcher: Connections {
        target: MenuFocus
        function onMenuOpenChanged() {
            if (tracker.field)
                tracker.follow()
        }
    }

    readonly property Connections watcher: Connections {
        target: tracker.field
        function onActiveFocusChanged() {
            tracker.follow()
        }
        // A field hidden while focused keeps its focus: hand it back to the root scope once the
        // change that hid it is over.
        function onVisibleChanged() {
            if (!tracker.field.visible && tracker.focused)
                Qt.callLater(App.invoke_commit_text)
        }
    }

    Component.onDestruction: {
        if (tracker.focused) {
            tracker.focused = false
            InputState.editing = false
        }
    }
}
