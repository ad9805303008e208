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
};

// Reads the mesh; a malformed list layout is an InvalidInput, anything else shows in the status
// (NonFiniteVertex, VertexOutOfBounds, NotManifold for an open or self-intersecting surface).
// Never throws.
Result<Solid, csg::InvalidInput> from_mesh(const MeshData& mesh);

// Each returns a new solid; any failure shows in its status, and a failed input passes its status on.
// Contact along a point, line or face is handled. Never throw.
Solid unite(const Solid& a, const Solid& b);
Solid subtract(const Solid& a, const Solid& b);
Solid intersect(const Solid& a, const Solid& b);

bool is_empty(const Solid& s);
double volume(const Solid& s);
// Triangles counter-clockwise seen from outside, three properties per vertex; empty on failure.
MeshData to_mesh(const Solid& s);

// Clears a closed mesh whose positions are already rounded to 32-bit floats of the tiny, cap and needle
// triangles that the closed-mesh check would call degenerate, by collapsing edges onto one of their
// ends and flipping edges (positions stay float values). Returns false if the mesh could not be read
// or cleaned; the mesh is then left as it was.
bool remove_slivers(MeshData& mesh);

// Triangles (indices into `ring`) filling a simple polygon given counter-clockwise; nullopt when the
// polygon cannot be triangulated without adding points.
std::optional<std::vector<std::array<std::uint32_t, 3>>> triangulate_polygon(
    const std::vector<std::array<double, 2>>& ring);

}  // namespace vx::solid
