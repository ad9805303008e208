// The grid settings file "settings.json": the size of the floor grid of the 3D view.
#pragma once

#include <filesystem>

#include "base/base.hpp"

namespace vx {

struct GridSettings {
    float width_mm = 400;   // extent along X
    float length_mm = 400;  // extent along Z

    // The default when the file does not exist; the file's values otherwise (at most 4096 bytes).
    static Result<GridSettings, IoError> load(const std::filesystem::path& path);
    // Replaces the file atomically and durably (write_file_atomic: through a link, its target); removes
    // a "<stem>.json.tmp" that earlier versions left beside it.
    static Result<Replaced, IoError> save(const GridSettings& settings, const std::filesystem::path& path);
    // Both values finite and within 10 to 2000 mm.
    static Result<GridSettings, IoError> validate(const GridSettings& settings);
};

}  // namespace vx
