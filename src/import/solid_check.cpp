#include "csg/csg.hpp"
#include "import/solid_check.hpp"

namespace vx::stl_import {

Result<void, ImportError> check_solid(const Mesh& mesh) {
    auto solid = csg::solid_from_mesh(mesh);
    if (!solid) return Err{ImportError{ImportErrorKind::Manifold, {}, csg::library_error_text(solid.error())}};
    if (solid->status != csg::Status::NoError) {
        return Err{ImportError{ImportErrorKind::Manifold, {}, csg::library_error_text(solid->status)}};
    }
    if (csg::is_empty(*solid) || !(csg::volume(*solid) > 0)) {
        return Err{ImportError{ImportErrorKind::InvalidMesh, {}, {}}};
    }
    return {};
}

}  // namespace vx::stl_import
