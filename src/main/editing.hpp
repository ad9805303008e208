// Handlers that change the object list: adding primitives, deleting, duplicating, the in-program
// clipboard, renaming, body/hole, colour, undo and redo.
#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "main/main.hpp"

namespace vx::app {

// One shape of the palette: the callback it serves, its base name, default primitive and colour.
struct PrimitiveButton {
    const char* callback;
    QString base_name;
    Primitive primitive;
    Color color;
};

// The six rows in installation order: cube, sphere, cylinder, cone, pyramid, torus.
const std::vector<PrimitiveButton>& primitive_buttons();

// x of the n-th added object (n objects exist already): 0, +130, -130, +260, -260, …
float add_position_x(std::size_t n);

// Copies moved by (d, 0, d); with d > 0 named after the first 90 characters of the source + " — копия".
std::vector<Object> copied_objects(const std::vector<Object>& sources, float d);

// "#RRGGBB" or "RRGGBB" (either case, white space around) as an opaque colour; none when unreadable.
std::optional<Color> parse_color(const QString& text);

// In start-up order: the six add handlers and delete_object; then copy, cut, paste and delete_selected;
// then set_hole and set_color; then duplicate_object, rename, undo and redo.
void install_add_handlers(AppWindow& app, const AppState& state);
void install_clipboard_handlers(AppWindow& app, const AppState& state);
void install_hole_and_color_handlers(AppWindow& app, const AppState& state);
void install_duplicate_rename_undo_handlers(AppWindow& app, const AppState& state);

}  // namespace vx::app
