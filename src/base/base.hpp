// Shared helpers of every layer: results, UTF-8 text, locale-free numbers, saturating casts, I/O errors,
// atomic file replacement. No Qt, no third-party libraries.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace vx {

// ---- Result -------------------------------------------------------------------------------------

template <class E>
struct Err {
    E error;
};
template <class E>
Err(E) -> Err<E>;

// Expected failures are values. Result<void, E> holds nothing on success.
template <class T, class E>
class [[nodiscard]] Result {
public:
    template <class U = T, std::enable_if_t<std::is_constructible_v<T, U&&>, int> = 0>
    Result(U&& value) : data_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class F>
    Result(Err<F> e) : data_(std::in_place_index<1>, std::move(e.error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    E& error() & { return std::get<1>(data_); }
    const E& error() const& { return std::get<1>(data_); }
    E&& error() && { return std::get<1>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class F>
    Result(Err<F> e) : error_(std::move(e.error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    E& error() & { return *error_; }
    const E& error() const& { return *error_; }
    E&& error() && { return std::move(*error_); }

private:
    std::optional<E> error_;
};

// ---- UTF-8 --------------------------------------------------------------------------------------

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);
// Unicode scalar values of valid UTF-8 (for invalid input: the count of bytes that start a sequence).
std::size_t count_scalars(std::string_view text);
// The first `max_scalars` scalar values of valid UTF-8, never cutting inside a character.
std::string cut_scalars(std::string_view text, std::size_t max_scalars);
bool is_unicode_space(char32_t c);
// Leading and trailing Unicode white space removed (valid UTF-8 expected; bytes it cannot decode stay).
std::string_view trim_unicode(std::string_view text);
// The length of the valid UTF-8 sequence at text[i] and its value in `out`; 0 when none starts there.
std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& out);
// Decodes valid UTF-8; returns false on invalid input.
bool decode_utf8(std::string_view text, std::u32string& out);
void append_utf8(std::string& out, char32_t c);
// Bytes as UTF-8: each byte that cannot start a valid character becomes U+FFFD (for names from paths).
std::string lossy_utf8(std::string_view bytes);

// ---- Numbers in text (never locale dependent) ---------------------------------------------------

// Shortest text that reads back to the same value: "100", "0.6", "1e+06", "inf", "-inf", "nan".
std::string format_float(float value);
std::string format_double(double value);
// Shortest text that reads back to the same value, never with an exponent: "400", "12.5", "1000000".
std::string format_float_plain(float value);
// As format_float_plain, with ".0" added to whole values: "400.0", "12.5".
std::string format_float_point(float value);
// Fixed number of decimals, rounded halves away from zero on the decimal value ("12.5" with 1 -> "12.5").
std::string format_fixed(double value, int decimals);
// Whole text must be a number; a leading '+' is accepted; out-of-range maps to +-infinity (or +-0 for
// underflow) so that validation, not parsing, rejects it. No white space is skipped.
std::optional<float> parse_float(std::string_view text);
std::optional<double> parse_double(std::string_view text);

// ---- Saturating float -> integer (NaN -> 0, clamped to the range) ----------------------------------

template <class I>
I saturating_cast(double value) {
    static_assert(std::is_integral_v<I>);
    if (value != value) return I{0};
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
    if (value <= lo) return std::numeric_limits<I>::min();
    if (value >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}
// Rounded halves away from zero, then saturated.
template <class I>
I saturating_round(double value) {
    return saturating_cast<I>(value != value ? 0.0 : std::round(value));
}

// ---- I/O errors ---------------------------------------------------------------------------------

// Busy: another process holds what the call needed and did not let go in time.
enum class IoErrorKind { NotFound, AlreadyExists, InvalidInput, InvalidData, Busy, Other };

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string text;  // the program's fixed Russian message, or the system's message

    static IoError from_errno(int err);
    static IoError from_error_code(const std::error_code& ec);
};

// The system's message for an errno value: Russian where the system has a translation for it (glibc's
// messages read through a ru_RU.UTF-8 locale object, so the program's own locale and number formatting
// stay as they are), the English message otherwise. Safe on any thread.
std::string system_error_text(int err);

// The text of the refusal to read or replace anything but a regular file (FIFO, device, socket).
inline constexpr std::string_view kNotRegularFileText = "Это не обычный файл";
// The text of the refusal to replace a file that is not writable.
inline constexpr std::string_view kReadOnlyFileText = "Файл доступен только для чтения";

// ---- Reading files the user named ---------------------------------------------------------------

// An open file descriptor, closed when the handle goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

struct RegularFile {
    FileHandle handle;
    std::uint64_t size = 0;
};

enum class FileKind { Regular, Folder, Link, Other };

// What the file system says about a path.
struct FileInfo {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    std::uint32_t permissions = 0;  // the nine rwx bits
    // Device and inode: equal for two paths of one file.
    std::pair<std::uint64_t, std::uint64_t> identity;
    std::int64_t modified_ns = 0;  // last modification, in ns since 1970
};

// The metadata of `path`, of what its links lead to (`follow_links`) or of a link itself. Interrupted
// calls are repeated; "not found" is the error kind NotFound.
Result<FileInfo, IoError> file_info(const std::filesystem::path& path, bool follow_links);

// The size of the regular file at `path` (links followed). A folder fails with the system's EISDIR text
// (kind other), a FIFO, device or socket with kNotRegularFileText (kind invalid-input).
Result<std::uint64_t, IoError> regular_file_size(const std::filesystem::path& path);

// Opens a regular file for reading, refusing anything else as regular_file_size does. Nothing but a
// regular file is ever opened (opening a device can act on it), and the open itself never waits
// (O_NONBLOCK: a FIFO put in the file's place at the last moment is refused, not waited for).
Result<RegularFile, IoError> open_regular_file(const std::filesystem::path& path);

// Reads from `fd` to its end, at most `max_bytes`; `expected` sizes the buffer up front.
Result<std::string, IoError> read_up_to(int fd, std::size_t max_bytes, std::size_t expected = 0);

// Reads at most `max_bytes` bytes of a regular file (so a caller can tell "more than the limit" by one
// extra byte).
Result<std::string, IoError> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes);

// ---- Atomic replacement of a file ---------------------------------------------------------------

struct AtomicWriteOptions {
    // Injectable for tests; defaults are the process id and the system clock in ns since 1970
    // (nullopt from the clock means the clock is set before 1970).
    std::function<std::uint64_t()> process_id;
    std::function<std::optional<std::uint64_t>()> clock_ns;
    // Called with the temporary file's path after it is written and flushed, before the rename;
    // an error here aborts the save (used for the size check of project files, and by tests).
    std::function<Result<void, IoError>(const std::filesystem::path&)> before_rename;
    // Makes the file only while its name is free, up to the instant it appears: anything standing there
    // (a link too, even one leading nowhere) fails the write with the system's EEXIST error (kind
    // already-exists) and is left as it is. Two writers of one new name: exactly one succeeds.
    bool keep_existing = false;
};

enum class AtomicWriteFailure {
    NoFileName,     // the target path has no file name
    ClockBefore1970,
    NamesTaken,     // 100 candidate temporary names exist already
    Io,             // the target cannot be replaced, or creating, writing, flushing or renaming failed
};

struct AtomicWriteError {
    AtomicWriteFailure failure = AtomicWriteFailure::Io;
    // The underlying error for Io; for NoFileName invalid-input "Имя файла не найдено", for NamesTaken
    // already-exists "Не удалось создать временный файл", for ClockBefore1970 kind other with the text
    // "Системные часы показывают время раньше 1970 года".
    IoError io;
};

// The temporary name: ".vx." + pid + "." + (ns + attempt) + ".tmp", at most 36 bytes whatever the
// target is named, so that every name the file system holds can be written.
std::string temporary_name(std::uint64_t pid, std::uint64_t ns, unsigned attempt);

// What a name made by temporary_name tells: its writer.
struct TemporaryNameParts {
    std::uint64_t pid = 0;
};
// None for any name temporary_name cannot have made.
std::optional<TemporaryNameParts> parse_temporary_name(std::string_view name);

// Removes the temporary files in `folder` that writers which no longer run left behind: regular files
// (never links or folders) whose name parse_temporary_name reads and whose process is gone. Nothing else
// is touched; failures are ignored (the next call tries again). Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

// Appends to the temporary file of write_file_atomic.
class TemporaryFileWriter {
public:
    explicit TemporaryFileWriter(int fd) : fd_(fd) {}
    Result<void, IoError> write(std::string_view bytes);

private:
    int fd_;
};
using FileContent = std::function<Result<void, IoError>(TemporaryFileWriter&)>;

// A replacement that is in place. When the folder flush after the rename failed, `unsynced` holds its
// error: the new file is there, but whether it survives a power cut is unknown.
struct Replaced {
    std::optional<IoError> unsynced;
};

// The notice for such a replacement: what was done ("Проект сохранён"), then that it is unknown whether
// `what` ("файл", "список проектов") survives a power cut, then the flush's error text.
std::string unsynced_notice(std::string_view done, std::string_view what, const IoError& error);

// Replaces `target` in one step by a file holding what `content` writes, and makes the replacement
// durable before reporting success:
// - a target that is a symbolic link is written through: the file at the end of its chain of links is
//   replaced (or created), and the link stays as it is;
// - refuses a target that exists but is a folder, no regular file, or read-only (kReadOnlyFileText);
// - removes the stale temporary files of the target's folder (remove_stale_temporaries);
// - creates a new temporary file (exclusively) in the target's folder, with the old file's permission
//   bits when there is one, writes it, flushes it to disk, runs `before_rename`, renames it over the
//   target (with keep_existing: moves it there only while the name is free) and flushes the folder,
//   so that the rename itself survives a power cut;
// - a target name longer than the file system takes fails with the system's ENAMETOOLONG text before
//   anything is made; any shorter one is written, the temporary's name being short whatever the target's.
// Interrupted system calls are repeated. On any failure before the rename the temporary file is
// removed and the target is untouched. Once the rename is done the result is success: a failure to
// flush the folder after it comes back in Replaced::unsynced.
Result<Replaced, AtomicWriteError> write_file_atomic(const std::filesystem::path& target, const FileContent& content,
                                                     const AtomicWriteOptions& options = {});
Result<Replaced, AtomicWriteError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                     const AtomicWriteOptions& options = {});

// ---- Fault injection for tests ------------------------------------------------------------------

// Stat, Open and Read are the calls of the readers above (file_info, open_regular_file, read_up_to) and
// the writer's look at its target; the others are write_file_atomic's own.
enum class FileCall { CreateTemporary, Write, SyncFile, Rename, SyncFolder, Stat, Open, Read };

// Consulted before each of those system calls. Returns 0 to make the call, or an errno value that the
// call then fails with instead (EINTR included, which is repeated like a real one); for Write and Read,
// lowering `size` makes the call move fewer bytes (a short write or read).
using FileCallHook = std::function<int(FileCall call, std::size_t& size)>;
// Installs the hook for the whole process; an empty one removes it. For tests: install it while no file
// is being written.
void set_file_call_hook(FileCallHook hook);

}  // namespace vx
