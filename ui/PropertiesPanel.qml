import QtQuick
import Vexorin
import QtQuick.Controls as QQC

// Right column: name, placement, size and colour of the primary selection. It only shows and
// collects texts; every commit goes out through the signals below.
Rectangle {
    id: panel

    property bool fieldsEnabled: false
    readonly property alias contentFlick: content
    readonly property int kind: App.primitive_kind
    // The size group's caption and which of its fields apply, by primitive kind.
    readonly property string sizeTitle: kind === 2 ? "Диаметр · мм"
        : (kind === 3 || kind === 5) ? "Диаметр / высота · мм"
        : kind === 7 ? "Внешний Ø / трубка Ø · мм"
        : "Размер · мм"
    readonly property bool sizeYEnabled: fieldsEnabled && kind !== 2
    readonly property bool sizeZEnabled: fieldsEnabled && (kind === 1 || kind === 4 || kind === 6)

    signal nameCommitted()
    signal hexCommitted()
    signal swatchClicked(string hex)
    signal valuesCommitted(int mode, string x, string y, string z)

    color: VxPalette.panel
    border.width: 1
    border.color: VxPalette.border

    VxLabel {
        objectName: "propertiesHeading"
        x: 16
        y: 8
        width: implicitWidth
        height: 20
        text: "Свойства"
        font.pixelSize: 12
        font.weight: 700
        color: VxPalette.muted
    }

    Loader {
        objectName: "noSelectionHintLoader"
        active: panel.kind === 0
        x: 16
        y: 54
        width: 268
        sourceComponent: VxLabel {
            objectName: "noSelectionHint"
            width: 268
            height: implicitHeight
            text: "Выберите фигуру в сцене или списке объектов, чтобы изменить её размеры, положение и цвет."
            font.pixelSize: 13
            color: VxPalette.muted
            wrapMode: Text.WordWrap
        }
    }

    QQC.ScrollView {
        id: content
        objectName: "propertiesContent"
        x: 16
        y: 48
        width: 268
        height: Math.max(0, panel.height - 64)
        visible: panel.kind !== 0
        contentWidth: availableWidth
        // A column taller than the panel shows a bar at all times, in the panel's margin beside it.
        QQC.ScrollBar.vertical.policy: flick.contentHeight > flick.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AsNeeded
        QQC.ScrollBar.vertical.x: content.width + 3
        QQC.ScrollBar.vertical.minimumSize: VxScroll.minimumSize(QQC.ScrollBar.vertical)
        contentHeight: column.height
        // The scroll position is the view's own; nothing resets it when the selection changes.
        property alias contentY: flick.contentY

        Flickable {
            id: flick
            objectName: "propertiesFlick"
            clip: true
            contentWidth: width
            contentHeight: column.height
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: column
                objectName: "propertiesColumn"
                width: Math.max(flick.width, 1)
                spacing: 12

                // Wrapped, never cut: a refused rename explains its rule here.
                VxLabel {
                    objectName: "selectionCaption"
                    width: column.width
                    height: Math.max(20, implicitHeight)
                    text: App.selection_text
                    font.pixelSize: 14
                    color: VxPalette.text
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                }

                VxDivider { width: column.width }

                VxLabel {
                    objectName: "nameCaption"
                    width: column.width
                    height: 18
                    text: "Название"
                    font.pixelSize: 12
                    color: VxPalette.muted
                }

                PanelLineEdit {
                    objectName: "nameField"
                    width: column.width
                    enabled: panel.fieldsEnabled
                    text: App.object_name
                    onTextEdited: App.object_name = text
                    onCommitted: panel.nameCommitted()
                }

                Loader {
                    objectName: "holeNoteLoader"
                    active: App.selection_is_hole
                    visible: active
                    width: column.width
                    sourceComponent: VxLabel {
                        objectName: "holeBadge"
                        width: column.width
                        height: implicitHeight
                        text: "ОТВЕРСТИЕ · вычитает материал при объединении"
                        font.pixelSize: 12
                        color: VxPalette.text
                        wrapMode: Text.WordWrap
                    }
                }

                VxDivider { width: column.width }

                TransformFields {
                    objectName: "positionGroup"
                    width: column.width
                    title: "Положение · мм"
                    fieldsEnabled: panel.fieldsEnabled
                    xText: App.position_x
                    yText: App.position_y
                    zText: App.position_z
                    onXEdited: (text) => App.position_x = text
                    onYEdited: (text) => App.position_y = text
                    onZEdited: (text) => App.position_z = text
                    onCommit: panel.valuesCommitted(1, App.position_x, App.position_y, App.position_z)
                }

                TransformFields {
                    objectName: "rotationGroup"
                    width: column.width
                    title: "Поворот · °"
                    fieldsEnabled: panel.fieldsEnabled
                    xText: App.rotation_x
                    yText: App.rotation_y
                    zText: App.rotation_z
                    onXEdited: (text) => App.rotation_x = text
                    onYEdited: (text) => App.rotation_y = text
                    onZEdited: (text) => App.rotation_z = text
                    onCommit: panel.valuesCommitted(2, App.rotation_x, App.rotation_y, App.rotation_z)
                }

                TransformFields {
                    objectName: "sizeGroup"
                    width: column.width
                    title: panel.sizeTitle
                    fieldsEnabled: panel.fieldsEnabled
                    yEnabled: panel.sizeYEnabled
                    zEnabled: panel.sizeZEnabled
                    xText: App.size_x
                    yText: App.size_y
                    zText: App.size_z
                    onXEdited: (text) => App.size_x = text
                    onYEdited: (text) => App.size_y = text
                    onZEdited: (text) => App.size_z = text
                    onCommit: panel.valuesCommitted(3, App.size_x, App.size_y, App.size_z)
                }

                VxDivider { width: column.width }

                VxLabel {
                    objectName: "colorCaption"
                    width: column.width
                    height: 18
                    text: "Цвет"
                    font.pixelSize: 12
                    font.weight: 700
                    color: VxPalette.muted
                }

                Row {
                    objectName: "swatchRow"
                    height: 27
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
                            id: swatch
                            required property var modelData
                            readonly property bool current: Qt.colorEqual(App.object_color, modelData.hex)
                            readonly property bool hovered: touch.containsMouse
                            objectName: "swatch" + modelData.hex.substring(1)
                            width: 27
                            height: 27
                            radius: 5
                            color: modelData.hex
                            border.width: current ? 2 : 1
                            border.color: (current || hovered) ? VxPalette.text : VxPalette.border
                            opacity: panel.fieldsEnabled ? 1 : 0.45
                            Behavior on border.color { ColorAnimation { duration: 110; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
                            Behavior on opacity { NumberAnimation { duration: 110; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.word
                            Accessible.onPressAction: if (panel.fieldsEnabled) panel.swatchClicked(swatch.modelData.hex)
                            MouseArea {
                                id: touch
                                anchors.fill: parent
                                enabled: panel.fieldsEnabled
                                hoverEnabled: true
                                acceptedButtons: Qt.LeftButton
                                cursorShape: Qt.PointingHandCursor
                                onClicked: panel.swatchClicked(swatch.modelData.hex)
                            }
                        }
                    }
                }

                PanelLineEdit {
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
}
