#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "json/json.hpp"
#include "workspace/workspace.hpp"

namespace vx::workspace {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxRecentBytes = 1'000'000;
constexpr std::size_t kMaxRecentEntries = 200;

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
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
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

std::vector<fs::path> read_recent() {
    auto dir = default_dir();
    if (!dir) return {};
    // One byte past the limit tells an oversized file without reading all of it.
    auto content = read_file_bounded(*dir / "projects.json", kMaxRecentBytes + 1);
    if (!content) {
        if (content.error().kind != IoErrorKind::NotFound) {
            report("Не удалось прочитать список проектов: " + content.error().text);
        }
        return {};
    }
    if (content->size() > kMaxRecentBytes) {
        report("Список проектов слишком большой");
        return {};
    }
    auto parsed = json::parse(*content);
    if (!parsed) {
        report("Список проектов повреждён: " + parsed.error().text);
        return {};
    }
    if (!parsed->is_array()) {
        report("Список проектов повреждён: ожидается массив строк");
        return {};
    }
    std::vector<fs::path> paths;
    paths.reserve(parsed->size());
    for (const json::Value& entry : *parsed) {
        if (!entry.is_string()) {
            report("Список проектов повреждён: ожидается массив строк");
            return {};
        }
        paths.emplace_back(entry.get_ref<const std::string&>());
    }
    return paths;
}

Result<void, IoError> write_recent(const std::vector<fs::path>& paths) {
    auto dir = default_dir();
    if (!dir) return Err{std::move(dir).error()};
    const fs::path file = *dir / "projects.json";
    const fs::path parent = file.parent_path();
    if (parent.empty()) return Err{IoError{IoErrorKind::Other, "Папка проекта не найдена"}};
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Err{IoError::from_error_code(ec)};
    json::Value list = json::Value::array();
    for (const fs::path& p : paths) list.push_back(p.native());
    auto bytes = json::dump(list, json::Style::Compact);
    if (!bytes) return Err{IoError{IoErrorKind::Other, bytes.error().text}};
    // Through a temporary file and a rename: a kill or a full disk never leaves half a list.
    if (auto written = write_file_atomic(file, *bytes); !written) return Err{std::move(written).error().io};
    return {};
}

Result<void, IoError> remember(const fs::path& path) {
    std::vector<fs::path> list = read_recent();
    std::erase_if(list, [&](const fs::path& p) { return same_path(p, path); });
    list.insert(list.begin(), path);
    if (list.size() > kMaxRecentEntries) list.resize(kMaxRecentEntries);
    return write_recent(list);
}

Result<void, IoError> forget(const fs::path& path) {
    std::vector<fs::path> list = read_recent();
    std::erase_if(list, [&](const fs::path& p) { return same_path(p, path); });
    return write_recent(list);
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

    std::vector<fs::path> candidates = read_recent();
    const fs::path documents_project = dir->parent_path() / "Vexorin.vxn";
    if (is_project(documents_project)) candidates.push_back(documents_project);
    fs::directory_iterator it(*dir, ec);
    if (ec) return Err{IoError::from_error_code(ec)};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return Err{IoError::from_error_code(ec)};
        if (is_project(it->path())) candidates.push_back(it->path());
    }
    if (ec) return Err{IoError::from_error_code(ec)};

    struct Entry {
        fs::path path;
        std::optional<fs::file_time_type> modified;
    };
    std::vector<Entry> kept;
    for (const fs::path& candidate : candidates) {
        if (!is_project(candidate)) continue;
        fs::path canonical = fs::canonical(candidate, ec);
        if (ec) continue;
        if (std::any_of(kept.begin(), kept.end(), [&](const Entry& e) { return e.path == canonical; })) continue;
        kept.push_back(Entry{std::move(canonical), std::nullopt});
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
