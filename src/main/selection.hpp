// The editor's selection and what the window shows of it: the primary object (the `selected` cell)
// beside the window's group_ids list, and the operations every scene-changing handler ends in.
#pragma once

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <QString>
#include <glm/vec3.hpp>

#include "main/main.hpp"

namespace vx::app {

// "+" then decimal digits only, at most 64 bits, naming an object of the scene; anything else: none.
std::optional<ObjectId> parse_object_id(const Scene& scene, std::string_view text);
std::optional<ObjectId> parse_object_id(const Scene& scene, const QString& text);

// Copies of the scene objects named by group_ids, in scene order, each once.
std::vector<Object> selected_objects(const AppWindow& app, const Scene& scene);

// group_ids becomes the objects' ids in the given order; then refresh_selection_text.
void select_objects(AppWindow& app, const Scene& scene, const std::vector<Object>& objects,
                    std::optional<ObjectId> selected);
// group_ids becomes just the id (or empty); then refresh_selection_text.
void update_selection_text(AppWindow& app, const Scene& scene, std::optional<ObjectId> selected);
// Rewrites every selection-dependent property of the window (caption, rows, flags, fields).
void refresh_selection_text(AppWindow& app, const Scene& scene, std::optional<ObjectId> selected);
// The nine numeric fields and primitive_kind from the primary object.
void sync_numeric_fields(AppWindow& app, const Scene& scene, std::optional<ObjectId> selected);

// "#RRGGBB" of an RGBA colour, alpha not shown.
QString color_hex(const Color& color);

// The edit a commit of the numeric fields asks for, or the message to show.
std::variant<Command, QString> numeric_command(ObjectId id, const Primitive& primitive, const Transform& transform,
                                               int mode, const QString& x, const QString& y, const QString& z);

// Euler angles in degrees (x, y, z) with rotation = qx(x) * qy(y) * qz(z) about the world axes. At
// gimbal lock (y = +-90) the whole X/Z turn goes into x and z is 0.
glm::dvec3 euler_degrees(const Quat& rotation);
Quat rotation_from_degrees(double x, double y, double z);

// Handlers that must not act on the home side, while busy or while a text field is edited.
bool editor_guarded(const AppWindow& app);
// Sets scene_changed (view_changed) and asks the window for a frame.
void mark_scene_changed(AppWindow& app, const AppState& state);
void mark_view_changed(AppWindow& app, const AppState& state);

// In start-up order: orbit, pan, zoom, fit_view, pick, select_object, choose_mode; then apply_values
// (after the drag handlers); then select_all and deselect (after the clipboard exists).
void install_view_and_selection_handlers(AppWindow& app, const AppState& state);
void install_apply_values_handler(AppWindow& app, const AppState& state);
void install_select_all_handlers(AppWindow& app, const AppState& state);

}  // namespace vx::app
