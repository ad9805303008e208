import QtQuick
import Vexorin

// Dims the left panel while a sketch is open. Its input area has no handlers: presses of every
// button and the hover end here (rows beneath do not light up for clicks they would not take), the
// wheel goes through so the object list beneath still scrolls.
Rectangle {
    color: "#88292929"

    MouseArea {
        objectName: "sketchScrimInput"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
    }
}
