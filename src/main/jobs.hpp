// Background jobs: merging, STL import and STL export run on worker threads; a 30-ms poll on the UI
// thread takes the one result and applies it. The UI thread never waits on a job.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include <QTimer>

#include "csg/csg.hpp"
#include "export/export.hpp"
#include "import/import.hpp"
#include "main/main.hpp"

namespace vx::app {

// What each job computes on its worker. Tests replace them (slow, throwing, counting stand-ins).
struct JobWork {
    WorkerStart start = start_thread_worker;
    std::function<Result<Combined, CsgError>(std::span<const Object>, bool intersect)> merge;
    std::function<Result<cmd::AddObject, stl_import::ImportError>(const std::filesystem::path&)> load;
    std::function<Result<Replaced, stl_export::ExportError>(const std::filesystem::path&, const Scene&)> save;
};
// The real computations: csg::combine / csg::intersect, stl_import::load_stl, stl_export::save_stl.
JobWork default_job_work();

// ---- The three jobs ----------------------------------------------------------------------------

// The cells the job handlers share.
struct JobCells {
    Cell<Scene> scene;
    Cell<std::optional<ObjectId>> selected;
    Cell<bool> scene_changed;
    Cell<std::optional<std::filesystem::path>> current_path;
};

// The merge of the selection (or the whole scene); refused while busy or on the home side.
void on_combine_scene(AppWindow& app, const JobCells& cells, const JobWork& work, bool intersect);
void on_import_stl(AppWindow& app, const JobCells& cells, const JobWork& work, const Dialogs& dialogs);
void on_export_stl(AppWindow& app, const JobCells& cells, const JobWork& work, const Dialogs& dialogs);

// The path the export writes: the chosen one, ".stl" added when it has no extension; none when the
// extension is anything but stl in any letter case.
std::optional<std::filesystem::path> export_target(const std::filesystem::path& chosen);
// "<stem of the project file>.stl", or "Модель.stl" without a file.
QString proposed_stl_name(const std::optional<std::filesystem::path>& project);

void install_combine_handler(AppWindow& app, const JobCells& cells, JobWork work);
void install_import_handler(AppWindow& app, const JobCells& cells, JobWork work, Dialogs dialogs);
void install_export_handler(AppWindow& app, const JobCells& cells, JobWork work, Dialogs dialogs);
// The three above, as start-up installs them.
void install_job_handlers(AppWindow& app, const JobCells& cells, const JobWork& work, const Dialogs& dialogs);

}  // namespace vx::app
