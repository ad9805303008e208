// Connects triangles into a closed surface mesh in linear time. The library's own face-by-face
// insertion searches each vertex's ring for every new face, which is most of the time spent reading
// a large mesh.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::solid {

// Adds `triangle_count` triangles over the vertices already in `m` (indices 0 … number_of_vertices − 1);
// corner(t, k) is corner k of triangle t. Every directed edge must occur once and its reverse once,
// which is checked: false (with `m` left half built) otherwise. Each vertex must be one single fan of
// triangles, which the caller has made sure of.
template <class Mesh, class Corner>
bool add_closed_triangles(Mesh& m, std::size_t triangle_count, Corner corner) {
    using Vertex = typename Mesh::Vertex_index;
    using Halfedge = typename Mesh::Halfedge_index;
    const std::size_t n = m.number_of_vertices();
    const std::size_t slots = 3 * triangle_count;

    // The directed edges leaving each vertex, sorted by where they go.
    struct Out {
        std::size_t to;
        std::size_t slot;  // 3 · triangle + corner it leaves from
    };
    std::vector<std::size_t> start(n + 1, 0);
    for (std::size_t t = 0; t < triangle_count; ++t) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t from = corner(t, k), to = corner(t, (k + 1) % 3);
            if (from >= n || to >= n || from == to) return false;
            ++start[from + 1];
        }
    }
    for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    std::vector<Out> out(slots);
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (std::size_t t = 0; t < triangle_count; ++t) {
            for (int k = 0; k < 3; ++k) out[fill[corner(t, k)]++] = {corner(t, (k + 1) % 3), 3 * t + k};
        }
    }
    for (std::size_t v = 0; v < n; ++v) {
        const auto first = out.begin() + static_cast<std::ptrdiff_t>(start[v]);
        const auto last = out.begin() + static_cast<std::ptrdiff_t>(start[v + 1]);
        std::sort(first, last, [](const Out& a, const Out& b) { return a.to < b.to; });
        if (std::adjacent_find(first, last, [](const Out& a, const Out& b) { return a.to == b.to; }) != last)
            return false;  // a directed edge twice
    }
    auto find_edge = [&](std::size_t from, std::size_t to) -> const Out* {
        const auto first = out.begin() + static_cast<std::ptrdiff_t>(start[from]);
        const auto last = out.begin() + static_cast<std::ptrdiff_t>(start[from + 1]);
        const auto it = std::lower_bound(first, last, to, [](const Out& a, std::size_t x) { return a.to < x; });
        return it != last && it->to == to ? &*it : nullptr;
    };

    // One edge per pair of opposite directed edges.
    std::vector<Halfedge> half(slots, Mesh::null_halfedge());
    for (std::size_t t = 0; t < triangle_count; ++t) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t s = 3 * t + k;
            if (half[s] != Mesh::null_halfedge()) continue;
            const std::size_t from = corner(t, k), to = corner(t, (k + 1) % 3);
            const Out* twin = find_edge(to, from);
            if (!twin) return false;  // an open edge
            const Halfedge h = m.add_edge(Vertex(static_cast<typename Mesh::size_type>(from)),
                                          Vertex(static_cast<typename Mesh::size_type>(to)));
            half[s] = h;
            half[twin->slot] = m.opposite(h);
        }
    }
    for (std::size_t t = 0; t < triangle_count; ++t) {
        const auto f = m.add_face();
        const Halfedge h[3] = {half[3 * t], half[3 * t + 1], half[3 * t + 2]};
        for (int k = 0; k < 3; ++k) {
            m.set_face(h[k], f);
            m.set_next(h[k], h[(k + 1) % 3]);
            m.set_halfedge(m.target(h[k]), h[k]);
        }
        m.set_halfedge(f, h[2]);  // as the library's own insertion: the face's walk starts at corner 0
    }
    return true;
}

}  // namespace vx::solid
