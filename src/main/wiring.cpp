/*
 * Runs the installers of the object handlers one after another on one shared state, handing drag
 * and nudge the same bundle of cells.
 */
#include "main/wiring.hpp"

#include "main/editing.hpp"
#include "main/selection.hpp"

namespace vx::app {

void install_object_handlers(AppWindow& app, AppState& s, const DragViewSource& view) {
    install_view_and_selection_handlers(app, s);
    if (!s.drag) s.drag = make_cell(std::optional<Drag>());
    // Built only after the check above, so drag and nudge both get a cell that exists.
    const DragCells drag_cells{s.scene, s.selected, s.scene_changed, s.camera, s.drag};
    install_drag_handlers(app, drag_cells, view);
    install_apply_values_handler(app, s);
    install_add_handlers(app, s);
    install_clipboard_handlers(app, s);
    install_select_all_handlers(app, s);
    install_hole_and_color_handlers(app, s);
    install_duplicate_rename_undo_handlers(app, s);
    install_nudge_handler(app, drag_cells, view);
}

}  // namespace vx::app
