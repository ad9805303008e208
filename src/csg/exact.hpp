// Shared by every stage (README.md). The exact solids behind the adapter: the units that include the
// exact kernel share these types.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

namespace vx::solid {

using EK = CGAL::Exact_predicates_exact_constructions_kernel;
using EMesh = CGAL::Surface_mesh<EK::Point_3>;

enum class Op { Union, Difference, Intersection };

// Rounded to 40 significant bits: far finer than floats resolve, coarse enough that an exact value's
// interval almost always rounds to one such number at both ends.
inline double snapped(double x) {
    if (!std::isfinite(x)) return x;
    // Rounding the magnitude's bits is monotonic (a carry moves into the exponent), for either sign.
    constexpr int kDropped = 52 - 40;
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    bits += std::uint64_t{1} << (kDropped - 1);
    bits &= ~((std::uint64_t{1} << kDropped) - 1);
    return std::bit_cast<double>(bits);
}

// Coordinate k of p as an interval, as the kernel holds it now (an exact evaluation narrows it). Read
// from the point itself: a coordinate taken out as a number of its own costs an allocation.
inline std::pair<double, double> interval_of(const EK::Point_3& p, int k) {
    const auto& c = CGAL::approx(p)[k];
    return {c.inf(), c.sup()};
}

// A key per exact coordinate that depends on its value alone. The interval the kernel keeps depends on
// how the point was constructed, which follows the order the library met the triangles in, and so does
// any double picked from it. Equal values have equal keys; equal keys are compared exactly.
inline std::array<double, 3> order_key(const EK::Point_3& p) {
    std::array<double, 3> key{};
    for (int k = 0; k < 3; ++k) {
        const std::pair<double, double> iv = interval_of(p, k);
        const double lo = snapped(iv.first), hi = snapped(iv.second);
        key[static_cast<std::size_t>(k)] = lo == hi ? lo : snapped(CGAL::to_double(CGAL::exact(p)[k]));
    }
    return key;
}

// Where snapping put a vertex exactly onto the other operand, or found it there: the vertices of the
// other spanning the feature it lies on (one: that vertex, two: that edge, three: that face). `count`
// 0: on no feature snapping can tell of.
struct Landing {
    std::array<std::uint32_t, 3> on{};
    std::uint8_t count = 0;
};

// Per vertex of each operand as snapped; empty for an operand none of whose vertices lies on the other.
struct Landings {
    std::vector<Landing> a, b;
};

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
