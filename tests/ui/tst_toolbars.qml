import QtQuick
import QtTest
import Vexorin

// The mode and combine bars, the toolbar tooltips, the status toast, the caption and hint lines and
// the dimmed 3D picture, in the real main window driven by real pointer events.
Item {
    id: stage
    width: 200
    height: 100

    Component {
        id: mainComponent
        Main {}
    }

    TestCase {
        id: test
        name: "Toolbars"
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

        property var win: null

        function initTestCase() {
            App.home_visible = false
            App.workspace_top = 56
            App.panel_top = 56
            App.properties_top = 56
            win = mainComponent.createObject(stage)
            verify(win !== null)
            win.width = 1280
            win.height = 800
            tryVerify(() => win.visible && win.width === 1280 && win.height === 800, patience)
            win.requestActivate()
            tryVerify(() => win.active, patience)
            waitForRendering(win.contentItem)
        }

        function cleanupTestCase() {
            if (win) win.destroy()
        }

        function init() {
            App.home_visible = false
            App.sketch_open = false
            App.busy = false
            App.status_text = ""
            App.tab_transition = false
            App.primitive_kind = 1
            App.edit_mode = 0
            App.can_combine = false
            App.can_intersect = false
            App.selection_is_hole = false
            // Keyboard focus back on the workspace: a focused button draws its border in the text colour.
            item("rootFocusScope").forceActiveFocus()
            park()
            // The previous test's toast, picture and button looks have finished their animations.
            tryCompare(toastBox(), "opacity", 0, patience)
            tryCompare(item("viewportLayer"), "opacity", 1, patience)
            settleLooks()
            Calls.take()
        }

        function item(name) {
            const found = findChild(win.contentItem, name)
            verify(found !== null, "no item " + name)
            return found
        }
        // The pointer away from every control, over the left panel's empty part.
        function park() {
            mouseMove(win.contentItem, 110, 700)
        }
        function faceOf(button) { return findChild(button, "buttonFace") }
        readonly property var barButtons: ["modeView", "modeMove", "modeRotate", "modeSize", "holeButton",
                                           "unionButton", "intersectButton"]
        // Waits until every bar button shows what its state asks for: its fade, fill and border are over.
        function settleLooks() {
            for (const name of barButtons) {
                const b = item(name)
                const fill = b.pressed ? VxPalette.pressed : b.highlighted ? VxPalette.selected
                           : b.hovered ? VxPalette.hover : VxPalette.surface
                const border = b.hasKeyFocus ? VxPalette.text : b.highlighted ? VxPalette.muted : VxPalette.border
                tryVerify(() => Math.abs(b.opacity - (b.buttonEnabled ? 1 : 0.45)) < 0.001
                                && Qt.colorEqual(faceOf(b).color, fill) && Qt.colorEqual(faceOf(b).border.color, border),
                          patience, name + " still animating")
            }
        }
        // A rectangle in the main area's coordinates.
        function rectIn(it) {
            const p = it.mapToItem(item("mainArea"), 0, 0)
            return { x: p.x, y: p.y, width: it.width, height: it.height, bottom: p.y + it.height }
        }

        // ---- Mode bar --------------------------------------------------------------------------

        readonly property var modeButtons: ["modeView", "modeMove", "modeRotate", "modeSize"]

        function test_mode_highlight_follows_edit_mode_data() {
            return [
                { tag: "view, selected, press move", mode: 0, kind: 1, busy: false, press: 1, after: 1 },
                { tag: "move, selected, press rotate", mode: 1, kind: 1, busy: false, press: 2, after: 2 },
                { tag: "rotate, selected, press size", mode: 2, kind: 1, busy: false, press: 3, after: 3 },
                { tag: "size, selected, press view", mode: 3, kind: 1, busy: false, press: 0, after: 0 },
                { tag: "rotate, nothing selected, press size", mode: 2, kind: 0, busy: false, press: 3, after: 2 },
                { tag: "move, nothing selected, press view", mode: 1, kind: 0, busy: false, press: 0, after: 0 },
                { tag: "size, busy, press move", mode: 3, kind: 1, busy: true, press: 1, after: 3 },
                { tag: "size, busy, press view", mode: 3, kind: 1, busy: true, press: 0, after: 0 },
            ]
        }
        function test_mode_highlight_follows_edit_mode(data) {
            App.primitive_kind = data.kind
            App.busy = data.busy
            App.edit_mode = data.mode
            settleLooks()
            const toolsOn = data.kind !== 0 && !data.busy
            for (let i = 0; i < 4; ++i) {
                const b = item(modeButtons[i])
                const lit = i === data.mode
                compare(b.highlighted, lit, modeButtons[i] + " highlighted")
                tryVerify(() => Qt.colorEqual(faceOf(b).color, lit ? VxPalette.selected : VxPalette.surface),
                          patience, modeButtons[i] + " face " + faceOf(b).color)
                tryVerify(() => Qt.colorEqual(faceOf(b).border.color, lit ? VxPalette.muted : VxPalette.border),
                          patience, modeButtons[i] + " border")
                const on = i === 0 || toolsOn
                compare(b.buttonEnabled, on, modeButtons[i] + " enabled")
                tryVerify(() => Math.abs(b.opacity - (on ? 1 : 0.45)) < 0.01, patience, modeButtons[i] + " opacity")
            }
            // A real click on the button.
            const pressed = item(modeButtons[data.press])
            mouseClick(pressed, 19, 19)
            compare(Calls.take(), data.after === data.mode && data.press !== data.mode ? []
                                  : ["choose_mode(" + data.press + ")"])
            compare(App.edit_mode, data.after)
            settleLooks()
            for (let i = 0; i < 4; ++i)
                compare(item(modeButtons[i]).highlighted, i === data.after, modeButtons[i] + " after the click")
            park()
        }

        function test_view_button_is_always_fully_opaque() {
            App.primitive_kind = 0
            App.busy = true
            settleLooks()
            compare(item("modeView").opacity, 1)
            compare(item("modeView").buttonEnabled, true)
        }

        // ---- Combine bar -----------------------------------------------------------------------

        function test_union_and_intersection_follow_can_combine_and_can_intersect_data() {
            const rows = []
            for (const busy of [false, true])
                for (const combine of [false, true])
                    for (const intersect of [false, true])
                        for (const kind of [0, 1])
                            rows.push({ tag: "combine " + combine + " intersect " + intersect + " busy " + busy + " kind " + kind,
                                        combine: combine, intersect: intersect, busy: busy, kind: kind })
            return rows
        }
        function test_union_and_intersection_follow_can_combine_and_can_intersect(data) {
            App.primitive_kind = data.kind
            App.can_combine = data.combine
            App.can_intersect = data.intersect
            App.busy = data.busy
            settleLooks()
            const unite = item("unionButton")
            const intersect = item("intersectButton")
            const hole = item("holeButton")
            const unionOn = data.combine && !data.busy
            const intersectOn = data.intersect && !data.busy
            const holeOn = data.kind !== 0 && !data.busy
            compare(unite.buttonEnabled, unionOn, "union enabled")
            compare(intersect.buttonEnabled, intersectOn, "intersection enabled")
            compare(hole.buttonEnabled, holeOn, "toggle enabled")
            tryVerify(() => Math.abs(unite.opacity - (unionOn ? 1 : 0.45)) < 0.01, patience, "union opacity")
            tryVerify(() => Math.abs(intersect.opacity - (intersectOn ? 1 : 0.45)) < 0.01, patience, "intersection opacity")
            compare(unite.accessibleLabel, data.busy ? "Вычисление…" : "Объединить")
            compare(unite.highlighted, false, "union is never highlighted")
            compare(intersect.highlighted, false, "intersection is never highlighted")
            // Real clicks: only enabled buttons raise their callback.
            const expected = []
            mouseClick(hole, 19, 19)
            if (holeOn) expected.push("set_hole(\"\")")
            mouseClick(unite, 19, 19)
            if (unionOn) expected.push("combine_scene(false)")
            mouseClick(intersect, 19, 19)
            if (intersectOn) expected.push("combine_scene(true)")
            compare(Calls.take(), expected)
            park()
        }

        function test_hole_toggle_shows_the_selection() {
            App.selection_is_hole = true
            settleLooks()
            const hole = item("holeButton")
            verify(hole.highlighted)
            compare(hole.accessibleLabel, "Тело")
            tryVerify(() => Qt.colorEqual(faceOf(hole).color, VxPalette.selected), patience)
            App.selection_is_hole = false
            settleLooks()
            verify(!hole.highlighted)
            compare(hole.accessibleLabel, "Отверстие")
        }

        function test_keys_on_a_focused_mode_button() {
            const size = item("modeSize")
            mouseClick(size, 19, 19)
            compare(Calls.take(), ["choose_mode(3)"])
            // The click gave the keyboard back to the editor: Return and Space press nothing.
            verify(item("rootFocusScope").activeFocus, "the clicked button kept the keyboard")
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space)
            compare(Calls.take(), [])
            // Reached by Tab, the button takes Return and Space.
            findChild(size, "buttonFocus").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_A)
            compare(Calls.take(), ["choose_mode(3)", "choose_mode(3)"])
            item("rootFocusScope").forceActiveFocus()
        }

        function test_bars_keep_their_presses_and_pass_the_wheel_data() {
            return [ { tag: "gap in the mode bar", bar: "modeBar", x: 50, y: 27 },
                     { tag: "margin of the combine bar", bar: "combineBar", x: 4, y: 4 },
                     { tag: "dimmed move button", bar: "modeBar", x: 54 + 19, y: 27, kind: 0 },
                     { tag: "dimmed union button", bar: "combineBar", x: 54 + 19, y: 27 } ]
        }
        function test_bars_keep_their_presses_and_pass_the_wheel(data) {
            App.primitive_kind = data.kind === undefined ? 1 : data.kind
            settleLooks()
            const bar = item(data.bar)
            for (const button of [Qt.LeftButton, Qt.RightButton, Qt.MiddleButton])
                mouseClick(bar, data.x, data.y, button)
            compare(Calls.take(), [], "nothing behind the bar is picked, dragged or orbited")
            mouseWheel(bar, data.x, data.y, 0, -120)
            compare(Calls.take(), ["zoom"], "the wheel zooms the view below")
            park()
        }

        function test_bars_are_gone_while_sketching() {
            App.sketch_open = true
            verify(!item("modeBar").visible)
            verify(!item("combineBar").visible)
            App.can_combine = true
            mouseClick(item("mainArea"), 236 + 54 + 19, 56 + 80 + 27)
            compare(Calls.take(), ["sketch_pointer(0)", "sketch_pointer(2)"],
                    "where the union button was, the click reaches the 3D view")
            App.sketch_open = false
            verify(item("modeBar").visible)
            verify(item("combineBar").visible)
        }

        // Pixels of the item as drawn that differ clearly from its corner's colour: icons, text, frames.
        function inkOf(it) {
            const image = grabImage(it)
            const ground = image.pixel(1, 1)
            let ink = 0
            for (let y = 0; y < image.height; ++y)
                for (let x = 0; x < image.width; ++x) {
                    const p = image.pixel(x, y)
                    if (Math.max(Math.abs(p.r - ground.r), Math.abs(p.g - ground.g), Math.abs(p.b - ground.b)) > 0.16)
                        ++ink
                }
            return ink
        }
        function test_the_bars_draw_their_icons() {
            App.edit_mode = 2
            App.selection_is_hole = true
            App.can_combine = true
            settleLooks()
            const modes = inkOf(item("modeBar"))
            verify(modes > 200, "mode bar icons drawn: " + modes)
            verify(inkOf(item("combineBar")) > 150, "combine bar icons drawn")
            App.primitive_kind = 0
            App.selection_is_hole = false
            settleLooks()
            // With nothing selected the mode buttons are dimmed: less of them stands out.
            const dimmed = inkOf(item("modeBar"))
            verify(dimmed > 50 && dimmed < modes, "dimmed mode bar: " + dimmed + " of " + modes)
            const unite = item("unionButton")
            mouseMove(unite, 19, 19)
            tryVerify(() => unite.tooltip.shown, patience)
            App.status_text = "Объекты объединены"
            tryCompare(toastBox(), "opacity", 1, patience)
            verify(inkOf(unite.tooltip.bubble) > 200, "the tooltip's text drawn")
            verify(inkOf(toastBox()) > 100, "the toast's text drawn")
            park()
        }

        // ---- Tooltips of the bars --------------------------------------------------------------

        function test_toolbar_tooltip_timing_placement_and_live_text() {
            const hole = item("holeButton")
            const tip = hole.tooltip
            mouseMove(hole, 10, 12)
            moved()
            verifyNotYet(tip, "open at once")
            tryVerify(() => tip.shown, patience, "open after its rest")
            verify(Date.now() - lastMove >= 450, "opened before its rest")
            compare(tip.bubble.text, "Отверстие\nОтверстие вычитает материал при объединении или экспорте STL. "
                                     + "Сначала поместите его внутрь тела.")
            let at = tip.bubble.mapToItem(hole, 0, 0)
            compare(at.x, 10)
            compare(at.y, 20)
            // It follows the pointer.
            mouseMove(hole, 24, 30)
            at = tip.bubble.mapToItem(hole, 0, 0)
            compare(at.x, 24)
            compare(at.y, 38)
            // A click toggles the selection: the open bubble switches its text at once and stays.
            mouseClick(hole, 24, 30)
            compare(Calls.take(), ["set_hole(\"\")"])
            App.selection_is_hole = true
            verify(tip.shown, "a click leaves the bubble open")
            compare(tip.bubble.text, "Тело\nПревратить выбранное отверстие обратно в тело.")
            park()
            verify(!tip.shown, "closed when the pointer leaves")
        }

        function test_tooltip_on_a_disabled_toolbar_button() {
            App.primitive_kind = 0
            settleLooks()
            const rotate = item("modeRotate")
            verify(!rotate.buttonEnabled)
            mouseMove(rotate, 19, 19)
            moved()
            verifyNotYet(rotate.tooltip)
            tryVerify(() => rotate.tooltip.shown, patience, "disabled buttons explain themselves too")
            verify(Date.now() - lastMove >= 450, "opened before its rest")
            compare(rotate.tooltip.bubble.text.split("\n")[0], "Поворот")
            App.busy = true
            const unite = item("unionButton")
            mouseMove(unite, 19, 19)
            verify(!rotate.tooltip.shown, "leaving closes the bubble")
            tryVerify(() => unite.tooltip.shown, patience)
            compare(unite.tooltip.bubble.text.split("\n")[0], "Вычисление…")
            App.busy = false
            compare(unite.tooltip.bubble.text.split("\n")[0], "Объединить", "the title follows busy at once")
        }

        function test_an_edited_field_keeps_its_focus_while_a_bubble_opens() {
            const field = item("nameField")
            mouseClick(field, 20, field.height / 2)
            tryVerify(() => field.activeFocus, patience)
            const unite = item("unionButton")
            mouseMove(unite, 19, 19)
            tryVerify(() => unite.tooltip.shown, patience)
            verify(field.activeFocus, "the bubble takes no focus")
            park()
        }

        // ---- Status toast ----------------------------------------------------------------------

        function toastBox() { return item("statusToast") }
        function bodyHeight() { return item("mainArea").height }

        function test_toast_hidden_shown_and_fading() {
            const box = toastBox()
            const B = bodyHeight()
            compare(box.opacity, 0, "hidden with no message")
            verify(!box.visible)
            compare(rectIn(box).bottom, B - 60, "and 8 px lower")
            // Animated, not switched: right after the change both still hold their old values, and
            // the toast fades in while it rises (a frame can be slow here: no timed midpoint).
            App.status_text = "Объекты объединены"
            compare(box.opacity, 0, "fades in")
            compare(rectIn(box).bottom, B - 60, "rises")
            tryCompare(box, "opacity", 1, patience)
            compare(rectIn(box).bottom, B - 68)
            compare(rectIn(box).x, 236)
            compare(box.width, 480)
            compare(item("statusToastText").text, "Объекты объединены")
            compare(item("statusToastText").width, 456)
            App.status_text = ""
            compare(box.opacity, 1, "fades out")
            compare(rectIn(box).bottom, B - 68, "sinks")
            verify(box.visible)
            tryCompare(box, "opacity", 0, patience)
            compare(rectIn(box).bottom, B - 60)
            verify(!box.visible)
        }

        function test_long_message_wraps_and_grows_upwards() {
            const box = toastBox()
            const text = item("statusToastText")
            const B = bodyHeight()
            App.status_text = "Коротко"
            tryCompare(box, "opacity", 1, patience)
            const oneLine = box.height
            compare(text.lineCount, 1)
            App.status_text = "Ошибка CSG: результат объединения получился не замкнутым телом; "
                + "попробуйте немного сдвинуть фигуры, чтобы они пересекались по объёму, а не касались гранями."
            verify(text.lineCount > 1, "wrapped into " + text.lineCount + " lines")
            compare(text.wrapMode, Text.WordWrap)
            compare(text.width, 456)
            verify(text.contentWidth <= 456)
            compare(box.height, text.height + 28, "the box grows to the wrapped height at once")
            verify(box.height > oneLine)
            compare(rectIn(box).bottom, B - 68, "the bottom edge stays put while the box grows")
            waitForRendering(win.contentItem)
            compare(rectIn(box).bottom, B - 68)
            App.status_text = "<b>Коротко</b>"
            compare(text.textFormat, Text.PlainText, "a message shows as written")
            compare(text.text, "<b>Коротко</b>")
            compare(text.lineCount, 1)
            App.status_text = "Коротко"
            compare(box.height, oneLine)
            compare(rectIn(box).bottom, B - 68, "and while it shrinks")
        }

        function test_busy_notice_and_busy_bar() {
            const box = toastBox()
            const text = item("statusToastText")
            App.busy = true
            tryCompare(box, "opacity", 1, patience)
            compare(text.text, "Выполняется операция…")
            const bar = findChild(box, "busyBar")
            verify(bar !== null, "the busy bar runs")
            const barAt = bar.mapToItem(box, 0, 0)
            verify(barAt.y >= text.y + text.height, "after the text")
            verify(barAt.y + bar.height <= box.height)
            App.status_text = "Объединение объектов…"
            compare(text.text, "Объединение объектов…")
            verify(findChild(box, "busyBar") !== null, "the bar stays while busy")
            // The message emptied while still busy: the notice again, without fading.
            App.status_text = ""
            // Still shown, so nothing starts a fade: the opacity holds over the frames that follow.
            for (let i = 0; i < 3; ++i) {
                compare(box.opacity, 1)
                waitForRendering(win.contentItem)
            }
            compare(text.text, "Выполняется операция…")
            App.busy = false
            tryVerify(() => findChild(box, "busyBar") === null, patience, "the bar goes with busy")
            tryCompare(box, "opacity", 0, patience)
        }

        function test_toast_is_transparent_while_sketching() {
            const box = toastBox()
            const B = bodyHeight()
            App.status_text = "Сообщение"
            tryCompare(box, "opacity", 1, patience)
            App.sketch_open = true
            tryCompare(box, "opacity", 0, patience)
            compare(rectIn(box).bottom, B - 68, "the sketch tool does not move the toast")
            App.sketch_open = false
            tryCompare(box, "opacity", 1, patience)
        }

        // ---- Hint, caption line, picture -------------------------------------------------------

        function test_caption_and_hint_lines() {
            const caption = item("gridCaption")
            const hint = item("hintLine")
            App.grid_caption = "Сетка: 10 × 10 мм · 400 × 400 мм"
            compare(caption.text, "Сетка: 10 × 10 мм · 400 × 400 мм · F — выбранное · Home — вся сцена")
            App.grid_caption = ""
            compare(caption.text, " · F — выбранное · Home — вся сцена")
            App.sketch_open = true
            App.grid_caption = "Сетка: 1 × 1 мм · 400 × 400 мм"
            compare(caption.text, "Сетка: 1 × 1 мм · 400 × 400 мм")
            verify(!hint.visible, "the hint hides with the sketch tool")
            App.sketch_open = false
            verify(hint.visible)
            compare(hint.text, "ЛКМ: выбор · ПКМ: вращение · Средняя: сдвиг · Колесо: масштаб")
            // Too long: cut with an ellipsis, never wrapped.
            App.grid_caption = "Сетка ".repeat(200)
            verify(caption.truncated)
            compare(caption.lineCount, 1)
            compare(rectIn(caption).width, 1280 - 556)
            compare(rectIn(caption).y, bodyHeight() - 49)
            compare(rectIn(hint).y, bodyHeight() - 30)
            App.grid_caption = ""
        }

        function test_picture_dims_during_a_tab_transition() {
            const layer = item("viewportLayer")
            compare(layer.opacity, 1)
            // Animated both ways: right after the flag changes the old opacity still holds.
            App.tab_transition = true
            compare(layer.opacity, 1, "dims gradually")
            tryCompare(layer, "opacity", 0.94, patience)
            App.tab_transition = false
            compare(layer.opacity, 0.94, "brightens gradually")
            tryCompare(layer, "opacity", 1, patience)
            // The picture fills the view and follows its layer.
            const image = item("viewportImage")
            compare(rectIn(image).x, 220)
            compare(rectIn(image).y, 56)
            compare(image.width, 1280 - 520)
            compare(image.height, bodyHeight() - 56)
        }

        function test_presses_over_the_toast_and_lines_reach_the_view_data() {
            return [ { tag: "toast", name: "statusToast" }, { tag: "hint", name: "hintLine" },
                     { tag: "caption", name: "gridCaption" } ]
        }
        function test_presses_over_the_toast_and_lines_reach_the_view(data) {
            App.status_text = "Сообщение"
            App.grid_caption = "Сетка: 10 × 10 мм · 400 × 400 мм"
            tryCompare(toastBox(), "opacity", 1, patience)
            const over = item(data.name)
            mouseClick(over, 30, over.height / 2)
            const calls = Calls.take()
            compare(calls.length, 1, calls.join(", "))
            verify(calls[0].startsWith("pick("), calls[0])
            App.grid_caption = ""
        }
    }
}
