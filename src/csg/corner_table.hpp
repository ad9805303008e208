// Shared by the check, Boolean and settle stages (README.md). The corners of a triangle list filed by
// vertex: what finds each directed edge's reverse and walks the fans around a vertex.
#pragma once

#include <cstddef>
#include <vector>

namespace vx::solid {

// Files `entry(t, k)` for corner k of each triangle t by its vertex `corner(t, k)` (below vertex_count):
// vertex v's entries are entries[start[v]] … entries[start[v + 1] − 1], in triangle and corner order.
// Returns `start`.
template <class Entry, class Corner, class Make>
std::vector<std::size_t> corners_by_vertex(std::size_t vertex_count, std::size_t triangle_count, Corner corner,
                                           Make entry, std::vector<Entry>& entries) {
    std::vector<std::size_t> start(vertex_count + 1, 0);
    for (std::size_t t = 0; t < triangle_count; ++t) {
        for (std::size_t k = 0; k < 3; ++k) ++start[corner(t, k) + 1];
    }
    for (std::size_t v = 0; v < vertex_count; ++v) start[v + 1] += start[v];
    entries.resize(3 * triangle_count);
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t t = 0; t < triangle_count; ++t) {
        for (std::size_t k = 0; k < 3; ++k) entries[fill[corner(t, k)]++] = entry(t, k);
    }
    return start;
}

}  // namespace vx::solid
