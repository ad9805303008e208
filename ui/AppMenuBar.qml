import QtQuick
import Vexorin
import QtQuick.Controls as QQC

// The drawn menu bar, built from MenuTable. Entries show their shortcut text; their enabled states
// follow the window properties live. Choosing an entry goes through MenuTable.activate, the same
// path as the keyboard shortcuts.
QQC.MenuBar {
    id: bar
    objectName: "appMenuBar"

    readonly property int selectedCount: App.group_ids ? App.group_ids.count : 0

    // The window's own dark colours, not the system's scheme; the menus take the same.
    palette.window: VxPalette.panel
    palette.windowText: VxPalette.text
    palette.base: VxPalette.surface
    palette.text: VxPalette.text
    palette.button: VxPalette.surface
    palette.buttonText: VxPalette.text
    palette.highlight: VxPalette.selected
    palette.highlightedText: VxPalette.text
    palette.light: VxPalette.hover
    palette.midlight: VxPalette.surface
    palette.mid: "#8a8a8a"
    palette.dark: VxPalette.border
    palette.shadow: "#101010"

    background: Rectangle {
        objectName: "menuBarBackground"
        color: VxPalette.panel
    }

    // Titles fill the 40-px cell, so a menu opens below the cell instead of over its lower part.
    delegate: QQC.MenuBarItem {
        implicitHeight: 40
    }

    // Closes every open menu at once (before an entry's action runs).
    function closeMenus() {
        for (let i = 0; i < bar.count; ++i)
            bar.menuAt(i).dismiss()
    }

    // An open menu takes keyboard focus and leaves it on the window's content item when it closes;
    // give it back to the element that had it (normally the root focus scope with the arrow keys).
    property Item focusBeforeMenu: null

    function inPopup(item) {
        for (let p = item; p; p = p.parent) {
            if (p === QQC.Overlay.overlay)
                return true
        }
        return false
    }
    function rememberFocus() {
        const f = Window.activeFocusItem
        if (f && f !== Window.contentItem && !inPopup(f))
            focusBeforeMenu = f
    }
    function restoreFocus() {
        Qt.callLater(function() {
            for (let i = 0; i < bar.count; ++i) {
                if (bar.menuAt(i).opened)
                    return
            }
            const f = Window.activeFocusItem
            if (f && f !== Window.contentItem && !inPopup(f))
                return
            if (bar.focusBeforeMenu && bar.focusBeforeMenu.visible)
                bar.focusBeforeMenu.forceActiveFocus()
            else
                App.invoke_commit_text()
            bar.focusBeforeMenu = null
        })
    }

    Component {
        id: menuComponent
        QQC.Menu {
            property int menuIndex: -1
            margins: 0
            palette: bar.palette
            onAboutToShow: bar.rememberFocus()
            onClosed: bar.restoreFocus()
        }
    }

    Component {
        id: separatorComponent
        QQC.MenuSeparator {}
    }

    Component {
        id: entryComponent
        QQC.MenuItem {
            id: entry
            property int menuIndex: -1
            property int entryIndex: -1
            property int condition: 0
            property string shortcutText: ""

            enabled: MenuTable.enabled(condition, App.busy, App.home_visible, InputState.editing,
                                       bar.selectedCount, App.can_paste)
            // The menu goes first: an action that opens a modal box must not leave it drawn behind.
            onTriggered: {
                bar.closeMenus()
                MenuTable.activate(menuIndex, entryIndex)
            }

            contentItem: Item {
                implicitWidth: titleText.implicitWidth + (keysText.text !== "" ? 40 + keysText.implicitWidth : 0)
                implicitHeight: Math.max(titleText.implicitHeight, keysText.implicitHeight)
                Text {
                    id: titleText
                    objectName: "entryTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.text
                    textFormat: Text.PlainText
                    font: entry.font
                    color: entry.enabled ? (entry.highlighted ? entry.palette.highlightedText : entry.palette.windowText)
                                         : entry.palette.mid
                }
                Text {
                    id: keysText
                    objectName: "entryShortcut"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.shortcutText
                    textFormat: Text.PlainText
                    font: entry.font
                    color: titleText.color
                }
            }
        }
    }

    Component.onCompleted: {
        const menus = MenuTable.menus
        for (let i = 0; i < menus.length; ++i) {
            const menu = menuComponent.createObject(bar, { title: menus[i].title, menuIndex: i })
            const entries = menus[i].entries
            let widest = 0
            for (let j = 0; j < entries.length; ++j) {
                const e = entries[j]
                if (e.separator) {
                    menu.addItem(separatorComponent.createObject(bar))
                    continue
                }
                const item = entryComponent.createObject(bar, {
                    text: e.title, menuIndex: i, entryIndex: j, condition: e.condition, shortcutText: e.shortcut
                })
                widest = Math.max(widest, item.implicitWidth)
                menu.addItem(item)
            }
            menu.width = Math.max(200, widest)
            bar.addMenu(menu)
        }
    }
}
