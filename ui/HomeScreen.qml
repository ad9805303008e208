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

        ListView {
            id: projectList
            objectName: "projectList"
            y: 334
            width: homeColumn.width
            height: Math.max(0, page.height - 382)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: App.projects
            Accessible.role: Accessible.List
            QQC.ScrollBar.vertical: QQC.ScrollBar { objectName: "projectListScrollBar" }
            delegate: ProjectCard {
                width: ListView.view ? ListView.view.width : 0
            }
        }

        VxLabel {
            objectName: "homeFooter"
            x: 8
            y: page.height - 33
            width: homeColumn.width - 16
            text: App.status_text
            font.pixelSize: 12
            color: VxPalette.muted
            elide: Text.ElideRight
        }
    }

    // The pair is centred on the window's middle, whatever the column.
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
}
