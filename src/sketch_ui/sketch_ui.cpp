/*
 * Runs the sketch tool from the window's callbacks, with one shared draft holding the contour, its
 * undo history, the pointer's grab and the preview. Pointer events and panel changes edit the
 * contour until it is closed; the first extrude request then builds a solid on a worker, and the
 * second places the preview in the live scene. Between the two, dragging changes only the
 * preview's transform, never its mesh. While the worker runs, input is ignored, so the draft still
 * matches the copy being built when the result arrives.
 */
#include "sketch_ui/sketch_ui.hpp"

#include <algorithm>
#include <cmath>

#include <QQuickWindow>

namespace vx::sketch_ui {

namespace {

constexpr float kTopPitch = 1.5707964f;

QString text_of(const char* s) { return QString::fromUtf8(s); }

float snap(float value, float step) {
    // Clamping comes after rounding, so the limit is reachable even when the step does not divide
    // it: with a step of 300, 1060 rounds to 1200 and becomes 1000. The step must not be zero.
    const float snapped = std::round(value / step) * step;
    return std::clamp(snapped, -kPlaneLimitMm, kPlaneLimitMm);
}

// The first point whose projection lies within the pick radius; earlier points win.
std::optional<std::size_t> pick_point(const Draft& d, const Camera& camera, const PointerView& view, glm::vec2 px) {
    // Projections and the pointer are in physical pixels, so the logical radius is scaled: 20
    // pixels at a scale of 2.
    const float radius = kPickRadiusPx * view.scale;
    for (std::size_t i = 0; i < d.sketch.points.size(); ++i) {
        const glm::vec2 s = camera.project(world_point(d.sketch.points[i]), view.width, view.height);
        const glm::vec2 delta = s - px;
        if (delta.x * delta.x + delta.y * delta.y <= radius * radius) return i;
    }
    return std::nullopt;
}

// Projects the preview's centre and a point 10 mm above it to learn how many pixels 1 mm of height
// covers on screen. The result is frozen in the grab, so a drag is measured from its start and
// does not drift as the preview moves. Needs a preview.
void press_height(Draft& d, const Camera& camera, const PointerView& view, glm::vec2 px) {
    const glm::vec3 base = d.preview->transform.translation_mm;
    const glm::vec2 p0 = camera.project(base, view.width, view.height);
    const glm::vec2 p1 = camera.project(base + glm::vec3(0, 10, 0), view.width, view.height);
    const glm::vec2 dir = (p1 - p0) / 10.f;
    d.grab = Height{d.height_mm(), px.x, px.y, dir.x, dir.y};
}

// The pointer's travel along the preview's on-screen vertical, as a height in 0.1-mm steps.
void drag_height(Draft& d, const Height& g, glm::vec2 px) {
    const float len2 = g.dx * g.dx + g.dy * g.dy;
    // Seen from straight above, the vertical shrinks to a point; dividing by its length would then
    // send the height anywhere.
    if (!(len2 > 0.000001f)) return;
    // Projects the pointer's travel onto the on-screen vertical. With 4 pixels per mm upwards (0,
    // -4), moving 80 pixels up gives 320 / 16 = 20 mm, so 10 mm becomes 30 mm.
    const float h = g.start_height_mm + ((px.x - g.start_x) * g.dx + (px.y - g.start_y) * g.dy) / len2;
    if (!std::isfinite(h)) return;  // a degenerate projection is no change
    // From 0.1 to 2000 mm, the range Sketch::extrude accepts. NaN would pass through the clamp,
    // hence the check before it.
    const float tenths = std::clamp(std::round(h * 10.f), 1.f, 20000.f);
    const float height = tenths / 10.f;
    d.preview->transform.scale.y = height / 10.f;
    // Scaling works about the centre, so the centre moves by half the height to keep the base on
    // the grid: 30 mm puts it at -50 + 15 = -35.
    d.preview->transform.translation_mm.y = kGridPlaneY + height / 2.f;
}

// A press on the contour: close it at the first point, grab a point, or add one.
// False when the point limit refused the press (the label keeps its message until the next refresh).
bool press_contour(AppWindow& app, Draft& d, const Camera& camera, const PointerView& view, glm::vec2 px,
                   float step) {
    const std::optional<std::size_t> picked = pick_point(d, camera, view, px);
    // Tested before the plain grab, since point 0 closes an open contour of three or more points.
    // Once the contour is closed, point 0 can be dragged like the others.
    if (picked && *picked == 0 && !d.closed && d.sketch.points.size() >= 3) {
        d.remember();
        d.closed = true;
        d.grab = std::monostate{};
    } else if (picked) {
        // One snapshot at the press covers the whole drag, so a single undo returns the point to
        // where it was grabbed.
        d.remember();
        d.grab = MovePoint{*picked};
    } else if (d.closed) {
        // a closed contour takes no more points
    } else if (d.sketch.points.size() >= kMaxPoints) {
        app.set_sketch_status(QStringLiteral("Не больше 128 точек"));
        return false;
    } else if (auto on_grid = camera.point_on_grid(px.x, px.y, view.width, view.height)) {
        // The snapshot is taken only once the ray has hit the grid, so a miss leaves no entry in
        // the history.
        d.remember();
        d.sketch.points.push_back(snapped_point(*on_grid, step));
        // The new point is held at once, so the same press can go on to drag it into place.
        d.grab = MovePoint{d.sketch.points.size() - 1};
    }
    return true;
}

void move_point(Draft& d, const Camera& camera, const PointerView& view, glm::vec2 px, float step) {
    const auto* grab = std::get_if<MovePoint>(&d.grab);
    // Motion without a held point changes nothing, and an index past the end is ignored.
    if (!grab || grab->index >= d.sketch.points.size()) return;
    if (auto on_grid = camera.point_on_grid(px.x, px.y, view.width, view.height))
        d.sketch.points[grab->index] = snapped_point(*on_grid, step);
}

bool tool_ignores_input(const AppWindow& app) { return !app.get_sketch_open() || app.get_sketch_calculating(); }

void place_preview(AppWindow& app, const Cells& cells) {
    Draft& d = *cells.draft;
    // Dereferences the command without a check, so the caller must have made sure there is a
    // preview.
    auto applied = cells.scene->apply(*d.command());
    if (!applied) {
        // The draft stays as it was, so the user can adjust the preview and try again.
        app.set_sketch_status(text_of(message(applied.error())));
        return;
    }
    *cells.draft = Draft{};  // the saved camera goes too: the view frames the new object
    app.set_sketch_open(false);
    app.set_busy(false);
    app.set_sketch_extruding(false);
    app.set_unsaved(true);
    *cells.selected = applied.value();
    // Runs after the new id is stored in the selected cell, so the window shows the placed object.
    cells.show_selection(app, *cells.scene, *cells.selected);
    *cells.scene_changed = true;
    app.invoke_commit_text();
    app.invoke_fit_view(true);
    app::show_status(app, QStringLiteral("Контур создан"));
    app::request_redraw(app);
}

void start_extrusion(AppWindow& app, const Cells& cells, const Options& options) {
    const Draft& d = *cells.draft;
    app.set_sketch_calculating(true);
    app.set_sketch_status(QStringLiteral("Построение…"));
    // The worker gets its own copy of the contour and of the build function and never touches the
    // draft, which belongs to the window's side.
    Sketch copy{d.sketch.points, d.sketch.smooth};
    auto channel = app::launch_job<ExtrudeResult>(options.start, [extrude = options.extrude, copy = std::move(copy)] {
        return extrude(copy);
    });
    if (!channel) {
        // Undoes the flag set above; left on, it would make the tool ignore all further input.
        app.set_sketch_calculating(false);
        app.set_sketch_status(QStringLiteral("Построение прервано. Попробуйте снова"));
        return;
    }
    poll(app::WeakWindow(&app), std::move(channel), cells);
}

void take_extrusion(AppWindow& app, const Cells& cells, std::optional<ExtrudeResult> result) {
    // Cleared before any of the checks, so every failure below leaves the tool usable with the
    // contour intact.
    app.set_sketch_calculating(false);
    if (!result) {
        app.set_sketch_status(QStringLiteral("Построение прервано. Попробуйте снова"));
        return;
    }
    if (!*result) {
        app.set_sketch_status(text_of(result->error().text));
        return;
    }
    Scene scratch;  // validates the command and builds the object
    auto applied = scratch.apply(std::move(result->value()));
    if (!applied) {
        app.set_sketch_status(text_of(message(applied.error())));
        return;
    }
    if (scratch.objects().empty()) {
        app.set_sketch_status(QStringLiteral("Пустой результат выдавливания"));
        return;
    }
    // Copied out of the scratch scene; the live scene gets nothing until place_preview, so
    // discarding the preview needs no scene undo.
    Object preview = scratch.objects().front();
    preview.transform.translation_mm.y = kGridPlaneY + kExtrudeHeightMm / 2.f;  // standing on the grid
    preview.transform.scale.y = 1.f;
    Draft& d = *cells.draft;
    d.preview = preview;
    *cells.camera = preview_view(*cells.camera, preview);
    *cells.view_changed = true;
    refresh(app, d, *cells.scene_changed);
}

}  // namespace

std::optional<cmd::AddObject> Draft::command() const {
    if (!preview) return std::nullopt;
    // The height travels as the y scale in the transform; the mesh itself stays 10 mm high.
    return cmd::AddObject{preview->name, preview->primitive, preview->transform, preview->color, false};
}

// Must be called before a change, as it stores the state that undo will bring back.
void Draft::remember() { history.push_back(Snapshot{sketch, closed}); }

// The mesh is 10 mm high at scale 1, so a y scale of 3 reads as 30 mm.
float Draft::height_mm() const { return preview ? 10.f * preview->transform.scale.y : kExtrudeHeightMm; }

std::optional<PointerView> window_pointer_view(AppWindow& app) {
    const std::optional<app::ViewSize> size = app::viewport_size(app);
    QQuickWindow* window = app.window();
    if (!size || !window) return std::nullopt;
    return PointerView{size->width, size->height, static_cast<float>(window->effectiveDevicePixelRatio()),
                       app::viewport_logical_height(app)};
}

// Overwrites the status with the height, or with nothing when there is no preview. A message meant
// to stay must therefore be set without a refresh after it, as the error paths do.
void refresh(AppWindow& app, const Draft& draft, bool& scene_changed) {
    app.set_sketch_smooth(draft.sketch.smooth);
    app.set_sketch_closed(draft.closed);
    app.set_sketch_extruding(draft.preview.has_value());
    app.set_sketch_point_count(static_cast<int>(draft.sketch.points.size()));
    app.set_sketch_status(draft.preview ? QStringLiteral("Высота: ") +
                                              QString::fromStdString(format_fixed(draft.height_mm(), 1)) +
                                              QStringLiteral(" мм")
                                        : QString());
    scene_changed = true;
    app::request_redraw(app);
}

void refuse_while_open(AppWindow& app) {
    // An extrusion in progress cannot be cancelled; a contour or a preview can be finished or dropped.
    app.set_sketch_status(app.get_sketch_calculating() ? QStringLiteral("Дождитесь завершения построения")
                                                       : QStringLiteral("Сначала завершите или отмените контур (Esc)"));
}

glm::vec2 snapped_point(glm::vec3 on_grid, float step_mm) {
    // The inverse of world_point apart from snapping. With a step of 5, world x = 12 and z = -7
    // become (10, 5), which world_point puts back at x = 10 and z = -5.
    return {snap(on_grid.x, step_mm), snap(-on_grid.z, step_mm)};
}

glm::vec3 world_point(glm::vec2 p) { return {p.x, kGridPlaneY, -p.y}; }

SketchView view_of(const Draft& draft) { return SketchView{draft.sketch, draft.preview, draft.closed}; }

Camera top_view(Camera camera) {
    camera.yaw = 0.f;
    camera.pitch = kTopPitch;
    camera.target.y = kGridPlaneY;
    return camera;
}

// Tilted to about 37 degrees so that the vertical has length on screen; from the top view
// drag_height would have no direction to follow.
Camera preview_view(Camera camera, const Object& preview) {
    camera.yaw = 0.7f;
    camera.pitch = 0.65f;
    camera.target = glm::vec3(preview.transform.translation_mm.x, kGridPlaneY, preview.transform.translation_mm.z);
    return camera;
}

void on_begin_sketch(AppWindow& app, const Cells& cells) {
    if (app.get_busy() || app.get_home_visible()) return;
    Draft fresh;
    fresh.sketch.smooth = true;
    // Saved before the top view replaces it, so that cancelling can restore it.
    fresh.saved_camera = *cells.camera;
    *cells.draft = std::move(fresh);
    *cells.camera = top_view(*cells.camera);
    *cells.view_changed = true;
    app.set_busy(true);
    app.set_sketch_open(true);
    app.set_sketch_calculating(false);
    app.invoke_commit_text();
    refresh(app, *cells.draft, *cells.scene_changed);
}

void on_cancel_sketch(AppWindow& app, const Cells& cells) {
    if (tool_ignores_input(app)) return;
    // Must precede the reset of the draft, which drops the saved camera.
    if (cells.draft->saved_camera) *cells.camera = *cells.draft->saved_camera;
    *cells.draft = Draft{};
    *cells.view_changed = true;
    *cells.scene_changed = true;
    app.set_sketch_open(false);
    app.set_busy(false);
    cells.show_selection(app, *cells.scene, *cells.selected);
    app.invoke_commit_text();
    app::request_redraw(app);
}

void on_sketch_pointer(AppWindow& app, const Cells& cells, const Options& options, int kind, float x, float y) {
    if (tool_ignores_input(app)) return;
    const std::optional<PointerView> view = options.view ? options.view(app) : std::nullopt;
    if (!view || view->width == 0 || view->height == 0) return;
    // The event comes in logical pixels while the camera works in physical ones: x = 150 at a
    // scale of 1.5 becomes 225. The grid step below takes the logical height instead.
    const glm::vec2 px(x * view->scale, y * view->scale);
    const Camera& camera = *cells.camera;
    const float step = camera.grid_step(view->logical_height);
    Draft& d = *cells.draft;
    if (kind == Release) {
        d.grab = std::monostate{};
    } else if (d.preview) {
        // With a preview up, the pointer only changes the height; the contour cannot be edited.
        // Motion counts only after a press has stored a Height grab.
        if (kind == Press) press_height(d, camera, *view, px);
        else if (const auto* g = std::get_if<Height>(&d.grab)) drag_height(d, *g, px);
    } else if (kind == Press) {
        // Skips the refresh, which would wipe the point-limit message at once.
        if (!press_contour(app, d, camera, *view, px, step)) return;
    } else {
        move_point(d, camera, *view, px, step);
    }
    refresh(app, d, *cells.scene_changed);
}

void on_sketch_change(AppWindow& app, const Cells& cells, int code) {
    if (tool_ignores_input(app)) return;
    Draft& d = *cells.draft;
    d.grab = std::monostate{};
    if (d.preview) {
        // The contour is locked while its preview is shown, since an edit would leave the two out
        // of step. Discarding the preview returns to the same contour and the top view.
        if (code != DiscardPreview) return;
        d.preview.reset();
        *cells.camera = top_view(*cells.camera);
        *cells.view_changed = true;
        refresh(app, d, *cells.scene_changed);
        return;
    }
    // Handled before the snapshot below; otherwise undo would pop the state it had just pushed.
    // Undone states are not kept, so there is no redo.
    if (code == Undo) {
        if (!d.history.empty()) {
            d.sketch = d.history.back().sketch;
            d.closed = d.history.back().closed;
            d.history.pop_back();
        }
        refresh(app, d, *cells.scene_changed);
        return;
    }
    d.remember();
    switch (code) {
    case ToggleSmooth: d.sketch.smooth = !d.sketch.smooth; break;
    case RemoveLast:
        if (!d.sketch.points.empty()) d.sketch.points.pop_back();
        // Reopening the contour here and on clearing keeps the rule that a closed contour has at
        // least three points.
        d.closed = false;
        break;
    case Clear:
        d.sketch.points.clear();
        d.closed = false;
        break;
    case ToggleClosed:
        if (d.sketch.points.size() >= 3) d.closed = !d.closed;
        break;
    default: return;  // the snapshot stays; a later undo takes it back without a visible change
    }
    refresh(app, d, *cells.scene_changed);
}

void on_extrude_sketch(AppWindow& app, const Cells& cells, const Options& options) {
    if (tool_ignores_input(app)) return;
    Draft& d = *cells.draft;
    // Ends any drag, so a later motion cannot go on moving the point or height.
    d.grab = std::monostate{};
    if (d.preview) {
        place_preview(app, cells);
    } else if (!d.closed) {
        app.set_sketch_status(QStringLiteral("Сначала замкните контур"));
    } else {
        start_extrusion(app, cells, options);
    }
}

void poll(app::WeakWindow weak, std::shared_ptr<app::Channel<ExtrudeResult>> channel, const Cells& cells) {
    // The cells are captured by copy because the callback runs after this call has returned.
    app::arm_poll(std::move(weak), std::move(channel), [cells](AppWindow& a, std::optional<ExtrudeResult> r) {
        take_extrusion(a, cells, std::move(r));
    });
}

Cell<Draft> install(AppWindow& app, Cell<Scene> scene, Cell<std::optional<ObjectId>> selected,
                    Cell<bool> scene_changed, Cell<Camera> camera, Cell<bool> view_changed,
                    ShowSelection show_selection, Options options) {
    Cells cells{app::make_cell(Draft{}), std::move(scene),        std::move(selected),      std::move(scene_changed),
                std::move(camera),       std::move(view_changed), std::move(show_selection)};
    if (!options.start) options.start = app::start_thread_worker;
    // A replacement must also build 10 mm: take_extrusion and height_mm both take scale 1 to mean
    // that height. The defaults are filled in before the handlers copy the options.
    if (!options.extrude) options.extrude = [](const Sketch& s) { return s.extrude(kExtrudeHeightMm); };
    if (!options.view) options.view = window_pointer_view;
    // The handlers hold the window weakly and drop the event if it is gone, so they do not keep it
    // alive.
    const app::WeakWindow weak(&app);
    app.on_begin_sketch([weak, cells] {
        if (AppWindow* a = weak.lock()) on_begin_sketch(*a, cells);
    });
    app.on_cancel_sketch([weak, cells] {
        if (AppWindow* a = weak.lock()) on_cancel_sketch(*a, cells);
    });
    app.on_sketch_pointer([weak, cells, options](int kind, float x, float y) {
        if (AppWindow* a = weak.lock()) on_sketch_pointer(*a, cells, options, kind, x, y);
    });
    app.on_sketch_change([weak, cells](int code) {
        if (AppWindow* a = weak.lock()) on_sketch_change(*a, cells, code);
    });
    app.on_extrude_sketch([weak, cells, options] {
        if (AppWindow* a = weak.lock()) on_extrude_sketch(*a, cells, options);
    });
    // The same cell the handlers edit, so the caller sees the draft as it changes.
    return cells.draft;
}

}  // namespace vx::sketch_ui
