/*
 * Runs merging, STL import and STL export as jobs and brings their results back to the window.
 * Each of the three on_ functions checks its preconditions, copies what the job needs, launches it
 * and hands the channel to arm_poll, whose callback ends in apply_merge, apply_import or
 * report_export. Merge and import set the busy flag before launching, and their finishers clear it
 * as the first step, so a failure cannot leave it set; export does not touch the flag, as it only
 * reads the scene. An empty optional as the result means the job gave no value, and a failed
 * launch is reported the same way.
 */
#include "main/jobs.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "main/selection.hpp"

namespace vx::app {

namespace {

QString text_of(const std::string& s) { return QString::fromStdString(s); }

const FileFilter& stl_filter() {
    static const FileFilter f{QStringLiteral("Модель STL"), {QStringLiteral("stl")}};
    return f;
}

using MergeResult = Result<Combined, CsgError>;
using ImportResult = Result<cmd::AddObject, stl_import::ImportError>;
using ExportResult = Result<Replaced, stl_export::ExportError>;

// A merge needs two sources and, for a union, one body; an intersection takes bodies only.
std::optional<QString> merge_refusal(const std::vector<Object>& sources, bool intersect) {
    const bool has_hole = std::any_of(sources.begin(), sources.end(), [](const Object& o) { return o.is_hole; });
    const bool has_body = std::any_of(sources.begin(), sources.end(), [](const Object& o) { return !o.is_hole; });
    // With at least two sources and no hole, the sources are bodies throughout, so has_body need
    // not be asked here. A cube and a hole are refused for an intersection but pass the union test
    // below; two holes are refused by both tests, and so is an empty list.
    if (intersect && (sources.size() < 2 || has_hole))
        return text_of(message(CsgError{CsgError::Kind::NeedTwoBodies}));
    if (!intersect && (sources.size() < 2 || !has_body))
        return QStringLiteral("Нужны хотя бы два объекта, включая одно тело");
    return std::nullopt;
}

// Only a union falls back to the whole scene. With one of five objects selected, a union takes all
// five, while an intersection keeps the single one and merge_refusal then turns it down.
std::vector<Object> merge_sources(const AppWindow& app, const Scene& scene, bool intersect) {
    std::vector<Object> listed = selected_objects(app, scene);
    if (intersect || listed.size() >= 2) return listed;
    return scene.objects();
}

// The result has two layers: an empty optional means the job broke off, a failed Result means the
// computation refused. The selection, the unsaved mark and the redraw request come only after the
// scene has accepted the command, so each early return leaves them alone.
void apply_merge(AppWindow& app, const JobCells& cells, const std::vector<Object>& snapshot, bool intersect,
                 std::optional<MergeResult> result) {
    app.set_busy(false);
    if (!result) {
        show_status(app, QStringLiteral("Вычисление CSG прервано"));
        return;
    }
    if (!*result) {
        show_status(app, text_of(message(result->error())));
        return;
    }
    // The command carries the objects as they were at launch, the same ones the mesh was computed
    // from, instead of reading the selection again, which may differ by now.
    cmd::ReplaceWithCombined replace{snapshot, result->value().transform, result->value().mesh};
    auto applied = cells.scene->apply(std::move(replace));
    if (!applied) {
        show_status(app, QString::fromUtf8(message(applied.error())));
        return;
    }
    *cells.selected = applied.value();
    app.set_unsaved(true);
    show_status(app, intersect ? QStringLiteral("Пересечение создано") : QStringLiteral("Объекты объединены"));
    update_selection_text(app, *cells.scene, *cells.selected);
    *cells.scene_changed = true;
    request_redraw(app);
}

void apply_import(AppWindow& app, const JobCells& cells, std::optional<ImportResult> result) {
    app.set_busy(false);
    if (!result) {
        show_status(app, QStringLiteral("Импорт STL прерван. Попробуйте снова."));
        return;
    }
    if (!*result) {
        show_status(app, text_of(stl_import::message(result->error())));
        return;
    }
    // The loader already delivers a complete AddObject command, so it is moved straight into the
    // scene. The scene can still refuse it, and then neither the selection nor the unsaved mark
    // changes.
    auto applied = cells.scene->apply(std::move(result->value()));
    if (!applied) {
        show_status(app, QString::fromUtf8(message(applied.error())));
        return;
    }
    *cells.selected = applied.value();
    app.set_unsaved(true);
    update_selection_text(app, *cells.scene, *cells.selected);
    *cells.scene_changed = true;
    app.invoke_fit_view(true);
    show_status(app, QStringLiteral("STL импортирован в миллиметрах (Y вверх). Отмена удалит импортированный объект."));
    request_redraw(app);
}

// The order of the tests matters: the optional is checked before the Result inside it, and the
// Result before the value that only a success holds. An unsynced file still counts as exported;
// its notice takes the place of the plain success text.
void report_export(AppWindow& app, std::optional<ExportResult> result) {
    if (!result) show_status(app, QStringLiteral("Экспорт STL прерван"));
    else if (!*result) show_status(app, text_of(stl_export::message(result->error())));
    else if ((*result)->unsynced) show_status(app, text_of(unsynced_notice("STL экспортирован", "файл", *(*result)->unsynced)));
    else show_status(app, QStringLiteral("STL экспортирован"));
}

bool has_body(const Scene& scene) {
    return std::any_of(scene.objects().begin(), scene.objects().end(), [](const Object& o) { return !o.is_hole; });
}

}  // namespace

JobWork default_job_work() {
    JobWork w;
    w.start = start_thread_worker;
    w.merge = [](std::span<const Object> objects, bool intersect) {
        return intersect ? csg::intersect(objects) : csg::combine(objects);
    };
    w.load = [](const std::filesystem::path& path) { return stl_import::load_stl(path); };
    w.save = [](const std::filesystem::path& path, const Scene& scene) { return stl_export::save_stl(path, scene); };
    return w;
}

void on_combine_scene(AppWindow& app, const JobCells& cells, const JobWork& work, bool intersect) {
    // The busy flag keeps a second merge or import from starting while one is under way, so two
    // finishers cannot both act on the scene and clear each other's flag.
    if (app.get_busy() || app.get_home_visible()) return;
    std::vector<Object> sources = merge_sources(app, *cells.scene, intersect);
    if (auto refusal = merge_refusal(sources, intersect)) {
        show_status(app, *refusal);
        return;
    }
    show_status(app, intersect ? QStringLiteral("Пересечение тел…") : QStringLiteral("Объединение объектов…"));
    app.set_busy(true);
    // The worker gets its own copy of the sources, because the originals are needed here after the
    // launch: by apply_merge when no worker starts, otherwise as the snapshot of the poll
    // callback.
    auto channel = launch_job<MergeResult>(work.start, [merge = work.merge, copy = sources, intersect] {
        return merge(copy, intersect);
    });
    // No channel means no callback will come, so the finisher is called directly; without that the
    // busy flag set above would stay on.
    if (!channel) {
        apply_merge(app, cells, sources, intersect, std::nullopt);
        return;
    }
    // The sources are moved out only here, after the failed-launch branch that still reads them.
    arm_poll(WeakWindow(&app), std::move(channel),
             [cells, snapshot = std::move(sources), intersect](AppWindow& a, std::optional<MergeResult> r) {
                 apply_merge(a, cells, snapshot, intersect, std::move(r));
             });
}

void on_import_stl(AppWindow& app, const JobCells& cells, const JobWork& work, const Dialogs& dialogs) {
    if (app.get_busy() || app.get_home_visible()) return;
    if (!dialogs.open_file) return;
    OpenFileRequest request{QStringLiteral("Импорт STL — миллиметры, Y вверх"), stl_filter(), std::nullopt};
    const std::optional<std::filesystem::path> chosen = dialogs.open_file(request);
    if (!chosen) return;
    // Set only once a file is chosen, so the returns above have no flag to clear. From here both
    // ways out lead to apply_import, which clears it.
    app.set_busy(true);
    show_status(app, QStringLiteral("Импорт STL… Координаты в миллиметрах, Y вверх."));
    auto channel = launch_job<ImportResult>(work.start, [load = work.load, path = *chosen] { return load(path); });
    if (!channel) {
        apply_import(app, cells, std::nullopt);
        return;
    }
    arm_poll(WeakWindow(&app), std::move(channel),
             [cells](AppWindow& a, std::optional<ImportResult> r) { apply_import(a, cells, std::move(r)); });
}

std::optional<std::filesystem::path> export_target(const std::filesystem::path& chosen) {
    std::filesystem::path target = chosen;
    // "part" becomes "part.stl", and "part.STL" passes with its capitals kept. "part.obj" gives
    // none, and so does "v1.5", because ".5" already counts as an extension and nothing is added.
    if (!target.has_extension()) target += ".stl";
    const std::string ext = target.extension().string();  // with its dot
    if (ext.size() != 4) return std::nullopt;
    const QString lower = QString::fromStdString(ext.substr(1)).toLower();
    if (lower != QLatin1String("stl")) return std::nullopt;
    return target;
}

QString proposed_stl_name(const std::optional<std::filesystem::path>& project) {
    // A path can lack a stem, for instance when it ends in a separator, and would then propose a
    // bare ".stl". Only the last extension is dropped: "a.b.x" proposes "a.b.stl".
    if (!project || project->stem().empty()) return QStringLiteral("Модель.stl");
    return QString::fromStdString(lossy_utf8(project->stem().string())) + QStringLiteral(".stl");
}

void on_export_stl(AppWindow& app, const JobCells& cells, const JobWork& work, const Dialogs& dialogs) {
    // The whole scene is exported whatever is selected, so one body anywhere in it is enough, and
    // the question comes before any dialog opens.
    if (!has_body(*cells.scene)) {
        show_status(app, QStringLiteral("Добавьте хотя бы одно тело для экспорта"));
        return;
    }
    if (!dialogs.save_file) return;
    // The dialog adds the extension itself, so it can ask before overwriting "name.stl".
    SaveFileRequest request{QString(), stl_filter(), std::nullopt, proposed_stl_name(*cells.current_path),
                            QStringLiteral("stl"), {}};
    const std::optional<std::filesystem::path> chosen = dialogs.save_file(request);
    if (!chosen) return;
    // The name is checked again after the dialog, since a user can type another extension there:
    // "part.obj" ends here, before a job is started.
    const std::optional<std::filesystem::path> target = export_target(*chosen);
    if (!target) {
        show_status(app, QStringLiteral("Выберите файл с расширением .stl"));
        return;
    }
    show_status(app, QStringLiteral("Подготовка STL…"));
    // The scene is copied before the launch, because the window is not marked busy and the user
    // can go on editing while the worker writes.
    auto channel = launch_job<ExportResult>(work.start, [save = work.save, path = *target, copy = *cells.scene] {
        return save(path, copy);
    });
    if (!channel) {
        report_export(app, std::nullopt);
        return;
    }
    arm_poll(WeakWindow(&app), std::move(channel),
             [](AppWindow& a, std::optional<ExportResult> r) { report_export(a, std::move(r)); });
}

namespace {

// Slots left empty get the real computation, so a caller can replace one and leave the rest.
// Calling an empty std::function would throw.
JobWork filled(JobWork work) {
    const JobWork d = default_job_work();
    if (!work.start) work.start = d.start;
    if (!work.merge) work.merge = d.merge;
    if (!work.load) work.load = d.load;
    if (!work.save) work.save = d.save;
    return work;
}

}  // namespace

void install_combine_handler(AppWindow& app, const JobCells& cells, JobWork work) {
    // The window stores this handler, so the handler refers back to it only weakly and does
    // nothing once the window is gone. The defaults are filled in once, at installation, not on
    // each call.
    app.on_combine_scene([weak = WeakWindow(&app), cells, work = filled(std::move(work))](bool intersect) {
        if (AppWindow* a = weak.lock()) on_combine_scene(*a, cells, work, intersect);
    });
}

void install_import_handler(AppWindow& app, const JobCells& cells, JobWork work, Dialogs dialogs) {
    app.on_import_stl([weak = WeakWindow(&app), cells, work = filled(std::move(work)), dialogs = std::move(dialogs)] {
        if (AppWindow* a = weak.lock()) on_import_stl(*a, cells, work, dialogs);
    });
}

void install_export_handler(AppWindow& app, const JobCells& cells, JobWork work, Dialogs dialogs) {
    app.on_export_stl([weak = WeakWindow(&app), cells, work = filled(std::move(work)), dialogs = std::move(dialogs)] {
        if (AppWindow* a = weak.lock()) on_export_stl(*a, cells, work, dialogs);
    });
}

void install_job_handlers(AppWindow& app, const JobCells& cells, const JobWork& work, const Dialogs& dialogs) {
    install_combine_handler(app, cells, work);
    install_import_handler(app, cells, work, dialogs);
    install_export_handler(app, cells, work, dialogs);
}

}  // namespace vx::app
