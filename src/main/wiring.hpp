// The object handlers in the order start-up installs them, so the handler tests get the wiring the
// user gets.
#pragma once

#include "main/drag.hpp"
#include "main/main.hpp"

namespace vx::app {

// View and selection, drag, typed values, the palette, clipboard, select all, body/hole and colour,
// duplicate, rename, undo and redo, then the arrow-key nudge. Makes the drag cell when the state has
// none yet.
void install_object_handlers(AppWindow& app, AppState& state, const DragViewSource& view = window_drag_view);

}  // namespace vx::app
