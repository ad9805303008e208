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

// The same checks without building the solid: the status, and the enclosed volume when it is NoError.
struct Checked {
    Status status = Status::NoError;
    double volume = 0;
};
Result<Checked, csg::InvalidInput> check_mesh(const MeshData& mesh);

// Each returns a new solid; any failure shows in its status, and a failed input passes its status on.
// Contact along a point, line or face is handled. Never throw.
Solid unite(const Solid& a, const Solid& b);
Solid subtract(const Solid& a, const Solid& b);
Solid intersect(const Solid& a, const Solid& b);

// Tests only: whether large operands that overlap in part are corefined only where their boxes meet
// (the default) or whole, so that the two can be compared. Affects merges on every thread.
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

// Rounds a result (recentred, in doubles; `exact` kept only where the recentring was exact) to 32-bit
// floats so that it is still the solid of volume `exact_volume`: closed with no degenerate triangle, not
// self-intersecting, its volume within 1e-6 relative or what rounding the coordinates can explain. Only
// what rounding broke is cleaned up (edges shorter than floats resolve collapsed, caps flipped within
// one plane, corners of crossing triangles moved by float steps to where no crossing is left); a vertex
// where sheets touch at one point gets a copy per sheet, and the copies are parted the same way, by
// steps that floats still resolve once the mesh is put back in its frame.
// Otherwise the first check that still fails; the mesh is then left as it was.
enum class Settled { Ok, Degenerate, Volume, SelfIntersection };
// Where a settled mesh goes: `translation` puts it in the world; with `grid` above 0 (a power of two) its
// coordinates are rounded to multiples of the grid instead of to the nearest float, so that with a
// translation on the same grid its points in the world are floats too.
struct Frame {
    std::array<double, 3> translation{0, 0, 0};
    double grid = 0;
};
// With `holds_in_frame`, also whether the settled mesh, put at the frame's translation in float
// arithmetic as STL export writes it, is still a closed mesh an import accepts: no two vertices at one
// point, no triangle without area, no crossing.
Settled settle(MeshData& mesh, double exact_volume, const Frame& frame = {}, bool* holds_in_frame = nullptr);

// Triangles (indices into `ring`) filling a simple polygon given counter-clockwise; nullopt when the
// polygon cannot be triangulated without adding points.
std::optional<std::vector<std::array<std::uint32_t, 3>>> triangulate_polygon(
    const std::vector<std::array<double, 2>>& ring);

}  // namespace vx::solid
