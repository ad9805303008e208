/*
 * Carries out the commands of the home side: filling in and submitting the new-project page,
 * copying and deleting project files, and storing the grid size. Copying and deleting first call
 * ui.snapshot and then read the tab's dirty flag, act on the file through workspace, and finally
 * pass the change to refresh_projects so that the list follows the disk. A refusal or failure
 * returns early and leaves its reason in a status line: the page's own for project creation and
 * grid size, the window's for copying and deleting.
 */
#include "main/library.hpp"

#include <algorithm>

#include "workspace/workspace.hpp"

namespace vx::app {

namespace fs = std::filesystem;

namespace {

// Null means either that the path is not open in a tab or that its tab has no unsaved changes. The
// pointer leads into the tab list, so it must not be kept across a call that can change the tabs.
const OpenTab* dirty_tab_with(const WorkspaceUi& ui, const fs::path& path) {
    const auto index = ui.find(path);
    if (!index) return nullptr;
    const OpenTab& tab = (*ui.tabs)[*index];
    return tab.dirty ? &tab : nullptr;
}

// Trimmed, decimal comma read as a point, then a 32-bit float.
std::optional<float> read_length(const QString& typed) {
    const std::string utf8 = typed.toStdString();
    std::string text(trim_unicode(utf8));
    // " 120,5 " arrives here as "120,5" and becomes "120.5". A comma is not taken as a thousands
    // mark: "1,000" becomes "1.000", which is one millimetre.
    std::replace(text.begin(), text.end(), ',', '.');
    if (text.empty()) return std::nullopt;
    return parse_float(text);
}

QString text_of(const std::string& utf8) { return QString::fromStdString(lossy_utf8(utf8)); }

}  // namespace

void begin_new_project(AppWindow& app, const WorkspaceUi& ui) {
    if (refuse_while_busy(app)) return;
    ui.snapshot(app);
    // The form is reset only when it is not open yet, so coming back to an open one keeps the
    // typed name, folder and status. If no default folder is found, the folder field keeps its
    // earlier text.
    if (!app.get_new_project_open()) {
        app.set_project_name(QString());
        if (auto dir = workspace::default_dir()) app.set_project_folder(path_text(*dir));
        app.set_project_status(QString());
        app.set_new_project_open(true);
    }
    app.set_home_visible(true);
    app.set_new_project_visible(true);
    app.set_settings_visible(false);
}

void cancel_new_project(AppWindow& app) {
    app.set_new_project_visible(false);
    // Hiding the page is not enough: clearing the open flag is what makes the next
    // begin_new_project start with an empty form.
    app.set_new_project_open(false);
}

void choose_project_folder(AppWindow& app, const Dialogs& dialogs) {
    if (!dialogs.pick_folder) return;
    const QString current = app.get_project_folder();
    std::optional<fs::path> start;
    // An empty field gives the dialog no start folder. Cancelling the dialog leaves the field as
    // it was.
    if (!current.isEmpty()) start = path_from_text(current);
    const std::optional<fs::path> chosen = dialogs.pick_folder(QString(), start);
    if (chosen) app.set_project_folder(path_text(*chosen));
}

void create_project(AppWindow& app, const WorkspaceUi& ui) {
    auto created = workspace::create(app.get_project_name().toStdString(), path_from_text(app.get_project_folder()));
    // On failure the page stays open with what was typed, so the user can correct the name or
    // folder and try again.
    if (!created) {
        app.set_project_status(text_of(created.error()));
        return;
    }
    app.set_new_project_open(false);
    ui.open(app, created->path);
    // The file is there and opened; only whether it survives a power cut is unknown. When it did not
    // open, the status line keeps the reason.
    if (created->unsynced && ui.find_file(created->path)) {
        show_status(app, text_of(unsynced_notice("Проект создан", "файл", *created->unsynced)));
    }
}

void duplicate_library_project(AppWindow& app, const WorkspaceUi& ui, const fs::path& path) {
    ui.snapshot(app);
    // The copy is made from the path alone, so edits that exist only in the tab would be missing
    // from it.
    if (dirty_tab_with(ui, path)) {
        show_status(app, QStringLiteral("Сначала сохраните изменения проекта"));
        return;
    }
    auto copy = workspace::duplicate(path);
    if (!copy) {
        show_status(app, text_of(copy.error()));
        return;
    }
    // Set before the refresh. The last value of the change below is true just when this text is
    // the unsynced notice, so a successful list update does not write over it.
    show_status(app, copy->unsynced ? text_of(unsynced_notice("Копия проекта создана", "файл", *copy->unsynced))
                                    : QStringLiteral("Копия проекта создана"));
    // A list that was not updated is told over the copy's own caveat.
    refresh_projects(app, RecentChange{RecentChange::Kind::Remember, copy->path,
                                       QStringLiteral("Копия создана, но список не обновлён: "), "Копия проекта создана",
                                       copy->unsynced.has_value()});
}

void delete_library_project(AppWindow& app, const WorkspaceUi& ui, const Dialogs& dialogs, const fs::path& path) {
    ui.snapshot(app);
    if (dirty_tab_with(ui, path)) {
        show_status(app, QStringLiteral("Сначала сохраните или закройте проект с изменениями"));
        return;
    }
    // Against the cards shown; only a path on no card costs a fresh listing of the folder.
    auto is_here = [&](const std::vector<fs::path>& listed) {
        return std::any_of(listed.begin(), listed.end(), [&](const fs::path& p) { return same_path(p, path); });
    };
    bool listed_here = is_here(listed_projects(app));
    if (!listed_here) {
        auto listed = workspace::list();
        // A folder that cannot be listed counts as not found, so nothing is deleted then.
        listed_here = listed && is_here(*listed);
    }
    if (!listed_here) {
        show_status(app, QStringLiteral("Проект не найден в списке"));
        return;
    }
    // The entry as it stands in the folder: a link is named, and deleted, as the link it is.
    const QString text = QStringLiteral("Файл «") + shown_text(path) + QStringLiteral("» будет удалён с диска.");
    // Without a question function the deletion is refused, not carried out unasked.
    if (!dialogs.ask_yes_no || !dialogs.ask_yes_no(QStringLiteral("Удалить проект?"), text)) return;
    // The question ran a nested event loop: changes made to the open project meanwhile still count.
    ui.snapshot(app);
    if (dirty_tab_with(ui, path)) {
        show_status(app, QStringLiteral("Сначала сохраните или закройте проект с изменениями"));
        return;
    }
    if (auto removed = workspace::remove(path); !removed) {
        show_status(app, QStringLiteral("Не удалось удалить проект: ") + text_of(removed.error().text));
        return;
    }
    // The tab is closed only once the file is gone; after a failed removal it stays open.
    ui.close(app, path, dialogs);
    show_status(app, QStringLiteral("Проект удалён"));
    refresh_projects(app, RecentChange{RecentChange::Kind::Forget, path,
                                       QStringLiteral("Проект удалён, но список не обновлён: "), "Проект удалён"});
}

void apply_grid_settings(AppWindow& app, const SettingsPath& settings_path, GridSettings& grid, bool& view_changed) {
    // Returns nothing, so "return fail(...)" shows the reason and leaves in one step. Each such
    // exit comes before the grid is assigned, which keeps the old size in use.
    auto fail = [&](const QString& why) { app.set_grid_status(QStringLiteral("Настройки не изменены: ") + why); };
    const std::optional<float> width = read_length(app.get_grid_width());
    if (!width) return fail(QStringLiteral("Ширина должна быть числом от 10 до 2000 мм"));
    const std::optional<float> length = read_length(app.get_grid_length());
    if (!length) return fail(QStringLiteral("Длина должна быть числом от 10 до 2000 мм"));
    auto valid = GridSettings::validate(GridSettings{*width, *length});
    if (!valid) return fail(text_of(valid.error().text));
    if (!settings_path) return fail(text_of(settings_path.error()));
    auto saved = GridSettings::save(valid.value(), settings_path.value());
    if (!saved) return fail(text_of(saved.error().text));
    // Reached only after validating and saving, so the size in use does not run ahead of the
    // stored one. The fields are then rewritten from the accepted numbers in place of the typed
    // text.
    grid = valid.value();
    app.set_grid_width(plain_number(grid.width_mm));
    app.set_grid_length(plain_number(grid.length_mm));
    app.set_grid_status(saved->unsynced ? text_of(unsynced_notice("Размеры сетки сохранены", "файл", *saved->unsynced))
                                        : QStringLiteral("Размеры сетки сохранены"));
    view_changed = true;
    request_redraw(app);
}

void install_grid_settings_handler(AppWindow& app, SettingsPath settings_path, Cell<GridSettings> grid,
                                   Cell<bool> view_changed) {
    app.on_apply_grid_settings([weak = WeakWindow(&app), settings_path = std::move(settings_path), grid, view_changed] {
        // The cells are dereferenced at each call, so the new size and the changed flag land in
        // the values shared with the other holders of the cells.
        if (AppWindow* a = weak.lock()) apply_grid_settings(*a, settings_path, *grid, *view_changed);
    });
}

}  // namespace vx::app
