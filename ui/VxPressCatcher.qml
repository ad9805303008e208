import QtQuick

// Swallows presses of every button, hover and the wheel, so nothing beneath a layer reacts.
MouseArea {
    anchors.fill: parent
    acceptedButtons: Qt.AllButtons
    hoverEnabled: true
    preventStealing: true
    onWheel: (wheel) => { wheel.accepted = true }
}
