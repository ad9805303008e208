import QtQuick
import Vexorin

// The project library page.
Rectangle {
    id: page

    property real columnX: 0
    property real columnWidth: 0

    signal newProjectClicked()
    signal openFileClicked()

    color: "#202020"

    VxPressCatcher { objectName: "homePressCatcher" }

    Item {
        id: homeColumn
        objectName: "homeColumn"
        x: page.columnX
        y: 80
        width: page.columnWidth
        height: Math.max(0, page.height - y - 40)

        VxLabel {
            id: welcome
            y: 0
            text: "Добро пожаловать в Vexorin"
            font.pixelSize: 28
            font.weight: 700
            color: VxPalette.text
        }
        VxLabel {
            id: subtitle
            y: welcome.height + 4
            text: "Что будем создавать?"
            font.pixelSize: 16
            color: VxPalette.muted
        }
        Row {
            id: actions
            y: subtitle.y + subtitle.height + 16
            spacing: 12
            VxToolButton { objectName: "newProjectButton"; width: 160; height: 40; text: "Новый проект"; onClicked: page.newProjectClicked() }
            VxToolButton { objectName: "openFileButton"; width: 160; height: 40; text: "Открыть файл…"; onClicked: page.openFileClicked() }
        }

        ListView {
            id: projectList
            objectName: "projectList"
            y: actions.y + actions.height + 24
            width: homeColumn.width
            height: Math.max(0, homeColumn.height - y)
            clip: true
            spacing: 8
            model: App.projects
            Accessible.role: Accessible.List
            delegate: Rectangle {
                required property var model
                width: ListView.view ? ListView.view.width : 0
                height: 56
                radius: 8
                color: VxPalette.panel
                border.width: 1
                border.color: VxPalette.border
                VxLabel {
                    x: 16
                    y: 8
                    text: parent.model.name !== undefined ? parent.model.name : ""
                    font.pixelSize: 14
                    color: VxPalette.text
                }
                VxLabel {
                    x: 16
                    y: 30
                    width: parent.width - 32
                    text: parent.model.folder !== undefined ? parent.model.folder : ""
                    font.pixelSize: 11
                    color: VxPalette.muted
                    elide: Text.ElideMiddle
                }
            }
        }

        // Empty-library hint.
        Loader {
            objectName: "emptyLibraryHintLoader"
            active: !App.projects || App.projects.count === 0
            y: projectList.y
            width: homeColumn.width
            sourceComponent: VxLabel {
                objectName: "emptyLibraryHint"
                text: "Проектов пока нет"
                font.pixelSize: 13
                color: VxPalette.muted
            }
        }
    }

    VxLabel {
        objectName: "homeFooter"
        x: page.columnX
        y: page.height - 28
        width: page.columnWidth
        text: App.status_text
        font.pixelSize: 12
        color: VxPalette.muted
        elide: Text.ElideRight
    }
}
