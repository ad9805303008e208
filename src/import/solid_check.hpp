// The import's check that a mesh is usable by the Boolean engine (kept apart from the STL codec).
#pragma once

#include "geometry/geometry.hpp"
#include "import/import.hpp"

namespace vx::stl_import {

// A library refusal is `Manifold` with its text; an empty solid or one without volume is `InvalidMesh`.
Result<void, ImportError> check_solid(const Mesh& mesh);

}  // namespace vx::stl_import
