import QtQuick
import Vexorin
import QtQuick.Controls as QQC

// Left column: the shape palette and the object list. Everything inside is placed from panelTop.
Rectangle {
    id: panel

    property real panelTop: 0
    property bool paletteEnabled: true
    property var rows: null
    readonly property alias objectMenu: rowMenu

    signal cubeClicked()
    signal sphereClicked()
    signal cylinderClicked()
    signal coneClicked()
    signal pyramidClicked()
    signal torusClicked()
    signal sketchClicked()
    signal rowPressed(string objectId, bool additive)
    signal showRequested(string objectId)
    signal duplicateRequested(string objectId)
    signal holeRequested(string objectId)
    signal deleteRequested(string objectId)

    // A window so low that the list would show fewer than three rows packs the palette's buttons
    // into 40-px rows 46 apart, which gives the list 102 px more.
    readonly property bool compact: height - panelTop - 386 < 3 * 42
    readonly property real buttonHeight: compact ? 40 : 64
    readonly property real rowPitch: compact ? 46 : 72
    // Below the last palette row: 318 (or 216 compact) from panelTop.
    readonly property real paletteEnd: 38 + 3 * rowPitch + buttonHeight
    readonly property real listTop: panelTop + paletteEnd + 56

    color: VxPalette.panel
    border.width: 1
    border.color: VxPalette.border

    VxLabel {
        id: shapesHeading
        objectName: "shapesHeading"
        x: 16
        y: panel.panelTop + 8
        width: implicitWidth
        height: 20
        text: "Фигуры"
        font.pixelSize: 12
        font.weight: 700
        color: VxPalette.muted
    }

    // Two columns 98 apart, rows 72 (46) apart, filled row by row.
    Repeater {
        id: palette
        objectName: "shapePalette"
        model: [
            { name: "shapeCube", word: "Куб", icon: "icons/cube.svg" },
            { name: "shapeSphere", word: "Сфера", icon: "icons/sphere.svg" },
            { name: "shapeCylinder", word: "Цилиндр", icon: "icons/cylinder.svg" },
            { name: "shapeCone", word: "Конус", icon: "icons/cone.svg" },
            { name: "shapePyramid", word: "Пирамида", icon: "icons/pyramid.svg" },
            { name: "shapeTorus", word: "Тор", icon: "icons/torus.svg" },
            { name: "shapeSketch", word: "Контур", icon: "icons/sketch.svg" }
        ]
        delegate: VxToolButton {
            required property var modelData
            required property int index
            objectName: modelData.name
            x: index % 2 === 0 ? 16 : 114
            y: panel.panelTop + 38 + panel.rowPitch * Math.floor(index / 2)
            width: 90
            height: panel.buttonHeight
            compact: panel.compact
            text: modelData.word
            iconSource: modelData.icon
            buttonEnabled: panel.paletteEnabled
            onClicked: panel.shapeClicked(index)
        }
    }

    function shapeClicked(index) {
        switch (index) {
        case 0: cubeClicked(); break
        case 1: sphereClicked(); break
        case 2: cylinderClicked(); break
        case 3: coneClicked(); break
        case 4: pyramidClicked(); break
        case 5: torusClicked(); break
        default: sketchClicked(); break
        }
    }

    VxDivider {
        objectName: "objectsDivider"
        x: 16
        y: panel.panelTop + panel.paletteEnd + 8
        width: 188
    }

    VxLabel {
        id: objectsHeading
        objectName: "objectsHeading"
        x: 16
        y: panel.panelTop + panel.paletteEnd + 24
        width: implicitWidth
        height: 20
        text: "Объекты"
        font.pixelSize: 12
        font.weight: 700
        color: VxPalette.muted
    }

    // The list scrolls with the wheel and its scroll bar, never on a drag: a press on a row selects.
    QQC.ScrollView {
        id: listScroll
        objectName: "objectListScroll"
        x: 12
        y: panel.listTop
        width: 196
        height: Math.max(0, panel.height - panel.listTop - 12)
        // More rows than fit show a bar at all times, in the panel's margin beside the rows.
        QQC.ScrollBar.vertical.policy: objectList.contentHeight > objectList.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AsNeeded
        QQC.ScrollBar.vertical.x: listScroll.width + 1
        QQC.ScrollBar.vertical.minimumSize: VxScroll.minimumSize(QQC.ScrollBar.vertical)

        ListView {
            id: objectList
            clip: true
            objectName: "objectList"
            model: panel.rows
            keyNavigationEnabled: false
            activeFocusOnTab: false
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List

            delegate: Item {
                id: row
                required property string objectId
                required property string name
                required property bool hole
                required property bool selected
                objectName: "objectRow"
                width: 196
                height: 42

                Rectangle {
                    objectName: "rowBackground"
                    anchors.fill: parent
                    radius: 6
                    color: row.selected ? VxPalette.selected : touch.containsMouse ? VxPalette.hover : "transparent"
                    Behavior on color { ColorAnimation { duration: 110; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
                }

                VxLabel {
                    objectName: "rowLabel"
                    x: 10
                    y: 0
                    width: 176
                    height: 42
                    text: row.name
                    font.pixelSize: 13
                    font.italic: row.hole
                    color: row.selected ? VxPalette.text : VxPalette.muted
                    elide: Text.ElideRight
                }

                MouseArea {
                    id: touch
                    objectName: "rowTouch"
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onPressed: (mouse) => {
                        if (mouse.button === Qt.LeftButton) {
                            panel.rowPressed(row.objectId, (mouse.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0)
                        } else {
                            const at = touch.mapToItem(panel, mouse.x, mouse.y)
                            rowMenu.openFor(row, at.x, at.y)
                        }
                    }
                }
            }
        }
    }

    Loader {
        objectName: "emptySceneHintLoader"
        active: !panel.rows || panel.rows.count === 0
        x: 16
        y: panel.listTop + 6
        width: 188
        sourceComponent: VxLabel {
            objectName: "emptySceneHint"
            width: 188
            height: implicitHeight
            text: "Добавьте фигуру, чтобы начать моделирование."
            font.pixelSize: 13
            color: VxPalette.muted
            wrapMode: Text.WordWrap
        }
    }

    // One menu for every row. It reads the row it was opened on when an entry is chosen; should that
    // row be gone by then (the list was rebuilt meanwhile), it acts on the object it was opened for.
    // While it is open it has the keyboard (the window's key filter gives it every key); closed, the
    // focus goes back where it was.
    VxMenu {
        id: rowMenu
        objectName: "objectMenu"
        property Item row: null
        property string openedId
        property bool openedHole: false
        readonly property string objectId: row ? row.objectId : openedId
        readonly property bool hole: row ? row.hole : openedHole
        onAboutToShow: MenuFocus.remember(Window.window, QQC.Overlay.overlay)
        onOpened: forceActiveFocus()
        onClosed: MenuFocus.restore(Window.window, QQC.Overlay.overlay)

        function openFor(target, px, py) {
            if (rowMenu.visible)
                rowMenu.close()
            rowMenu.row = target
            rowMenu.openedId = target.objectId
            rowMenu.openedHole = target.hole
            rowMenu.popup(panel, px, py)
        }

        QQC.MenuItem {
            objectName: "menuSelect"
            text: "Выбрать"
            onTriggered: panel.rowPressed(rowMenu.objectId, false)
        }
        QQC.MenuItem {
            objectName: "menuShow"
            text: "Показать в сцене"
            onTriggered: panel.showRequested(rowMenu.objectId)
        }
        QQC.MenuSeparator {}
        QQC.MenuItem {
            objectName: "menuDuplicate"
            text: "Создать копию"
            onTriggered: panel.duplicateRequested(rowMenu.objectId)
        }
        QQC.MenuItem {
            objectName: "menuHole"
            text: rowMenu.hole ? "Сделать телом" : "Сделать отверстием"
            onTriggered: panel.holeRequested(rowMenu.objectId)
        }
        QQC.MenuItem {
            objectName: "menuDelete"
            text: "Удалить"
            onTriggered: panel.deleteRequested(rowMenu.objectId)
        }
    }
}
