import QtQuick
import Vexorin

// Left column: shape palette and object list. Its content is placed from panelTop.
Rectangle {
    id: panel

    property real panelTop: 0

    signal cubeClicked()
    signal sphereClicked()
    signal cylinderClicked()
    signal coneClicked()
    signal pyramidClicked()
    signal torusClicked()
    signal sketchClicked()

    color: VxPalette.panel
    border.width: 1
    border.color: VxPalette.border

    VxLabel {
        id: shapesHeading
        objectName: "shapesHeading"
        x: 12
        y: panel.panelTop + 8
        width: Math.max(implicitWidth, contentWidth)
        text: "Фигуры"
        font.pixelSize: 14
        font.weight: 700
        color: VxPalette.text
    }

    Grid {
        id: shapeGrid
        objectName: "shapePalette"
        x: 12
        y: shapesHeading.y + shapesHeading.height + 8
        columns: 2
        spacing: 8

        VxToolButton { objectName: "shapeCube"; width: 90; height: 64; text: "Куб"; iconSource: "icons/cube.svg"; buttonEnabled: !App.busy; onClicked: panel.cubeClicked() }
        VxToolButton { objectName: "shapeSphere"; width: 90; height: 64; text: "Сфера"; iconSource: "icons/sphere.svg"; buttonEnabled: !App.busy; onClicked: panel.sphereClicked() }
        VxToolButton { objectName: "shapeCylinder"; width: 90; height: 64; text: "Цилиндр"; iconSource: "icons/cylinder.svg"; buttonEnabled: !App.busy; onClicked: panel.cylinderClicked() }
        VxToolButton { objectName: "shapeCone"; width: 90; height: 64; text: "Конус"; iconSource: "icons/cone.svg"; buttonEnabled: !App.busy; onClicked: panel.coneClicked() }
        VxToolButton { objectName: "shapePyramid"; width: 90; height: 64; text: "Пирамида"; iconSource: "icons/pyramid.svg"; buttonEnabled: !App.busy; onClicked: panel.pyramidClicked() }
        VxToolButton { objectName: "shapeTorus"; width: 90; height: 64; text: "Тор"; iconSource: "icons/torus.svg"; buttonEnabled: !App.busy; onClicked: panel.torusClicked() }
        VxToolButton { objectName: "shapeSketch"; width: 90; height: 64; text: "Контур"; iconSource: "icons/sketch.svg"; buttonEnabled: !App.busy; onClicked: panel.sketchClicked() }
    }

    VxLabel {
        id: objectsHeading
        objectName: "objectsHeading"
        x: 12
        y: shapeGrid.y + shapeGrid.height + 16
        text: "Объекты"
        font.pixelSize: 14
        font.weight: 700
        color: VxPalette.text
    }

    ListView {
        id: objectList
        objectName: "objectList"
        x: 8
        y: objectsHeading.y + objectsHeading.height + 8
        width: panel.width - 16
        height: Math.max(0, panel.height - y - 8)
        clip: true
        model: App.scene_objects
        Accessible.role: Accessible.List
        delegate: VxLabel {
            required property var model
            width: ListView.view ? ListView.view.width : 0
            height: 28
            text: model.name !== undefined ? model.name : ""
            font.pixelSize: 13
            color: VxPalette.text
            elide: Text.ElideRight
        }
    }

    // Empty-scene hint.
    Loader {
        objectName: "emptySceneHintLoader"
        active: !App.scene_objects || App.scene_objects.count === 0
        x: objectList.x + 4
        y: objectList.y
        width: objectList.width - 8
        sourceComponent: VxLabel {
            objectName: "emptySceneHint"
            text: "Сцена пуста"
            font.pixelSize: 12
            color: VxPalette.muted
            wrapMode: Text.WordWrap
        }
    }
}
