import QtQuick
import Vexorin
import QtQuick.Controls as QQC

// The drawn menu bar, built from MenuTable: a row of titles, each opening its menu below the
// bar's cell. A click on a title opens its menu or closes it again; while a menu is open, moving
// onto another title switches to that title's menu. Entries show their shortcut text and follow
// the window properties live; choosing one goes through MenuTable.activate. Whenever the last
// menu closes (a choice, Esc, a click elsewhere) keyboard focus goes back where it was, and the
// bar is at rest again: no title lit, hovering opens nothing.
QQC.Control {
    id: bar
    objectName: "appMenuBar"
    Accessible.role: Accessible.MenuBar

    readonly property int selectedCount: App.group_ids ? App.group_ids.count : 0
    readonly property var table: MenuTable.menus
    readonly property int count: titles.count
    // The menu shown, or -1.
    property int openIndex: -1
    property var menuObjects: []

    function menuAt(index: int): QtObject {
        return index >= 0 && index < menuObjects.length ? menuObjects[index] : null
    }
    function itemAt(index: int): Item {
        return titles.itemAt(index)
    }

    implicitHeight: 40

    // The titles in the window's own dark colours, not the system's scheme; the menus (VxMenu)
    // take the same.
    palette.text: VxPalette.text
    palette.buttonText: VxPalette.text
    palette.highlight: VxPalette.selected
    palette.highlightedText: VxPalette.text

    background: Rectangle {
        objectName: "menuBarBackground"
        color: VxPalette.panel
        // A press on the bar beside the titles closes the open menu.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onPressed: bar.closeMenus()
        }
    }

    contentItem: Row {
        Repeater {
            id: titles
            model: bar.table
            // Titles fill the 40-px cell, so a menu opens below the cell instead of over its lower part.
            delegate: QQC.MenuBarItem {
                required property int index
                required property var modelData
                objectName: "menuTitle"
                height: bar.availableHeight
                text: modelData.title
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                highlighted: bar.openIndex === index
                onClicked: bar.toggleMenu(index)
                onHoveredChanged: {
                    if (hovered && bar.openIndex >= 0 && bar.openIndex !== index)
                        bar.openMenu(index)
                }
            }
        }
    }

    function toggleMenu(index) {
        if (openIndex === index)
            closeMenus()
        else
            openMenu(index)
    }

    function openMenu(index) {
        const menu = menuAt(index)
        const title = itemAt(index)
        if (!menu || !title || openIndex === index)
            return
        const previous = openIndex
        if (previous < 0) {
            rememberFocus()
            MenuFocus.menuOpen = true
        }
        // Set first: the menu closed here is switched away from, not the last one.
        openIndex = index
        if (previous >= 0)
            menuAt(previous).close()
        menu.x = title.x
        menu.y = bar.height
        menu.open()
    }

    function openNeighbour(step) {
        if (openIndex >= 0)
            openMenu((openIndex + step + count) % count)
    }

    // Closes the open menu (before an entry's action runs).
    function closeMenus() {
        const menu = menuAt(openIndex)
        if (menu)
            menu.close()
    }

    function menuClosed(index) {
        if (index !== openIndex)
            return
        openIndex = -1
        restoreFocus()
        MenuFocus.menuOpen = false
    }

    function rememberFocus() {
        MenuFocus.remember(Window.window, QQC.Overlay.overlay)
    }
    function restoreFocus() {
        MenuFocus.restore(Window.window, QQC.Overlay.overlay)
    }

    Component {
        id: menuComponent
        VxMenu {
            id: menu
            property int menuIndex: -1
            // A press on the bar is the titles' business (a click on the open title closes it).
            closePolicy: QQC.Popup.CloseOnEscape | QQC.Popup.CloseOnPressOutsideParent
            onClosed: bar.menuClosed(menuIndex)
            // The list holds the keys first, so Left and Right move to the neighbouring menu; the
            // other keys go on to the menu itself.
            onOpened: contentItem.forceActiveFocus()

            contentItem: ListView {
                implicitHeight: contentHeight
                model: menu.contentModel
                interactive: Window.window ? contentHeight + menu.topPadding + menu.bottomPadding > Window.window.height : false
                currentIndex: menu.currentIndex
                keyNavigationEnabled: false
                clip: true
                Keys.onLeftPressed: bar.openNeighbour(-1)
                Keys.onRightPressed: bar.openNeighbour(1)
                QQC.ScrollIndicator.vertical: QQC.ScrollIndicator {}
            }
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
        const made = []
        for (let i = 0; i < table.length; ++i) {
            const menu = menuComponent.createObject(bar, { title: table[i].title, menuIndex: i })
            const entries = table[i].entries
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
            made.push(menu)
        }
        menuObjects = made
    }
}
