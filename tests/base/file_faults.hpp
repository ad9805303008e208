// Faults around the atomic writer, for the tests of every module that writes files: system calls that
// fail or are interrupted, a disk that fills up, a writer killed before a chosen call, process ids of
// writers that are gone, and the temporary files a folder holds.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/base.hpp"

namespace vx::test {

// The writer's hook for the lifetime of the guard.
struct ScopedFileHook {
    explicit ScopedFileHook(FileCallHook hook) { set_file_call_hook(std::move(hook)); }
    ~ScopedFileHook() { set_file_call_hook({}); }
    ScopedFileHook(const ScopedFileHook&) = delete;
    ScopedFileHook& operator=(const ScopedFileHook&) = delete;
};

// Fails the first call of `call` with `err`; every other call runs.
inline FileCallHook fail_first(FileCall call, int err) {
    auto failed = std::make_shared<bool>(false);
    return [=](FileCall c, std::size_t&) {
        if (c != call || *failed) return 0;
        *failed = true;
        return err;
    };
}

// Fails call number `n` (counted from 0) of `call` with `err`; every other call runs.
inline FileCallHook fail_nth(FileCall call, std::size_t n, int err) {
    auto seen = std::make_shared<std::size_t>(0);
    return [=](FileCall c, std::size_t&) { return c == call && (*seen)++ == n ? err : 0; };
}

// Fails every call of `call` with `err`.
inline FileCallHook fail_every(FileCall call, int err) {
    return [=](FileCall c, std::size_t&) { return c == call ? err : 0; };
}

// A disk with room for `room` more bytes: the write that reaches the end writes what fits, the next one
// fails with ENOSPC.
inline FileCallHook full_disk(std::size_t room) {
    auto left = std::make_shared<std::size_t>(room);
    return [=](FileCall c, std::size_t& size) {
        if (c != FileCall::Write) return 0;
        if (*left == 0) return ENOSPC;
        size = std::min(size, *left);
        *left -= size;
        return 0;
    };
}

// Every call interrupted once before it runs, and writes of at most `chunk` bytes.
inline FileCallHook interrupted_once_each(std::size_t chunk, std::shared_ptr<std::vector<FileCall>> log = nullptr) {
    auto interrupted = std::make_shared<bool>(false);
    return [=](FileCall c, std::size_t& size) {
        if (log) log->push_back(c);
        size = std::min(size, chunk);
        *interrupted = !*interrupted;
        return *interrupted ? EINTR : 0;
    };
}

// The writer's calls that `body` makes, in order, with writes of at most `chunk` bytes.
inline std::vector<FileCall> calls_of(std::size_t chunk, const std::function<void()>& body) {
    auto log = std::make_shared<std::vector<FileCall>>();
    {
        ScopedFileHook hook([=](FileCall c, std::size_t& size) {
            log->push_back(c);
            size = std::min(size, chunk);
            return 0;
        });
        body();
    }
    return *log;
}

// Runs `body` in a child process that is killed (SIGKILL) just before the writer's call number `k`
// (counted from 0, writes of at most `chunk` bytes). True when the kill ended the child.
inline bool killed_before_call(std::size_t k, std::size_t chunk, const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto seen = std::make_shared<std::size_t>(0);
        set_file_call_hook([=](FileCall, std::size_t& size) {
            size = std::min(size, chunk);
            if ((*seen)++ == k) ::raise(SIGKILL);
            return 0;
        });
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// What a child process handed back: its exit status (-1 when a signal ended it) and the text it wrote.
struct ChildOutput {
    int status = -1;
    std::string text;
};

// Runs `body` in a child process (which may also end itself with _exit) and returns what it wrote.
inline ChildOutput run_in_child(const std::function<std::string()>& body) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_ends[0]);
        const std::string text = body();
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(pipe_ends[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    ChildOutput out;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_ends[0], buf, sizeof buf)) > 0;) out.text.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Runs `body` in a child process whose reads and writes are bound by file permissions: as root (where
// they bind nothing) the child becomes the user and group "nobody" (65534) first, so it can reach only
// folders it makes itself. The status is 3 when the child could not drop root.
inline ChildOutput run_unprivileged(const std::function<std::string()>& body) {
    return run_in_child([&] {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        return body();
    });
}

// The process id of a process that has ended (a child, waited for).
inline std::uint64_t dead_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return static_cast<std::uint64_t>(pid);
}

// The names in `folder` that the writer could have made as temporary files.
inline std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (parse_temporary_name(name)) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A FIFO without a writer, for tests of readers that must not wait on one: opening or reading it would
// block for ever. Once `patience` has passed, the watchdog opens the writing end whenever a reader has
// the FIFO open and closes it again (the reader then sees its end), so that a reader that blocks makes
// the test fail instead of hang. A reader that never opens the FIFO cannot be rescued, however slow the
// machine.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::filesystem::path fifo, std::chrono::milliseconds patience = std::chrono::seconds(1))
        : fifo_(std::move(fifo)) {
        ok_ = ::mkfifo(fifo_.c_str(), 0644) == 0;
        thread_ = std::thread([this, patience] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, patience, [this] { return stopped_; })) return;
            while (!stopped_) {
                // Succeeds only while a reader has the FIFO open.
                const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    rescued_ = true;
                    ::close(fd);
                }
                wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopped_; });
            }
        });
    }
    ~FifoWatchdog() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool made() const { return ok_; }
    // Whether a reader was left waiting on the FIFO past the patience.
    bool rescued() const { return rescued_; }

private:
    std::filesystem::path fifo_;
    bool ok_ = false;
    std::atomic<bool> rescued_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace vx::test
