// Faces of two operands that lie on one plane and overlap, cut on that plane to a common triangulation.
// The library corefines coplanar faces one pair at a time in exact 3D, which snapped operands (a
// result merged with its turned copy, a thin contour with its own) make it do thousands of times; cut
// here in exact 2D, the overlaps become faces both operands share, which the Boolean decides by which
// way they run, and only what crosses is left to the library.
#pragma once

#include "csg/exact.hpp"

namespace vx::solid {

// `a` and `b` (closed, crossing-free) with each face that lies on the plane of a face of the other and
// overlaps it cut along the other's edges on that plane, each overlap into the same triangles in both,
// and the faces beside them split where those cuts end on a shared edge: the same surfaces, still
// closed and crossing-free, every new point exactly on them. Only where `landings` put corners on the
// other surface and faces there lie over many of the other's. Deterministic: exact tests in the order of
// the faces. False (outputs untouched) when no face is cut or the cuts do not settle.
bool cut_coplanar_overlaps(const EMesh& a, const EMesh& b, const Landings& landings, EMesh& cut_a, EMesh& cut_b);

}  // namespace vx::solid
