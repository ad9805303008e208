pragma Singleton
import QtQuick

// Set by the drawn menu bar from just before a menu opens until focus is back where it was after
// the last menu closed. While it is set, a line edit that handed its focus to the menu is still
// being edited: its tracker neither ends editing nor commits.
QtObject {
    property bool menuOpen: false
}
