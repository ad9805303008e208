// The sketch tool: a contour drawn on the ground grid from above, extruded on a worker, its height
// dragged in the 3D view, and placed into the scene as one new object.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "app_shared/app_shared.hpp"
#include "sketch/sketch.hpp"
#include "viewport/viewport.hpp"

namespace vx::sketch_ui {

using app::Cell;

inline constexpr std::size_t kMaxPoints = 128;
inline constexpr float kPickRadiusPx = 10.f;    // logical pixels
inline constexpr float kExtrudeHeightMm = 10.f;  // the solid is always built this high, then scaled
inline constexpr float kPlaneLimitMm = 1000.f;

// What the pointer holds.
struct MovePoint {
    std::size_t index = 0;
};
struct Height {
    float start_height_mm = 10.f;
    float start_x = 0, start_y = 0;  // physical pixels
    float dx = 0, dy = 0;            // screen direction of +1 mm of height, physical pixels per mm
};
using SketchGrab = std::variant<std::monostate, MovePoint, Height>;

struct Snapshot {
    Sketch sketch;
    bool closed = false;
};

struct Draft {
    Sketch sketch;
    std::optional<Object> preview;  // scale y x 10 is the height in mm
    std::vector<Snapshot> history;
    SketchGrab grab;
    std::optional<Camera> saved_camera;
    bool closed = false;

    // The command that places the preview as a body; none without a preview.
    std::optional<cmd::AddObject> command() const;
    void remember();
    float height_mm() const;
};

enum SketchChange : int { ToggleSmooth = 0, RemoveLast = 1, Clear = 2, Undo = 3, DiscardPreview = 4, ToggleClosed = 5 };
enum SketchPointer : int { Press = 0, Motion = 1, Release = 2 };

// The 3D view as the pointer handler sees it: physical size, scale factor, logical height.
struct PointerView {
    std::uint32_t width = 0, height = 0;
    float scale = 1;
    float logical_height = 0;
};
// From the main window (none when the 3D view has no size).
std::optional<PointerView> window_pointer_view(AppWindow& app);

// Makes the window show the live scene's selection: the controller's update_selection_text, given by
// start-up (the tool sits below the controller's handlers and cannot call them itself).
using ShowSelection = std::function<void(AppWindow&, const Scene&, std::optional<ObjectId>)>;

// The cells the tool shares, and what tests may replace.
struct Cells {
    Cell<Draft> draft;
    Cell<Scene> scene;
    Cell<std::optional<ObjectId>> selected;
    Cell<bool> scene_changed;
    Cell<Camera> camera;
    Cell<bool> view_changed;
    ShowSelection show_selection;
};
struct Options {
    app::WorkerStart start = app::start_thread_worker;
    std::function<Result<cmd::AddObject, SketchError>(const Sketch&)> extrude;  // default: 10 mm high
    std::function<std::optional<PointerView>(AppWindow&)> view = window_pointer_view;
};

// Creates the empty draft, installs the five sketch handlers and returns the draft.
Cell<Draft> install(AppWindow& app, Cell<Scene> scene, Cell<std::optional<ObjectId>> selected,
                    Cell<bool> scene_changed, Cell<Camera> camera, Cell<bool> view_changed,
                    ShowSelection show_selection, Options options = {});

// Writes the draft into the sketch panel's properties, then marks the scene for a redraw.
void refresh(AppWindow& app, const Draft& draft, bool& scene_changed);
// A page, tab or close request turned down while the tool is open: the tool hides the status line, so
// its panel says what holds the window and how to let it go.
void refuse_while_open(AppWindow& app);
// A grid-plane point as a sketch point: x and -z snapped to the step, clamped to +-1000 mm.
glm::vec2 snapped_point(glm::vec3 on_grid, float step_mm);
// The world point of a sketch point: on the grid plane y = -50.
glm::vec3 world_point(glm::vec2 p);

// What the bridge draws while the tool is open.
SketchView view_of(const Draft& draft);

// Camera poses of the tool; the distance never changes.
Camera top_view(Camera camera);
Camera preview_view(Camera camera, const Object& preview);

void on_begin_sketch(AppWindow& app, const Cells& cells);
void on_cancel_sketch(AppWindow& app, const Cells& cells);
void on_sketch_pointer(AppWindow& app, const Cells& cells, const Options& options, int kind, float x, float y);
void on_sketch_change(AppWindow& app, const Cells& cells, int code);
void on_extrude_sketch(AppWindow& app, const Cells& cells, const Options& options);

// Arms the extrusion's poll.
using ExtrudeResult = Result<cmd::AddObject, SketchError>;
void poll(app::WeakWindow weak, std::shared_ptr<app::Channel<ExtrudeResult>> channel, const Cells& cells);

}  // namespace vx::sketch_ui
