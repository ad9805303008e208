// The projects folder: where projects live, the recent-projects list, the home screen's listing,
// the name rules of new projects, creating and duplicating project files.
#pragma once

#include <filesystem>
#include <optional>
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

// The path of what stands at `path`, as it stands in its folder: absolute, with the folder's links
// resolved but the entry's own name kept, so that a link is never taken for the file it leads to. Fails
// when nothing stands there (a dangling link does stand there).
Result<std::filesystem::path, IoError> locate(const std::filesystem::path& path);

// Whether the trimmed name may become a project file name.
bool valid_name(std::string_view name);

// The recent-projects list, newest first; problems are reported on standard error, never returned.
std::vector<std::filesystem::path> read_recent();
// Replaces the list (compact JSON) through a temporary file, creating the projects folder when needed.
Result<Replaced, IoError> write_recent(const std::vector<std::filesystem::path>& paths);
// Moves or inserts `path` at the front (at most 200 entries kept).
Result<Replaced, IoError> remember(const std::filesystem::path& path);
// Removes every entry equal to `path`.
Result<Replaced, IoError> forget(const std::filesystem::path& path);
// Every change of the list reads it first, and only a list that is missing (a new one starts) or
// damaged (reported on standard error, a new one starts) is not kept; any other failure to read it fails
// the call and leaves the file as it is. One writer at a time: an advisory lock on a file beside the
// list is held from the read to the rename, so two editors that change the list at once both keep
// their entries.

// The project files for the home screen: recent entries that are project files, Documents/Vexorin.vxn,
// and every entry of the projects folder named *.vxn that is a project file or a link (a link is an
// entry of its own, whatever it leads to; one that leads to no project is listed like any damaged file,
// so that it can be deleted). Each as `locate` gives it, once, most recently modified first. Removes the
// temporary files that killed writers left in the projects folder (and of Documents/Vexorin.vxn) first.
Result<std::vector<std::filesystem::path>, IoError> list();

// Deletes the entry at `path` itself: a link goes, never the file it leads to; a folder is refused.
Result<void, IoError> remove(const std::filesystem::path& path);

// A project file just written; `unsynced` as in Replaced.
struct NewProject {
    std::filesystem::path path;
    std::optional<IoError> unsynced;
};
// A new empty project "<trimmed name>.vxn" in `folder`; on failure the message to show.
Result<NewProject, std::string> create(std::string_view name, const std::filesystem::path& folder);
// A copy of the project beside it: "<stem> — копия.vxn", then "<stem> — копия 2.vxn" … 999.
Result<NewProject, std::string> duplicate(const std::filesystem::path& path);

}  // namespace vx::workspace
