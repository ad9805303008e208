// Patches stage (README.md). Coplanar triangles of an exact result joined again. A Boolean splits every
// face it cuts, and without this the pieces would stay apart: triangles would multiply with each merge,
// and each later merge would pay for them.
#pragma once

#include <cstddef>
#include <vector>

#include "csg/exact.hpp"

namespace vx::solid {

// On a closed, outward-facing triangle mesh: neighbouring triangles that lie exactly in one plane and
// face the same way form patches; a vertex that lies only inside one patch, or on a straight border
// between exactly two, is dropped, unless it is listed in `pinched` (sorted vertex indices where
// sheets of the surface touch); each patch that lost a vertex is triangulated again over the vertices
// left, so that two patches share each straightened border segment. The surface stays the same point
// set, closed and facing outward; the vertices left are the mesh's own, in their order, and `pinched`
// is renumbered to match. A patch that cannot be triangulated again keeps its triangles and its
// vertices. Returns whether the mesh changed.
bool join_coplanar(EMesh& mesh, std::vector<std::size_t>& pinched);

}  // namespace vx::solid
