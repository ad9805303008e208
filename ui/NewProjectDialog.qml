import QtQuick
import Vexorin
import QtQuick.Layouts

// The new-project layer with its centred card.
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
        x: (layer.width - 560) / 2
        y: Math.max((layer.height - 360) / 2, 24)
        width: 560
        height: 360
        radius: 10
        color: VxPalette.panel
        border.width: 1
        border.color: VxPalette.border

        VxLabel { x: 24; y: 20; text: "Новый проект"; font.pixelSize: 21; font.weight: 700; color: VxPalette.text }
        VxLabel { x: 24; y: 64; text: "Название"; font.pixelSize: 12; color: VxPalette.muted }
        VxLineEdit {
            objectName: "projectNameField"
            x: 24; y: 84; width: 512
            text: App.project_name
            onTextEdited: App.project_name = text
        }
        VxLabel { x: 24; y: 130; text: "Папка"; font.pixelSize: 12; color: VxPalette.muted }
        VxLabel {
            objectName: "projectFolderText"
            x: 24; y: 150; width: 394; height: 36
            text: App.project_folder
            font.pixelSize: 13
            color: VxPalette.text
            elide: Text.ElideMiddle
        }
        VxToolButton {
            objectName: "chooseFolderButton"
            x: 430; y: 150; width: 106; height: 36
            text: "Выбрать…"
            onClicked: layer.chooseFolderClicked()
        }
        VxLabel {
            objectName: "projectStatusText"
            x: 24; y: 200; width: 512
            text: App.project_status
            font.pixelSize: 12
            color: VxPalette.muted
            wrapMode: Text.WordWrap
        }
        VxDivider { x: 24; y: 284; width: 512 }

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
