#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "base/base.hpp"

namespace vx {
namespace fs = std::filesystem;

std::string system_error_text(int err) {
    // A locale object only for the messages: the program's own locale (numbers included) is untouched.
    static const locale_t russian =
        ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "ru_RU.UTF-8", static_cast<locale_t>(nullptr));
    if (russian != static_cast<locale_t>(nullptr)) {
        const char* text = ::strerror_l(err, russian);
        if (text != nullptr && *text != '\0' && is_valid_utf8(text)) return text;
    }
    // generic_category's message is strerror_r's, safe on worker threads.
    return std::generic_category().message(err);
}

IoError IoError::from_errno(int err) {
    IoErrorKind kind = IoErrorKind::Other;
    if (err == ENOENT || err == ENOTDIR) kind = IoErrorKind::NotFound;
    if (err == EEXIST) kind = IoErrorKind::AlreadyExists;
    if (err == EINVAL) kind = IoErrorKind::InvalidInput;
    return IoError{kind, system_error_text(err)};
}

IoError IoError::from_error_code(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return from_errno(ec.value());
    }
    return IoError{IoErrorKind::Other, ec.message()};
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void FileHandle::reset() {
    // Not repeated on EINTR: Linux has released the descriptor by then.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// Repeats a system call that a signal interrupted.
template <class F>
auto repeat_interrupted(F call) -> decltype(call()) {
    for (;;) {
        const auto r = call();
        if (r >= 0 || errno != EINTR) return r;
    }
}

std::mutex hook_mutex;
std::shared_ptr<const FileCallHook> hook;

// The errno value the test hook wants this call to fail with, 0 for none.
int injected_failure(FileCall call, std::size_t& size) {
    std::shared_ptr<const FileCallHook> current;
    {
        std::lock_guard lock(hook_mutex);
        current = hook;
    }
    return current ? (*current)(call, size) : 0;
}

// A system call of the atomic writer: the test hook may fail it instead; interrupted calls are repeated.
template <class F>
auto writer_call(FileCall kind, std::size_t& size, F call) -> decltype(call()) {
    for (;;) {
        const int failure = injected_failure(kind, size);
        decltype(call()) r = -1;
        if (failure != 0) {
            errno = failure;
        } else {
            r = call();
        }
        if (r >= 0 || errno != EINTR) return r;
    }
}

template <class F>
auto writer_call(FileCall kind, F call) -> decltype(call()) {
    std::size_t unused = 0;
    return writer_call(kind, unused, call);
}

Result<void, IoError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t size = bytes.size();
        const ssize_t n =
            writer_call(FileCall::Write, size, [&] { return ::write(fd, bytes.data(), std::min(size, bytes.size())); });
        if (n < 0) return Err{IoError::from_errno(errno)};
        // A write that makes no progress would loop for ever.
        if (n == 0) return Err{IoError::from_errno(EIO)};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::optional<std::uint64_t> system_clock_ns() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    if (ns < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ns);
}

IoError not_regular(FileKind kind) {
    if (kind == FileKind::Folder) return IoError::from_errno(EISDIR);
    return IoError{IoErrorKind::InvalidInput, std::string(kNotRegularFileText)};
}

FileInfo info_of(const struct stat& st) {
    FileInfo info;
    if (S_ISREG(st.st_mode)) info.kind = FileKind::Regular;
    else if (S_ISDIR(st.st_mode)) info.kind = FileKind::Folder;
    else if (S_ISLNK(st.st_mode)) info.kind = FileKind::Link;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.permissions = static_cast<std::uint32_t>(st.st_mode & 0777);
    info.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    info.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return info;
}

