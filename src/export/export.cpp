/*
 * Turns a scene into an STL file in two stages, merging its objects into one mesh with
 * csg::combine and passing that to write_stl. A failure at either stage comes back as an
 * ExportError whose kind tells message() which nested error holds the detail.
 */
#include <algorithm>

#include "export/export.hpp"

namespace vx::stl_export {

std::string message(const ExportError& error) {
    switch (error.kind) {
        case ExportErrorKind::NoBodies:
            return "Добавьте хотя бы одно тело для экспорта";
        case ExportErrorKind::Csg:
            return "Не удалось подготовить STL: " + vx::message(error.csg);
        case ExportErrorKind::Io:
            return "Не удалось записать STL: " + error.io.text;
    }
    // Reached only by a kind outside the enumerators.
    return {};
}

Result<Replaced, ExportError> save_stl(const std::filesystem::path& target, const Scene& scene,
                                   const AtomicWriteOptions& options) {
    const auto& objects = scene.objects();
    // True for an empty scene as well as for one that holds only holes, so neither reaches the
    // merge.
    if (std::none_of(objects.begin(), objects.end(), [](const Object& o) { return !o.is_hole; })) {
        return Err{ExportError{ExportErrorKind::NoBodies, {}, {}}};
    }
    auto combined = csg::combine(objects);
    if (!combined) return Err{ExportError{ExportErrorKind::Csg, combined.error(), {}}};
    // The transform goes along unapplied; write_stl maps each corner as it writes.
    return write_stl(target, *combined->mesh, combined->transform, options);
}

}  // namespace vx::stl_export
