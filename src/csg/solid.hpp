// The adapter: solids of the geometry library behind an opaque handle, read from and written to plain
// vectors, and the three Booleans on them. The snap, Boolean, film and patch
// stages of the pipeline (README.md) run inside them.
#pragma once

#include "csg/csg.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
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

// The status an exception escaping the library stands for, called only inside a catch block: memory
// exhaustion is ResultTooLarge, anything else (a precondition the library found broken)
// InvalidConstruction. No exception may reach a worker thread.
inline Status exception_status() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return Status::ResultTooLarge;
    } catch (...) {
        return Status::InvalidConstruction;
    }
}

bool is_empty(const Solid& s);
double volume(const Solid& s);
// Triangles counter-clockwise seen from outside, three properties per vertex; empty on failure.
MeshData to_mesh(const Solid& s);

}  // namespace vx::solid
