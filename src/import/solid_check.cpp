#include "csg/csg.hpp"
#include "import/solid_check.hpp"

namespace vx::stl_import {

Result<void, ImportError> check_solid(const Mesh& mesh) {
    // Only the checks: the imported mesh is stored as it is, so its solid would be thrown away.
    auto volume = csg::checked_volume(mesh);
    if (!volume) return Err{ImportError{ImportErrorKind::Manifold, {}, csg::library_error_text(volume.error())}};
    if (!(*volume > 0)) return Err{ImportError{ImportErrorKind::InvalidMesh, {}, {}}};
    return {};
}

}  // namespace vx::stl_import
