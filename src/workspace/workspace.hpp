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
// the call and leaves the file as it is. One writer at a time: an advisory lock on the regular file
// ".projects.json.lock" beside the list is held from the read to the rename, so two editors that change
// the list at once both keep their entries. The lock is waited for a quarter of a second at most: then
// the call fails with kind Busy and a message naming the lock file, and the list is left as it is. A
// link, folder, FIFO or any other unusable file at the lock's path fails the call with a message that
// names it; nothing there is followed or opened but a regular file.

// The project files for the home screen, each once, most recently modified first: recent entries that
// are project files, Documents/Vexorin.vxn, and every entry of the projects folder that is a project
// file. A link is listed only when it leads to a project file (a regular file named *.vxn); one that
// leads nowhere, to itself, to a folder or to another kind of file is not. Each path as `locate` gives
// it (a link keeps its own name, so deleting its card takes the link away). One entry per file: two ways
// to one file are one entry, the file's own path rather than a link to it where both are found. Time and
// memory grow linearly with the number of entries. Removes the temporary files that killed writers left
// in the projects folder and in the Documents folder first.
Result<std::vector<std::filesystem::path>, IoError> list();

// Deletes the entry at `path` itself: a link goes, never the file it leads to. Anything that is neither a
// regular file nor a link is refused: a folder with the system's EISDIR text, a device node, FIFO or
// socket with kNotRegularFileText (kind invalid-input).
Result<void, IoError> remove(const std::filesystem::path& path);

// A project file just written; `unsynced` as in Replaced.
struct NewProject {
    std::filesystem::path path;
    std::optional<IoError> unsynced;
};
// A new empty project "<trimmed name>.vxn" in `folder`; on failure the message to show. The file is made
// only while the name is free: of two windows creating one name at once, one gets the project and the
// other "Проект с таким названием уже существует". A name too long for the file system is refused
// before anything is written.
Result<NewProject, std::string> create(std::string_view name, const std::filesystem::path& folder);
// A copy of the project beside it: "<stem> — копия.vxn", then "<stem> — копия 2.vxn" … 999, the first
// name free at the instant the copy appears (two copies made at once get two names). A copy name too
// long for the file system is refused before anything is written.
Result<NewProject, std::string> duplicate(const std::filesystem::path& path);

}  // namespace vx::workspace
