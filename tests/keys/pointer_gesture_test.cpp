/*
 * Drives the pointer gesture functions with plain numbers and compares the calls they raise, in
 * order, as one line of text. A GestureState carries the mode, the travel and the drag mark from
 * press through moves and release to click, so the functions must be called in that order on the
 * same state. Recorder takes the place of the receiver: it stores each raised call through show()
 * and answers whether a drag may begin, which decides if a left press becomes an edit drag. Each
 * case starts from a fresh state and recorder.
 */
#include "window/pointer_gesture.hpp"

#include "base/base.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::window {
namespace {

// Renders each raised call as text so a whole sequence compares in one line.
std::string show(const GestureCall& call) {
    // std::visit needs an overload for each alternative of GestureCall, so a new kind of call does
    // not compile until it is given a text here.
    struct V {
        // Whole numbers come out without a decimal part and others in plain form, 3 as "3" and
        // -13.5 as "-13.5", which lets the expected strings be written by hand.
        static std::string n(float v) { return format_float_plain(v); }
        std::string operator()(const FocusRoot&) const { return "focus"; }
        std::string operator()(const Pick& c) const { return "pick(" + n(c.x) + "," + n(c.y) + ")"; }
        std::string operator()(const BeginDrag& c) const { return "begin_drag(" + n(c.x) + "," + n(c.y) + ")"; }
        std::string operator()(const EditDrag& c) const { return "edit_drag(" + n(c.dx) + "," + n(c.dy) + ")"; }
        std::string operator()(const FinishDrag&) const { return "finish_drag"; }
        std::string operator()(const Orbit& c) const { return "orbit(" + n(c.dx) + "," + n(c.dy) + ")"; }
        std::string operator()(const Pan& c) const { return "pan(" + n(c.dx) + "," + n(c.dy) + ")"; }
        std::string operator()(const Zoom& c) const { return "zoom(" + n(c.delta) + ")"; }
        // The phase comes out as a number: in the tests below 0 is raised by the press, 1 by a
        // move and 2 by the release.
        std::string operator()(const SketchPointer& c) const {
            return "sketch(" + std::to_string(c.phase) + "," + n(c.x) + "," + n(c.y) + ")";
        }
    };
    return std::visit(V{}, call);
}

// Stores the raised calls in order and gives the answer to BeginDrag. Set drag_answer before the
// press; true stands for a press that landed on something that can be dragged.
struct Recorder {
    bool drag_answer = false;
    std::vector<std::string> calls;
    GestureRaise raise() {
        // The callable keeps a pointer to this recorder, so the recorder must outlive it.
        // drag_answer is read when a call arrives, not when raise() runs.
        return [this](const GestureCall& c) {
            calls.push_back(show(c));
            // The result is true only for BeginDrag with drag_answer set; every other call gets
            // false.
            return std::holds_alternative<BeginDrag>(c) && drag_answer;
        };
    }
    std::string joined() const {
        std::string s;
        for (const auto& c : calls) s += (s.empty() ? "" : " ") + c;
        return s;
    }
};

// One row of the press table. The mode is checked right after the press, while the calls also
// include those of the move that follows.
struct PressCase {
    const char* name;
    GestureFlags flags;
    PointerButton button;
    bool ctrl, shift;
    bool drag_answer;
    PointerMode mode;
    const char* calls;  // raised by the press and one move of (+3, +2)
};

TEST(PointerGesture, PressChoosesTheGestureByButtonModifiersAndSketchState) {
    const GestureFlags plain{};
    const GestureFlags sketch{.sketch_open = true};
    const GestureFlags extruding{.sketch_open = true, .sketch_extruding = true};
    using B = PointerButton;
    using M = PointerMode;
    // An open sketch changes Ctrl+left and plain right from orbit to pan, and extruding turns both
    // back to orbit. Plain left stays sketch input in either state and never asks for a drag: the
    // "left in a sketch" row would accept one, yet no begin_drag appears. While calculating, a
    // press raises focus and nothing more.
    const PressCase cases[] = {
        {"left on empty space", plain, B::Left, false, false, false, M::None, "focus begin_drag(10,20)"},
        {"left on an object", plain, B::Left, false, false, true, M::EditDrag,
         "focus begin_drag(10,20) edit_drag(3,2)"},
        {"left with shift still drags", plain, B::Left, false, true, true, M::EditDrag,
         "focus begin_drag(10,20) edit_drag(3,2)"},
        {"ctrl+left orbits", plain, B::Left, true, false, false, M::Orbit, "focus orbit(3,2)"},
        {"ctrl+left in a sketch pans", sketch, B::Left, true, false, false, M::Pan, "focus pan(3,2)"},
        {"ctrl+left while extruding orbits", extruding, B::Left, true, false, false, M::Orbit,
         "focus orbit(3,2)"},
        {"left in a sketch", sketch, B::Left, false, false, true, M::Sketch,
         "focus sketch(0,10,20) sketch(1,13,22)"},
        {"left while extruding is still sketch input", extruding, B::Left, false, false, false, M::Sketch,
         "focus sketch(0,10,20) sketch(1,13,22)"},
        {"right orbits", plain, B::Right, false, false, false, M::Orbit, "focus orbit(3,2)"},
        {"shift+right pans", plain, B::Right, false, true, false, M::Pan, "focus pan(3,2)"},
        {"ctrl+right orbits", plain, B::Right, true, false, false, M::Orbit, "focus orbit(3,2)"},
        {"right in a sketch pans", sketch, B::Right, false, false, false, M::Pan, "focus pan(3,2)"},
        {"right while extruding orbits", extruding, B::Right, false, false, false, M::Orbit, "focus orbit(3,2)"},
        {"shift+right while extruding pans", extruding, B::Right, false, true, false, M::Pan, "focus pan(3,2)"},
        {"middle pans", plain, B::Middle, false, false, false, M::Pan, "focus pan(3,2)"},
        {"middle pans while extruding", extruding, B::Middle, true, true, false, M::Pan, "focus pan(3,2)"},
        {"other button does nothing", plain, B::Other, false, false, false, M::None, "focus"},
        {"calculating absorbs left", {.sketch_open = true, .sketch_calculating = true}, B::Left, false, false,
         true, M::None, "focus"},
        {"calculating absorbs right", {.sketch_open = true, .sketch_calculating = true}, B::Right, false,
         false, false, M::None, "focus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GestureState state;
        Recorder rec;
        rec.drag_answer = c.drag_answer;
        pointer_press(state, c.flags, c.button, c.ctrl, c.shift, 10, 20, rec.raise());
        EXPECT_EQ(state.mode, c.mode);
        // Only an accepted BeginDrag sets the mark; a refused one leaves it false and the mode at
        // None.
        EXPECT_EQ(state.drag_started, c.mode == M::EditDrag);
        // From (10,20) to (13,22) is a step of (3,2), which orbit, pan and edit_drag report, while
        // a sketch reports the point (13,22) itself.
        pointer_move(state, 13, 22, rec.raise());
        EXPECT_EQ(rec.joined(), c.calls);
    }
}

// Orbit steps are measured from the previous event, not from the press. A move to the same point
// still raises orbit(0,0), so repeated events are not dropped.
TEST(PointerGesture, MovesReportDeltasSincePreviousEventAndSketchReportsAbsolutePositions) {
    GestureState state;
    Recorder rec;
    pointer_press(state, {}, PointerButton::Right, false, false, 100, 100, rec.raise());
    pointer_move(state, 104, 97, rec.raise());
    pointer_move(state, 104, 97, rec.raise());
    pointer_move(state, 90.5f, 97, rec.raise());
    EXPECT_EQ(rec.joined(), "focus orbit(4,-3) orbit(0,0) orbit(-13.5,0)");
    // Travel adds the absolute x and y steps: 4 + 3, then 0, then 13.5, which makes 20.5. The sign
    // of a step does not reduce it.
    EXPECT_FLOAT_EQ(state.travel, 4 + 3 + 13.5f);

    Recorder sk;
    GestureState s2;
    const GestureFlags sketch{.sketch_open = true};
    pointer_press(s2, sketch, PointerButton::Left, false, false, 5, 6, sk.raise());
    pointer_move(s2, 7, 9, sk.raise());
    pointer_move(s2, 8, 9, sk.raise());
    pointer_release(s2, 8, 10, sk.raise());
    // The release has already reported phase 2 and reset the mode, so the click must add no pick
    // after it.
    pointer_click(s2, sketch, 8, 10, sk.raise());
    EXPECT_EQ(sk.joined(), "focus sketch(0,5,6) sketch(1,7,9) sketch(1,8,9) sketch(2,8,10)");
    EXPECT_EQ(s2.mode, PointerMode::None);
}

// A click picks when the summed |dx| + |dy| stays below 5, no drag began and no sketch is open.
TEST(PointerGesture, ClickPicksOnlyBelowFivePixelsOfTravelAndWithoutDrag) {
    struct Case {
        const char* name;
        // Successive pointer positions, not steps, all starting from a press at (0,0).
        std::vector<std::pair<float, float>> moves;
        bool drag_answer;
        GestureFlags flags;
        bool picks;
    };
    // (3,2) is only about 3.6 px away in a straight line but counts as 3 + 2 = 5, so it does not
    // pick. Going to 2, back to 0 and on to 1 counts 2 + 2 + 1 = 5, although the pointer ends 1 px
    // from the start. The drag row has no movement at all, so the state must still remember the
    // drag after the release.
    const Case cases[] = {
        {"no movement", {}, false, {}, true},
        {"4 px in total", {{2, 0}, {2, 2}}, false, {}, true},
        {"exactly 5 px (3 right, 2 down)", {{3, 2}}, false, {}, false},
        {"back and forth sums absolute travel", {{2, 0}, {0, 0}, {1, 0}}, false, {}, false},
        {"a drag that began never picks", {}, true, {}, false},
        {"sketch mode never picks", {}, false, {.sketch_open = true}, false},
    };
    // Plain left (no gesture) and Ctrl+left (orbit) follow the same threshold.
    for (const bool ctrl : {false, true}) {
        for (const auto& c : cases) {
            if (ctrl && c.drag_answer) continue;  // Ctrl+left never asks for a drag
            SCOPED_TRACE(std::string(c.name) + (ctrl ? " (ctrl)" : ""));
            GestureState state;
            Recorder rec;
            rec.drag_answer = c.drag_answer;
            pointer_press(state, c.flags, PointerButton::Left, ctrl, false, 0, 0, rec.raise());
            for (auto [x, y] : c.moves) pointer_move(state, x, y, rec.raise());
            // Drops what the press and the moves raised, leaving only the calls of the release and
            // the click to look at.
            rec.calls.clear();
            // The release jumps back to (0,0) but must add no travel: in the 4 px case the last
            // move ended at (2,2), and counting the way back would give 8 and lose the pick.
            pointer_release(state, 0, 0, rec.raise());
            pointer_click(state, c.flags, 0, 0, rec.raise());
            // The empty check has to come first, since back() on an empty vector is undefined.
            const bool picked = !rec.calls.empty() && rec.calls.back() == "pick(0,0)";
            EXPECT_EQ(picked, c.picks);
        }
    }
}

TEST(PointerGesture, MovesWithoutGestureRaiseNothingButCountTravel) {
    // A left press on empty space leaves mode None: moving must raise nothing, and a drag of 5 px
    // or more must still not pick where the button comes up.
    GestureState state;
    Recorder rec;
    pointer_press(state, {}, PointerButton::Left, false, false, 0, 0, rec.raise());
    pointer_move(state, 50, 50, rec.raise());
    // 50 across plus 50 down; both are exact in a float, so plain equality works.
    EXPECT_EQ(state.travel, 100.0f);
    pointer_release(state, 50, 50, rec.raise());
    pointer_click(state, {}, 50, 50, rec.raise());
    // A refused drag is asked for once, at the press; the move does not ask again.
    EXPECT_EQ(rec.joined(), "focus begin_drag(0,0)");
}

TEST(PointerGesture, ReleaseOrCancelEndsEveryGesture) {
    struct Case {
        PointerButton button;
        GestureFlags flags;
        bool drag_answer;
        const char* release_calls;
    };
    // Only an edit drag and a sketch stroke have an end to report. Orbit, pan and a press on empty
    // space end without a call, but they too must leave the mode at None.
    const Case cases[] = {
        {PointerButton::Left, {}, true, "finish_drag"},
        {PointerButton::Left, {.sketch_open = true}, false, "sketch(2,7,8)"},
        {PointerButton::Right, {}, false, ""},
        {PointerButton::Middle, {}, false, ""},
        {PointerButton::Left, {}, false, ""},
    };
    for (const auto& c : cases) {
        GestureState state;
        Recorder rec;
        rec.drag_answer = c.drag_answer;
        pointer_press(state, c.flags, c.button, false, false, 1, 1, rec.raise());
        rec.calls.clear();
        pointer_release(state, 7, 8, rec.raise());
        EXPECT_EQ(rec.joined(), c.release_calls);
        EXPECT_EQ(state.mode, PointerMode::None);
        rec.calls.clear();
        // A move after the release must find no gesture left to feed.
        pointer_move(state, 9, 9, rec.raise());
        EXPECT_TRUE(rec.calls.empty());
    }
}

TEST(PointerGesture, SecondButtonRestartsThePressAndAnyReleaseEndsIt) {
    GestureState state;
    Recorder rec;
    rec.drag_answer = true;
    pointer_press(state, {}, PointerButton::Left, false, false, 0, 0, rec.raise());
    pointer_move(state, 10, 0, rec.raise());
    // An ASSERT, because the checks on replacing a drag mean nothing unless one is running.
    ASSERT_EQ(state.mode, PointerMode::EditDrag);
    // The right button joins: the press steps run again from the current position.
    pointer_press(state, {}, PointerButton::Right, false, false, 10, 0, rec.raise());
    EXPECT_EQ(state.mode, PointerMode::Orbit);
    // The first press had gathered 10 px of travel; the second press starts the count again.
    EXPECT_EQ(state.travel, 0.0f);
    EXPECT_FALSE(state.drag_started);
    // The step is taken from the second press at (10,0), so (12,1) gives orbit(2,1).
    pointer_move(state, 12, 1, rec.raise());
    // Releasing the right button ends the orbit; the drag had already been replaced, so no finish_drag.
    pointer_release(state, 12, 1, rec.raise());
    pointer_move(state, 20, 1, rec.raise());
    EXPECT_EQ(rec.joined(), "focus begin_drag(0,0) edit_drag(10,0) focus orbit(2,1)");
    EXPECT_EQ(state.mode, PointerMode::None);
}

// A press during calculation still raises focus and clears the travel, here from 6 to 0, but
// starts no gesture and leaves the running pan in place.
TEST(PointerGesture, PressWhileCalculatingKeepsTheModeButResetsTravel) {
    GestureState state;
    Recorder rec;
    pointer_press(state, {.sketch_open = true}, PointerButton::Right, false, false, 0, 0, rec.raise());
    pointer_move(state, 6, 0, rec.raise());
    const GestureFlags calculating{.sketch_open = true, .sketch_calculating = true};
    pointer_press(state, calculating, PointerButton::Left, false, false, 6, 0, rec.raise());
    EXPECT_EQ(state.mode, PointerMode::Pan);
    EXPECT_EQ(state.travel, 0.0f);
    EXPECT_EQ(rec.joined(), "focus pan(6,0) focus");
}

// pointer_wheel() takes no state, so it cannot end or alter a gesture. The delta is passed on
// unchanged with its sign, and the move after it still measures from the press, giving
// edit_drag(1,0).
TEST(PointerGesture, WheelZoomsInEveryModeAndLeavesTheGestureAlone) {
    GestureState state;
    Recorder rec;
    rec.drag_answer = true;
    pointer_press(state, {}, PointerButton::Left, false, false, 0, 0, rec.raise());
    pointer_wheel(120, rec.raise());
    pointer_wheel(-240, rec.raise());
    pointer_move(state, 1, 0, rec.raise());
    EXPECT_EQ(rec.joined(), "focus begin_drag(0,0) zoom(120) zoom(-240) edit_drag(1,0)");
    EXPECT_EQ(state.mode, PointerMode::EditDrag);
}

}  // namespace
}  // namespace vx::window
