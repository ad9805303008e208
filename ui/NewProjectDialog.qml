import QtQuick
import QtQuick.Layouts
import Vexorin

// The new-project page: a 560 × 360 card centred below the top bar. It decides nothing; the
// controller checks, creates and reports into project_status.
Rectangle {
    id: layer

    signal chooseFolderClicked()
    signal cancelClicked()
    signal createClicked()

    color: "#202020"

    VxPressCatcher { objectName: "newProjectPressCatcher" }

    Rectangle {
        id: card
        objectName: "newProjectCard"
        x: (layer.width - 560) * 0.5
        y: Math.max((layer.height - 360) * 0.5, 24)
        width: 560
        height: 360
        radius: 9
        color: VxPalette.panel
        border.width: 1
        border.color: VxPalette.border

        VxLabel {
            objectName: "newProjectTitle"
            x: 24; y: 24; width: 512; height: 28
            text: "Новый проект"
            font.pixelSize: 21
            font.weight: 700
            color: VxPalette.text
        }
        VxDivider { x: 24; y: 64; width: 512 }
        VxLabel {
            x: 24; y: 77; width: 512; height: 18
            text: "Название"
            font.pixelSize: 12
            color: VxPalette.muted
        }
        VxPageField {
            objectName: "projectNameField"
            x: 24; y: 107; width: 512; height: 38
            text: App.project_name
            onTextEdited: App.project_name = text
        }
        VxLabel {
            x: 24; y: 157; width: 512; height: 18
            text: "Папка проекта"
            font.pixelSize: 12
            color: VxPalette.muted
        }
        VxLabel {
            objectName: "projectFolderText"
            x: 24; y: 187; width: 390; height: 36
            text: App.project_folder
            font.pixelSize: 12
            color: VxPalette.text
            elide: Text.ElideRight
        }
        VxToolButton {
            objectName: "chooseFolderButton"
            x: 430; y: 187; width: 106; height: 36
            text: "Выбрать…"
            onClicked: layer.chooseFolderClicked()
        }
        VxLabel {
            objectName: "projectStatusText"
            x: 24; y: 235; width: 512; height: 40
            text: App.project_status
            font.pixelSize: 12
            color: VxPalette.muted
            wrapMode: Text.WordWrap
            clip: true
        }
        VxDivider { x: 24; y: 287; width: 512 }

        RowLayout {
            id: buttonRow
            objectName: "newProjectButtonRow"
            x: 24
            y: 300
            width: 512
            height: 36
            spacing: 12
            Item { Layout.fillWidth: true }
            VxToolButton {
                objectName: "cancelNewProjectButton"
                Layout.preferredWidth: 106; Layout.preferredHeight: 36
                Layout.minimumWidth: 106; Layout.maximumWidth: 106
                text: "Отмена"
                onClicked: layer.cancelClicked()
            }
            VxToolButton {
                objectName: "createProjectButton"
                Layout.preferredWidth: 106; Layout.preferredHeight: 36
                Layout.minimumWidth: 106; Layout.maximumWidth: 106
                text: "Создать"
                onClicked: layer.createClicked()
            }
        }
    }
}
