import QtQuick
import Vexorin

// The push button of every region. Use buttonEnabled, not enabled: the root stays enabled so
// that a disabled button keeps its tooltip; only the touch area and the focus scope switch off.
Item {
    id: button

    property bool buttonEnabled: true
    property bool highlighted: false
    property url iconSource
    property string text
    property string tooltipText
    // Reached by Tab (a button whose action cannot run in some mode leaves the Tab order then).
    property bool tabStop: true
    property string accessibleLabel: text !== "" ? text : tooltipText.split("\n")[0]
    // A touch area switched off keeps its last hover and press flags: ignore them then.
    readonly property bool pressed: touch.enabled && touch.pressed
    // Hover comes from a passive handler: the touch area's containsMouse stays set when the pointer
    // leaves after a click (Qt 6.4), and misses the first move under the tooltip area.
    readonly property bool hovered: touch.enabled && faceHover.hovered
    readonly property bool hasKeyFocus: keyScope.activeFocus
    readonly property alias tooltip: tipLoader.item

    signal clicked()

    readonly property bool hasIcon: iconSource.toString() !== ""
    readonly property bool hasCaption: text !== ""
    // Icon above caption packed into 40 px instead of 64 (the shape palette of a low window).
    property bool compact: false
    // Icon above caption (shape palette), icon only (bars) or caption only (pages and dialogs).
    readonly property real iconSize: hasCaption ? (compact ? 16 : 18) : 20
    readonly property real iconBaseX: hasCaption ? (90 - iconSize) / 2 : (width - 20) / 2
    readonly property real iconBaseY: hasCaption ? (compact ? 3 : 10) : 9

    function activate() {
        keyScope.forceActiveFocus()
        button.clicked()
    }

    // A button hidden while it holds the keyboard focus keeps it, so Return or Space would still
    // press it on a page the user no longer sees ("Открыть файл…" asking again in the editor): hand
    // the focus back to the root scope once the change that hid it is over.
    function releaseHiddenFocus() {
        if (!button.visible && keyScope.activeFocus)
            App.invoke_commit_text()
    }
    onVisibleChanged: {
        if (!visible && keyScope.activeFocus)
            Qt.callLater(button.releaseHiddenFocus)
    }

    implicitWidth: 90
    implicitHeight: 38
    opacity: buttonEnabled ? 1 : 0.45
    Behavior on opacity { NumberAnimation { duration: 110; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }

    Rectangle {
        id: face
        objectName: "buttonFace"
        anchors.fill: parent
        radius: 6
        // The focus border is twice as wide, so it shows also on a highlighted button, whose border
        // is already light.
        border.width: keyScope.activeFocus ? 2 : 1
        color: button.pressed ? VxPalette.pressed
             : button.highlighted ? VxPalette.selected
             : button.hovered ? VxPalette.hover
             : VxPalette.surface
        border.color: keyScope.activeFocus ? VxPalette.text
                    : button.highlighted ? VxPalette.muted
                    : VxPalette.border
        Behavior on color { ColorAnimation { duration: 110; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
        Behavior on border.color { ColorAnimation { duration: 110; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
        Accessible.role: Accessible.Button
        Accessible.name: button.accessibleLabel
        Accessible.onPressAction: if (button.buttonEnabled) button.activate()

        FocusScope {
            id: keyScope
            objectName: "buttonFocus"
            anchors.fill: parent
            enabled: button.buttonEnabled
            activeFocusOnTab: button.tabStop
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    event.accepted = true
                    // A button scrolled out of sight is brought back first; the key acts on what is shown.
                    if (ScrollIntoView.shown(button))
                        button.clicked()
                    else
                        ScrollIntoView.reveal(button)
                } else {
                    event.accepted = false
                }
            }
        }

        Image {
            id: icon
            objectName: "buttonIcon"
            visible: button.hasIcon
            source: button.iconSource
            x: button.iconBaseX
            y: button.iconBaseY + (button.pressed ? 1 : 0)
            width: button.iconSize
            height: button.iconSize
            sourceSize.width: button.iconSize
            sourceSize.height: button.iconSize
            Behavior on y { NumberAnimation { duration: 70; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] } }
            Accessible.role: Accessible.Graphic
            Accessible.name: ""
        }

        VxLabel {
            id: caption
            objectName: "buttonCaption"
            visible: button.hasCaption
            x: button.hasIcon ? 0 : 8
            y: button.hasIcon ? (button.compact ? 20 : 34) : 0
            width: button.hasIcon ? 90 : button.width - 16
            height: button.hasIcon ? (button.compact ? 18 : 24) : button.height
            text: button.text
            font.pixelSize: 13
            color: VxPalette.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        HoverHandler {
            id: faceHover
        }

        MouseArea {
            id: touch
            objectName: "buttonTouch"
            anchors.fill: parent
            enabled: button.buttonEnabled
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            cursorShape: Qt.PointingHandCursor
            // In the editor the keyboard goes back to the root scope after the action: the keys
            // the editor binds (the arrows) act on what the click made, Space presses nothing.
            onClicked: {
                button.activate()
                PointerFocus.clicked(keyScope)
            }
            onPositionChanged: (mouse) => {
                if (pressed && tipLoader.item)
                    tipLoader.item.notePointer(mouse.x, mouse.y)
            }
        }

        Loader {
            id: tipLoader
            anchors.fill: parent
            active: button.tooltipText !== ""
            sourceComponent: VxTooltipArea { text: button.tooltipText }
        }
    }
}
