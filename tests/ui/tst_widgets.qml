import QtQuick
import QtTest
import Vexorin

// The shared widgets on their own: palette, label, divider, tooltip bubble and tool button.
Item {
    id: stage
    width: 480
    height: 320

    Item {
        id: keyCatcher
        anchors.fill: parent
        property var seen: []
        Keys.onPressed: (event) => {
            if (event.key !== Qt.Key_Shift && event.key !== Qt.Key_Control && event.key !== Qt.Key_Alt)
                seen.push(event.key)
            event.accepted = true
        }
    }

    Component {
        id: buttonComponent
        VxToolButton {
            x: 40
            y: 40
            width: 106
            height: 36
            text: "Кнопка"
        }
    }

    Component {
        id: labelComponent
        VxLabel {}
    }

    Component {
        id: dividerComponent
        VxDivider { width: 120 }
    }

    SignalSpy { id: clickSpy; signalName: "clicked" }

    SystemPalette { id: style; colorGroup: SystemPalette.Active }

    TestCase {
        name: "Widgets"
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

        function makeButton(props) {
            const b = createTemporaryObject(buttonComponent, keyCatcher, props || {})
            verify(b !== null)
            clickSpy.clear()
            clickSpy.target = b
            // Rest the pointer away from the button so no hover is left over.
            mouseMove(stage, 470, 310)
            return b
        }
        function face(b) { return findChild(b, "buttonFace") }
        function faceIs(b, c) { return Qt.colorEqual(face(b).color, c) }
        function borderIs(b, c) { return Qt.colorEqual(face(b).border.color, c) }

        function test_palette_constants() {
            const expected = {
                border: "#414141", hover: "#484848", muted: "#bbbbbb", panel: "#292929",
                pressed: "#606060", surface: "#383838", selected: "#565656", text: "#f1f1f1"
            }
            for (const name in expected) {
                verify(Qt.colorEqual(VxPalette[name], expected[name]), name)
                compare(VxPalette[name].a, 1, name + " opaque")
            }
        }

        function test_background_precedence_data() {
            return [
                { tag: "rest", highlighted: false, hover: false, press: false, want: "surface" },
                { tag: "hovered", highlighted: false, hover: true, press: false, want: "hover" },
                { tag: "pressed", highlighted: false, hover: true, press: true, want: "pressed" },
                { tag: "highlighted", highlighted: true, hover: false, press: false, want: "selected" },
                { tag: "highlighted hovered", highlighted: true, hover: true, press: false, want: "selected" },
                { tag: "highlighted pressed", highlighted: true, hover: true, press: true, want: "pressed" }
            ]
        }
        function test_background_precedence(data) {
            const b = makeButton({ highlighted: data.highlighted })
            if (data.hover)
                mouseMove(b, 50, 18)
            if (data.press)
                mousePress(b, 50, 18)
            tryVerify(() => faceIs(b, VxPalette[data.want]), patience, "background " + face(b).color + " wanted " + data.want)
            if (data.press)
                mouseRelease(b, 50, 18)
        }

        function test_border_precedence() {
            const b = makeButton({})
            tryVerify(() => borderIs(b, VxPalette.border), patience)
            compare(face(b).border.width, 1)
            b.highlighted = true
            tryVerify(() => borderIs(b, VxPalette.muted), patience)
            mouseClick(b, 50, 18)
            verify(b.hasKeyFocus)
            tryVerify(() => borderIs(b, VxPalette.text), patience, "focus beats highlight")
            compare(face(b).border.width, 2, "the focus border is the wider one")
            b.highlighted = false
            // Focus still holds: the border stays the focus one.
            verify(b.hasKeyFocus)
            verify(borderIs(b, VxPalette.text))
            compare(face(b).border.width, 2)
        }

        function test_colour_change_is_animated() {
            const b = makeButton({})
            tryVerify(() => faceIs(b, VxPalette.surface), patience)
            b.highlighted = true
            // Not there at once, there within the 110 ms fade.
            verify(!faceIs(b, VxPalette.selected))
            tryVerify(() => faceIs(b, VxPalette.selected), patience)
        }

        function test_icon_sinks_one_pixel_while_pressed() {
            const b = makeButton({ text: "", width: 38, height: 38, iconSource: "data:image/svg+xml;utf8,<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><rect width=\"20\" height=\"20\" fill=\"%23F1F1F1\"/></svg>" })
            const icon = findChild(b, "buttonIcon")
            compare(icon.y, 9)
            compare(icon.x, 9)
            mousePress(b, 19, 19)
            tryCompare(icon, "y", 10, patience)
            mouseRelease(b, 19, 19)
            tryCompare(icon, "y", 9, patience)
        }

        function test_click_activates_and_takes_focus() {
            const b = makeButton({})
            mousePress(b, 50, 18)
            compare(clickSpy.count, 0, "acts on the click, not the press")
            mouseRelease(b, 50, 18)
            compare(clickSpy.count, 1)
            verify(b.hasKeyFocus)
            // Pressed inside, released outside: no click.
            mousePress(b, 50, 18)
            mouseMove(stage, 400, 300, -1, Qt.LeftButton)
            mouseRelease(stage, 400, 300)
            compare(clickSpy.count, 1)
            // Right button does nothing.
            mouseClick(b, 50, 18, Qt.RightButton)
            compare(clickSpy.count, 1)
        }

        function test_keys_on_focused_button_data() {
            return [
                { tag: "space", key: Qt.Key_Space, mods: Qt.NoModifier, clicks: 1 },
                { tag: "return", key: Qt.Key_Return, mods: Qt.NoModifier, clicks: 1 },
                { tag: "enter", key: Qt.Key_Enter, mods: Qt.KeypadModifier, clicks: 1 },
                { tag: "shift return", key: Qt.Key_Return, mods: Qt.ShiftModifier, clicks: 1 },
                { tag: "letter", key: Qt.Key_A, mods: Qt.NoModifier, clicks: 0 },
                { tag: "arrow", key: Qt.Key_Left, mods: Qt.NoModifier, clicks: 0 },
                { tag: "tab-less escape", key: Qt.Key_Escape, mods: Qt.NoModifier, clicks: 0 }
            ]
        }
        function test_keys_on_focused_button(data) {
            const b = makeButton({})
            mouseClick(b, 50, 18)
            clickSpy.clear()
            keyCatcher.seen = []
            keyClick(data.key, data.mods)
            compare(clickSpy.count, data.clicks)
            // Keys the button does not use travel on to the elements around it.
            compare(keyCatcher.seen.length, data.clicks === 1 ? 0 : 1)
            // Again: the same button stays the target.
            keyClick(data.key, data.mods)
            compare(clickSpy.count, 2 * data.clicks)
        }

        function test_keys_without_focus_do_nothing() {
            const b = makeButton({})
            keyCatcher.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(clickSpy.count, 0)
        }

        function test_disabled_is_faded_and_inert() {
            const b = makeButton({})
            mouseClick(b, 50, 18)
            verify(b.hasKeyFocus)
            clickSpy.clear()
            b.buttonEnabled = false
            verify(b.opacity > 0.9, "fades, does not jump")
            tryCompare(b, "opacity", 0.45, patience)
            verify(!b.hasKeyFocus, "a disabled button cannot keep focus")
            mouseClick(b, 50, 18)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            compare(clickSpy.count, 0)
            verify(!b.hasKeyFocus)
            // Pointer events arrive at once; a look would start from the state they leave.
            mouseMove(b, 60, 20)
            verify(!b.hovered, "hovered while disabled")
            verify(faceIs(b, VxPalette.surface), "no hover look while disabled")
            mousePress(b, 60, 20)
            verify(!b.pressed, "pressed while disabled")
            verify(faceIs(b, VxPalette.surface), "no pressed look while disabled")
            mouseRelease(b, 60, 20)
            b.buttonEnabled = true
            tryCompare(b, "opacity", 1, patience)
            mouseClick(b, 50, 18)
            compare(clickSpy.count, 1)
        }

        function test_tooltip_after_rest() {
            const b = makeButton({ tooltipText: "Заголовок\nТекст подсказки" })
            const tip = b.tooltip
            verify(tip !== null)
            mouseMove(b, 20, 10)
            moved()
            // Each move restarts the wait: a pointer moving on for longer than the rest, a step every
            // 20 ms as a hand moves it, opens nothing.
            const first = Date.now()
            for (let i = 0; Date.now() - first < 800; ++i) {
                mouseMove(b, 20 + (i % 8), 10 + (i % 3))
                moved()
                wait(20)
                verifyNotYet(tip, "open while the pointer moves, step " + i)
            }
            mouseMove(b, 30, 12)
            moved()
            tryVerify(() => tip.shown, patience)
            verify(Date.now() - lastMove >= 450, "opened before its rest after the last move")
            const at = tip.bubble.mapToItem(b, 0, 0)
            compare(at.x, 30)
            compare(at.y, 12 + 8)
            compare(tip.bubble.width, 300)
            compare(tip.bubble.text, "Заголовок\nТекст подсказки")
            mouseMove(stage, 470, 310)
            tryVerify(() => !tip.shown, patience)
        }

        function test_tooltip_not_after_leave() {
            const b = makeButton({ tooltipText: "Заголовок\nТекст" })
            mouseMove(b, 10, 10)
            verify(b.tooltip.waiting, "the rest starts on entry")
            mouseMove(b, 60, 20)
            verify(b.tooltip.waiting || b.tooltip.shown)
            mouseMove(stage, 470, 310)
            // Left: the wait is over with nothing shown, so no bubble can open later.
            verify(!b.tooltip.waiting, "the wait outlives the pointer")
            verify(!b.tooltip.shown)
        }

        function test_tooltip_on_disabled_button() {
            const b = makeButton({ tooltipText: "Заголовок\nТекст", buttonEnabled: false })
            mouseMove(b, 30, 10)
            tryVerify(() => b.tooltip.shown, patience)
            mouseMove(stage, 470, 310)
            tryVerify(() => !b.tooltip.shown, patience)
        }

        function test_long_tooltip_wraps_and_grows_down() {
            const longText = "Заголовок\n" + "Очень длинный текст подсказки, который не помещается в одну строку. ".repeat(4)
            const b = makeButton({ tooltipText: longText })
            mouseMove(b, 20, 10)
            tryVerify(() => b.tooltip.shown, patience)
            const bubble = b.tooltip.bubble
            const label = findChild(bubble, "tipLabel")
            compare(bubble.width, 300)
            compare(label.width, 276)
            compare(label.x, 12)
            verify(label.lineCount > 3, "wrapped into " + label.lineCount + " lines")
            compare(bubble.height, label.implicitHeight + 24)
            mouseMove(stage, 470, 310)
        }

        function test_tooltip_stays_inside_window() {
            const b = makeButton({ x: 380, y: 270, width: 90, height: 40, tooltipText: "Заголовок\nТекст подсказки у края окна" })
            mouseMove(b, 80, 34)
            tryVerify(() => b.tooltip.shown, patience)
            const bubble = b.tooltip.bubble
            const topLeft = bubble.mapToItem(null, 0, 0)
            verify(topLeft.x >= 0 && topLeft.y >= 0, "top-left " + topLeft.x + "," + topLeft.y)
            verify(topLeft.x + bubble.width <= stage.Window.width, "right edge " + (topLeft.x + bubble.width))
            verify(topLeft.y + bubble.height <= stage.Window.height, "bottom edge " + (topLeft.y + bubble.height))
            mouseMove(stage, 10, 10)
        }

        function test_tooltip_follows_pointer_while_open() {
            const b = makeButton({ tooltipText: "Заголовок\nТекст" })
            mouseMove(b, 20, 10)
            tryVerify(() => b.tooltip.shown, patience)
            // Down and right: the pointer crosses where the bubble was.
            mouseMove(b, 30, 24)
            mouseMove(b, 40, 30)
            const at = b.tooltip.bubble.mapToItem(b, 0, 0)
            compare(at.x, 40)
            compare(at.y, 38)
            verify(b.tooltip.shown)
            mouseMove(stage, 470, 310)
        }

        function test_label_defaults() {
            const l = createTemporaryObject(labelComponent, stage, { text: "Текст", height: 60, width: 200 })
            verify(Qt.colorEqual(l.color, style.text), "style foreground")
            compare(l.verticalAlignment, Text.AlignVCenter)
            compare(l.horizontalAlignment, Text.AlignLeft)
            compare(l.wrapMode, Text.NoWrap)
            compare(l.elide, Text.ElideNone)
            const plain = createTemporaryObject(labelComponent, stage, { text: "x" })
            const tagged = createTemporaryObject(labelComponent, stage, { text: "<b>x</b>" })
            verify(tagged.implicitWidth > plain.implicitWidth * 3, "markup shown as typed")
        }

        function test_divider() {
            const d = createTemporaryObject(dividerComponent, stage)
            compare(d.height, 1)
            compare(d.width, 120)
            verify(Qt.colorEqual(d.color, VxPalette.border))
        }
    }
}
