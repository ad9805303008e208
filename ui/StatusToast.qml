import QtQuick
import Vexorin

// The status toast above the bottom of the 3D view, with the busy bar while a computation runs.
// It fills its slot's width and places itself vertically inside the slot (the main area's height).
Item {
    id: slot

    readonly property bool shown: App.status_text !== "" || App.busy
    readonly property string message: App.status_text !== "" ? App.status_text
                                                              : (App.busy ? "Выполняется операция…" : "")
    // The text's wrapped height; never below one line.
    readonly property real textHeight: Math.max(toastText.implicitHeight, toastText.contentHeight)

    Rectangle {
        id: box
        objectName: "statusToast"
        x: 0
        width: slot.width
        height: slot.textHeight + 28
        // Only the 8 px rise is animated: a box that grows with a longer message keeps its bottom edge.
        property real rise: slot.shown ? 8 : 0
        y: slot.height - height - 60 - rise
        radius: 8
        border.width: 1
        border.color: VxPalette.border
        color: VxPalette.panel
        opacity: App.sketch_open ? 0 : (slot.shown ? 1 : 0)
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { objectName: "statusToastFade"; duration: 140; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
        }
        Behavior on rise {
            NumberAnimation { duration: 140; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
        }

        VxLabel {
            id: toastText
            objectName: "statusToastText"
            x: 12
            y: 12
            width: slot.width - 24
            height: slot.textHeight
            text: slot.message
            font.pixelSize: 12
            color: VxPalette.text
            wrapMode: Text.WordWrap
            verticalAlignment: Text.AlignTop
        }

        Loader {
            objectName: "busyBarLoader"
            active: App.busy
            x: 12
            y: slot.textHeight + 21
            width: slot.width - 24
            height: 3
            sourceComponent: Rectangle {
                id: track
                objectName: "busyBar"
                // The animation clock in milliseconds, read on every frame while the bar exists.
                property real clock: Date.now()
                radius: 2
                color: VxPalette.border

                FrameAnimation {
                    running: true
                    onTriggered: track.clock = Date.now()
                }

                Item {
                    anchors.fill: parent
                    clip: true
                    Rectangle {
                        objectName: "busySegment"
                        width: 0.3 * track.width
                        height: 3
                        radius: 2
                        color: VxPalette.muted
                        x: track.width * (track.clock % 1400) / 700 - 0.3 * track.width
                    }
                }
            }
        }
    }
}
