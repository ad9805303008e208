#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "json/json.hpp"
#include "workspace/workspace.hpp"

namespace vx::workspace {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxRecentBytes = 1'000'000;
constexpr std::size_t kMaxRecentEntries = 200;
constexpr const char* kRecentName = "projects.json";
// Beside the list, hidden like the temporary files.
constexpr const char* kRecentLockName = ".projects.json.lock";

void report(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Whether the path starts at a root, and its non-empty components with interior "." dropped.
std::pair<bool, std::vector<std::string_view>> components(std::string_view text) {
    std::vector<std::string_view> parts;
    const bool rooted = !text.empty() && is_separator(text.front());
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        const std::size_t begin = i;
        while (i < text.size() && !is_separator(text[i])) ++i;
        const std::string_view part = text.substr(begin, i - begin);
        if (part.empty()) continue;
        if (part == "." && (!parts.empty() || rooted)) continue;
        parts.push_back(part);
    }
    return {rooted, std::move(parts)};
}

bool same_path(const fs::path& a, const fs::path& b) { return components(a.native()) == components(b.native()); }

// Whether a file name ends in "." and the three letters `ext` (ASCII case folded), with a name before it.
bool has_extension(std::string_view name, std::string_view ext) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot != ext.size() + 1) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const char c = name[dot + 1 + i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != ext[i]) return false;
    }
    return true;
}

}  // namespace

Result<fs::path, IoError> default_dir() {
    const char* profile = std::getenv("USERPROFILE");
    if (profile == nullptr || *profile == '\0') profile = std::getenv("HOME");
    if (profile == nullptr || *profile == '\0') {
        return Err{IoError{IoErrorKind::NotFound, "Папка пользователя не найдена"}};
    }
    return fs::path(profile) / "Documents" / "Vexorin";
}

bool is_project(const fs::path& path) {
    if (!has_extension(path.filename().native(), "vxn")) return false;
    const auto info = file_info(path, true);
    return info && info->kind == FileKind::Regular;
}

bool valid_name(std::string_view raw) {
    if (!is_valid_utf8(raw)) return false;
    const std::string_view name = trim_unicode(raw);
    if (name.empty()) return false;
    std::u32string chars;
    decode_utf8(name, chars);
    if (chars.size() > 100) return false;
    if (name == "." || name == "..") return false;
    if (chars.back() == U'.' || chars.back() == U' ') return false;
    for (const char32_t c : chars) {
        if (c <= 31 || (c >= 127 && c <= 159)) return false;
        if (std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos) return false;
    }
    std::string base(name.substr(0, name.find('.')));
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    static constexpr std::string_view reserved[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3",
                                                    "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1",
                                                    "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",
                                                    "LPT9"};
    return std::find(std::begin(reserved), std::end(reserved), base) == std::end(reserved);
}

