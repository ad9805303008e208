#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/base.hpp"

namespace vx {
namespace fs = std::filesystem;

IoError IoError::from_errno(int err) {
    IoErrorKind kind = IoErrorKind::Other;
    if (err == ENOENT || err == ENOTDIR) kind = IoErrorKind::NotFound;
    if (err == EEXIST) kind = IoErrorKind::AlreadyExists;
    if (err == EINVAL) kind = IoErrorKind::InvalidInput;
    // generic_category's message is strerror_r's, safe on worker threads.
    return IoError{kind, std::generic_category().message(err)};
}

IoError IoError::from_error_code(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return from_errno(ec.value());
    }
    return IoError{IoErrorKind::Other, ec.message()};
}

namespace {

struct Fd {
    int fd = -1;
    ~Fd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

Result<void, IoError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{IoError::from_errno(errno)};
        }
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

}  // namespace

Result<std::string, IoError> read_file_bounded(const fs::path& path, std::size_t max_bytes) {
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) return Err{IoError::from_errno(errno)};
    struct stat st {};
    if (::fstat(f.fd, &st) == 0 && S_ISDIR(st.st_mode)) return Err{IoError::from_errno(EISDIR)};
    std::string out;
    char buf[65536];
    while (out.size() < max_bytes) {
        const std::size_t want = std::min(sizeof buf, max_bytes - out.size());
        const ssize_t n = ::read(f.fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{IoError::from_errno(errno)};
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Result<void, IoError> write_file_in_place(const fs::path& file, std::string_view bytes) {
    Fd f;
    f.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f.fd < 0) return Err{IoError::from_errno(errno)};
    if (auto w = write_all(f.fd, bytes); !w) return w;
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) return Err{IoError::from_errno(errno)};
    return {};
}

// Bytes of the file name that are not UTF-8 become U+FFFD: one rule for every writer of temporary files.
std::string temporary_name(const std::string& file_name, std::uint64_t pid, std::uint64_t ns, unsigned attempt) {
    // The sum is taken wide so that a clock near the end of the 64-bit range does not wrap.
    unsigned __int128 n = static_cast<unsigned __int128>(ns) + attempt;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    return "." + lossy_utf8(file_name) + "." + std::to_string(pid) + "." + digits + ".tmp";
}

Result<void, AtomicWriteError> write_file_atomic(const fs::path& target, std::string_view bytes,
                                                 const AtomicWriteOptions& options) {
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..") {
        return Err{AtomicWriteError{AtomicWriteFailure::NoFileName,
                                    IoError{IoErrorKind::InvalidInput, "Имя файла не найдено"}}};
    }
    const std::uint64_t pid = options.process_id ? options.process_id() : static_cast<std::uint64_t>(::getpid());
    const auto ns = options.clock_ns ? options.clock_ns() : system_clock_ns();
    if (!ns) return Err{AtomicWriteError{AtomicWriteFailure::ClockBefore1970, {}}};

    const fs::path folder = target.parent_path();
    Fd f;
    fs::path temp;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temp = folder / temporary_name(name.native(), pid, *ns, attempt);
        f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f.fd >= 0) break;
        if (errno != EEXIST) return Err{AtomicWriteError{AtomicWriteFailure::Io, IoError::from_errno(errno)}};
    }
    if (f.fd < 0) {
        return Err{AtomicWriteError{AtomicWriteFailure::NamesTaken,
                                    IoError{IoErrorKind::AlreadyExists, "Не удалось создать временный файл"}}};
    }

    auto fail = [&](IoError e) -> Result<void, AtomicWriteError> {
        f.close();
        ::unlink(temp.c_str());
        return Err{AtomicWriteError{AtomicWriteFailure::Io, std::move(e)}};
    };
    if (auto w = write_all(f.fd, bytes); !w) return fail(w.error());
    if (::fsync(f.fd) != 0) return fail(IoError::from_errno(errno));
    if (options.before_rename) {
        if (auto r = options.before_rename(temp); !r) return fail(r.error());
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(IoError::from_errno(errno));
    f.close();
    return {};
}

}  // namespace vx
