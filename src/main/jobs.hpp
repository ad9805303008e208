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

inline constexpr int kPollMs = 30;

// Starts `work` on a thread of its own; false when no thread could be started.
using WorkerStart = std::function<bool(std::function<void()>)>;
// The program's starter: a worker that join_workers() waits for at exit.
bool start_thread_worker(std::function<void()> work);

// What each job computes on its worker. Tests replace them (slow, throwing, counting stand-ins).
struct JobWork {
    WorkerStart start = start_thread_worker;
    std::function<Result<Combined, CsgError>(std::span<const Object>, bool intersect)> merge;
    std::function<Result<cmd::AddObject, stl_import::ImportError>(const std::filesystem::path&)> load;
    std::function<Result<Replaced, stl_export::ExportError>(const std::filesystem::path&, const Scene&)> save;
};
// The real computations: csg::combine / csg::intersect, stl_import::load_stl, stl_export::save_stl.
JobWork default_job_work();

// ---- The job pattern ---------------------------------------------------------------------------

// One poll's view of the channel: nothing yet, closed without a result, or the result.
template <class T>
struct Received {
    bool pending = false;
    std::optional<T> value;  // none and not pending: the worker ended without a result
};

// Looks at value and closed under one lock, so a result that lands between two looks is never taken
// for an interrupted job.
template <class T>
Received<T> try_receive(Channel<T>& channel) {
    std::lock_guard lock(channel.mutex);
    Received<T> r;
    if (channel.value) {
        r.value = std::move(channel.value);
        channel.value.reset();
    } else {
        r.pending = !channel.closed;
    }
    return r;
}

// Runs `work` through `start`; the channel then gets its one result, or closes without one when the
// work throws. Null when no thread could be started.
template <class T>
std::shared_ptr<Channel<T>> launch_job(const WorkerStart& start, std::function<T()> work) {
    auto channel = std::make_shared<Channel<T>>();
    const bool started = start([channel, work = std::move(work)] {
        std::optional<T> result;
        try {
            result = work();
        } catch (...) {
            // An escaping exception would end the program with every unsaved tab.
        }
        std::lock_guard lock(channel->mutex);
        channel->value = std::move(result);
        channel->closed = true;
    });
    if (!started) return nullptr;
    return channel;
}

// A single-shot 30-ms timer on the UI thread that re-arms itself until the channel has an outcome,
// then calls done(window, result or none for a closed channel). A window gone ends it silently.
template <class T, class Done>
void arm_poll(WeakWindow weak, std::shared_ptr<Channel<T>> channel, Done done) {
    AppWindow* app = weak.lock();
    if (!app) return;
    QTimer::singleShot(kPollMs, app, [weak, channel = std::move(channel), done = std::move(done)]() mutable {
        AppWindow* a = weak.lock();
        if (!a) return;
        Received<T> got = try_receive(*channel);
        if (got.pending) {
            arm_poll(weak, std::move(channel), std::move(done));
            return;
        }
        done(*a, std::move(got.value));
    });
}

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

}  // namespace vx::app