namespace {

// The list as the file holds it. `damage` is the line to report for a file that is there but is no list
// (too large, no JSON, no array of strings); `paths` is empty then.
struct StoredList {
    std::vector<fs::path> paths;
    std::optional<std::string> damage;
};

StoredList damaged(std::string line) { return StoredList{{}, std::move(line)}; }

// JSON holds text only. A path that is no UTF-8 (a name in another encoding) is stored as a NUL, which
// no path contains, followed by the hexadecimal digits of its bytes, so that it reads back byte for byte.
constexpr char kBytesMark = '\0';
constexpr std::string_view kHexDigits = "0123456789abcdef";

std::string stored_text(const fs::path& path) {
    const std::string& bytes = path.native();
    if (is_valid_utf8(bytes)) return bytes;
    std::string text(1, kBytesMark);
    for (const unsigned char b : bytes) {
        text += kHexDigits[b >> 4];
        text += kHexDigits[b & 15];
    }
    return text;
}

// Anything else that begins with the mark is kept as it stands: it is no file, but not ours to drop.
fs::path path_of_stored(const std::string& text) {
    if (text.size() < 3 || text[0] != kBytesMark || text.size() % 2 == 0) return fs::path(text);
    std::string bytes;
    for (std::size_t i = 1; i < text.size(); i += 2) {
        const auto high = kHexDigits.find(text[i]);
        const auto low = kHexDigits.find(text[i + 1]);
        if (high == std::string_view::npos || low == std::string_view::npos) return fs::path(text);
        bytes += static_cast<char>(high * 16 + low);
    }
    return fs::path(std::move(bytes));
}

Result<StoredList, IoError> read_stored(const fs::path& file) {
    // One byte past the limit tells an oversized file without reading all of it.
    auto content = read_file_bounded(file, kMaxRecentBytes + 1);
    if (!content) return Err{std::move(content).error()};
    if (content->size() > kMaxRecentBytes) return damaged("Список проектов слишком большой");
    const std::string not_a_list = "Список проектов повреждён: ожидается массив строк";
    auto parsed = json::parse(*content);
    if (!parsed) return damaged("Список проектов повреждён: это не текст JSON");
    if (!parsed->is_array()) return damaged(not_a_list);
    StoredList list;
    list.paths.reserve(parsed->size());
    for (const json::Value& entry : *parsed) {
        if (!entry.is_string()) return damaged(not_a_list);
        list.paths.push_back(path_of_stored(entry.get_ref<const std::string&>()));
    }
    return list;
}

// The projects folder, created when missing (the list and its lock live there).
Result<fs::path, IoError> recent_folder() {
    auto dir = default_dir();
    if (!dir) return Err{std::move(dir).error()};
    if ((*dir / kRecentName).parent_path().empty()) return Err{IoError{IoErrorKind::Other, "Папка проекта не найдена"}};
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return Err{IoError::from_error_code(ec)};
    return dir;
}

// How long a change of the list waits for another writer before it gives up on the list: the caller
// runs on the window's thread, and the save or open it belongs to goes on without the list.
constexpr std::chrono::milliseconds kLockWait{250};
constexpr std::chrono::milliseconds kLockPoll{2};

std::string quoted(const fs::path& path) { return "«" + lossy_utf8(path.native()) + "»"; }

// The advisory lock of the list, held as long as the handle lives (the system drops it when the process
// ends, however it ends). Waits a little while another process holds it, then fails naming the file.
Result<FileHandle, IoError> lock_recent(const fs::path& dir) {
    const fs::path file = dir / kRecentLockName;
    const auto unusable = [&](std::string_view why) {
        return Err{IoError{IoErrorKind::Other, "Не удалось открыть файл " + quoted(file) + ": " + std::string(why)}};
    };
    const std::string link_text = "Это символьная ссылка";
    // Only a regular file of ours is opened there: a link is never followed, and a device is never opened
    // (opening one can act on it).
    struct stat here {};
    if (::lstat(file.c_str(), &here) == 0) {
        if (S_ISLNK(here.st_mode)) return unusable(link_text);
        if (S_ISDIR(here.st_mode)) return unusable(IoError::from_errno(EISDIR).text);
        if (!S_ISREG(here.st_mode)) return unusable(kNotRegularFileText);
    } else if (errno != ENOENT) {
        return unusable(IoError::from_errno(errno).text);
    }
    FileHandle lock;
    do {
        lock = FileHandle(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    } while (!lock && errno == EINTR);
    if (!lock) return unusable(errno == ELOOP ? link_text : IoError::from_errno(errno).text);
    // Something else may have been put there since the look above.
    struct stat st {};
    if (::fstat(lock.get(), &st) != 0) return unusable(IoError::from_errno(errno).text);
    if (!S_ISREG(st.st_mode)) return unusable(kNotRegularFileText);
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        // A file system without locks (some network and user-space ones) still gets its list written,
        // one writer at a time or not, as it always was.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return unusable(IoError::from_errno(errno).text);
        if (std::chrono::steady_clock::now() >= deadline) {
            return Err{IoError{IoErrorKind::Busy, "Файл " + quoted(file) + " заблокирован другим процессом"}};
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    return lock;
}

Result<Replaced, IoError> store_recent(const fs::path& dir, const std::vector<fs::path>& paths) {
    json::Value list = json::Value::array();
    for (const fs::path& p : paths) list.push_back(stored_text(p));
    auto bytes = json::dump(list, json::Style::Compact);
    if (!bytes) return Err{IoError{IoErrorKind::Other, "Не удалось записать список проектов"}};
    // Through a temporary file and a rename: a kill or a full disk never leaves half a list.
    auto written = write_file_atomic(dir / kRecentName, *bytes);
    if (!written) return Err{std::move(written).error().io};
    return std::move(written).value();
}

// Reads the list, changes it and writes it back, all under the lock.
Result<Replaced, IoError> change_recent(const std::function<void(std::vector<fs::path>&)>& change) {
    auto dir = recent_folder();
    if (!dir) return Err{std::move(dir).error()};
    auto lock = lock_recent(*dir);
    if (!lock) return Err{std::move(lock).error()};
    std::vector<fs::path> paths;
    auto stored = read_stored(*dir / kRecentName);
    if (stored) {
        if (stored->damage) report(*stored->damage);
        paths = std::move(stored->paths);
    } else if (stored.error().kind != IoErrorKind::NotFound) {
        // A list that is there but cannot be read now would be lost by writing ours over it.
        return Err{std::move(stored).error()};
    }
    change(paths);
    return store_recent(*dir, paths);
}

}  // namespace

std::vector<fs::path> read_recent() {
    auto dir = default_dir();
    if (!dir) return {};
    auto stored = read_stored(*dir / kRecentName);
    if (!stored) {
        if (stored.error().kind != IoErrorKind::NotFound) {
            report("Не удалось прочитать список проектов: " + stored.error().text);
        }
        return {};
    }
    if (stored->damage) report(*stored->damage);
    return std::move(stored->paths);
}

Result<Replaced, IoError> write_recent(const std::vector<fs::path>& paths) {
    auto dir = recent_folder();
    if (!dir) return Err{std::move(dir).error()};
    auto lock = lock_recent(*dir);
    if (!lock) return Err{std::move(lock).error()};
    return store_recent(*dir, paths);
}

Result<Replaced, IoError> remember(const fs::path& path) {
    return change_recent([&](std::vector<fs::path>& list) {
        std::erase_if(list, [&](const fs::path& p) { return same_path(p, path); });
        list.insert(list.begin(), path);
        if (list.size() > kMaxRecentEntries) list.resize(kMaxRecentEntries);
    });
}

Result<Replaced, IoError> forget(const fs::path& path) {
    return change_recent(
        [&](std::vector<fs::path>& list) { std::erase_if(list, [&](const fs::path& p) { return same_path(p, path); }); });
}

Result<fs::path, IoError> locate(const fs::path& path) {
    if (auto here = file_info(path, false); !here) return Err{std::move(here).error()};
    std::error_code ec;
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") {
        fs::path whole = fs::canonical(path, ec);
        if (ec) return Err{IoError::from_error_code(ec)};
        return whole;
    }
    const fs::path parent = path.parent_path();
    const fs::path folder = fs::canonical(parent.empty() ? fs::path(".") : parent, ec);
    if (ec) return Err{IoError::from_error_code(ec)};
    return folder / name;
}

Result<void, IoError> remove(const fs::path& path) {
    auto here = file_info(path, false);
    if (!here) return Err{std::move(here).error()};
    // A link goes by itself, never what it leads to; nothing but a file or a link is ever deleted (a
    // device node, a FIFO or a socket is not a project, whatever it is named).
    if (here->kind == FileKind::Folder) return Err{IoError::from_errno(EISDIR)};
    if (here->kind != FileKind::Regular && here->kind != FileKind::Link) {
        return Err{IoError{IoErrorKind::InvalidInput, std::string(kNotRegularFileText)}};
    }
    if (::unlink(path.c_str()) != 0) return Err{IoError::from_errno(errno)};
    return {};
}

namespace {

struct IdentityHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
    }
};

