import QtQuick
import Vexorin

// Open project tabs, then the new-project pseudo-tab, each 178 × 38, 4 apart.
Flickable {
    id: strip

    clip: true
    contentWidth: tabRow.width
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds

    Row {
        id: tabRow
        objectName: "tabRow"
        spacing: 4

        Repeater {
            objectName: "tabRepeater"
            model: App.open_tabs
            delegate: Rectangle {
                required property var model
                objectName: "tab"
                width: 178
                height: 38
                radius: 6
                color: model.active ? VxPalette.selected : VxPalette.surface
                border.width: 1
                border.color: VxPalette.border
                VxLabel {
                    x: 12
                    width: parent.width - 24
                    height: parent.height
                    text: (parent.model.name !== undefined ? parent.model.name : "")
                          + ((parent.model.unsaved || (parent.model.active && App.unsaved)) ? " *" : "")
                    font.pixelSize: 13
                    color: VxPalette.text
                    elide: Text.ElideRight
                }
            }
        }

        Loader {
            objectName: "newProjectTabLoader"
            active: App.new_project_open
            visible: active
            width: active ? 178 : 0
            height: 38
            sourceComponent: Rectangle {
                objectName: "newProjectTab"
                radius: 6
                color: App.new_project_visible ? VxPalette.selected : VxPalette.surface
                border.width: 1
                border.color: VxPalette.border
                VxLabel {
                    x: 12
                    height: parent.height
                    text: "Новый проект"
                    font.pixelSize: 13
                    color: VxPalette.text
                }
            }
        }
    }
}
