/*
 * Turns pointer travel and arrow keys into scene commands. A press picks a gizmo handle of the
 * selected object, or else the object under the pointer, and stores a snapshot of it in the shared
 * drag cell once the scene has opened a gesture. Each move adds to the stored travel and rebuilds
 * the whole edit from that snapshot, and the release empties the cell and closes the gesture.
 * Moves that arrive without a stored drag do nothing. The nudge stays outside gestures and applies
 * its command directly.
 */
#include "main/drag.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/quaternion.hpp>

#include <QQuickWindow>

#include "main/selection.hpp"

namespace vx::app {

namespace {

// The lower bound keeps a mesh scale positive, so a long shrinking drag can neither flatten the
// mesh to zero nor mirror it.
constexpr float kMinScale = 0.001f;
constexpr float kMaxScale = 1000.f;
constexpr float kRotateStepDeg = 15.f;

// The step must not be zero, as it is the divisor. With a step of 10, 37 becomes 40.
float snap_to(float v, float step) { return std::round(v / step) * step; }

QString error_text(SceneError e) { return QString::fromUtf8(message(e)); }

// An index outside 0 to 2 is clamped, so the write stays inside the vector.
glm::vec3 world_axis(int axis) {
    glm::vec3 a(0, 0, 0);
    a[std::clamp(axis, 0, 2)] = 1;
    return a;
}

Transform moved(const Drag& d, const Camera& camera, const DragView& view, std::optional<float> along) {
    Transform t = d.transform;
    const float step = camera.grid_step(view.logical_height);
    const glm::vec3 start = d.transform.translation_mm;
    // The resulting coordinate is snapped, not the travel: from 3 with 9 along the axis and a step
    // of 10 the object lands on 10. The other two coordinates keep their press values, on the grid
    // or not.
    if (d.axis && along) {
        t.translation_mm[*d.axis] = snap_to(start[*d.axis] + *along, step);
        return t;
    }
    // A free move stays in the XZ plane: the travel is scaled with the camera distance and turned
    // by its yaw, and Y is left alone. At yaw 0 and distance 1520 the factor is 2, so 10 pixels to
    // the right add 20 to X before snapping.
    const float k = camera.distance / 760.f;
    const float c = std::cos(camera.yaw), s = std::sin(camera.yaw);
    t.translation_mm.x = snap_to(start.x + k * (c * d.delta.x + s * d.delta.y), step);
    t.translation_mm.z = snap_to(start.z + k * (c * d.delta.y - s * d.delta.x), step);
    return t;
}

Transform rotated(const Drag& d, std::optional<float> along) {
    // Without a grabbed axis the object turns about Y, driven by the horizontal travel alone.
    const int axis = d.axis.value_or(1);
    const float raw = along ? *along : d.delta.x;
    // Half a degree per unit of travel, rounded to whole steps: 40 units give 20 degrees and so
    // 15, while 10 units give 5 degrees and no turn.
    const float degrees = std::round(raw * 0.5f / kRotateStepDeg) * kRotateStepDeg;
    const Quat& r = d.transform.rotation;
    // The glm constructor takes w first, while Quat is filled with w last; mixing up the two
    // orders gives a different rotation.
    const glm::quat press(r.w, r.x, r.y, r.z);
    // The new turn stands on the left of the press rotation, so it goes about the world axis and
    // not the object's own, already turned one.
    const glm::quat turned = glm::angleAxis(glm::radians(degrees), world_axis(axis)) * press;
    Transform t = d.transform;
    t.rotation = Quat{turned.x, turned.y, turned.z, turned.w};
    return t;
}

Transform rescaled_mesh(const Drag& d, const Mesh& mesh, std::optional<float> along) {
    Transform t = d.transform;
    const glm::vec3 s = d.transform.scale;
    if (d.axis && along) {
        const int a = *d.axis;
        const float w = mesh_extent(mesh)[a] * s[a];
        // The extent grows by twice the travel: a width of 100 dragged by 10 gets a factor of 1.2.
        // A mesh that is flat along this axis has no width to divide by and keeps its scale.
        if (w > 0) t.scale[a] = std::clamp(s[a] * (1 + 2 * *along / w), kMinScale, kMaxScale);
        return t;
    }
    // One percent per pixel of vertical travel, the same for all axes: -50 gives 1.5. From about
    // +100 on the factor would reach zero or below, hence the floor.
    const float f = std::max(1 - 0.01f * d.delta.y, kMinScale);
    for (int i = 0; i < 3; ++i) t.scale[i] = std::clamp(s[i] * f, kMinScale, kMaxScale);
    return t;
}

}  // namespace

float snap5(float v) { return 5.f * std::round(std::max(v, 5.f) / 5.f); }

glm::vec3 mesh_extent(const Mesh& mesh) {
    if (mesh.vertices.empty()) return glm::vec3(0, 0, 0);
    // Starting from the first vertex rather than from zero keeps the origin out of the box when
    // the mesh lies away from it.
    glm::vec3 lo = mesh.vertices.front(), hi = lo;
    for (const glm::vec3& v : mesh.vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    return hi - lo;
}

Primitive resized_primitive(const Primitive& primitive, glm::vec2 delta) {
    const float dx = delta.x, dy = delta.y;
    return std::visit(
        [&](const auto& p) -> Primitive {
            using P = std::decay_t<decltype(p)>;
            P out = p;
            if constexpr (std::is_same_v<P, Cube> || std::is_same_v<P, Pyramid>) {
                // Each side changes by the same amount but is snapped by itself: with a travel of
                // -20, sides of 100 and 52 become 110 and 60.
                for (int i = 0; i < 3; ++i) out.size_mm[i] = snap5(p.size_mm[i] - 0.5f * dy);
            } else if constexpr (std::is_same_v<P, Sphere>) {
                // A quarter on the radius is a half on the diameter, the same rate as a cube's
                // side.
                out.radius_mm = snap5(p.radius_mm - 0.25f * dy);
            } else if constexpr (std::is_same_v<P, Cylinder> || std::is_same_v<P, Cone>) {
                out.radius_mm = snap5(p.radius_mm + 0.25f * dx);
                out.height_mm = snap5(p.height_mm - 0.5f * dy);
            } else if constexpr (std::is_same_v<P, Torus>) {
                // One factor for both radii keeps the ring's proportions, which separate snapping
                // to 5 mm would distort. The floor keeps both above zero.
                const float f = std::max(1 - 0.01f * dy, 0.01f);
                out.major_radius_mm = p.major_radius_mm * f;
                out.tube_radius_mm = p.tube_radius_mm * f;
            }
            return out;
        },
        primitive.shape);
}

Primitive resized_primitive_axis(const Primitive& primitive, int axis, float along) {
    axis = std::clamp(axis, 0, 2);
    return std::visit(
        [&](const auto& p) -> Primitive {
            using P = std::decay_t<decltype(p)>;
            P out = p;
            if constexpr (std::is_same_v<P, Cube> || std::is_same_v<P, Pyramid>) {
                // Full sizes and heights take twice the travel and radii take it once, so the
                // overall dimension changes at the same rate for either.
                out.size_mm[axis] = snap5(p.size_mm[axis] + 2 * along);
            } else if constexpr (std::is_same_v<P, Sphere>) {
                out.radius_mm = snap5(p.radius_mm + along);
            } else if constexpr (std::is_same_v<P, Cylinder> || std::is_same_v<P, Cone>) {
                if (axis == 1) out.height_mm = snap5(p.height_mm + 2 * along);
                else out.radius_mm = snap5(p.radius_mm + along);
            } else if constexpr (std::is_same_v<P, Torus>) {
                if (axis == 1) {
                    // The cap comes after the snap, so the result may lie off the 5 mm steps: with
                    // a major radius of 40 and a tube of 10, a travel of 40 gives 36, not 50.
                    out.tube_radius_mm = std::min(0.9f * p.major_radius_mm, snap5(p.tube_radius_mm + along));
                } else {
                    // The ring stays wider than its tube: with a tube of 10 the major radius stops
                    // at 15.
                    out.major_radius_mm = snap5(std::max(p.major_radius_mm + along, p.tube_radius_mm + 5));
                }
            }
            return out;
        },
        primitive.shape);
}

std::optional<Command> drag_command(const Drag& d, const Camera& camera, const DragView& view) {
    std::optional<float> along;
    if (d.axis && view.size) {
        const glm::vec2 travel = d.delta * view.scale;
        // The travel is in logical pixels and the view size in physical ones, hence the scale. The
        // projection uses the object as it was at the press, so a gizmo that moves with the
        // previews does not alter the measure under the pointer.
        along = camera.drag_on_axis(d.object, *d.axis, travel.x, travel.y, view.size->width, view.size->height);
    }
    switch (d.mode) {
    case kEditMove: return cmd::SetTransform{d.id, moved(d, camera, view, along)};
    case kEditRotate: return cmd::SetTransform{d.id, rotated(d, along)};
    case kEditSize:
        // A mesh has no dimensions to edit, so it is resized through its transform; other shapes
        // get new dimensions and keep their transform.
        if (const MeshPtr* mesh = d.primitive.mesh()) {
            // Stands in for a null mesh pointer; its zero extent makes an axis drag leave the
            // scale unchanged.
            static const Mesh empty;
            return cmd::SetTransform{d.id, rescaled_mesh(d, *mesh ? **mesh : empty, along)};
        }
        if (d.axis && along) return cmd::SetPrimitive{d.id, resized_primitive_axis(d.primitive, *d.axis, *along)};
        return cmd::SetPrimitive{d.id, resized_primitive(d.primitive, d.delta)};
    default: return std::nullopt;
    }
}

DragView window_drag_view(AppWindow& app) {
    DragView v;
    v.size = viewport_size(app);
    if (QQuickWindow* window = app.window()) v.scale = static_cast<float>(window->effectiveDevicePixelRatio());
    v.logical_height = viewport_logical_height(app);
    return v;
}

bool begin_drag(AppWindow& app, const DragCells& cells, const DragView& view, float x, float y) {
    if (!view.size) return false;
    const float px = x * view.scale, py = y * view.scale;
    const std::uint32_t w = view.size->width, h = view.size->height;
    Scene& scene = *cells.scene;
    const Camera& camera = *cells.camera;
    std::optional<ObjectId> target;
    std::optional<int> axis;
    // The gizmo of the selected object is tried before the scene, so a handle wins over an object
    // picked at the same point.
    if (*cells.selected) {
        if (const Object* primary = scene.get(**cells.selected)) {
            axis = camera.pick_gizmo(px, py, w, h, *primary, app.get_edit_mode());
            if (axis) target = primary->id;
        }
    }
    if (!target) target = camera.pick_scene(px, py, w, h, scene);
    if (!target) return false;
    const Object* found = scene.get(*target);
    if (!found) return false;
    // Taken by value because previews change the object in the scene, while the drag needs its
    // press values until the release.
    Object copy = *found;
    // A drag whose release never came is closed here; its step counts as an edit like any other.
    if (scene.finish_gesture()) app.set_unsaved(true);
    // The selection and the drag cell are written only after the scene accepts the gesture, so a
    // refusal leaves both as they were.
    if (auto begun = scene.begin_gesture(copy.id); !begun) {
        show_status(app, error_text(begun.error()));
        return false;
    }
    *cells.selected = copy.id;
    update_selection_text(app, scene, copy.id);
    const int mode = app.get_edit_mode() >= kEditRotate ? app.get_edit_mode() : kEditMove;
    Drag d{axis, copy, copy.primitive, copy.transform, copy.id, glm::vec2(0, 0), mode};
    *cells.drag = std::move(d);
    *cells.scene_changed = true;
    request_redraw(app);
    return true;
}

void edit_drag(AppWindow& app, const DragCells& cells, const DragView& view, float dx, float dy) {
    if (!*cells.drag) return;
    Drag& d = **cells.drag;
    // Small moves must add up before rounding: three moves worth 4 mm each reach 12 and snap to
    // 10, whereas snapping each one alone would never leave the start.
    d.delta += glm::vec2(dx, dy);
    std::optional<Command> command = drag_command(d, *cells.camera, view);
    if (!command) return;
    Scene& scene = *cells.scene;
    // A refusal does not end the drag: the travel is kept, and a later move may be accepted.
    if (auto previewed = scene.preview_gesture(std::move(*command)); !previewed) {
        app.set_selection_text(error_text(previewed.error()));
        d.refused = true;
        return;
    }
    // Once a preview is accepted again the caption shows the object, not the old refusal.
    if (d.refused) {
        d.refused = false;
        refresh_selection_text(app, scene, *cells.selected);
    }
    sync_numeric_fields(app, scene, d.id);
    *cells.scene_changed = true;
    request_redraw(app);
}

void finish_drag(AppWindow& app, const DragCells& cells) {
    // Read before the reset below, which destroys the drag that holds the flag.
    const bool refused = *cells.drag && (*cells.drag)->refused;
    cells.drag->reset();
    Scene& scene = *cells.scene;
    if (!scene.finish_gesture()) {
        // A refusal's message does not outlive the drag that caused it.
        if (refused) refresh_selection_text(app, scene, *cells.selected);
        return;
    }
    app.set_unsaved(true);
    update_selection_text(app, scene, *cells.selected);
}

void nudge(AppWindow& app, const DragCells& cells, const DragView& view, int dx, int dy, int dz) {
    if (!*cells.selected || app.get_home_visible() || app.get_busy() || app.get_text_editing()) return;
    Scene& scene = *cells.scene;
    const Object* primary = scene.get(**cells.selected);
    if (!primary) return;
    const float step = cells.camera->grid_step(view.logical_height);
    Transform t = primary->transform;
    // Steps are added without snapping, unlike a drag: at a step of 10 an object at 3 goes to 13.
    t.translation_mm += step * glm::vec3(static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(dz));
    if (auto applied = scene.apply(cmd::SetTransform{primary->id, t}); !applied) {
        show_status(app, error_text(applied.error()));
        return;
    }
    app.set_unsaved(true);
    *cells.scene_changed = true;
    update_selection_text(app, scene, *cells.selected);
    request_redraw(app);
}

void install_drag_handlers(AppWindow& app, const DragCells& cells, DragViewSource view) {
    WeakWindow weak(&app);
    // The view is asked for at each event, so a changed size or pixel ratio counts from the next
    // call. If the window is gone, the press reports false, as it does when nothing is hit.
    app.on_begin_drag([weak, cells, view](float x, float y) {
        AppWindow* a = weak.lock();
        if (!a) return false;
        return begin_drag(*a, cells, view(*a), x, y);
    });
    app.on_edit_drag([weak, cells, view](float dx, float dy) {
        if (AppWindow* a = weak.lock()) edit_drag(*a, cells, view(*a), dx, dy);
    });
    app.on_finish_drag([weak, cells] {
        if (AppWindow* a = weak.lock()) finish_drag(*a, cells);
    });
}

void install_nudge_handler(AppWindow& app, const DragCells& cells, DragViewSource view) {
    WeakWindow weak(&app);
    app.on_nudge([weak, cells, view](int dx, int dy, int dz) {
        if (AppWindow* a = weak.lock()) nudge(*a, cells, view(*a), dx, dy, dz);
    });
}

}  // namespace vx::app
