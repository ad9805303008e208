import QtQuick

// A tooltip area with its own rest timer: the bubble opens once the pointer has rested
// restDelay ms over the area, 8 px below the pointer, follows the pointer while open, is kept
// inside the window and closes when the pointer leaves.
// The area listens through a HoverHandler (not a MouseArea) so that it neither steals hover
// from the control below nor stops working while that control is disabled. The bubble is a
// disabled item in the window's content item, not a Controls popup: a popup takes the hover
// as soon as the pointer moves over it, which would close the tooltip on a move downwards.
Item {
    id: area

    property string text
    property int restDelay: 500
    readonly property bool shown: tipLayer.visible
    // The rest timer runs: the bubble opens when it ends.
    readonly property bool waiting: restTimer.running
    readonly property alias bubble: tipBubble
    readonly property bool hovered: hoverWatch.hovered
    property real pointerX: 0
    property real pointerY: 0

    // Called on every pointer movement over the area (also fed by the owner during a press,
    // while the HoverHandler is silent). The window re-sends the last hover position on every
    // animated frame (the busy bar runs for a whole merge or sketch session): only a real move
    // restarts the wait.
    function notePointer(px, py) {
        const moved = px !== pointerX || py !== pointerY
        pointerX = px
        pointerY = py
        if (tipLayer.visible)
            placeTip()
        else if (moved || !restTimer.running)
            restTimer.restart()
    }

    function leave() {
        restTimer.stop()
        tipLayer.visible = false
    }

    function placeTip() {
        const host = tipLayer.parent
        const p = area.mapToItem(host, pointerX, pointerY + 8)
        tipLayer.x = Math.max(0, Math.min(p.x, host.width - tipLayer.width))
        tipLayer.y = Math.max(0, Math.min(p.y, host.height - tipLayer.height))
    }

    HoverHandler {
        id: hoverWatch
        onPointChanged: {
            if (hovered)
                area.notePointer(point.position.x, point.position.y)
        }
        onHoveredChanged: {
            if (hovered)
                area.notePointer(point.position.x, point.position.y)
            else
                area.leave()
        }
    }

    // A drag-and-drop movement over the area cancels a pending bubble and closes an open one. The
    // drag is refused at once, so whatever lies below may still take it.
    DropArea {
        anchors.fill: parent
        onEntered: (drag) => {
            area.leave()
            drag.accepted = false
        }
    }

    Timer {
        id: restTimer
        interval: area.restDelay
        repeat: false
        onTriggered: {
            tipLayer.visible = false
            area.placeTip()
            tipLayer.visible = true
        }
    }

    // The bubble lives outside this area's region: close it when the region is hidden.
    onVisibleChanged: {
        if (!visible)
            leave()
    }
    Component.onDestruction: tipLayer.visible = false

    Item {
        id: tipLayer
        objectName: "tooltipPopup"
        parent: area.Window.window ? area.Window.window.contentItem : area
        visible: false
        enabled: false
        z: 1000000
        // Never wider or taller than the window it shows in.
        width: parent ? Math.min(300, parent.width) : 300
        height: parent ? Math.min(tipBubble.implicitHeight, parent.height) : tipBubble.implicitHeight

        GrayTip {
            id: tipBubble
            anchors.fill: parent
            text: area.text
        }
    }
}
