// Snap and films stages (README.md). Surfaces that coincide up to the rounding of stored floats are made
// to coincide exactly before a Boolean, and sheets thinner than that rounding are taken out of its exact
// result. A merge result is stored in floats, so a kept piece, a turned copy or a re-import meets it a
// float step off its own surface: left so, the exact Boolean cuts both surfaces into slivers a float
// step thick, which rounding cannot settle.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "csg/exact.hpp"

namespace vx::solid {

// How far apart two operands' surfaces may be and still count as one (`distance`), and how far a vertex
// may move along each axis to make them one (`along`). The distance is kSnapSteps float steps at the
// larger operand's half extent (its coordinates about its own centre, as a stored result keeps them). A
// stored mesh is within half a step of its exact solid on each axis, its STL re-import within a step
// more, and a corner settling repaired within kBound steps; floats.hpp ties those figures to the
// distance, which stays far below what a user sees (0.03 µm for a 100 mm part). It depends on the
// operands' sizes only, not on where they stand. Along each axis a move may go twice as many float steps
// of that axis (at the operands' half extent along it) as the distance is steps of the largest half
// extent: a flat operand's floats along its thin axis are finer.
// But for a coarse operand (csg.hpp, `grain`): an STL read far from the origin is off the scene it was
// written from by up to half a step of the world's floats there on each axis. Where two of its steps
// are farther than the distance above, surfaces within those two steps count as one, and a move may
// go twice as far along any axis: every axis of such an operand is that coarse, or one of its slanted
// faces gathers the others' rounding. `wider` scales all, for the one retry of a merge whose result
// could not be settled.
struct Coincidence {
    double distance = 0;
    std::array<double, 3> along{0, 0, 0};
};
Coincidence coincidence_tolerance(const EMesh& a, const EMesh& b, double wider = 1, double grain = 0);

// First, where a face of either operand has all its corners within `tolerance.distance` of the other's
// surface, the near-coplanar patches there (faces within half that distance of one plane) are made planar:
// each corner goes onto the planes of the up to three patches it lies in, the plane of the other operand's
// face where that one lies along it, so that coincident faces of both lie on one plane and the result's
// pieces of them join again (a stored face is bent by its rounding to floats).
// Then every vertex of `a` closer than that distance to the surface of `b` moves exactly onto the nearest
// vertex of `b` within it, else the nearest edge, else the nearest face (exactly onto it, along one axis
// where that stays on the feature, which keeps the point's other coordinates and so the later exact tests
// cheap);
// then the vertices of `b` likewise onto the moved `a`, except the vertices of `b` that `a`'s moves landed
// on, which stay so that those vertices stay where they landed. A vertex already on the other surface
// (distance 0) does not move. A move that would make a triangle of its own operand flat, turn it over or
// make it cross or touch another is undone, so both stay closed, crossing-free solids; one that would
// change its operand's volume by more than a ten-millionth of the larger operand's is not made (no
// rounding explains it: a thin solid's vertex near a surface that crosses it, its long faces tilted). Each step moves a
// vertex by at most twice the tolerance's distance, and along each axis by at most its `along`. A vertex
// made planar and then snapped moves by at most twice that, so the volume changes by at most the moved
// triangles' area times four times the distance. Deterministic: exact tests, and doubles that depend on the
// points' values alone, in a fixed order, no threads. Returns false (and leaves the outputs untouched) when
// nothing moves. With `landings`, it also tells where each vertex lies on the other operand, moved there or
// found there (every feature it lies on stays as it is; one that moved after is not told).
bool snap_together(const EMesh& a, const EMesh& b, const Coincidence& tolerance, EMesh& snapped_a, EMesh& snapped_b,
                   Landings* landings = nullptr);

// The closed sheets of a Boolean's exact result that are thinner than `tolerance`, taken out: a sheet
// (one connected component of the surface, a solid or a cavity) goes when six times its enclosed volume
// is at most `tolerance` times the sum of its triangles' doubled area vectors in the 1-norm, which holds
// for a flat sheet thinner than two thirds of the tolerance and for no sheet thicker than it. Such a
// sheet is what two surfaces a rounding apart leave behind; floats cannot hold it. The volume changes
// by at most the removed sheets' area times tolerance / √3. Decided exactly. Returns false (outputs
// untouched) when no sheet goes; otherwise `out` is the rest and `out_pinched` the vertices of
// `pinched` (those sharing their point with another) that still do, by their new indices.
bool drop_films(const EMesh& mesh, const std::vector<std::size_t>& pinched, double tolerance, EMesh& out,
                std::vector<std::size_t>& out_pinched);

}  // namespace vx::solid
