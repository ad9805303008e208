// Settle stage (README.md). The float mesh a merge result is rounded to, beside the exact solid it came
// from: what the units of settling share (settle.cpp drives them). Inexact kernel only.
#pragma once

#include <array>
#include <cstdlib>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "csg/crossings.hpp"
#include "csg/faces.hpp"
#include "csg/floats.hpp"
#include "csg/settle.hpp"

namespace vx::solid {

// How far settling may move the surface. A float step across a triangle with unit normal n is
// Σ_k |n_k| · step_k (Rounded::step, the float step at the largest coordinate of axis k), so that a face
// across a thin direction keeps the fine floats of that axis however coarse the others are; a unit is
// the float step of the coarsest axis.
// - The final check holds every vertex a repair moved within kBound float steps of the exact triangles
//   around it, and every exact vertex a collapse removed within kBound of the settled triangles around
//   the vertex it went to. Rounding alone moves a vertex by half a step at most.
// - Where sheets of the solid touch, they must be parted to make a manifold of floats: the vertices
//   there move off the surface by up to kMostParting units, on purpose.
// - Where the world's floats are coarser than the mesh's (a solid far from the origin for its size),
//   edges that vanish in the world collapse so that the export still closes: by up to two world steps.
// - While it searches, no repair moves a vertex further than kMostParting units from its exact
//   position, and no collapse tilts the triangles going over to its kept end by more than kMostTilt
//   float steps: a film or wedge that floats can hold is never collapsed flat, while an edge that
//   lies along the surface (where sheets are tangent) may go whatever its length.
// To first order the volume changes by at most the area times those moves along the normals, which
// the final volume check allows for. kBound and kMostParting are in floats.hpp, beside the snap
// distance that must cover them.
constexpr double kMostTilt = 16;

// The world's float grid against a solid's own float steps, one question with three uses:
// - an axis is held in the world (Frame) where the world's step is at most kWorldHeldSteps of the mesh's
//   own there: rounded to floats of both, the export writes the mesh as it is;
// - touching sheets are parted by the world's step, but by at most kWorldPartingSteps of the mesh's own;
// - the world resolves a solid where its step is at most kWorldStepFraction of the solid's extent (ten
//   thousand steps across): only then do edges that vanish in the world collapse, or the solid itself
//   would; a smaller one keeps its own precision and its export may not close (the repository's README).
constexpr double kWorldHeldSteps = 4;
constexpr double kWorldPartingSteps = 8;
constexpr double kWorldStepFraction = 1e-4;
inline bool world_resolves(double world_step, double extent) { return world_step <= kWorldStepFraction * extent; }
// The longest edge the ladder collapses without looking further: beyond it, an edge goes only where the
// exact positions that hang on its ends stay within kBound of the triangles left around the kept end,
// so only where the surface already lies along it (the thin end of a wedge that floats cannot hold).
constexpr double kLongEdge = 16;

using Vertex = IMesh::Vertex_index;
using Face = IMesh::Face_index;
using Edge = IMesh::Edge_index;
using Point = IK::Point_3;

struct Rounded {
    IMesh mesh;
    std::vector<Point> exact;  // per vertex index, the recentred double position
    // Per vertex index: the box of its exact position and those of the vertices collapsed into it: the
    // exact surface that now hangs on its triangles.
    std::vector<CGAL::Bbox_3> span;
    std::vector<std::vector<Point>> absorbed;  // per vertex index: those exact positions themselves
    std::vector<char> repaired;                // per vertex index: a repair moved it
    std::vector<char> parted;                  // per vertex index: moved to part touching sheets
    // Per vertex index: a needle of the world collapsed into it (see settle_for_world), and whether
    // collapses now are for the world.
    std::vector<char> for_world;
    bool collapsing_for_world = false;
    // Per vertex index, in float steps along the normals: how far collapses and flattened caps have
    // tilted its triangles off their planes.
    std::vector<double> drift;
    // Per vertex index: 0 while it sits exactly where the exact solid has it (rounding left it and no
    // repair touched it or its triangles). Two triangles with no such corner moved stay apart, as they
    // are in the exact solid, so only pairs with one need the crossing test.
    std::vector<char> moved;
    std::vector<char> touching;  // per vertex index: a sheet of the solid touches another there

