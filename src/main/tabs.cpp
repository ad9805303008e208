#include "main/tabs.hpp"

#include "sketch_ui/sketch_ui.hpp"

#include <cerrno>
#include <chrono>

#include <QTimer>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "main/library.hpp"
#include "main/selection.hpp"
#include "project/project.hpp"
#include "workspace/workspace.hpp"

namespace vx::app {

namespace fs = std::filesystem;

namespace {

const FileFilter kProjectFilter{QStringLiteral("Проект Vexorin"), {QStringLiteral("vxn")}};

QString text_of(const std::string& utf8) { return QString::fromStdString(lossy_utf8(utf8)); }

// A byte kept in a path's text: the lone low surrogates U+DC80..U+DCFF, which no valid text holds.
constexpr char16_t kKeptByte = 0xDC00;

bool has_project_extension(const fs::path& path) {
    const std::string ext = path.extension().native();
    if (ext.size() != 4 || ext[0] != '.') return false;
    for (std::size_t i = 0; i < 3; ++i) {
        char c = ext[i + 1];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "vxn"[i]) return false;
    }
    return true;
}

void start_tab_transition(AppWindow& app) {
    app.set_tab_transition(true);
    // One timer for the window, restarted by every switch: the flag stays up 110 ms after the latest
    // switch (a timer per switch let the first one clear the flag early for a quick second switch).
    auto* timer = app.findChild<QTimer*>(QStringLiteral("tabTransitionTimer"), Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(&app);
        timer->setObjectName(QStringLiteral("tabTransitionTimer"));
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // The window owns the timer, so the call never outlives it.
        QObject::connect(timer, &QTimer::timeout, &app, [window = &app] { window->set_tab_transition(false); });
    }
    timer->start(kTabTransitionMs);
}

}  // namespace

Camera start_camera() {
    Camera camera;
    camera.yaw = 0.7f;
    camera.pitch = 0.45f;
    camera.distance = 380.f;
    camera.target = glm::vec3(0, 0, 0);
    return camera;
}

bool same_path(const fs::path& a, const fs::path& b) {
    // Iteration drops repeated separators; "." components say nothing either.
    auto strip = [](const fs::path& p) {
        std::vector<fs::path> parts;
        for (const fs::path& part : p) {
            if (part == "." || part.empty()) continue;
            parts.push_back(part);
        }
        return parts;
    };
    return strip(a) == strip(b);
}

fs::path located_or_self(const fs::path& path) {
    auto located = workspace::locate(path);
    return located ? std::move(*located) : path;
}

QString path_text(const fs::path& path) {
    const std::string& bytes = path.native();
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const std::size_t n = utf8_sequence(bytes, i, c);
        if (n == 0) {
            out.append(QChar(static_cast<char16_t>(kKeptByte + static_cast<unsigned char>(bytes[i]))));
            ++i;
            continue;
        }
        if (c > 0xFFFF) {
            out.append(QChar::highSurrogate(c));
            out.append(QChar::lowSurrogate(c));
        } else {
            out.append(QChar(static_cast<char16_t>(c)));
        }
        i += n;
    }
    return out;
}

fs::path path_from_text(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            append_utf8(bytes, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else if (u >= kKeptByte + 0x80 && u <= kKeptByte + 0xFF) {
            bytes.push_back(static_cast<char>(u - kKeptByte));
        } else if (QChar::isSurrogate(u)) {
            append_utf8(bytes, U'\uFFFD');
        } else {
            append_utf8(bytes, u);
        }
    }
    return fs::path(std::move(bytes));
}

QString shown_text(const fs::path& path) { return text_of(path.native()); }

std::optional<QString> list_update_text(const Result<Replaced, IoError>& changed, const QString& failed_prefix,
                                        std::string_view done) {
    if (!changed) return failed_prefix + text_of(changed.error().text);
    if (changed->unsynced) return text_of(unsynced_notice(done, "список проектов", *changed->unsynced));
    return std::nullopt;
}

