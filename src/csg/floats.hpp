// Float steps and sums, and the tolerances in float steps that snapping and settling share (README.md).
#pragma once

namespace vx::solid {

// In float steps at a solid's largest coordinate about its centre. Rounding to floats moves a vertex
// by at most half a step; an STL read back moves it by up to a step more.
constexpr double kRoundingSteps = 0.5;
constexpr double kReimportSteps = 1;

// Settling holds a vertex a repair moved within kBound steps of the exact triangles around it; touching
// sheets are parted by up to kMostParting (rounded.hpp tells each bound's use).
// Eight, not four: a hole merged again with the body it was cut from has corners where two roundings
// and a collapse add up to more than four steps, and four refused such valid merges.
constexpr double kBound = 8;
constexpr double kMostParting = 16;

// Surfaces of two operands within kSnapSteps count as one (snap.hpp); a merge that cannot be settled
// is tried once with that distance kWiderCoincidence times as far.
constexpr double kSnapSteps = 8;
constexpr double kWiderCoincidence = 2;

// A stored mesh and its re-import, on both operands, meet within the snap distance.
static_assert(kSnapSteps >= 2 * (kRoundingSteps + kReimportSteps));
// So does a corner that settling repaired, and with the wider try, sheets it parted.
static_assert(kSnapSteps >= kBound);
static_assert(kWiderCoincidence * kSnapSteps >= kMostParting);

// One float step at the largest coordinate: the spacing of floats in [2^(e-1), 2^e).
double float_step(double largest);
// Whether a + b, rounded to a double, is exact (the rounding error, found as in Knuth's two-sum, is 0).
bool exact_sum(double a, double b, double sum);

// The signed volume of the tetrahedron the triangle abc makes with the origin of its coordinates.
template <class P>
double tetra_volume(const P& a, const P& b, const P& c) {
    return (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])) /
           6.0;
}

// The signed volume the triangles enclose about the origin of their points' coordinates, summed in
// their order: `points(t)` gives triangle t's three corners.
template <class Triangles, class Points>
double signed_volume(const Triangles& triangles, Points points) {
    double sum = 0;
    for (const auto& t : triangles) {
        const auto p = points(t);
        sum += tetra_volume(p[0], p[1], p[2]);
    }
    return sum;
}

}  // namespace vx::solid
