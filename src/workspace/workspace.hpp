// The projects folder: where projects live, the recent-projects list, the home screen's listing,
// the name rules of new projects, creating and duplicating project files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/base.hpp"

namespace vx::workspace {

// The folder "Documents/Vexorin" under the user's profile (USERPROFILE, else HOME); computed on every
// call and never created here.
Result<std::filesystem::path, IoError> default_dir();

// An existing regular file (links followed) whose extension is "vxn" in any ASCII letter case.
bool is_project(const std::filesystem::path& path);

// Whether the trimmed name may become a project file name.
bool valid_name(std::string_view name);

// The recent-projects list, newest first; problems are reported on standard error, never returned.
std::vector<std::filesystem::path> read_recent();
// Replaces the list (compact JSON) through a temporary file, creating the projects folder when needed.
Result<void, IoError> write_recent(const std::vector<std::filesystem::path>& paths);
// Moves or inserts `path` at the front (at most 200 entries kept).
Result<void, IoError> remember(const std::filesystem::path& path);
// Removes every entry equal to `path`.
Result<void, IoError> forget(const std::filesystem::path& path);

// The project files for the home screen: recent entries, Documents/Vexorin.vxn and the folder's own
// projects; canonical, each once, most recently modified first. Removes the temporary files that killed
// writers left in the projects folder (and of Documents/Vexorin.vxn) first.
Result<std::vector<std::filesystem::path>, IoError> list();

// A new empty project "<trimmed name>.vxn" in `folder`; on failure the message to show.
Result<std::filesystem::path, std::string> create(std::string_view name, const std::filesystem::path& folder);
// A copy of the project beside it: "<stem> — копия.vxn", then "<stem> — копия 2.vxn" … 999.
Result<std::filesystem::path, std::string> duplicate(const std::filesystem::path& path);

}  // namespace vx::workspace
