// The exact solids behind the adapter: the units that include the exact kernel share these types.
#pragma once

#include <cstddef>
#include <vector>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

namespace vx::solid {

using EK = CGAL::Exact_predicates_exact_constructions_kernel;
using EMesh = CGAL::Surface_mesh<EK::Point_3>;

enum class Op { Union, Difference, Intersection };

inline CGAL::Bbox_3 bbox_of(const EMesh& m) {
    CGAL::Bbox_3 box;
    for (auto v : m.vertices()) box += m.point(v).bbox();
    return box;
}

}  // namespace vx::solid

namespace vx::csg {

// Exact within one merge only: its result is rounded to floats, and so is a pinched operand it parts.
struct Body {
    solid::EMesh mesh;
    // Vertices that share their point with another vertex: sheets of the solid touching along an edge
    // or at a point, each with its own copy of the vertices there. Rounding parts them.
    std::vector<std::size_t> pinched;
};

}  // namespace vx::csg
