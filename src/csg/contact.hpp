// Booleans whose exact result touches itself: solids meeting along an edge or at a point, a sphere
// resting on a face, a torus tangent to a wall. The library's own output refuses such results.
#pragma once

#include <cstddef>
#include <vector>

#include "csg/exact.hpp"

namespace vx::solid {

// The result of `op` on two closed, self-intersection-free meshes, taken from the library's
// classification of their corefined surfaces and assembled triangle by triangle. Where sheets of the
// result meet along an edge or at a point, each sheet gets its own copy of the vertices there; those
// vertices (originals and copies) are listed in `pinched`. False when the classification is ambiguous
// or the triangles do not close; `out` is then unspecified.
bool boolean_with_contacts(const EMesh& a, const EMesh& b, Op op, EMesh& out, std::vector<std::size_t>& pinched);

// The same, with only the faces of each operand whose boxes meet the other operand's box corefined: the
// rest lies outside the other solid and is kept or dropped whole. Much less work where two solids
// overlap in a small part of either. False also when nearly every face is near the other operand.
bool boolean_near_overlap(const EMesh& a, const EMesh& b, Op op, EMesh& out, std::vector<std::size_t>& pinched);

}  // namespace vx::solid
