import QtQuick
import Vexorin

// One row of the project library: 84 high, the card 6 below its top, three actions on the right.
Item {
    id: row

    required property int index
    required property string name
    required property string folder
    required property string path

    readonly property real cardWidth: width - 16

    objectName: "projectRow"
    height: 84

    Rectangle {
        id: card
        objectName: "projectCard"
        x: 8
        y: 6
        width: row.cardWidth
        height: 72
        radius: 7
        border.width: 1
        border.color: VxPalette.border
        color: zoneHover.hovered ? VxPalette.hover : VxPalette.panel
        Behavior on color { ColorAnimation { duration: 110; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }

        VxLabel {
            id: projectName
            objectName: "projectName"
            x: 18
            y: 14
            width: Math.max(0, row.cardWidth - 396)
            height: 24
            text: row.name
            font.pixelSize: 14
            color: VxPalette.text
            // The end tells a copy from its original (" — копия 2"): cut in the middle.
            elide: Text.ElideMiddle
        }
        VxLabel {
            objectName: "projectFolder"
            x: 18
            y: 42
            width: Math.max(0, row.cardWidth - 396)
            height: 18
            text: row.folder
            font.pixelSize: 11
            color: VxPalette.muted
            elide: Text.ElideRight
        }
        MouseArea {
            id: openZone
            objectName: "projectOpenZone"
            width: Math.max(0, row.cardWidth - 380)
            height: 72
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            cursorShape: Qt.PointingHandCursor
            onClicked: App.invoke_open_library_project(row.path)
            // A handler rather than containsMouse: the title's tooltip area inside takes the MouseArea's hover.
            HoverHandler {
                id: zoneHover
            }
            // A cut title shows whole in a tooltip over its line (the zone starts at the card's corner).
            Loader {
                x: projectName.x
                y: projectName.y
                width: projectName.width
                height: projectName.height
                active: projectName.truncated
                sourceComponent: VxTooltipArea { objectName: "projectNameTip"; text: row.name }
            }
        }
        // The three buttons span the card's last 350 px, 8 apart; the longest caption gets the widest
        // button so that every caption keeps a margin of 17 px or more on each side.
        VxToolButton {
            objectName: "projectOpenButton"
            x: row.cardWidth - 368
            y: 18
            width: 98
            height: 36
            text: "Открыть"
            onClicked: App.invoke_open_library_project(row.path)
        }
        VxToolButton {
            objectName: "projectCopyButton"
            x: row.cardWidth - 262
            y: 18
            width: 138
            height: 36
            text: "Создать копию"
            onClicked: App.invoke_duplicate_library_project(row.path)
        }
        VxToolButton {
            objectName: "projectDeleteButton"
            x: row.cardWidth - 116
            y: 18
            width: 98
            height: 36
            text: "Удалить"
            onClicked: App.invoke_delete_library_project(row.path)
        }
    }
}
