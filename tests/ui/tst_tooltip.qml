import QtQuick
import QtTest
import Vexorin

// The tooltip area of the tool buttons: rest timing, placement, and the hover look it must not
// disturb, also while a computation runs (the busy bar animates on every frame then).
Item {
    id: stage
    width: 640
    height: 360

    Component {
        id: buttonComponent
        VxToolButton {
            x: 40
            y: 40
            width: 38
            height: 38
            iconSource: "qrc:/icons/mode_view.svg"
            tooltipText: "Вид\nЛевая кнопка выбирает фигуру."
        }
    }

    // The real toast: while App.busy is set its busy bar redraws every frame.
    StatusToast {
        id: toast
        x: 200
        y: 0
        width: 400
        height: stage.height
    }

    Component {
        id: narrowWindow
        Window {
            width: 250
            height: 90
            visible: true
            property alias button: narrowButton
            VxToolButton {
                id: narrowButton
                x: 200
                y: 10
                width: 38
                height: 38
                iconSource: "qrc:/icons/mode_view.svg"
                tooltipText: "Вид\nЛевая кнопка выбирает фигуру. Правая вращает камеру, средняя сдвигает, колесо приближает."
            }
        }
    }

    // Clocks for the waits: a tooltip area away from the pointer, its rest started by the test, so
    // its bubble opening tells that at least its rest has passed. Rest timers ending in one late tick
    // of a busy machine fire in the order they were started: what the watched bubble showed is taken
    // the moment the clock's opened, not when the test next looks.
    Component {
        id: clockComponent
        VxTooltipArea {
            x: 300
            y: 200
            width: 1
            height: 1
            text: "·"
            property var watched: null
            property bool watchedWasOpen: false
            onShownChanged: {
                if (shown && watched)
                    watchedWasOpen = watched.shown
            }
        }
    }

    // Something dragged over the buttons, as a drag-and-drop movement brings it.
    Rectangle {
        id: dragged
        x: 600
        y: 300
        width: 10
        height: 10
        Drag.hotSpot.x: 5
        Drag.hotSpot.y: 5
    }

    TestCase {
        name: "Tooltip"
        when: windowShown
        // Ceiling of every wait for something to happen: generous, so a busy machine does not fail it.
        readonly property int patience: 10000
        // "Not open yet" is checked only while less than the 500-ms rest has passed since the last move:
        // a busy machine may run the test late, never the bubble early.
        property real lastMove: 0
        function moved() { lastMove = Date.now() }
        function verifyNotYet(tip, message) {
            if (Date.now() - lastMove < 450)
                verify(!tip.shown, message || "open before its rest")
        }

        function init() {
            App.busy = false
            App.status_text = ""
        }
        function cleanup() {
            App.busy = false
            App.status_text = ""
        }

        function makeButton(props) {
            const b = createTemporaryObject(buttonComponent, stage, props || {})
            verify(b !== null)
            mouseMove(stage, 630, 5)
            wait(30)
            return b
        }
        function faceColour(b) { return findChild(b, "buttonFace").color }

        function test_rest_timing() {
            const b = makeButton()
            mouseMove(b, 12, 14)
            moved()
            verifyNotYet(b.tooltip, "open at once")
            // Seen at the first poll after it opened: late on a busy machine, never early.
            tryVerify(() => b.tooltip.shown, patience, "open after its rest")
            verify(Date.now() - lastMove >= 450, "opened before its rest")
            compare(b.tooltip.bubble.text, "Вид\nЛевая кнопка выбирает фигуру.")
        }

        // A clock resting this long, started now, watching the button's bubble.
        function clock(rest, b) {
            const c = createTemporaryObject(clockComponent, stage, { restDelay: rest, watched: b ? b.tooltip : null })
            verify(c !== null)
            c.notePointer(0, 0)
            return c
        }
        // Clocks started once the button's own rest runs.
        function startClocks(b, rests) {
            tryVerify(() => b.tooltip.waiting, patience, "the move started no rest")
            return rests.map(rest => clock(rest, b))
        }

        function test_press_and_release_do_not_restart_the_wait() {
            const b = makeButton()
            mouseMove(b, 12, 14)
            // The last clock ends before a wait restarted by the press or the release could.
            const [pressAt, releaseAt, restartedBy] = startClocks(b, [250, 400, 700])
            tryVerify(() => pressAt.shown, patience)
            mousePress(b, 12, 14)
            tryVerify(() => releaseAt.shown, patience)
            mouseRelease(b, 12, 14)
            // The bubble opens before the 700-ms clock, unless the press or the release restarted its wait.
            tryVerify(() => restartedBy.shown, patience)
            verify(restartedBy.watchedWasOpen, "the press or the release restarted the wait")
            verify(b.tooltip.shown)
            mousePress(b, 12, 14)
            mouseRelease(b, 12, 14)
            wait(50)
            verify(b.tooltip.shown, "a click leaves the bubble open")
        }

        function test_opens_while_busy() {
            App.busy = true
            tryVerify(() => findChild(toast, "busyBar") !== null, patience)
            const b = makeButton({ buttonEnabled: false })
            mouseMove(b, 20, 20)
            tryVerify(() => b.tooltip.shown, patience, "opens while the busy bar runs")
            // The bubble still follows the pointer.
            mouseMove(b, 30, 22)
            wait(30)
            const at = b.tooltip.bubble.mapToItem(b, 0, 0)
            compare(at.x, 30)
            compare(at.y, 30)
        }

        function test_busy_frames_do_not_restart_the_wait_after_a_move() {
            App.busy = true
            const b = makeButton()
            mouseMove(b, 10, 10)
            // The busy bar's frames re-send the hover position meanwhile.
            for (let i = 0; i < 3; ++i)
                waitForRendering(stage, patience)
            mouseMove(b, 14, 10)
            moved()
            tryVerify(() => b.tooltip.shown, patience, "the busy frames kept restarting the wait")
            verify(Date.now() - lastMove >= 450, "opened before its rest after the last move")
        }

        function test_hover_look_after_one_move_data() {
            return [ { tag: "idle", busy: false }, { tag: "busy", busy: true } ]
        }
        function test_hover_look_after_one_move(data) {
            App.busy = data.busy
            const b = makeButton()
            mouseMove(b, 19, 19)
            tryVerify(() => Qt.colorEqual(faceColour(b), VxPalette.hover), patience, "hover colour after one move")
            verify(b.hovered)
            mouseMove(stage, 630, 5)
            tryVerify(() => Qt.colorEqual(faceColour(b), VxPalette.surface), patience)
            verify(!b.hovered)
        }

        function test_disabled_button_shows_no_hover_but_its_tooltip() {
            const b = makeButton({ buttonEnabled: false })
            mouseMove(b, 19, 19)
            tryVerify(() => b.tooltip.shown, patience)
            verify(!b.hovered)
            verify(Qt.colorEqual(faceColour(b), VxPalette.surface))
        }

        function test_clamped_inside_the_window() {
            const b = makeButton({ x: stage.width - 40, y: stage.height - 40 })
            mouseMove(b, 30, 30)
            tryVerify(() => b.tooltip.shown, patience)
            const bubble = b.tooltip.bubble
            const p = bubble.mapToItem(null, 0, 0)
            compare(p.x, stage.Window.width - bubble.width)
            compare(p.y, stage.Window.height - bubble.height)
        }

        function test_cut_to_a_window_narrower_than_the_bubble() {
            const w = createTemporaryObject(narrowWindow, stage)
            verify(w !== null)
            tryVerify(() => w.visible && w.width === 250, patience)
            waitForRendering(w.contentItem)
            const b = w.button
            mouseMove(b, 20, 20)
            tryVerify(() => b.tooltip.shown, patience)
            const bubble = b.tooltip.bubble
            const p = bubble.mapToItem(null, 0, 0)
            compare(bubble.width, 250)
            compare(p.x, 0)
            verify(bubble.height <= 90, "height " + bubble.height)
            compare(p.y, 90 - bubble.height)
            mouseMove(w.contentItem, 5, 85)
        }

        function test_drag_and_drop_cancels_and_closes() {
            const b = makeButton()
            // Open, then a drag arrives over the button: closed at once.
            mouseMove(b, 12, 14)
            tryVerify(() => b.tooltip.shown, patience)
            dragged.Drag.active = true
            dragged.x = b.x + 10
            dragged.y = b.y + 10
            wait(20)
            verify(!b.tooltip.shown, "a drag over the button closes the bubble")
            dragged.Drag.active = false
            dragged.x = 600
            // Pending: a drag after the rest began cancels the wait.
            mouseMove(stage, 630, 5)
            mouseMove(b, 20, 20)
            const [began] = startClocks(b, [100])
            tryVerify(() => began.shown, patience)
            dragged.Drag.active = true
            dragged.x = b.x + 12
            dragged.y = b.y + 12
            tryVerify(() => !b.tooltip.waiting, patience, "the drag left the wait running")
            dragged.Drag.active = false
            dragged.x = 600
            // This clock ends after the first wait would have (over 100 + 450 ms after the move) and
            // before a new rest begun after the drag can.
            const rested = clock(450, b)
            tryVerify(() => rested.shown, patience)
            verify(!rested.watchedWasOpen, "the pending bubble was cancelled")
            // The next move over the button starts a new rest.
            mouseMove(b, 22, 20)
            tryVerify(() => b.tooltip.shown, patience)
        }

        function test_leaving_closes_and_the_neighbour_waits_its_own_rest() {
            const a = makeButton({ x: 40 })
            const b = createTemporaryObject(buttonComponent, stage, { x: 86 })
            mouseMove(a, 19, 19)
            tryVerify(() => a.tooltip.shown, patience)
            mouseMove(b, 5, 19)
            moved()
            wait(20)
            verify(!a.tooltip.shown, "closed at once")
            verifyNotYet(b.tooltip)
            tryVerify(() => b.tooltip.shown, patience)
            verify(Date.now() - lastMove >= 450, "the neighbour opened before its own rest")
        }
    }
}
