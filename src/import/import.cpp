#include <memory>

#include "import/import.hpp"
#include "import/solid_check.hpp"

namespace vx::stl_import {
namespace {

constexpr std::string_view kDefaultName = "Импортированная модель";


std::string object_name(const std::filesystem::path& source) {
    const std::filesystem::path file = source.filename();
    std::string stem;
    if (!file.empty() && file != "." && file != "..") stem = lossy_utf8(file.stem().native());
    std::string name = cut_scalars(trim_unicode(stem), 100);
    if (name.empty()) name = kDefaultName;
    return name;
}

ImportError error_of(ImportErrorKind kind) { return ImportError{kind, {}, {}}; }

}  // namespace

std::string message(const ImportError& error) {
    switch (error.kind) {
        case ImportErrorKind::Io:
            return "Не удалось прочитать STL: " + error.io.text;
        case ImportErrorKind::InvalidFormat:
            return "Некорректный или неполный STL. Выберите ASCII или бинарный STL.";
        case ImportErrorKind::TooLarge:
            return "STL превышает лимит: 64 МиБ или 200 000 треугольников. Сначала упростите модель.";
        case ImportErrorKind::InvalidMesh:
            return "STL должен быть замкнутым телом с гранями, направленными наружу, без вырожденных "
                   "треугольников. Координаты должны быть конечными в пределах ±1 000 000 мм. Исправьте "
                   "меш перед импортом.";
        case ImportErrorKind::Manifold:
            return "STL не подходит для операций над телами: " + error.library_error;
    }
    return {};
}

// The centre of the box, moved onto the grid of the float step at the box's largest coordinate (by less
// than that step): the file's points of that size minus such a centre are floats again, where from the
// plain midpoint nearly every subtraction rounds. Smaller coordinates can still round, which is why the
// checks run on the mesh as stored.
glm::vec3 lossless_centre(glm::vec3 lo, glm::vec3 hi) {
    float largest = 0;
    for (int k = 0; k < 3; ++k) largest = std::max({largest, std::abs(lo[k]), std::abs(hi[k])});
    int e = 0;
    std::frexp(std::max(largest, 1e-30f), &e);
    const float step = std::ldexp(1.0f, e - 24);
    const glm::vec3 mid = (lo + hi) * 0.5f;
    return {std::round(mid.x / step) * step, std::round(mid.y / step) * step, std::round(mid.z / step) * step};
}

Result<cmd::AddObject, ImportError> import_bytes(std::string_view content, const std::filesystem::path& source) {
    auto parsed = parse_stl(content);
    if (!parsed) return Err{std::move(parsed).error()};
    Mesh mesh = std::move(parsed).value();
    if (!mesh.is_valid()) return Err{error_of(ImportErrorKind::InvalidMesh)};

    glm::vec3 lo = mesh.vertices.front(), hi = mesh.vertices.front();
    for (const glm::vec3& v : mesh.vertices) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }
    const glm::vec3 centre = lossless_centre(lo, hi);
    for (glm::vec3& v : mesh.vertices) v -= centre;
    if (!mesh.is_valid()) return Err{error_of(ImportErrorKind::InvalidMesh)};
    // The solid checks run on the mesh as it is stored (the file's solid moved, exactly where the
    // centre allows), so that what they prove holds for every merge it goes into.
    if (auto solid = check_solid(mesh); !solid) return Err{std::move(solid).error()};

    cmd::AddObject add;
    add.name = object_name(source);
    add.primitive = MeshPrimitive{std::make_shared<const Mesh>(std::move(mesh))};
    add.transform.translation_mm = centre;
    add.color = Color{0.55f, 0.65f, 0.8f, 1.0f};
    add.is_hole = false;
    return add;
}

Result<cmd::AddObject, ImportError> load_stl(const std::filesystem::path& path) {
    // Anything but a regular file is refused: a FIFO would hold the worker (and `busy`) for ever.
    auto file = open_regular_file(path);
    if (!file) return Err{ImportError{ImportErrorKind::Io, std::move(file).error(), {}}};
    if (file->size > kMaxFileBytes) return Err{error_of(ImportErrorKind::TooLarge)};
    // One byte past the limit tells a file that grew after the size test.
    auto content = read_up_to(file->handle.get(), kMaxFileBytes + 1, static_cast<std::size_t>(file->size));
    if (!content) return Err{ImportError{ImportErrorKind::Io, std::move(content).error(), {}}};
    if (content->size() > kMaxFileBytes) return Err{error_of(ImportErrorKind::TooLarge)};
    return import_bytes(*content, path);
}

}  // namespace vx::stl_import
