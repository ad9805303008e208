// Volumes of merges computed without the merge code: the same world meshes that a merge starts from,
// combined by algorithms of their own in exact arithmetic, so a reference never shares a mistake with
// the code it checks.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "scene/scene.hpp"
#include "world_mesh.hpp"

namespace vx::test::reference {

using test::WorldMesh;
using test::world_mesh;

// How the objects are merged: the union of the bodies minus the union of the holes, or the volume
// common to all of them.
enum class Merge { Combine, Intersect };

// The exact volume of the merge by Nef polyhedra (exact rationals throughout, a different algorithm
// from the corefinement merges use), rounded to a double once at the end. Seconds for a few thousand
// triangles: only for small operands.
double nef_volume(const std::vector<Object>& objects, Merge how);

// The merge of objects that are prisms along Y between the same two heights (every triangle in the
// floor, in the roof or upright, up to walls that rounding to floats tilted), through the exact 2D
// Boolean operations on their floors' cross-sections. A hole may reach beyond the bodies' heights: it
// cuts its section through all of them.
struct Prism {
    double volume = 0;        // exact area × height, rounded once
    double slack = 0;         // how far the operands' solids may be from their prisms (tilted walls)
    std::size_t corners = 0;  // corners of the cross-section's boundaries (collinear points not counted)
    std::size_t holes = 0;    // boundaries that bound a hole in the cross-section
    std::size_t pieces = 0;   // separate pieces of the cross-section
    // The fewest triangles a closed mesh of this prism has: its two caps, each piece with h holes
    // and n corners n + 2h − 2 triangles, and two per side wall.
    std::size_t fewest_triangles() const { return 4 * corners + 4 * holes - 4 * pieces; }
};
// nullopt when an object is not such a prism.
std::optional<Prism> prism(const std::vector<Object>& objects, Merge how);

}  // namespace vx::test::reference
