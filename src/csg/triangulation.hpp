// The filling of a simple polygon, for the sketch's extrusion caps: the one part of csg's geometry
// library a module above it uses, and so csg's second door.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vx::solid {

// Triangles (indices into `ring`) filling a simple polygon given counter-clockwise; nullopt when the
// polygon cannot be triangulated without adding points.
std::optional<std::vector<std::array<std::uint32_t, 3>>> triangulate_polygon(
    const std::vector<std::array<double, 2>>& ring);

}  // namespace vx::solid
