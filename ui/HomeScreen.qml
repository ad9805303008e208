import QtQuick
import QtQuick.Controls as QQC
import Vexorin

// The project library page: welcome, the two page buttons, the project cards and the footer line
// with the status message (the editor's toast lies beneath the page).
Rectangle {
    id: page

    // Column of the library: C = min(W - 48, 900), centred.
    property real columnX: 0
    property real columnWidth: 0

    signal newProjectClicked()
    signal openFileClicked()

    readonly property int rowCount: App.projects ? App.projects.count : 0

    color: "#202020"

    // Presses, clicks and the wheel stop here: nothing of the hidden editor reacts to them.
    VxPressCatcher { objectName: "homePressCatcher" }

    // The pair is centred on the window's middle, whatever the column. Declared before the list, so
    // Tab reaches them before the cards, as they stand on screen.
    VxToolButton {
        objectName: "newProjectButton"
        x: page.width / 2 - 168
        y: 218
        width: 160
        height: 40
        text: "Новый проект"
        onClicked: page.newProjectClicked()
    }
    VxToolButton {
        objectName: "openFileButton"
        x: page.width / 2 + 8
        y: 218
        width: 160
        height: 40
        text: "Открыть файл…"
        onClicked: page.openFileClicked()
    }

    Item {
        id: homeColumn
        objectName: "homeColumn"
        x: page.columnX
        y: 0
        width: page.columnWidth
        height: page.height

        VxLabel {
            objectName: "welcomeTitle"
            y: 118
            width: homeColumn.width
            height: 40
            text: "Добро пожаловать в Vexorin"
            font.pixelSize: 28
            font.weight: 700
            color: VxPalette.text
            horizontalAlignment: Text.AlignHCenter
        }
        VxLabel {
            objectName: "welcomeSubtitle"
            y: 164
            width: homeColumn.width
            height: 28
            text: "Что будем создавать?"
            font.pixelSize: 18
            color: VxPalette.muted
            horizontalAlignment: Text.AlignHCenter
        }
        VxLabel {
            objectName: "projectsHeader"
            x: 8
            y: 308
            width: homeColumn.width - 16
            text: "Проекты"
            font.pixelSize: 14
            font.weight: 700
            color: VxPalette.muted
        }

        // Drawn before the list, inside its area: the empty list lets it show through.
        Loader {
            objectName: "emptyLibraryHintLoader"
            active: page.rowCount === 0
            x: 8
            y: 376
            width: homeColumn.width - 16
            sourceComponent: VxLabel {
                objectName: "emptyLibraryHint"
                width: parent ? parent.width : 0
                text: "Здесь появятся ваши проекты. Создайте первый проект, чтобы начать."
                font.pixelSize: 14
                color: VxPalette.muted
                wrapMode: Text.WordWrap
            }
        }

        // Cards are made only near the view, so a library of thousands opens at once. Tab still goes
        // from card to card in row order and reaches the last one (the window's key routing steps
        // across rows the view has not made yet), and the view follows the focused card.
        ListView {
            id: projectList
            objectName: "projectList"
            readonly property bool tabThroughRows: true
            y: 334
            width: homeColumn.width
            // A footer message of several lines takes its room from the list's bottom.
            height: Math.max(0, page.height - 382 - footer.extraHeight)
            clip: true
            model: App.projects
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false
            Accessible.role: Accessible.List
            QQC.ScrollBar.vertical: VxScrollBar {
                objectName: "projectListScrollBar"
                // Shown whenever cards lie beyond the list's edge, not only under the pointer.
                policy: projectList.contentHeight > projectList.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AsNeeded
            }
            delegate: ProjectCard { width: projectList.width }
        }

        // Wrapped, never cut (a failure names the file and the reason): lines beyond the first grow
        // the footer upwards.
        VxLabel {
            id: footer
            objectName: "homeFooter"
            readonly property real extraHeight: lineCount > 1 ? height - height / lineCount : 0
            x: 8
            y: page.height - 33 - extraHeight
            width: homeColumn.width - 16
            text: App.status_text
            font.pixelSize: 12
            color: VxPalette.muted
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        }
    }
}