// Digits only, without leading zeros (as the temporary names print them).
bool plain_digits(std::string_view s, std::size_t max_digits) {
    if (s.empty() || s.size() > max_digits || (s.size() > 1 && s[0] == '0')) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Only a process id that the system says does not exist counts as gone; one it cannot tell about (not a
// process id here, or another user's) is left alone.
bool writer_is_gone(std::uint64_t pid) {
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

const fs::path& folder_or_current(const fs::path& folder) {
    static const fs::path current = ".";
    return folder.empty() ? current : folder;
}

// Makes a rename in `folder` survive a power cut. A folder that cannot be opened cannot be flushed, and a
// file system that cannot flush folders says EINVAL: nothing more can be done then.
Result<void, IoError> sync_folder(const fs::path& folder) {
    FileHandle dir(repeat_interrupted(
        [&] { return ::open(folder_or_current(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!dir) return {};
    if (writer_call(FileCall::SyncFolder, [&] { return ::fsync(dir.get()); }) != 0 && errno != EINVAL) {
        return Err{IoError::from_errno(errno)};
    }
    return {};
}

AtomicWriteError io_failure(IoError e) { return AtomicWriteError{AtomicWriteFailure::Io, std::move(e)}; }

bool names_a_file(const fs::path& path) {
    const fs::path name = path.filename();
    return !name.empty() && name != "." && name != "..";
}

// Where a write to `target` lands: the target itself, or the file its chain of links ends at (which
// need not exist yet), with that file's metadata when it exists.
struct LandingPlace {
    fs::path path;
    std::optional<FileInfo> existing;
};

Result<LandingPlace, IoError> landing_place(const fs::path& target) {
    fs::path at = target;
    // The system's own limit on links followed in one path.
    for (int hops = 0; hops <= 40; ++hops) {
        auto info = file_info(at, false);
        if (!info) {
            if (info.error().kind == IoErrorKind::NotFound) return LandingPlace{at, std::nullopt};
            return Err{std::move(info).error()};
        }
        if (info->kind != FileKind::Link) return LandingPlace{at, *info};
        std::error_code ec;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) return Err{IoError::from_error_code(ec)};
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return Err{IoError::from_errno(ELOOP)};
}

// Where a new file lands: the target itself, which must be free (nothing there, not even a link).
Result<LandingPlace, IoError> free_place(const fs::path& target) {
    auto info = file_info(target, false);
    if (info) return Err{IoError::from_errno(EEXIST)};
    if (info.error().kind != IoErrorKind::NotFound) return Err{std::move(info).error()};
    return LandingPlace{target, std::nullopt};
}

// Moves the written temporary to its place: over the target, or only while the target's name is free.
// A file system without rename-without-replace gets a hard link, which fails the same way on a taken
// name, and then loses the temporary's name.
int put_in_place(const fs::path& temp, const fs::path& target, bool keep_existing) {
    if (!keep_existing) return ::rename(temp.c_str(), target.c_str());
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(temp.c_str(), target.c_str()) != 0) return -1;
    (void)::unlink(temp.c_str());
    return 0;
}

// The permission bits to give the new file: the old file's, or none to keep the defaults. Refuses what
// must not be replaced: a folder, anything but a regular file, and a file its owner made read-only.
Result<std::optional<mode_t>, IoError> replaceable(const LandingPlace& place) {
    if (!place.existing) return std::optional<mode_t>();
    const FileInfo& info = *place.existing;
    if (info.kind != FileKind::Regular) return Err{not_regular(info.kind)};
    // No write bit at all binds root too; otherwise the caller's own access decides.
    if ((info.permissions & 0222) == 0 || (::access(place.path.c_str(), W_OK) != 0 && errno == EACCES)) {
        return Err{IoError{IoErrorKind::Other, std::string(kReadOnlyFileText)}};
    }
    return std::optional<mode_t>(static_cast<mode_t>(info.permissions));
}

}  // namespace

Result<FileInfo, IoError> file_info(const fs::path& path, bool follow_links) {
    struct stat st {};
    const int r = writer_call(FileCall::Stat, [&] {
        return follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    });
    if (r != 0) return Err{IoError::from_errno(errno)};
    return info_of(st);
}

Result<std::uint64_t, IoError> regular_file_size(const fs::path& path) {
    auto info = file_info(path, true);
    if (!info) return Err{std::move(info).error()};
    if (info->kind != FileKind::Regular) return Err{not_regular(info->kind)};
    return info->size;
}

Result<RegularFile, IoError> open_regular_file(const fs::path& path) {
    // The kind first: a FIFO or a device is never opened at all.
    if (auto size = regular_file_size(path); !size) return Err{std::move(size).error()};
    FileHandle handle(writer_call(
        FileCall::Open, [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (!handle) return Err{IoError::from_errno(errno)};
    // The path may name something else by now.
    struct stat st {};
    if (repeat_interrupted([&] { return ::fstat(handle.get(), &st); }) != 0) return Err{IoError::from_errno(errno)};
    const FileInfo info = info_of(st);
    if (info.kind != FileKind::Regular) return Err{not_regular(info.kind)};
    return RegularFile{std::move(handle), info.size};
}

Result<std::string, IoError> read_up_to(int fd, std::size_t max_bytes, std::size_t expected) {
    std::string out;
    // One byte past the expected size, so that the end is seen without growing the buffer.
    out.resize(expected < max_bytes ? expected + 1 : max_bytes);
    std::size_t have = 0;
    while (have < max_bytes) {
        if (have == out.size()) out.resize(std::min(max_bytes, out.size() * 2 + 65536));
        std::size_t size = out.size() - have;
        const ssize_t n = writer_call(FileCall::Read, size, [&] {
            return ::read(fd, out.data() + have, std::min(size, out.size() - have));
        });
        if (n < 0) return Err{IoError::from_errno(errno)};
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    out.resize(have);
    return out;
}

Result<std::string, IoError> read_file_bounded(const fs::path& path, std::size_t max_bytes) {
    auto file = open_regular_file(path);
    if (!file) return Err{std::move(file).error()};
    const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(file->size, max_bytes));
    return read_up_to(file->handle.get(), max_bytes, expected);
}

std::string temporary_name(std::uint64_t pid, std::uint64_t ns, unsigned attempt) {
    // The sum is taken wide so that a clock near the end of the 64-bit range does not wrap.
    unsigned __int128 n = static_cast<unsigned __int128>(ns) + attempt;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    return ".vx." + std::to_string(pid) + "." + digits + ".tmp";
}

std::optional<TemporaryNameParts> parse_temporary_name(std::string_view name) {
    constexpr std::string_view prefix = ".vx.";
    constexpr std::string_view suffix = ".tmp";
    if (name.size() < prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix) {
        return std::nullopt;
    }
    const std::string_view core = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dot = core.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view pid_text = core.substr(0, dot);
    if (!plain_digits(pid_text, 20) || !plain_digits(core.substr(dot + 1), 39)) return std::nullopt;
    TemporaryNameParts parts;
    const auto r = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), parts.pid);
    if (r.ec != std::errc()) return std::nullopt;
    return parts;
}

std::size_t remove_stale_temporaries(const fs::path& folder) {
    std::vector<fs::path> stale;
    std::error_code ec;
    fs::directory_iterator it(folder_or_current(folder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::optional<TemporaryNameParts> parts = parse_temporary_name(it->path().filename().native());
        if (parts && writer_is_gone(parts->pid)) stale.push_back(it->path());
    }
    std::size_t removed = 0;
    for (const fs::path& p : stale) {
        const auto info = file_info(p, false);
        if (!info || info->kind != FileKind::Regular) continue;
        if (::unlink(p.c_str()) == 0) ++removed;
    }
    return removed;
}

Result<void, IoError> TemporaryFileWriter::write(std::string_view bytes) { return write_all(fd_, bytes); }

Result<Replaced, AtomicWriteError> write_file_atomic(const fs::path& target, const FileContent& content,
                                                     const AtomicWriteOptions& options) {
    const AtomicWriteError no_file_name{AtomicWriteFailure::NoFileName,
                                        IoError{IoErrorKind::InvalidInput, "Имя файла не найдено"}};
    if (!names_a_file(target)) return Err{no_file_name};
    const std::uint64_t pid = options.process_id ? options.process_id() : static_cast<std::uint64_t>(::getpid());
    const auto ns = options.clock_ns ? options.clock_ns() : system_clock_ns();
    if (!ns) {
        return Err{AtomicWriteError{AtomicWriteFailure::ClockBefore1970,
                                    IoError{IoErrorKind::Other, "Системные часы показывают время раньше 1970 года"}}};
    }
    // Through a link, the file it leads to is replaced; the link stays. A new file only takes a free
    // name: a link standing there takes it, wherever it leads.
    auto place = options.keep_existing ? free_place(target) : landing_place(target);
    if (!place) return Err{io_failure(std::move(place).error())};
    // A link may lead to a folder's name ("dir/", "..").
    if (!names_a_file(place->path)) return Err{no_file_name};
    auto mode = replaceable(*place);
    if (!mode) return Err{io_failure(std::move(mode).error())};

    const fs::path folder = place->path.parent_path();
    // Earlier saves that were killed halfway leave their temporary files: they go first, so that a disk
    // they filled has room again.
    remove_stale_temporaries(folder);

    FileHandle file;
    fs::path temp;
    for (unsigned attempt = 0; attempt < 100 && !file; ++attempt) {
        temp = folder / temporary_name(pid, *ns, attempt);
        file = FileHandle(writer_call(FileCall::CreateTemporary, [&] {
            return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }));
        if (!file && errno != EEXIST) return Err{io_failure(IoError::from_errno(errno))};
    }
    if (!file) {
        return Err{AtomicWriteError{AtomicWriteFailure::NamesTaken,
                                    IoError{IoErrorKind::AlreadyExists, "Не удалось создать временный файл"}}};
    }
    // The replacement keeps who may read and write the file (a failure leaves the usual mode).
    if (*mode) (void)::fchmod(file.get(), **mode);

    auto fail = [&](IoError e) -> Result<Replaced, AtomicWriteError> {
        file.reset();
        ::unlink(temp.c_str());
        return Err{io_failure(std::move(e))};
    };
    TemporaryFileWriter writer(file.get());
    if (auto w = content(writer); !w) return fail(w.error());
    if (writer_call(FileCall::SyncFile, [&] { return ::fsync(file.get()); }) != 0) {
        return fail(IoError::from_errno(errno));
    }
    if (options.before_rename) {
        if (auto r = options.before_rename(temp); !r) return fail(r.error());
    }
    if (writer_call(FileCall::Rename, [&] { return put_in_place(temp, place->path, options.keep_existing); }) != 0) {
        return fail(IoError::from_errno(errno));
    }
    file.reset();
    // The new file is in place now: a failed flush of the folder is a caveat, not a failure.
    Replaced done;
    if (auto synced = sync_folder(folder); !synced) done.unsynced = std::move(synced).error();
    return done;
}

Result<Replaced, AtomicWriteError> write_file_atomic(const fs::path& target, std::string_view bytes,
                                                     const AtomicWriteOptions& options) {
    return write_file_atomic(
        target, [bytes](TemporaryFileWriter& w) { return w.write(bytes); }, options);
}

std::string unsynced_notice(std::string_view done, std::string_view what, const IoError& error) {
    return std::string(done) + ", но неизвестно, переживёт ли " + std::string(what) + " сбой питания: " + error.text;
}

void set_file_call_hook(FileCallHook new_hook) {
    std::lock_guard lock(hook_mutex);
    hook = new_hook ? std::make_shared<const FileCallHook>(std::move(new_hook)) : nullptr;
}

}  // namespace vx
