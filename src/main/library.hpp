// The home side's own commands: the new-project page, the project cards' copy and delete, and the grid
// size of the settings page.
#pragma once

#include <filesystem>
#include <string>

#include "base/base.hpp"
#include "main/tabs.hpp"

namespace vx::app {

// Where the grid settings are stored, or why the projects folder could not be found at start-up.
using SettingsPath = Result<std::filesystem::path, std::string>;

void begin_new_project(AppWindow& app, const WorkspaceUi& ui);
void cancel_new_project(AppWindow& app);
void choose_project_folder(AppWindow& app, const Dialogs& dialogs);
void create_project(AppWindow& app, const WorkspaceUi& ui);
void duplicate_library_project(AppWindow& app, const WorkspaceUi& ui, const std::filesystem::path& path);
void delete_library_project(AppWindow& app, const WorkspaceUi& ui, const Dialogs& dialogs,
                            const std::filesystem::path& path);

// Reads the typed grid size; on success stores it, applies it to the grid cell and asks for a redraw.
void apply_grid_settings(AppWindow& app, const SettingsPath& settings_path, GridSettings& grid, bool& view_changed);

void install_grid_settings_handler(AppWindow& app, SettingsPath settings_path, Cell<GridSettings> grid,
                                   Cell<bool> view_changed);

}  // namespace vx::app
