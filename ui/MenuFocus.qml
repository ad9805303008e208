pragma Singleton
import QtQuick
import Vexorin

// The keyboard focus around the window's menus. An open menu takes the keyboard focus and leaves it
// on the window's content item when it closes; remember() before it opens and restore() after it
// closed give it back to the element that had it (normally the root focus scope with the arrow keys).
//
// menuOpen is set by the drawn menu bar from just before a menu opens until focus is back where it
// was after the last menu closed. While it is set, a line edit that handed its focus to the menu is
// still being edited: its tracker neither ends editing nor commits.
QtObject {
    property bool menuOpen: false
    property Item focusBefore: null

    function inPopup(item, overlay) {
        for (let p = item; p; p = p.parent) {
            if (p === overlay)
                return true
        }
        return false
    }
    function remember(window, overlay) {
        const f = window ? window.activeFocusItem : null
        focusBefore = (f && f !== window.contentItem && !inPopup(f, overlay)) ? f : null
    }
    function restore(window, overlay) {
        const before = focusBefore
        focusBefore = null
        const f = window ? window.activeFocusItem : null
        if (f && f !== window.contentItem && !inPopup(f, overlay))
            return
        if (before && before.visible && before.enabled)
            before.forceActiveFocus()
        else
            App.invoke_commit_text()
    }
}
