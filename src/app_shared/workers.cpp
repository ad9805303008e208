#include "app_shared/app_shared.hpp"

#include <system_error>

namespace vx::app {

namespace {

struct Workers {
    std::mutex mutex;
    std::vector<std::thread> threads;
    std::size_t running = 0;
    // A program that returns from main without join_workers() (a test, say) still ends cleanly: a
    // joinable thread destroyed here would end it with std::terminate.
    ~Workers() {
        std::vector<std::thread> left;
        {
            std::lock_guard lock(mutex);
            left.swap(threads);
        }
        for (std::thread& t : left) {
            if (t.joinable()) t.join();
        }
    }
};

Workers& workers() {
    static Workers w;
    return w;
}

}  // namespace

void start_worker(std::function<void()> work) { (void)try_start_worker(std::move(work)); }

bool try_start_worker(std::function<void()> work) {
    Workers& w = workers();
    std::lock_guard lock(w.mutex);
    ++w.running;
    try {
        w.threads.emplace_back([work = std::move(work)] {
            try {
                work();
            } catch (...) {
            }
            Workers& ws = workers();
            std::lock_guard inner(ws.mutex);
            --ws.running;
        });
    } catch (const std::system_error&) {
        // The system refused a thread: the job never ran.
        --w.running;
        return false;
    }
    return true;
}

void join_workers() {
    for (;;) {
        std::vector<std::thread> batch;
        {
            std::lock_guard lock(workers().mutex);
            batch.swap(workers().threads);
        }
        if (batch.empty()) return;
        for (std::thread& t : batch) {
            if (t.joinable()) t.join();
        }
    }
}

bool start_thread_worker(std::function<void()> work) { return try_start_worker(std::move(work)); }

std::size_t running_workers() {
    std::lock_guard lock(workers().mutex);
    return workers().running;
}

}  // namespace vx::app
