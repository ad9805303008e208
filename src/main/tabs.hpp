// Projects and tabs: the live editor state stored into and loaded from open tabs, opening, closing and
// saving project files, the pages of the window and the window's close request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "main/dialogs.hpp"
#include "main/listing.hpp"
#include "main/main.hpp"

namespace vx::app {

inline constexpr int kTabTransitionMs = 110;

// A file as a tab last read or wrote it. Another writer (a second window, another program) leaves
// another file, size or modification time behind.
struct FileStamp {
    bool exists = false;  // false: nothing stands at the path
    bool regular = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// The file at the path as it stands now, links followed; none when it cannot be looked at (no
// permission, an I/O error), which tells nothing of a change.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

// How the file stands now against what a tab recorded of it; None when either is unknown.
enum class DiskChange { None, Changed, Gone, NotAFile };
DiskChange disk_change(const std::optional<FileStamp>& recorded, const std::optional<FileStamp>& now);

// One open project. Paths of two tabs are never equal.
struct OpenTab {
    std::filesystem::path path;  // canonical
    Scene scene;                 // with its own undo and redo history; meshes shared
    Camera camera;
    bool dirty = false;
    // The file as this tab read or last wrote it; a save asks before replacing anything else.
    std::optional<FileStamp> on_disk;
};

// The camera of a freshly opened project (the same as at start-up).
Camera start_camera();

// Component-wise comparison of two paths ("a//b/./c" equals "a/b/c").
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// The path as it stands in its folder (workspace::locate: a link stays the link), or the path itself
// when nothing stands there yet (a file not written yet).
std::filesystem::path located_or_self(const std::filesystem::path& path);
// Paths as the window hands them back to the controller (rows' `path`, the new-project folder): UTF-8
// decoded, and each byte that is not part of a valid character kept as a lone surrogate U+DC80..U+DCFF,
// so that path_from_text gives back the very bytes of a name in another encoding.
QString path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(const QString& text);
// Paths and names as the window shows them: bytes that are no valid text become U+FFFD.
QString shown_text(const std::filesystem::path& path);

// The status text after the recent list was changed following `done` ("Проект открыт"): none when the
// change is in place and flushed, `failed_prefix` + the error when it failed, or the notice that the
// list may not survive a power cut.
std::optional<QString> list_update_text(const Result<Replaced, IoError>& changed, const QString& failed_prefix,
                                        std::string_view done);

// When busy: the status line asks to wait, or the sketch panel says why while the sketch tool is open;
// the answer is true (the caller does nothing more).
bool refuse_while_busy(AppWindow& app);

// The eight shared handles of the live state and the tabs; owns nothing itself. A member never holds a
// borrow of a cell across a call of another member or a dialog.
class WorkspaceUi {
public:
    Cell<std::vector<OpenTab>> tabs;
    Cell<std::optional<std::size_t>> active_tab;
    Cell<Scene> scene;
    Cell<std::optional<std::filesystem::path>> current_path;
    Cell<std::optional<ObjectId>> selected;
    Cell<Camera> camera;
    Cell<bool> scene_changed;
    Cell<bool> view_changed;

    // Stores the live scene, camera, unsaved flag and path into the active tab.
    void snapshot(AppWindow& app) const;
    // Shows the tab in the editor.
    void activate(AppWindow& app, std::size_t index) const;
    // Opens the project in a new tab, or shows the tab that has it already.
    void open(AppWindow& app, const std::filesystem::path& path) const;
    // Closes the tab with that path; a tab with unsaved changes asks first.
    void close(AppWindow& app, const std::filesystem::path& path, const Dialogs& dialogs) const;
    // After a successful save: the active tab takes the saved state, the recent list the path. With
    // `notice_shown` the status line already tells of the saved file's own caveat and keeps it.
    void saved(AppWindow& app, bool notice_shown = false) const;
    void refresh_tabs(AppWindow& app) const;

    // Index of the tab with that path, or none.
    std::optional<std::size_t> find(const std::filesystem::path& path) const;
    // Index of the tab with that path or with another path of the same file (a link and what it leads
    // to), or none.
    std::optional<std::size_t> find_file(const std::filesystem::path& path) const;

private:
    // snapshot; with take_scene the live scene is moved into the tab (the caller replaces it next).
    void store_live(AppWindow& app, bool take_scene) const;
};

// What a save checks of the file it replaces, and learns of the file it writes.
struct DiskGuard {
    // The file must still stand so just before it is replaced; none: not checked.
    std::optional<FileStamp> expected;
    // Out: it did not; nothing was written and nothing shown.
    bool changed = false;
    // Out: the written file.
    std::optional<FileStamp> written;
};

// Writes the scene to `target` (which must end in .vxn); on success current_path takes the path and
// the unsaved flag is cleared. A save whose file is in place but whose folder could not be flushed is a
// success with its notice in the status line (`notice_shown`).
bool save_project(AppWindow& app, const Scene& scene, const std::filesystem::path& target,
                  std::optional<std::filesystem::path>& current_path, bool* notice_shown = nullptr,
                  DiskGuard* guard = nullptr);
// The save dialog, proposing the current file or "Модель.vxn" in the projects folder; `refusal` as in
// SaveFileRequest.
std::optional<std::filesystem::path> choose_save_path(
    const Dialogs& dialogs, const std::optional<std::filesystem::path>& current,
    std::function<QString(const std::filesystem::path&)> refusal = {});

// What the window's close request answers: true lets the window close.
bool answer_close_request(AppWindow& app, const WorkspaceUi& ui, const Dialogs& dialogs);

// show_settings, show_home, the new-project page, open_library_project, the library cards, switch_tab,
// close_tab and the window's close request.
void install_page_and_tab_handlers(AppWindow& app, const WorkspaceUi& ui, const Dialogs& dialogs);
// save_project, save_project_as and open_project.
void install_save_and_open_handlers(AppWindow& app, const WorkspaceUi& ui, const Dialogs& dialogs);

}  // namespace vx::app
