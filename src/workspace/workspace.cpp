#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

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

// An entry of the projects folder that the home screen shows: a project file, or a link named like one
// whatever it leads to (it is deleted as the link it is).
bool folder_entry(const fs::path& path) {
    if (!has_extension(path.filename().native(), "vxn")) return false;
    auto here = file_info(path, false);
    return here && (here->kind == FileKind::Link || here->kind == FileKind::Regular);
}

// The files this program writes into the projects folder: projects, STL exports, the two lists.
bool written_here(std::string_view name) {
    return has_extension(name, "vxn") || has_extension(name, "stl") || name == "projects.json" ||
           name == "settings.json";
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

// The advisory lock of the list, held as long as the handle lives (the system drops it when the process
// ends, however it ends). Waits while another process holds it.
Result<FileHandle, IoError> lock_recent(const fs::path& dir) {
    const fs::path file = dir / kRecentLockName;
    // Never through a link: the lock file is ours, in the projects folder.
    FileHandle lock;
    do {
        lock = FileHandle(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    } while (!lock && errno == EINTR);
    if (!lock) return Err{IoError::from_errno(errno)};
    while (::flock(lock.get(), LOCK_EX) != 0) {
        // A file system without locks (some network and user-space ones) still gets its list written,
        // one writer at a time or not, as it always was.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) break;
        if (errno != EINTR) return Err{IoError::from_errno(errno)};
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
    // unlink takes the name itself away: a link, never what it leads to; a folder is refused (EISDIR).
    if (::unlink(path.c_str()) != 0) return Err{IoError::from_errno(errno)};
    return {};
}

Result<std::vector<fs::path>, IoError> list() {
    auto dir = default_dir();
    if (!dir) return Err{std::move(dir).error()};
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return Err{IoError::from_error_code(ec)};

    // Opening the folder clears what saves killed halfway left behind.
    remove_stale_temporaries(*dir, written_here);
    remove_stale_temporaries(dir->parent_path(), [](std::string_view name) { return name == "Vexorin.vxn"; });

    std::vector<fs::path> candidates;
    for (fs::path& p : read_recent()) {
        if (is_project(p)) candidates.push_back(std::move(p));
    }
    const fs::path documents_project = dir->parent_path() / "Vexorin.vxn";
    if (is_project(documents_project)) candidates.push_back(documents_project);
    fs::directory_iterator it(*dir, ec);
    if (ec) return Err{IoError::from_error_code(ec)};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return Err{IoError::from_error_code(ec)};
        if (folder_entry(it->path())) candidates.push_back(it->path());
    }
    if (ec) return Err{IoError::from_error_code(ec)};

    struct Entry {
        fs::path path;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> file;  // what it leads to; none for a link of
                                                                       // the folder, an entry of its own
        std::optional<fs::file_time_type> modified;
    };
    const fs::path folder = fs::canonical(*dir, ec);
    if (ec) return Err{IoError::from_error_code(ec)};
    std::vector<Entry> kept;
    for (const fs::path& candidate : candidates) {
        auto located = locate(candidate);
        if (!located) continue;
        if (std::any_of(kept.begin(), kept.end(), [&](const Entry& e) { return e.path == *located; })) continue;
        Entry entry{std::move(*located), std::nullopt, std::nullopt};
        // Two ways to one file are one entry, except that a link in the projects folder stands for
        // itself: it is deleted as the link it is, and the file it leads to keeps its own card.
        const auto here = file_info(entry.path, false);
        const bool own_entry = here && here->kind == FileKind::Link && entry.path.parent_path() == folder;
        if (auto end = file_info(entry.path, true); end && !own_entry) {
            entry.file = end->identity;
            if (std::any_of(kept.begin(), kept.end(), [&](const Entry& e) { return e.file == entry.file; })) continue;
        }
        kept.push_back(std::move(entry));
    }
    for (Entry& e : kept) {
        const auto t = fs::last_write_time(e.path, ec);
        if (!ec) e.modified = t;
    }
    // Ascending with "no time" first, stable, then reversed: newest first, equal times in reverse
    // candidate order, files without a time last.
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    std::reverse(kept.begin(), kept.end());
    std::vector<fs::path> out;
    out.reserve(kept.size());
    for (Entry& e : kept) out.push_back(std::move(e.path));
    return out;
}

}  // namespace vx::workspace
