import QtQuick
import Vexorin
import QtQuick.Controls as QQC

// Right column: properties of the primary selection.
Rectangle {
    id: panel

    property bool fieldsEnabled: false
    readonly property alias contentFlick: content

    signal nameCommitted()
    signal hexCommitted()
    signal swatchClicked(string hex)

    color: VxPalette.panel
    border.width: 1
    border.color: VxPalette.border

    VxLabel {
        id: titleLine
        objectName: "selectionCaption"
        x: 16
        y: 12
        width: panel.width - 32
        height: 24
        text: App.selection_text
        font.pixelSize: 14
        font.weight: 700
        color: VxPalette.text
        elide: Text.ElideRight
    }

    // No-selection hint.
    Loader {
        objectName: "noSelectionHintLoader"
        active: App.primitive_kind === 0
        x: 16
        y: titleLine.y + titleLine.height + 8
        width: panel.width - 32
        sourceComponent: VxLabel {
            objectName: "noSelectionHint"
            text: "Выберите объект, чтобы изменить его свойства"
            font.pixelSize: 12
            color: VxPalette.muted
            wrapMode: Text.WordWrap
        }
    }

    Flickable {
        id: content
        objectName: "propertiesContent"
        x: 0
        y: titleLine.y + titleLine.height + 8
        width: panel.width
        height: Math.max(0, panel.height - y - 1)
        visible: App.primitive_kind !== 0
        clip: true
        contentWidth: width
        contentHeight: column.height + 16
        boundsBehavior: Flickable.StopAtBounds
        QQC.ScrollBar.vertical: QQC.ScrollBar {}

        Column {
            id: column
            x: 16
            width: panel.width - 32
            spacing: 8

            Loader {
                objectName: "holeBadgeLoader"
                active: App.selection_is_hole
                width: column.width
                height: active ? 26 : 0
                sourceComponent: Rectangle {
                    objectName: "holeBadge"
                    radius: 6
                    color: VxPalette.surface
                    border.width: 1
                    border.color: VxPalette.muted
                    VxLabel {
                        anchors.centerIn: parent
                        text: "Отверстие"
                        font.pixelSize: 12
                        color: VxPalette.text
                    }
                }
            }

            VxLabel { text: "Название"; font.pixelSize: 12; color: VxPalette.muted }
            VxLineEdit {
                objectName: "nameField"
                width: column.width
                enabled: panel.fieldsEnabled
                text: App.object_name
                onTextEdited: App.object_name = text
                onCommitted: panel.nameCommitted()
            }

            VxLabel { text: "Положение · мм"; font.pixelSize: 12; color: VxPalette.muted }
            Row {
                objectName: "positionGroup"
                spacing: 6
                enabled: panel.fieldsEnabled
                VxLineEdit { objectName: "positionX"; width: (column.width - 12) / 3; text: App.position_x; onTextEdited: App.position_x = text }
                VxLineEdit { objectName: "positionY"; width: (column.width - 12) / 3; text: App.position_y; onTextEdited: App.position_y = text }
                VxLineEdit { objectName: "positionZ"; width: (column.width - 12) / 3; text: App.position_z; onTextEdited: App.position_z = text }
            }
            VxLabel { text: "Поворот · °"; font.pixelSize: 12; color: VxPalette.muted }
            Row {
                objectName: "rotationGroup"
                spacing: 6
                enabled: panel.fieldsEnabled
                VxLineEdit { objectName: "rotationX"; width: (column.width - 12) / 3; text: App.rotation_x; onTextEdited: App.rotation_x = text }
                VxLineEdit { objectName: "rotationY"; width: (column.width - 12) / 3; text: App.rotation_y; onTextEdited: App.rotation_y = text }
                VxLineEdit { objectName: "rotationZ"; width: (column.width - 12) / 3; text: App.rotation_z; onTextEdited: App.rotation_z = text }
            }
            VxLabel { text: "Размер · мм"; font.pixelSize: 12; color: VxPalette.muted }
            Row {
                objectName: "sizeGroup"
                spacing: 6
                enabled: panel.fieldsEnabled
                VxLineEdit { objectName: "sizeX"; width: (column.width - 12) / 3; text: App.size_x; onTextEdited: App.size_x = text }
                VxLineEdit { objectName: "sizeY"; width: (column.width - 12) / 3; text: App.size_y; onTextEdited: App.size_y = text }
                VxLineEdit { objectName: "sizeZ"; width: (column.width - 12) / 3; text: App.size_z; onTextEdited: App.size_z = text }
            }

            VxLabel { text: "Цвет"; font.pixelSize: 12; color: VxPalette.muted }
            Row {
                objectName: "swatchRow"
                spacing: 8
                Repeater {
                    model: [
                        { word: "Красный", hex: "#E85A59" },
                        { word: "Оранжевый", hex: "#ED9B4E" },
                        { word: "Жёлтый", hex: "#E8CF62" },
                        { word: "Зелёный", hex: "#6FBC82" },
                        { word: "Синий", hex: "#5B9DDD" },
                        { word: "Фиолетовый", hex: "#A78ACB" }
                    ]
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "swatch" + modelData.hex.substring(1)
                        width: 30
                        height: 30
                        radius: 6
                        color: modelData.hex
                        border.width: Qt.colorEqual(App.object_color, modelData.hex) ? 2 : 1
                        border.color: Qt.colorEqual(App.object_color, modelData.hex) ? VxPalette.text : VxPalette.border
                        opacity: panel.fieldsEnabled ? 1 : 0.45
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.word
                        MouseArea {
                            anchors.fill: parent
                            enabled: panel.fieldsEnabled
                            cursorShape: Qt.PointingHandCursor
                            onClicked: panel.swatchClicked(parent.modelData.hex)
                        }
                    }
                }
            }
            VxLineEdit {
                objectName: "hexField"
                width: column.width
                enabled: panel.fieldsEnabled
                text: App.color_hex
                onTextEdited: App.color_hex = text
                onCommitted: panel.hexCommitted()
            }
        }
    }
}
