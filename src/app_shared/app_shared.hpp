// What the controller's modules share: the UI-thread state cells, a weak handle of the window, redraw
// requests, the status line, the 3D view's size, and the worker threads whose one result a 30-ms poll
// on the UI thread takes. Start-up (main) and the sketch tool both build on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>

#include "window/window.hpp"

namespace vx::app {

// ---- Shared state -------------------------------------------------------------------------------

// A single-threaded shared cell: every handler, timer and the bridge holds its own reference.
template <class T>
using Cell = std::shared_ptr<T>;

template <class T>
Cell<T> make_cell(T value) {
    return std::make_shared<T>(std::move(value));
}

// Weak handle of the main window's interface bound to the thread that made it: a handler that finds
// the window gone, or runs on another thread, does nothing.
struct WeakWindow {
    QPointer<AppWindow> app;
    QThread* thread = nullptr;
    WeakWindow() = default;
    explicit WeakWindow(AppWindow* a) : app(a), thread(QThread::currentThread()) {}
    AppWindow* lock() const { return QThread::currentThread() == thread ? app.data() : nullptr; }
};

// Asks the toolkit for a new frame (the bridge then draws what the flags say).
void request_redraw(AppWindow& app);

// ---- Numbers shown in the window --------------------------------------------------------------------

// Shortest decimal text that reads back as the same float, never with an exponent: 400, 12.5, 0.1.
QString plain_number(float value);

// ---- Status line ------------------------------------------------------------------------------------

inline constexpr int kStatusClearMs = 15000;

// The only writer of status_text: shows the text; a non-empty text is cleared 15 s later unless a newer
// message came; an empty text clears at once and cancels the pending clear.
void show_status(AppWindow& app, const QString& text);
// The thread's clear timer (null before the first message) and its interval, for tests.
QTimer* status_timer_for_testing();
void set_status_clear_ms_for_testing(int ms);

// ---- Size of the 3D view --------------------------------------------------------------------------

// Size of the 3D view: physical pixels for the renderer and the logical height for the grid step.
struct ViewSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float logical_height = 0;
    bool operator==(const ViewSize&) const = default;
};

// From the window: W - round(520 s) by H - round(s x top); none unless both are positive.
std::optional<ViewSize> view_size_from_window(std::uint32_t width_px, std::uint32_t height_px, float scale,
                                              float workspace_top);
// From the viewport item, whose height already leaves out a drawn menu bar: its logical size x scale.
std::optional<ViewSize> view_size_from_item(double item_width, double item_height, float scale);
// The current 3D view of the main window (item when present, else the window formula).
std::optional<ViewSize> viewport_size(AppWindow& app);
float viewport_logical_height(AppWindow& app);

// ---- Background workers -----------------------------------------------------------------------------

// One result from one worker thread. The worker holds a share of the channel and nothing of the UI,
// so a late result lands in memory that still exists and is simply never read.
template <class T>
struct Channel {
    std::mutex mutex;
    std::optional<T> value;
    bool closed = false;  // the worker ended (with or without a value)

    // Non-blocking: the value once it arrived (taken out), else none.
    std::optional<T> take() {
        std::lock_guard lock(mutex);
        std::optional<T> v = std::move(value);
        value.reset();
        return v;
    }
    bool is_closed() {
        std::lock_guard lock(mutex);
        return closed;
    }
};

// Starts a worker; every worker is joined by join_workers() before the program's state goes away.
void start_worker(std::function<void()> work);
// The same, answering false when the system refuses a thread (the work then never runs).
bool try_start_worker(std::function<void()> work);
// Waits for every worker started so far (called when the event loop has returned).
void join_workers();
std::size_t running_workers();

template <class T>
std::shared_ptr<Channel<T>> start_job(std::function<T()> work) {
    auto channel = std::make_shared<Channel<T>>();
    start_worker([channel, work = std::move(work)] {
        std::optional<T> result;
        try {
            result = work();
        } catch (...) {
            // nothing may escape a worker: a closed channel without a value is an interrupted job
        }
        std::lock_guard lock(channel->mutex);
        channel->value = std::move(result);
        channel->closed = true;
    });
    return channel;
}

// ---- Jobs and their polls ---------------------------------------------------------------------

inline constexpr int kPollMs = 30;

// Starts `work` on a thread of its own; false when no thread could be started.
using WorkerStart = std::function<bool(std::function<void()>)>;
// The program's starter: a worker that join_workers() waits for at exit.
bool start_thread_worker(std::function<void()> work);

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

}  // namespace vx::app