std::optional<FileStamp> stamp_of(const fs::path& path) {
    FileStamp stamp;
#ifdef _WIN32
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return stamp;
    if (ec) return std::nullopt;
    stamp.exists = true;
    stamp.regular = status.type() == fs::file_type::regular;
    if (!stamp.regular) return stamp;
    stamp.size = fs::file_size(path, ec);
    const auto written = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    stamp.modified_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return stamp;
        return std::nullopt;
    }
    stamp.exists = true;
    stamp.regular = S_ISREG(st.st_mode);
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    return stamp;
}

DiskChange disk_change(const std::optional<FileStamp>& recorded, const std::optional<FileStamp>& now) {
    if (!recorded || !now || *recorded == *now) return DiskChange::None;
    if (!now->exists) return DiskChange::Gone;
    if (!now->regular) return DiskChange::NotAFile;
    return DiskChange::Changed;
}

bool refuse_while_busy(AppWindow& app) {
    if (!app.get_busy()) return false;
    if (app.get_sketch_open()) sketch_ui::refuse_while_open(app);
    else show_status(app, QStringLiteral("Дождитесь завершения вычисления"));
    return true;
}

// ---- WorkspaceUi ----

std::optional<std::size_t> WorkspaceUi::find(const fs::path& path) const {
    for (std::size_t i = 0; i < tabs->size(); ++i) {
        if (same_path((*tabs)[i].path, path)) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> WorkspaceUi::find_file(const fs::path& path) const {
    if (const auto exact = find(path)) return exact;
    for (std::size_t i = 0; i < tabs->size(); ++i) {
        std::error_code ec;
        if (fs::equivalent((*tabs)[i].path, path, ec) && !ec) return i;
    }
    return std::nullopt;
}

void WorkspaceUi::snapshot(AppWindow& app) const { store_live(app, false); }

void WorkspaceUi::store_live(AppWindow& app, bool take_scene) const {
    if (!active_tab->has_value()) return;
    if (scene->finish_gesture()) app.set_unsaved(true);
    const std::size_t index = **active_tab;
    if (index >= tabs->size()) return;
    OpenTab& tab = (*tabs)[index];
    if (take_scene) {
        tab.scene = std::move(*scene);
    } else {
        tab.scene = *scene;
    }
    tab.camera = *camera;
    tab.dirty = app.get_unsaved();
    if (current_path->has_value()) tab.path = **current_path;
}

void WorkspaceUi::activate(AppWindow& app, std::size_t index) const {
    if (refuse_while_busy(app)) return;
    if (*active_tab == index && !app.get_home_visible()) return;
    const bool from_home_side = app.get_home_visible();
    // The live scene is replaced by the tab's right below: hand it to its tab instead of copying it,
    // so a switch copies one history, not two.
    store_live(app, index < tabs->size());
    if (index >= tabs->size()) return;
    const OpenTab& tab = (*tabs)[index];
    *scene = tab.scene;
    *current_path = tab.path;
    *camera = tab.camera;
    app.set_unsaved(tab.dirty);
    *active_tab = index;
    *selected = std::nullopt;
    update_selection_text(app, *scene, std::nullopt);
    app.set_home_visible(false);
    app.set_settings_visible(false);
    app.set_new_project_visible(false);
    show_status(app, QString());
    *scene_changed = true;
    *view_changed = true;
    refresh_tabs(app);
    if (!from_home_side) start_tab_transition(app);
    request_redraw(app);
}

void WorkspaceUi::open(AppWindow& app, const fs::path& path) const {
    if (refuse_while_busy(app)) return;
    // As it stands in its folder: a project opened through a link keeps the link's path, so that its
    // card, its tab and its recent entry are the link's, and a save writes through it.
    auto located = workspace::locate(path);
    if (!located) {
        show_status(app, QStringLiteral("Не удалось открыть проект: ") + text_of(located.error().text));
        return;
    }
    // A link and the file it leads to are one project: one tab.
    if (const auto existing = find_file(*located)) {
        activate(app, *existing);
        return;
    }
    // Looked at before it is read: a change during the read makes the next save ask, never pass.
    std::optional<FileStamp> read_stamp = stamp_of(*located);
    auto loaded = project::load(*located);
    if (!loaded) {
        show_status(app, text_of(project::message(loaded.error())));
        return;
    }
    tabs->push_back(OpenTab{*located, std::move(loaded.value()), start_camera(), false, std::move(read_stamp)});
    activate(app, tabs->size() - 1);
    refresh_projects(app, RecentChange{RecentChange::Kind::Remember, *located,
                                       QStringLiteral("Проект открыт, но список не обновлён: "), "Проект открыт"});
}

void WorkspaceUi::close(AppWindow& app, const fs::path& path, const Dialogs& dialogs) const {
    if (refuse_while_busy(app)) return;
    const bool home = app.get_home_visible();
    const bool new_project = app.get_new_project_visible();
    const bool settings = app.get_settings_visible();
    snapshot(app);
    std::optional<std::size_t> found = find(path);
    if (!found) return;
    if ((*tabs)[*found].dirty) {
        const bool yes = dialogs.ask_yes_no && dialogs.ask_yes_no(QStringLiteral("Несохранённые изменения"),
                                                                   QStringLiteral("Закрыть проект без сохранения изменений?"));
        if (!yes) return;
        // The question ran a nested event loop: look the tab up again rather than trust the index.
        found = find(path);
        if (!found) return;
        snapshot(app);
    }
    const std::size_t removed = *found;
    tabs->erase(tabs->begin() + static_cast<std::ptrdiff_t>(removed));
    const std::optional<std::size_t> active = *active_tab;
    if (active && *active > removed) *active_tab = *active - 1;
    if (active && *active == removed) {
        // Cleared before the neighbour is activated, so activate's snapshot cannot write the closed
        // project's live scene into the neighbour.
        *active_tab = std::nullopt;
        if (!tabs->empty()) {
            activate(app, std::min(removed, tabs->size() - 1));
            if (home) {
                app.set_home_visible(true);
                app.set_new_project_visible(new_project);
                app.set_settings_visible(settings);
            }
            return;
        }
        *scene = Scene();
        *current_path = std::nullopt;
        *selected = std::nullopt;
        update_selection_text(app, *scene, std::nullopt);
        app.set_unsaved(false);
        app.set_home_visible(true);
        app.set_new_project_visible(new_project);
        app.set_settings_visible(settings);
        *scene_changed = true;
        refresh_projects(app);
        request_redraw(app);
    }
    refresh_tabs(app);
}

void WorkspaceUi::saved(AppWindow& app, bool notice_shown) const {
    snapshot(app);
    refresh_tabs(app);
    if (!current_path->has_value()) {
        refresh_projects(app);
        return;
    }
    // A list that was not updated is told; the saved file's own caveat goes before the list's.
    refresh_projects(app, RecentChange{RecentChange::Kind::Remember, **current_path,
                                       QStringLiteral("Проект сохранён, но список не обновлён: "), "Проект сохранён",
                                       notice_shown});
}

void WorkspaceUi::refresh_tabs(AppWindow& app) const {
    std::vector<TabRow> rows;
    rows.reserve(tabs->size());
    for (std::size_t i = 0; i < tabs->size(); ++i) {
        const OpenTab& tab = (*tabs)[i];
        rows.push_back(TabRow{shown_text(tab.path.stem()), path_text(tab.path), *active_tab == i, tab.dirty});
    }
    app.set_open_tabs(std::move(rows));
}

// ---- Free operations ----

bool save_project(AppWindow& app, const Scene& scene, const fs::path& target,
                  std::optional<fs::path>& current_path, bool* notice_shown, DiskGuard* guard) {
    if (!has_project_extension(target)) {
        show_status(app, QStringLiteral("Сохраните проект с расширением .vxn"));
        return false;
    }
    AtomicWriteOptions options;
    if (guard) {
        guard->changed = false;
        guard->written.reset();
        // Looked at again just before the rename, so a writer during the save is not replaced either;
        // the temporary file keeps its inode and time through the rename.
        options.before_rename = [guard, &target](const fs::path& temporary) -> Result<void, IoError> {
            if (guard->expected && disk_change(guard->expected, stamp_of(target)) != DiskChange::None) {
                guard->changed = true;
                return Err{IoError{IoErrorKind::Other, "Файл изменён на диске во время сохранения"}};
            }
            guard->written = stamp_of(temporary);
            return {};
        };
    }
    auto written = project::save(target, scene, options);
    if (guard && guard->changed) return false;
    if (!written) {
        show_status(app, text_of(project::message(written.error())));
        return false;
    }
    // The file is replaced: the project is saved, whatever the folder flush said afterwards.
    current_path = located_or_self(target);
    app.set_unsaved(false);
    if (written->unsynced) {
        show_status(app, text_of(unsynced_notice("Проект сохранён", "файл", *written->unsynced)));
    } else {
        show_status(app, QStringLiteral("Проект сохранён"));
    }
    if (notice_shown) *notice_shown = written->unsynced.has_value();
    return true;
}

std::optional<fs::path> choose_save_path(const Dialogs& dialogs, const std::optional<fs::path>& current,
                                         std::function<QString(const fs::path&)> refusal) {
    fs::path proposed;
    if (current) {
        proposed = *current;
    } else {
        auto dir = workspace::default_dir();
        if (!dir) return std::nullopt;
        proposed = *dir / "Модель.vxn";
    }
    if (!proposed.has_filename()) return std::nullopt;
    if (!dialogs.save_file) return std::nullopt;
    SaveFileRequest request;
    request.filter = kProjectFilter;
    request.proposed_name = shown_text(proposed.filename());
    if (proposed.has_parent_path()) request.start_folder = proposed.parent_path();
    request.default_suffix = QStringLiteral("vxn");
    request.refusal = std::move(refusal);
    std::optional<fs::path> chosen = dialogs.save_file(request);
    if (!chosen) return std::nullopt;
    if (!chosen->has_extension()) *chosen += ".vxn";
    return chosen;
}

bool answer_close_request(AppWindow& app, const WorkspaceUi& ui, const Dialogs& dialogs) {
    if (refuse_while_busy(app)) return false;
    // A field still being typed in commits first, so its change counts as unsaved work below.
    app.invoke_commit_text();
    ui.snapshot(app);
    const bool any_dirty = std::any_of(ui.tabs->begin(), ui.tabs->end(), [](const OpenTab& t) { return t.dirty; });
    if (!any_dirty) return true;
    return dialogs.ask_yes_no && dialogs.ask_yes_no(QStringLiteral("Несохранённые проекты"),
                                                    QStringLiteral("Закрыть Vexorin без сохранения изменений?"));
}

// ---- Handlers ----

namespace {

void show_home(AppWindow& app, const WorkspaceUi& ui) {
    if (refuse_while_busy(app)) return;
    ui.snapshot(app);
    ui.refresh_tabs(app);
    refresh_projects(app);
    app.set_new_project_visible(false);
    app.set_settings_visible(false);
    app.set_home_visible(true);
    show_status(app, QString());
}

void show_settings(AppWindow& app, const WorkspaceUi& ui) {
    if (refuse_while_busy(app)) return;
    ui.snapshot(app);
    ui.refresh_tabs(app);
    app.set_new_project_visible(false);
    app.set_home_visible(true);
    app.set_settings_visible(true);
    show_status(app, QString());
}

void switch_tab(AppWindow& app, const WorkspaceUi& ui, const fs::path& path) {
    if (const auto index = ui.find(path)) ui.activate(app, *index);
}

void open_project(AppWindow& app, const WorkspaceUi& ui, const Dialogs& dialogs) {
    if (!dialogs.open_file) return;
    OpenFileRequest request;
    request.filter = kProjectFilter;
    if (auto dir = workspace::default_dir()) request.start_folder = *dir;
    const std::optional<fs::path> chosen = dialogs.open_file(request);
    if (chosen) ui.open(app, *chosen);
}

// What the active tab recorded of its file, or none.
std::optional<FileStamp> recorded_stamp(const WorkspaceUi& ui) {
    const std::optional<std::size_t> index = *ui.active_tab;
    if (!index || *index >= ui.tabs->size()) return std::nullopt;
    return (*ui.tabs)[*index].on_disk;
}

// The question before replacing a file that is not as the tab read or wrote it; none for a change the
// writer refuses by itself (a folder or a special file now stands there).
std::optional<std::pair<QString, QString>> conflict_question(DiskChange change, const fs::path& target) {
    const QString name = QStringLiteral("«") + shown_text(target.filename()) + QStringLiteral("»");
    const QString kept = QStringLiteral("\n\n«Нет» ничего не запишет, а вкладка останется несохранённой.");
    switch (change) {
    case DiskChange::Changed:
        return std::pair{QStringLiteral("Файл изменён на диске"),
                         QStringLiteral("Файл ") + name +
                             QStringLiteral(" изменился на диске после того, как эта вкладка открыла или сохранила его "
                                            "(возможно, его сохранило другое окно).\n\nЗаменить его версией этой вкладки?") + kept};
    case DiskChange::Gone:
        return std::pair{QStringLiteral("Файл удалён с диска"),
                         QStringLiteral("Файла ") + name +
                             QStringLiteral(" больше нет на диске: его удалили или переместили.\n\nЗаписать его снова "
                                            "версией этой вкладки?") + kept};
    case DiskChange::None:
    case DiskChange::NotAFile: break;
    }
    return std::nullopt;
}

// Saves the live scene to `target`. With `own_file` (the tab's own file) a file that changed on disk
// since the tab read or last wrote it is replaced only when the user says so; answered No, nothing is
// written and the tab stays unsaved, since its content is not what the disk holds.
void save_checked(AppWindow& app, const WorkspaceUi& ui, const Dialogs& dialogs, const fs::path& target, bool own_file) {
    if (ui.scene->finish_gesture()) app.set_unsaved(true);
    DiskGuard guard;
    if (own_file) guard.expected = recorded_stamp(ui);
    for (;;) {
        if (guard.expected) {
            std::optional<FileStamp> now = stamp_of(target);
            if (const auto question = conflict_question(disk_change(guard.expected, now), target)) {
                const bool replace = dialogs.ask_yes_no && dialogs.ask_yes_no(question->first, question->second);
                if (!replace) {
                    app.set_unsaved(true);
                    ui.snapshot(app);
                    ui.refresh_tabs(app);
                    show_status(app, QStringLiteral("Проект не сохранён: на диске осталась другая версия файла"));
                    return;
                }
            }
            // From here on only a change after this look is asked about; one that cannot be looked at
            // is left to the writer.
            guard.expected = std::move(now);
        }
        std::optional<fs::path> path = *ui.current_path;
        bool notice = false;
        const bool ok = save_project(app, *ui.scene, target, path, &notice, &guard);
        if (guard.changed) continue;  // changed while it was written: asked again
        *ui.current_path = path;
        if (!ok) return;
        if (const std::optional<std::size_t> index = *ui.active_tab; index && *index < ui.tabs->size())
            (*ui.tabs)[*index].on_disk = guard.written;
        ui.saved(app, notice);
        return;
    }
}

void save_current(AppWindow& app, const WorkspaceUi& ui, const Dialogs& dialogs) {
    if (app.get_home_visible()) return;
    const bool own_file = ui.current_path->has_value();
    std::optional<fs::path> target = *ui.current_path;
    if (!target) target = choose_save_path(dialogs, std::nullopt);
    if (!target) return;
    save_checked(app, ui, dialogs, *target, own_file);
}

// The refusal of a Save as target that another tab has open, however reached (a link or the file it
// leads to); the project's own file may be chosen again.
QString held_elsewhere(const WorkspaceUi& ui, const fs::path& chosen) {
    const std::optional<std::size_t> holder = ui.find_file(located_or_self(chosen));
    const std::optional<std::size_t> own = *ui.active_tab;
    if (holder && holder != own) return QStringLiteral("Проект уже открыт в другой вкладке");
    return {};
}

void save_as(AppWindow& app, const WorkspaceUi& ui, const Dialogs& dialogs) {
    if (app.get_home_visible()) return;
    // The dialog's accept refuses before its replace question; a dialog that cannot ask (the platform's
    // own) is answered here, after it.
    const std::optional<fs::path> chosen = choose_save_path(
        dialogs, *ui.current_path, [ui](const fs::path& p) { return held_elsewhere(ui, p); });
    if (!chosen) return;
    if (const QString refused = held_elsewhere(ui, *chosen); !refused.isEmpty()) {
        show_status(app, refused);
        return;
    }
    // The project's own file chosen again is checked as a save is; another file the dialog asked about.
    const std::optional<fs::path> own = *ui.current_path;
    const std::optional<std::size_t> holder = ui.find_file(located_or_self(*chosen));
    const bool own_file = own && (same_path(located_or_self(*chosen), *own) || (holder && holder == *ui.active_tab));
    save_checked(app, ui, dialogs, *chosen, own_file);
}

// Each handler owns a weak window handle and its own copy of the bundle.
template <class F>
std::function<void()> handler(AppWindow& app, F body) {
    return [weak = WeakWindow(&app), body = std::move(body)] {
        if (AppWindow* a = weak.lock()) body(*a);
    };
}

template <class F>
std::function<void(QString)> path_handler(AppWindow& app, F body) {
    return [weak = WeakWindow(&app), body = std::move(body)](const QString& path) {
        if (AppWindow* a = weak.lock()) body(*a, path_from_text(path));
    };
}

}  // namespace

void install_page_and_tab_handlers(AppWindow& app, const WorkspaceUi& ui, const Dialogs& dialogs) {
    app.on_show_settings(handler(app, [ui](AppWindow& a) { show_settings(a, ui); }));
    app.on_show_home(handler(app, [ui](AppWindow& a) { show_home(a, ui); }));
    app.on_begin_new_project(handler(app, [ui](AppWindow& a) { begin_new_project(a, ui); }));
    app.on_choose_project_folder(handler(app, [dialogs](AppWindow& a) { choose_project_folder(a, dialogs); }));
    app.on_create_project(handler(app, [ui](AppWindow& a) { create_project(a, ui); }));
    app.on_cancel_new_project(handler(app, [](AppWindow& a) { cancel_new_project(a); }));
    app.on_open_library_project(path_handler(app, [ui](AppWindow& a, const fs::path& p) { ui.open(a, p); }));
    app.on_duplicate_library_project(
        path_handler(app, [ui](AppWindow& a, const fs::path& p) { duplicate_library_project(a, ui, p); }));
    app.on_delete_library_project(path_handler(
        app, [ui, dialogs](AppWindow& a, const fs::path& p) { delete_library_project(a, ui, dialogs, p); }));
    app.on_switch_tab(path_handler(app, [ui](AppWindow& a, const fs::path& p) { switch_tab(a, ui, p); }));
    app.on_close_tab(path_handler(app, [ui, dialogs](AppWindow& a, const fs::path& p) { ui.close(a, p, dialogs); }));
    if (QQuickWindow* window = app.window()) {
        set_close_request_hook(window, [weak = WeakWindow(&app), ui, dialogs] {
            AppWindow* a = weak.lock();
            if (!a) return true;
            return answer_close_request(*a, ui, dialogs);
        });
    }
}

void install_save_and_open_handlers(AppWindow& app, const WorkspaceUi& ui, const Dialogs& dialogs) {
    app.on_save_project(handler(app, [ui, dialogs](AppWindow& a) { save_current(a, ui, dialogs); }));
    app.on_save_project_as(handler(app, [ui, dialogs](AppWindow& a) { save_as(a, ui, dialogs); }));
    app.on_open_project(handler(app, [ui, dialogs](AppWindow& a) { open_project(a, ui, dialogs); }));
}

}  // namespace vx::app
