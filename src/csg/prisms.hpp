// Boolean stage (README.md). Prisms over one pair of planes: two sketches extruded alike, a cap turned
// about its own axis. Their caps lie on one plane, where the library would meet every pair of cap faces
// that overlap in exact 3D; their Boolean is the Boolean of their cross-sections, extruded again.
#pragma once

#include "csg/exact.hpp"

namespace vx::solid {

// The result of `op` on `a` and `b` (closed, crossing-free), where each is a prism along one coordinate
// axis between the same two planes: every vertex at one of the two levels, every face on one of them or
// upright (its corners over one line). The cross-sections are overlaid in exact 2D, the region the
// operation keeps triangulated once for both caps, and the walls raised over its border. Only where
// the caps hold at least kPrismCapFaces faces between them, which the library takes long over. False
// (`out` untouched) where the operands are no such prisms or the result's border touches itself.
constexpr std::size_t kPrismCapFaces = 64;
bool boolean_of_prisms(const EMesh& a, const EMesh& b, Op op, EMesh& out);

}  // namespace vx::solid
