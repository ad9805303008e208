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

// The JSON reader's own texts are English: the user is told in words of ours what the file lacks.
Result<GridSettings, IoError> parse(std::string_view text) {
    const IoError damaged{IoErrorKind::Other, "Файл настроек повреждён (нужны числа width_mm и length_mm)"};
    auto value = json::parse(text);
    if (!value) return Err{damaged};
    auto fields = json::record_fields(*value, {"width_mm", "length_mm"}, json::RecordRules{.accept_array = true});
    if (!fields) return Err{damaged};
    auto width = json::read_float(*(*fields)[0]);
    if (!width) return Err{damaged};
    auto length = json::read_float(*(*fields)[1]);
    if (!length) return Err{damaged};
    return GridSettings{*width, *length};
}


}  // namespace

Result<GridSettings, IoError> GridSettings::validate(const GridSettings& settings) {
    if (in_range(settings.width_mm) && in_range(settings.length_mm)) return settings;
    return Err{IoError{IoErrorKind::InvalidInput, "Длина и ширина должны быть числами от 10 до 2000 мм"}};
}

Result<GridSettings, IoError> GridSettings::load(const fs::path& path) {
    auto info = file_info(path, true);
    if (!info) {
        if (info.error().kind == IoErrorKind::NotFound) return GridSettings{};
        return Err{std::move(info).error()};
    }
    const IoError too_large{IoErrorKind::InvalidData, "Файл настроек слишком большой"};
    if (info->size > kMaxBytes) return Err{too_large};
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

Result<Replaced, IoError> GridSettings::save(const GridSettings& settings, const fs::path& path) {
    if (auto valid = validate(settings); !valid) return Err{std::move(valid).error()};
    // Width before length, as the file has always been written.
    const json::Value width = json::float_value(settings.width_mm);
    const json::Value length = json::float_value(settings.length_mm);
    auto bytes = json::dump_fields({{"width_mm", &width}, {"length_mm", &length}}, json::Style::Pretty,
                                   json::Numbers::Float);
    if (!bytes) return Err{IoError{IoErrorKind::Other, "Не удалось записать настройки"}};
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return Err{IoError::from_error_code(ec)};
    }
    // A temporary file of its own, flushed, renamed and the folder flushed: a kill or a full disk at any
    // moment leaves the old settings or the new ones.
    auto written = write_file_atomic(path, *bytes);
    if (!written) return Err{std::move(written).error().io};
    // Earlier versions wrote "settings.json.tmp" in place and left it behind when the rename failed.
    fs::path legacy = path;
    legacy.replace_extension("json.tmp");
    if (auto old = file_info(legacy, false); old && old->kind == FileKind::Regular) ::unlink(legacy.c_str());
    return std::move(written).value();
}

}  // namespace vx
