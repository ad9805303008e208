// STL export: the union of a scene's bodies minus its holes, written as binary STL, replaced atomically.
#pragma once

#include <filesystem>
#include <string>

#include "base/base.hpp"
#include "csg/csg.hpp"
#include "scene/scene.hpp"

namespace vx::stl_export {

enum class ExportErrorKind {
    NoBodies,  // the scene has no body
    Csg,       // the Boolean union failed
    Io,        // the file cannot be written
};

struct ExportError {
    ExportErrorKind kind = ExportErrorKind::Io;
    CsgError csg;  // Csg only
    IoError io;               // Io only
};

// The fixed Russian message shown to the user.
std::string message(const ExportError& error);

// Writes the merged scene to `target` through a temporary file in its folder; the extension is not
// checked. Replaced::unsynced tells a failed flush of the folder after the rename. `options` injects the
// process id, the clock and a hook before the rename (tests).
Result<Replaced, ExportError> save_stl(const std::filesystem::path& target, const Scene& scene,
                                   const AtomicWriteOptions& options = {});

// The binary STL writer on its own: every index triple of `mesh`, mapped by `transform`'s matrix.
Result<Replaced, ExportError> write_stl(const std::filesystem::path& target, const Mesh& mesh, const Transform& transform,
                                    const AtomicWriteOptions& options = {});

}  // namespace vx::stl_export
