/*
 * Turns pointer events into calls for the window, with the caller keeping the state between them.
 * A press picks the mode, each move raises the call for that mode, and a release ends it. A click
 * depends on the travel and drag flag left by the last press, so that press must come first.
 */
#include "window/pointer_gesture.hpp"

#include <cmath>

namespace vx::window {

void pointer_press(GestureState& state, const GestureFlags& flags, PointerButton button, bool ctrl,
                   bool shift, float x, float y, const GestureRaise& raise) {
    // Focus first, so an edited field commits before the press acts.
    raise(FocusRoot{});
    state.last_x = x;
    state.last_y = y;
    state.travel = 0.0f;
    state.drag_started = false;
    // Checked after the reset above, so travel still counts from this press even though no gesture
    // starts.
    if (flags.sketch_calculating) return;
    switch (button) {
    case PointerButton::Left:
        if (!ctrl) {
            if (flags.sketch_open) {
                raise(SketchPointer{0, x, y});
                state.mode = PointerMode::Sketch;
            } else {
                // A refused drag leaves mode None, so moves raise nothing, yet a click can still
                // pick if travel stays small.
                state.drag_started = raise(BeginDrag{x, y});
                state.mode = state.drag_started ? PointerMode::EditDrag : PointerMode::None;
            }
        } else if (flags.sketch_open) {
            state.mode = flags.sketch_extruding ? PointerMode::Orbit : PointerMode::Pan;
        } else {
            state.mode = PointerMode::Orbit;
        }
        break;
    case PointerButton::Right:
        state.mode = (shift || (flags.sketch_open && !flags.sketch_extruding)) ? PointerMode::Pan
                                                                               : PointerMode::Orbit;
        break;
    case PointerButton::Middle:
        state.mode = PointerMode::Pan;
        break;
    case PointerButton::Other:
        break;
    }
}

void pointer_move(GestureState& state, float x, float y, const GestureRaise& raise) {
    const float dx = x - state.last_x;
    const float dy = y - state.last_y;
    // Travel counts also without a gesture: a left drag across empty space must not pick where it ends.
    state.travel += std::fabs(dy) + std::fabs(dx);
    switch (state.mode) {
    case PointerMode::Orbit: raise(Orbit{dx, dy}); break;
    case PointerMode::Pan: raise(Pan{dx, dy}); break;
    case PointerMode::EditDrag: raise(EditDrag{dx, dy}); break;
    case PointerMode::Sketch: raise(SketchPointer{1, x, y}); break;
    case PointerMode::None: break;
    }
    state.last_x = x;
    state.last_y = y;
}

void pointer_release(GestureState& state, float x, float y, const GestureRaise& raise) {
    if (state.mode == PointerMode::Sketch) raise(SketchPointer{2, x, y});
    else if (state.mode == PointerMode::EditDrag) raise(FinishDrag{});
    // Only the mode is cleared; a click arriving after the release still needs travel and
    // drag_started.
    state.mode = PointerMode::None;
}

void pointer_click(const GestureState& state, const GestureFlags& flags, float x, float y,
                   const GestureRaise& raise) {
    // Travel is path length, not distance from the press: moving 3 right and 2 down gives 5, which
    // is no longer below the limit, and moving back adds more.
    if (!flags.sketch_open && state.travel < kPickTravel && !state.drag_started) raise(Pick{x, y});
}

void pointer_wheel(float delta, const GestureRaise& raise) { raise(Zoom{delta}); }

}  // namespace vx::window
