// Drag gestures in the 3D view (move, rotate, size through the gizmo or the object itself) and the
// arrow-key nudge. A drag is one gesture of the scene: every move previews a value computed afresh
// from the press and the whole pointer travel, and the release turns it into one undo step.
#pragma once

#include <functional>
#include <optional>

#include <glm/vec2.hpp>

#include "main/main.hpp"

namespace vx::app {

struct Drag {
    std::optional<int> axis;  // gizmo axis grabbed (0 X, 1 Y, 2 Z); none: the object itself
    Object object;            // the object at the press (places the gizmo for axis projection)
    Primitive primitive;      // at the press
    Transform transform;      // at the press
    ObjectId id = 0;
    glm::vec2 delta{0, 0};  // pointer travel since the press, logical pixels
    int mode = kEditMove;   // rotate and size drag as themselves, view and move as move
    bool refused = false;   // the last preview was refused and its message stands in the caption
};

// What the drag handlers need of the 3D view at the moment of a call.
struct DragView {
    std::optional<ViewSize> size;  // physical pixels; none while the view has no size
    float scale = 1;               // physical pixels per logical pixel
    float logical_height = 0;      // for the grid step
};
using DragViewSource = std::function<DragView(AppWindow&)>;
// The main window's current 3D view.
DragView window_drag_view(AppWindow& app);

struct DragCells {
    Cell<Scene> scene;
    Cell<std::optional<ObjectId>> selected;
    Cell<bool> scene_changed;
    Cell<Camera> camera;
    Cell<std::optional<Drag>> drag;
};

// 5 x round(max(v, 5) / 5), halves away from zero: never below 5 mm.
float snap5(float v);
// Sizes for a free drag by (dx, dy) logical pixels and for a drag along a gizmo axis by `along` mm.
Primitive resized_primitive(const Primitive& primitive, glm::vec2 delta);
Primitive resized_primitive_axis(const Primitive& primitive, int axis, float along);
// Bounding-box extent of a mesh's vertices per axis (zero without vertices).
glm::vec3 mesh_extent(const Mesh& mesh);

// The edit a drag previews for its whole travel, from the press values; none for a mode without one.
std::optional<Command> drag_command(const Drag& drag, const Camera& camera, const DragView& view);

// The handlers over explicit view values (the installed ones read the window's view).
bool begin_drag(AppWindow& app, const DragCells& cells, const DragView& view, float x, float y);
void edit_drag(AppWindow& app, const DragCells& cells, const DragView& view, float dx, float dy);
void finish_drag(AppWindow& app, const DragCells& cells);
void nudge(AppWindow& app, const DragCells& cells, const DragView& view, int dx, int dy, int dz);

// begin_drag, edit_drag and finish_drag.
void install_drag_handlers(AppWindow& app, const DragCells& cells, DragViewSource view = window_drag_view);
// nudge (the arrow keys).
void install_nudge_handler(AppWindow& app, const DragCells& cells, DragViewSource view = window_drag_view);

}  // namespace vx::app
