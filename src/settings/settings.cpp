#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "json/json.hpp"
#include "settings/settings.hpp"

namespace vx {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxBytes = 4096;

bool in_range(float v) { return std::isfinite(v) && v >= 10.0f && v <= 2000.0f; }

Result<GridSettings, IoError> parse(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return Err{IoError{IoErrorKind::Other, value.error().text}};
    auto fields = json::record_fields(*value, {"width_mm", "length_mm"}, json::RecordRules{.accept_array = true});
    if (!fields) return Err{IoError{IoErrorKind::Other, fields.error().text}};
    auto width = json::read_float(*(*fields)[0]);
    if (!width) return Err{IoError{IoErrorKind::Other, width.error().text}};
    auto length = json::read_float(*(*fields)[1]);
    if (!length) return Err{IoError{IoErrorKind::Other, length.error().text}};
    return GridSettings{*width, *length};
}


}  // namespace

Result<GridSettings, IoError> GridSettings::validate(const GridSettings& settings) {
    if (in_range(settings.width_mm) && in_range(settings.length_mm)) return settings;
    return Err{IoError{IoErrorKind::InvalidInput, "Длина и ширина должны быть числами от 10 до 2000 мм"}};
}

Result<GridSettings, IoError> GridSettings::load(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        IoError e = IoError::from_errno(errno);
        if (e.kind == IoErrorKind::NotFound) return GridSettings{};
        return Err{std::move(e)};
    }
    const IoError too_large{IoErrorKind::InvalidData, "Файл настроек слишком большой"};
    if (st.st_size > static_cast<off_t>(kMaxBytes)) return Err{too_large};
    // One byte past the limit tells a file that grew after the size test.
    auto content = read_file_bounded(path, kMaxBytes + 1);
    if (!content) {
        if (content.error().kind == IoErrorKind::NotFound) return GridSettings{};
        return Err{std::move(content).error()};
    }
    if (content->size() > kMaxBytes) return Err{too_large};
    if (!is_valid_utf8(*content)) {
        return Err{IoError{IoErrorKind::InvalidData, "Файл настроек не является текстом UTF-8"}};
    }
    auto settings = parse(*content);
    if (!settings) return settings;
    return validate(*settings);
}

Result<void, IoError> GridSettings::save(const GridSettings& settings, const fs::path& path) {
    if (auto valid = validate(settings); !valid) return Err{std::move(valid).error()};
    // Width before length, as the file has always been written.
    const json::Value width = json::float_value(settings.width_mm);
    const json::Value length = json::float_value(settings.length_mm);
    auto bytes = json::dump_fields({{"width_mm", &width}, {"length_mm", &length}}, json::Style::Pretty,
                                   json::Numbers::Float);
    if (!bytes) return Err{IoError{IoErrorKind::Other, bytes.error().text}};
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return Err{IoError::from_error_code(ec)};
    }
    // A temporary file of its own, flushed, renamed and the folder flushed: a kill or a full disk at any
    // moment leaves the old settings or the new ones.
    if (auto written = write_file_atomic(path, *bytes); !written) return Err{std::move(written).error().io};
    // Earlier versions wrote "settings.json.tmp" in place and left it behind when the rename failed.
    fs::path legacy = path;
    legacy.replace_extension("json.tmp");
    struct stat st {};
    if (::lstat(legacy.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(legacy.c_str());
    return {};
}

}  // namespace vx
