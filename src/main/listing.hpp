// The home page's cards and the recent-projects list, kept off the UI thread: a folder of ten thousand
// projects, or a recent list whose lock another editor holds, never holds up the window. Each window
// has one queue: what is asked waits for the batch running, then goes in one batch, in the order asked,
// on a worker; a 30-ms poll applies the outcome.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app_shared/app_shared.hpp"
#include "base/base.hpp"

namespace vx::app {

// A change of the recent list and how its outcome is told in the status line.
struct RecentChange {
    enum class Kind { Remember, Forget };
    Kind kind = Kind::Remember;
    std::filesystem::path path;
    QString failed_prefix;  // "Проект сохранён, но список не обновлён: ", followed by the error
    std::string done;       // "Проект сохранён": begins the notice that the list may not survive a power cut
    // The status line tells of the file's own caveat already: only a failure of the list replaces it.
    bool keep_status_unless_failed = false;
};

// What the worker calls; tests bring their own (slow, counting, held).
struct LibraryWork {
    WorkerStart start = start_thread_worker;
    std::function<Result<std::vector<std::filesystem::path>, IoError>()> list;
    std::function<Result<Replaced, IoError>(const std::filesystem::path&)> remember;
    std::function<Result<Replaced, IoError>(const std::filesystem::path&)> forget;
};
// The projects folder's own calls, on worker threads.
LibraryWork default_library_work();

// The work this window's queue uses from now on (start-up installs the default one).
void install_library_work(AppWindow& app, LibraryWork work);

// Changes the recent list (when asked) and then lists the projects again; returns at once. A listing
// that finishes while a newer one is waiting is not shown; a failed listing keeps the cards and says why.
void refresh_projects(AppWindow& app, std::optional<RecentChange> change = std::nullopt);

// The files of the cards shown now.
std::vector<std::filesystem::path> listed_projects(AppWindow& app);
// Nothing is waiting or running in this window's queue.
bool library_idle(AppWindow& app);

}  // namespace vx::app