// The home screen's entries as they are gathered: each path once, each file once.
class Listing {
public:
    // `located` as `locate` gives it, `here` its own metadata (a link not followed).
    void add(fs::path located, const FileInfo& here) {
        if (!seen_.insert(located.native()).second) return;
        const bool link = here.kind == FileKind::Link;
        FileInfo end = here;
        if (link) {
            // Only a link that leads to a project file: a dangling one, a loop, or one to a folder or to
            // another kind of file could not be opened from its card.
            auto followed = file_info(located, true);
            if (!followed || followed->kind != FileKind::Regular) return;
            std::error_code ec;
            const fs::path target = fs::canonical(located, ec);
            if (ec || !has_extension(target.filename().native(), "vxn")) return;
            end = *followed;
        } else if (here.kind != FileKind::Regular) {
            return;
        }
        const auto [at, fresh] = by_file_.try_emplace(end.identity, kept_.size());
        if (!fresh) {
            // One card per file: the file itself rather than a link to it, wherever it came first.
            Entry& first = kept_[at->second];
            if (first.link && !link) first = Entry{std::move(located), end.modified_ns, false};
            return;
        }
        kept_.push_back(Entry{std::move(located), end.modified_ns, link});
    }

    // Newest first; equal times in reverse order of gathering.
    std::vector<fs::path> take() {
        std::stable_sort(kept_.begin(), kept_.end(),
                         [](const Entry& a, const Entry& b) { return a.modified_ns < b.modified_ns; });
        std::vector<fs::path> out;
        out.reserve(kept_.size());
        for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) out.push_back(std::move(it->path));
        return out;
    }

