// Boolean stage (README.md). Booleans whose exact result touches itself: solids meeting along an edge or
// at a point, a sphere resting on a face, a torus tangent to a wall. The library's own output refuses
// such results.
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

// The same, with only the faces of each operand whose boxes meet the box of a face of the other
// corefined: the rest meets nothing, lies inside or outside the other solid as the part it borders, and
// is kept or dropped whole. Much less work where two large surfaces meet along a short curve. False
// also when nearly every face is near the other operand, or when the surfaces do not meet.
bool boolean_near_overlap(const EMesh& a, const EMesh& b, Op op, EMesh& out, std::vector<std::size_t>& pinched);

// The same for operands that share faces (the same three corners, exactly), that have faces lying
// within faces of the other (all three corners on one, as `landings` from snapping tell), or that touch
// themselves (`touching`: sheets of one meeting along an edge or at a point, each with its own vertices
// there). Shared faces, and faces lying within faces where there are enough of them, are kept or
// dropped by which way each runs, and only the rest of each operand is corefined with the other, so the
// library never meets two faces lying on one another, which costs it most of a second per thousand;
// the patches of an operand that touches itself, or of its partner, or of both where faces lie within
// faces, are located in the other whole solid. False, and `out` unspecified, when there is no such face
// and neither touches itself, or when that does not give a closed result.
bool boolean_with_shared_faces(const EMesh& a, const EMesh& b, Op op, bool touching, EMesh& out,
                               std::vector<std::size_t>& pinched, const Landings* landings = nullptr);

// Whether large operands are corefined only near each other (the default) or whole; the switch behind
// corefine_near_overlap_only (solid.hpp).
void corefine_only_near(bool on);
bool corefines_only_near();

}  // namespace vx::solid
