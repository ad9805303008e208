/*
 * Keeps the project cards in step with the files by running list changes and listings as one job
 * at a time. refresh_projects queues a request and calls pump, which takes the whole waiting
 * batch, launches run_batch on it and lets finish report the changes and show the listing. When a
 * polled job ends, pump runs again for requests that came in meanwhile. The Queue is the shared
 * state; a launched job gets copies of the work functions and changes, not the Queue itself.
 */
#include "main/listing.hpp"

#include <memory>
#include <utility>

#include "main/tabs.hpp"
#include "workspace/workspace.hpp"

namespace vx::app {

namespace fs = std::filesystem;

namespace {

using Listed = Result<std::vector<fs::path>, IoError>;

struct Outcome {
    std::vector<Result<Replaced, IoError>> changed;  // one per change of the batch, in order
    std::optional<Listed> listed;
};

// A refresh can be asked for without any change, so refresh_waiting is kept apart from the waiting
// list. The listed paths are those behind the cards last shown.
struct Queue {
    LibraryWork work = default_library_work();
    std::vector<RecentChange> waiting;
    bool refresh_waiting = false;
    bool running = false;
    std::vector<fs::path> listed;
};

// The queue lives in a child of the window's interface, so it goes with the window.
class QueueHolder : public QObject {
public:
    explicit QueueHolder(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("vx_library_queue")); }
    // Shared because the poll callback in pump holds the queue too.
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
};

std::shared_ptr<Queue> queue_of(AppWindow& app) {
    // The cast relies on the name alone, so no other direct child of the window may carry it.
    auto* holder = static_cast<QueueHolder*>(
        app.findChild<QObject*>(QStringLiteral("vx_library_queue"), Qt::FindDirectChildrenOnly));
    if (!holder) holder = new QueueHolder(&app);
    return holder->queue;
}

QString text_of(const std::string& utf8) { return QString::fromStdString(lossy_utf8(utf8)); }

Outcome run_batch(const LibraryWork& work, const std::vector<RecentChange>& changes) {
    Outcome out;
    out.changed.reserve(changes.size());
    for (const RecentChange& c : changes) {
        out.changed.push_back(c.kind == RecentChange::Kind::Remember ? work.remember(c.path) : work.forget(c.path));
    }
    // Listing comes after the changes so that it can reflect them. A change that returns an error
    // does not stop the ones behind it.
    out.listed = work.list();
    return out;
}

void tell_change(AppWindow& app, const RecentChange& change, const Result<Replaced, IoError>& changed) {
    // Silences a success only; a failed change is still told.
    if (changed && change.keep_status_unless_failed) return;
    if (auto notice = list_update_text(changed, change.failed_prefix, change.done)) show_status(app, *notice);
}

void show_listing(AppWindow& app, Queue& q, const Listed& listed) {
    // A failed listing leaves both the cards and the remembered paths as they were.
    if (!listed) {
        show_status(app, QStringLiteral("Не удалось прочитать список проектов: ") + text_of(listed.error().text));
        return;
    }
    std::vector<ProjectRow> rows;
    rows.reserve(listed->size());
    for (const fs::path& p : *listed) {
        rows.push_back(ProjectRow{shown_text(p.parent_path()), shown_text(p.stem()), path_text(p)});
    }
    q.listed = *listed;
    app.set_projects(std::move(rows));
}

void finish(AppWindow& app, Queue& q, const std::vector<RecentChange>& changes, std::optional<Outcome> outcome) {
    // Cleared before anything else, so that pump can start the next batch even when this one gave
    // no outcome.
    q.running = false;
    if (!outcome) {
        // The worker ran out of memory or the like; a later refresh lists again.
        show_status(app, QStringLiteral("Не удалось прочитать список проектов: работа прервана"));
        return;
    }
    for (std::size_t i = 0; i < changes.size() && i < outcome->changed.size(); ++i) {
        tell_change(app, changes[i], outcome->changed[i]);
    }
    // A newer listing is on its way: this one would show a folder older than what was asked last.
    if (!q.refresh_waiting && outcome->listed) show_listing(app, q, *outcome->listed);
}

void pump(AppWindow& app, const std::shared_ptr<Queue>& q) {
    // Requests made during a job are gathered: three refreshes arriving meanwhile lead to one
    // further batch with their changes in order.
    while (!q->running && q->refresh_waiting) {
        std::vector<RecentChange> changes = std::move(q->waiting);
        // A moved-from vector is valid but not guaranteed to be empty, hence the clear.
        q->waiting.clear();
        q->refresh_waiting = false;
        q->running = true;
        auto channel = launch_job<Outcome>(
            q->work.start, [work = q->work, changes] { return run_batch(work, changes); });
        if (!channel) {
            // No thread to be had: the list still has to follow the files, so it is done here.
            std::optional<Outcome> here;
            try {
                // An exception leaves the outcome empty, and finish then reports the work as
                // interrupted.
                here = run_batch(q->work, changes);
            } catch (...) {
            }
            finish(app, *q, changes, std::move(here));
            continue;
        }
        Received<Outcome> now = try_receive(*channel);
        if (!now.pending) {
            // Done already (a starter that runs the work at once).
            finish(app, *q, changes, std::move(now.value));
            continue;
        }
        // The running flag stays set here, which ends the loop; the callback takes it up again by
        // calling pump after finish.
        arm_poll(WeakWindow(&app), std::move(channel),
                 [q, changes = std::move(changes)](AppWindow& a, std::optional<Outcome> outcome) {
                     finish(a, *q, changes, std::move(outcome));
                     pump(a, q);
                 });
    }
}

}  // namespace

LibraryWork default_library_work() {
    LibraryWork work;
    work.start = start_thread_worker;
    work.list = [] { return workspace::list(); };
    work.remember = [](const fs::path& p) { return workspace::remember(p); };
    work.forget = [](const fs::path& p) { return workspace::forget(p); };
    return work;
}

// Takes effect from the next batch; a job already launched keeps its own copy of the functions.
void install_library_work(AppWindow& app, LibraryWork work) { queue_of(app)->work = std::move(work); }

void refresh_projects(AppWindow& app, std::optional<RecentChange> change) {
    const std::shared_ptr<Queue> q = queue_of(app);
    if (change) q->waiting.push_back(std::move(*change));
    q->refresh_waiting = true;
    pump(app, q);
}

std::vector<fs::path> listed_projects(AppWindow& app) { return queue_of(app)->listed; }

bool library_idle(AppWindow& app) {
    const std::shared_ptr<Queue> q = queue_of(app);
    // Both flags count, since a request can still be waiting after a job has finished and before
    // pump starts the next.
    return !q->running && !q->refresh_waiting;
}

}  // namespace vx::app