private:
    struct Entry {
        fs::path path;
        std::int64_t modified_ns = 0;
        bool link = false;
    };
    std::vector<Entry> kept_;
    std::unordered_set<std::string> seen_;
    std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::size_t, IdentityHash> by_file_;
};

}  // namespace

Result<std::vector<fs::path>, IoError> list() {
    auto dir = default_dir();
    if (!dir) return Err{std::move(dir).error()};
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return Err{IoError::from_error_code(ec)};

    // Opening the folder clears what saves killed halfway left behind.
    remove_stale_temporaries(*dir);
    remove_stale_temporaries(dir->parent_path());

    Listing listing;
    // Each folder is resolved once, however many entries it holds.
    std::unordered_map<std::string, fs::path> folders;
    const auto add_path = [&](const fs::path& p) {
        const fs::path name = p.filename();
        if (!has_extension(name.native(), "vxn")) return;
        auto here = file_info(p, false);
        if (!here) return;
        const fs::path parent = p.parent_path().empty() ? fs::path(".") : p.parent_path();
        auto [at, fresh] = folders.try_emplace(parent.native());
        if (fresh) {
            std::error_code canonical_error;
            at->second = fs::canonical(parent, canonical_error);
        }
        if (at->second.empty()) return;
        listing.add(at->second / name, *here);
    };
    for (const fs::path& p : read_recent()) add_path(p);
    add_path(dir->parent_path() / "Vexorin.vxn");

    const fs::path folder = fs::canonical(*dir, ec);
    if (ec) return Err{IoError::from_error_code(ec)};
    fs::directory_iterator it(*dir, ec);
    if (ec) return Err{IoError::from_error_code(ec)};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return Err{IoError::from_error_code(ec)};
        const fs::path name = it->path().filename();
        if (!has_extension(name.native(), "vxn")) continue;
        auto here = file_info(it->path(), false);
        if (here) listing.add(folder / name, *here);
    }
    if (ec) return Err{IoError::from_error_code(ec)};
    return listing.take();
}

}  // namespace vx::workspace
