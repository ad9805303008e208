// Gesture state machine of the 3D view's pointer area. Plain C++ so every press, move, release, click
// and wheel case can be checked as a table without a window.
#pragma once

#include <functional>
#include <variant>

namespace vx::window {

enum class PointerMode : int { None = 0, EditDrag = 1, Orbit = 2, Pan = 3, Sketch = 4 };
enum class PointerButton { Left, Right, Middle, Other };

// Window properties the gestures read, sampled at the moment of the event.
struct GestureFlags {
    bool sketch_open = false;
    bool sketch_extruding = false;
    bool sketch_calculating = false;
};

struct GestureState {
    PointerMode mode = PointerMode::None;
    float last_x = 0.0f;
    float last_y = 0.0f;
    float travel = 0.0f;  // sum of |dx| + |dy| since the last press
    bool drag_started = false;
};

// What a gesture asks the window to do; coordinates in logical pixels of the pointer area.
struct FocusRoot {};
struct Pick { float x, y; };
struct BeginDrag { float x, y; };
struct EditDrag { float dx, dy; };
struct FinishDrag {};
struct Orbit { float dx, dy; };
struct Pan { float dx, dy; };
struct Zoom { float delta; };
struct SketchPointer { int phase; float x, y; };  // 0 press, 1 motion, 2 release

using GestureCall =
    std::variant<FocusRoot, Pick, BeginDrag, EditDrag, FinishDrag, Orbit, Pan, Zoom, SketchPointer>;

// Raises one call; the answer matters only for BeginDrag (whether a drag began), else it is ignored.
using GestureRaise = std::function<bool(const GestureCall&)>;

// Pointer travel below which a left click still picks.
inline constexpr float kPickTravel = 5.0f;

void pointer_press(GestureState& state, const GestureFlags& flags, PointerButton button, bool ctrl,
                   bool shift, float x, float y, const GestureRaise& raise);
// A move while a button pressed on the area is held.
void pointer_move(GestureState& state, float x, float y, const GestureRaise& raise);
// Release or cancel of any button.
void pointer_release(GestureState& state, float x, float y, const GestureRaise& raise);
// Left button released inside the area after a press inside.
void pointer_click(const GestureState& state, const GestureFlags& flags, float x, float y,
                   const GestureRaise& raise);
void pointer_wheel(float delta, const GestureRaise& raise);

}  // namespace vx::window
