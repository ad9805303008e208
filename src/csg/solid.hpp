// The solid-modelling adapter: the only code that knows the geometry library behind the Boolean
// operations. Everything else in csg and sketch sees plain vectors and an opaque handle.
#pragma once

#include "csg/csg.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vx::solid {

using csg::Solid;
using csg::Status;

// Indexed triangle mesh with 64-bit properties per vertex (the first three are x, y, z).
struct MeshData {
    std::size_t property_count = 3;
    std::vector<double> properties;
    std::vector<std::uint64_t> triangles;
    // From to_mesh: per vertex, 1 where its three doubles are its exact coordinates (most are: only
    // the points a merge constructed are not). Empty when not known.
    std::vector<char> exact;
    // From to_mesh: per vertex, 1 where sheets of the solid touch (the vertex shares its point with
    // another). Empty when there are none.
    std::vector<char> touching;
};

// Reads the mesh; a malformed list layout is an InvalidInput, anything else shows in the status
// (NonFiniteVertex, VertexOutOfBounds, NotManifold for an open or self-intersecting surface).
// Never throws.
Result<Solid, csg::InvalidInput> from_mesh(const MeshData& mesh);

// A solid from a mesh whose lists were checked before and whose coordinates are that mesh's moved
// exactly: built without the checks. Never throws.
Solid from_proven_mesh(const MeshData& mesh);

// from_mesh for a checked mesh moved by a translation that was exact but where `inexact` (a flag per
// vertex) is 1: two triangles with no such corner are the checked ones moved exactly and cannot
// cross, so only pairs with one are tested. Same answer and same solid as from_mesh.
Result<Solid, csg::InvalidInput> from_translated_mesh(const MeshData& mesh, const std::vector<char>& inexact);

// The same checks without building the solid: the status, and the enclosed volume when it is NoError.
struct Checked {
    Status status = Status::NoError;
    double volume = 0;
};
Result<Checked, csg::InvalidInput> check_mesh(const MeshData& mesh);

// Each returns a new solid; any failure shows in its status, and a failed input passes its status on.
// Contact along a point, line or face is handled. Never throw. Surfaces closer than the coincidence
// tolerance (snap.hpp) count as one; `wider` scales that tolerance.
Solid unite(const Solid& a, const Solid& b, double wider = 1);
Solid subtract(const Solid& a, const Solid& b, double wider = 1);
Solid intersect(const Solid& a, const Solid& b, double wider = 1);

// Tests only: whether operands are corefined only where their faces come near faces of the other (the
// default) or whole, so that the two can be compared. Affects merges on every thread.
void corefine_near_overlap_only(bool on);

bool is_empty(const Solid& s);
double volume(const Solid& s);
// Triangles counter-clockwise seen from outside, three properties per vertex; empty on failure.
MeshData to_mesh(const Solid& s);

// The signed volume of the tetrahedron the triangle abc makes with the origin of its coordinates.
template <class P>
double tetra_volume(const P& a, const P& b, const P& c) {
    return (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])) /
           6.0;
}

// One float step at the largest coordinate: the spacing of floats in [2^(e-1), 2^e).
double float_step(double largest);
// Whether a + b, rounded to a double, is exact (the rounding error, found as in Knuth's two-sum, is 0).
bool exact_sum(double a, double b, double sum);

// The centre of the mesh's box (NaN coordinates skipped).
std::array<double, 3> box_centre(const MeshData& mesh);
// Moves the mesh by −centre in doubles; `exact` is kept only where the subtraction was exact (and made
// all 0 when it was unknown).
void recentre(MeshData& mesh, const std::array<double, 3>& centre);
// The signed volume the triangles enclose, summed about the origin of the mesh's coordinates (after
// recentring, its own centre).
double enclosed_volume(const MeshData& mesh);

// Where a settled mesh goes: `translation` puts it in the world. An axis marked `world` is held there:
// the translation is a multiple of `world_step` (the float step at the largest world coordinate on it),
// and where every axis is held, settling proves the mesh also as STL export writes it (each float
// coordinate plus the float translation, added in floats), moving the few corners that fail only there
// onto points that are floats in both.
struct Frame {
    std::array<double, 3> translation{0, 0, 0};
    std::array<bool, 3> world{false, false, false};
    std::array<double, 3> world_step{0, 0, 0};
};
// The frame of a merge result given in world coordinates: the centre of its box as a float, held in
// the world on each axis where the world's float step is at most four of the mesh's own.
Frame frame_for(const MeshData& mesh);

// Rounds a result (recentred on the frame's translation, in doubles; `exact` kept only where the
// recentring was exact) to 32-bit floats so that it is still the solid of volume `exact_volume`: closed
// with no degenerate triangle, not self-intersecting, its volume within 1e-6 relative or what the moves
// explain. Only what rounding broke is mended (edges shorter than floats resolve collapsed, caps
// flipped within one plane, corners of crossing triangles moved, sheets that touch parted), and no
// point of the surface moves more than a few float steps (kBound and kMostParting in rounded.hpp).
// Otherwise the first check that still fails; the mesh is then left as it was. With `in_world`, also
// whether the one final check proved the mesh as the export writes it (every axis held in the world).
enum class Settled { Ok, Degenerate, Volume, SelfIntersection };
Settled settle(MeshData& mesh, double exact_volume, const Frame& frame = {}, bool* in_world = nullptr);

// Triangles (indices into `ring`) filling a simple polygon given counter-clockwise; nullopt when the
// polygon cannot be triangulated without adding points.
std::optional<std::vector<std::array<std::uint32_t, 3>>> triangulate_polygon(
    const std::vector<std::array<double, 2>>& ring);

}  // namespace vx::solid