    // Per axis, the float step at the largest coordinate the mesh has on that axis in its frame. It
    // depends on the solid and not on where it stands.
    std::array<double, 3> step{1, 1, 1};
    // Per axis, 0 while coordinates are rounded to the nearest float; else the spacing of the coarser
    // grid (twice the coarsest float step) a second attempt rounds them to.
    std::array<double, 3> grid{0, 0, 0};
    // The coarsest step or grid spacing: what the repairs step by and edge lengths are compared with.
    double unit = 1;
    double float_unit = 1;  // the coarsest float step, what the bounds are in
    // The step touching sheets are parted by: the world's float step where that is coarser (up to
    // kWorldPartingSteps units), so that the parting survives the export.
    double part_unit = 1;
    std::array<double, 3> translation{0, 0, 0};
    // Per axis: held in the world, whose floats there are about as fine as the mesh's (see Frame).
    std::array<bool, 3> world{false, false, false};
    std::array<double, 3> world_step{0, 0, 0};  // per axis, the float step at the largest world coordinate
    double largest = 0;                          // the largest coordinate in the frame, in magnitude
    // The last check's crossings, which the next check retests only where the mesh changed.
    Recheck recheck;

    // Every axis held: the mesh as the export writes it is checked with the mesh itself.
    bool held() const { return world[0] && world[1] && world[2]; }
    // The nearest float (or grid point), per coordinate: where rounding puts a vertex.
    double snap(double v, int axis) const;
    Point snap(const Point& p) const;
    // The nearest point whose coordinates are floats in the frame and, on the axes held in the world,
    // also once the translation is added, so that the export writes it where it is: where repairs put
    // a vertex, so that what they mend stays mended in the world.
    double snap_world(double v, int axis) const;
    Point snap_world(const Point& p) const;
    // The coordinates around `v` on `axis` that snap_world can give: the two nearest and one more on
    // either side.
    std::array<double, 4> near(double v, int axis) const;
};

// The nearest float. Through a volatile so that the narrowing is really done: GCC 12 at -O2 was seen to
// drop a float round trip and keep the double.
double float_value(double v);

double distance(const Point& a, const Point& b);
using Triangle = std::array<Point, 3>;
// The distance from `p` to the nearest of the triangles, in float steps along that triangle's normal.
double steps_off(const Rounded& r, const Point& p, const std::vector<Triangle>& triangles);
// A triangle whose doubled area is at most kSliver units times its longest edge (its height at most
// kSliver units) is a sliver: finer than floats resolve, its plane does not tell where the surface is.
constexpr double kSliver = 4;
// How far `p` is from the farthest of the triangles' planes, in float steps along each one's normal
// (slivers left out): where a corner moves to `p`, its triangles move off their planes by as much.
double steps_off_planes(const Rounded& r, const Point& p, const std::vector<Triangle>& triangles);
// The triangles around `v`: as they stand, and at the exact positions of their corners.
std::vector<Triangle> star_of(const IMesh& m, Vertex v);
std::vector<Triangle> exact_star_of(const Rounded& r, Vertex v);

// Whether `v` may stand at `to`: no further than kMostParting units from its exact position.
bool within_reach(const Rounded& r, Vertex v, const Point& to);
// Whether a repair may move `v` to `to` and pass the final check of within_bound: within reach, and
// where sheets do not touch, within kBound of the exact triangles around it and its neighbours.
bool may_stand_at(const Rounded& r, Vertex v, const Point& to);
// The final check of the bounds above for a vertex a repair moved: where sheets touch, within
// kMostParting units of its exact position; elsewhere `v` within kBound of the exact triangles around it
// and its neighbours, and the exact positions collapsed into it within kBound of the settled ones.
bool within_bound(const Rounded& r, Vertex v);
// A move of `v` changes the triangles the final check (within_bound) holds the vertices up to two edges
// from it to: those of them a repair moved that are within it now, which the move must keep so
// (still_bound, with `v` at its new point): a corner moved now must not push an earlier repair out.
std::vector<Vertex> bound_to_move(const Rounded& r, Vertex v);
bool still_bound(const Rounded& r, const std::vector<Vertex>& held);
// A mesh's coordinates stay within ±kCoordinateLimit mm: a move that would leave that range is never made.
bool within_bounds(const Point& p);

IK::Vector_3 normal_of(const Point& a, const Point& b, const Point& c);
// Whether a triangle whose normal was `before` and is now `after` still faces the same way, and has not
// thinned to nothing unless it had no area already.
bool keeps_facing(const IK::Vector_3& before, const IK::Vector_3& after);
// The closed-mesh check of Mesh::is_valid: a triangle whose doubled area squared is at most kDegenerateArea.
bool too_thin(const IMesh& m, Face f);
void add_faces_around(const IMesh& m, Vertex v, std::vector<Face>& faces);
// The mean of the vertices joined to those of `cluster`, the cluster left out; false where there is none.
bool ring_mean(const IMesh& m, const std::vector<Vertex>& cluster, Point& mean);
// Whether the triangles around `v` still face the way their exact originals do and none is too thin.
bool star_is_sound(const Rounded& r, Vertex v);

// ---- collapse.cpp: features below what floats resolve --------------------------------------------
// Collapses edge `e` when its exact length is at most `limit` units (Rounded::unit, or per axis
// `units`; HUGE_VAL for any length), onto the end that still sits where the exact solid has it, when
// the surface stays a manifold, no remaining triangle turns over or thins to nothing, the triangles
// that go over to the kept end tilt by at most `reach` float steps (kMostTilt) with what they tilted
// before, and, where `limit` is beyond kLongEdge, an edge longer than kLongEdge units lies along the
// surface.
bool try_collapse(Rounded& r, Edge e, double limit, double reach = kMostTilt);
bool try_collapse(Rounded& r, Edge e, double limit, const std::array<double, 3>& units, double reach);
void collapse_short_edges(Rounded& r, double limit);
void collapse_around(Rounded& r, const std::vector<Face>& faces, double limit);
// Collapses, flips or nudges the triangles that rounding made too thin.
void clear_degenerate(Rounded& r);
// A face of the solid that was one plane comes back from rounding bent by float steps between its
// triangles, and the next merge cuts it along every bend, so results merged again grow with each
// merge. Where the triangles around a vertex lie in two planes at most, each to within kThinSteps
// (inside a face, or on a border between two), the vertex collapses into a neighbour when every
// exact position that hangs on it stays within kThinSteps float steps of the triangles left, the
// triangles that go over tilt by at most as much, none turns over, the neighbour stays within kBound
// of the exact triangles it now stands by, and no earlier repair leaves its bound. Vertices where
// sheets touch, parted or collapsed for the world stay. Deterministic: vertices in index order, a few
// passes. Whether any collapsed; `before` is then the mesh as it was.
// Beyond kThinMostFaces triangles the search costs more than the merges it saves: a large result is
// a large solid's, not a chain's that grew.
constexpr double kThinSteps = 4;
static_assert(kThinSteps <= kBound);
constexpr std::size_t kThinMostFaces = 50000;
bool thin_flat(Rounded& r, Rounded& before);

// ---- necks.cpp: sheets joined by a neck thinner than floats -----------------------------------------
// A neck's vertices become one point, and each fan of triangles around it keeps one of them (see
// necks.cpp). A cut is made only where it leaves a manifold, turns no triangle over and keeps the
// surface within the bounds the final check holds. Cutting rebuilds the mesh: vertex indices stay,
// face, edge and halfedge handles do not.
// The necks and folds at most `limit` units across, on each axis in its own steps, at the corners of
// `faces` and around them; whether any was cut.
bool cut_necks(Rounded& r, const std::vector<Face>& faces, double limit);
// Every neck and fold at most `limit` units across; whether any was cut.
bool cut_short_necks(Rounded& r, double limit);

// ---- parting.cpp: sheets of the solid that touch ---------------------------------------------------
bool split_shared_vertices(std::vector<std::uint64_t>& triangles, std::size_t n, std::vector<std::size_t>& origin);
void part_touching(Rounded& r);

// ---- untangle.cpp: crossings rounding left -----------------------------------------------------------
// The crossings that triangles `moving` (sorted) take part in among `near`: the others do not change
// when only the corners of `moving` move. Counting stops at `enough`: callers that only compare a count
// with a bound they hold need no more.
std::size_t crossings_with(const std::vector<Face>& moving, const std::vector<Face>& near, const IMesh& m,
                           std::size_t enough = std::numeric_limits<std::size_t>::max());
// The faces of the pairs, sorted, each once.
std::vector<Face> faces_of(const std::vector<FacePair>& pairs);
void untangle(Rounded& r, const std::vector<FacePair>& pairs);

// ---- rounding.cpp: the mesh in the world ------------------------------------------------------------
// Each vertex where the export writes it (its float coordinates plus the float translation, added in
// floats), given back in the frame (exact: both are floats); `differs` is 1 where that is not the
// vertex's own point.
void place_in_world(const Rounded& r, std::vector<Point>& placed, std::vector<char>& differs);
// Where an axis is not held in the world (the world's floats there are coarser than the mesh's), the
// edges that vanish once the mesh is put at its translation in float arithmetic, as STL export writes
// it: the shortest edge of every triangle without area there, and every edge whose ends meet there.
std::vector<Edge> world_needles(const Rounded& r);

}  // namespace vx::solid
