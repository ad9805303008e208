// Check stage (README.md). Connects triangles into a closed surface mesh in linear time. The library's
// own face-by-face insertion searches each vertex's ring for every new face, which is most of the time
// spent reading a large mesh.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "csg/corner_table.hpp"

namespace vx::solid {

// One face per triangle over its three halfedges, `half[3 t + k]` leaving corner k of triangle t; the
// face of triangle t is `face_for(t)`.
template <class Mesh, class FaceFor>
void add_faces_over(Mesh& m, const std::vector<typename Mesh::Halfedge_index>& half, std::size_t triangle_count,
                    FaceFor face_for) {
    for (std::size_t t = 0; t < triangle_count; ++t) {
        const auto f = face_for(t);
        const typename Mesh::Halfedge_index h[3] = {half[3 * t], half[3 * t + 1], half[3 * t + 2]};
        for (int k = 0; k < 3; ++k) {
            m.set_face(h[k], f);
            m.set_next(h[k], h[(k + 1) % 3]);
            m.set_halfedge(m.target(h[k]), h[k]);
        }
        m.set_halfedge(f, h[2]);  // as the library's own insertion: the face's walk starts at corner 0
    }
}

// The same over new faces.
template <class Mesh>
void add_faces_over(Mesh& m, const std::vector<typename Mesh::Halfedge_index>& half, std::size_t triangle_count) {
    add_faces_over(m, half, triangle_count, [&m](std::size_t) { return m.add_face(); });
}

// Adds `triangle_count` triangles over the vertices already in `m` (indices 0 … number_of_vertices − 1);
// corner(t, k) is corner k of triangle t. Every directed edge must occur once and its reverse once,
// which is checked: false (with `m` left half built) otherwise. Each vertex must be one single fan of
// triangles: the caller has made sure of it, or asks with `check_fans` for it to be checked (false
// when a vertex joins fans that meet only there).
template <class Mesh, class Corner>
bool add_closed_triangles(Mesh& m, std::size_t triangle_count, Corner corner, bool check_fans = false) {
    using Vertex = typename Mesh::Vertex_index;
    using Halfedge = typename Mesh::Halfedge_index;
    const std::size_t n = m.number_of_vertices();
    const std::size_t slots = 3 * triangle_count;

    for (std::size_t t = 0; t < triangle_count; ++t) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t from = corner(t, k), to = corner(t, (k + 1) % 3);
            if (from >= n || to >= n || from == to) return false;
        }
    }
    OutEdges edges;
    if (!out_edges(n, triangle_count, [&](std::size_t t, std::size_t k) -> std::size_t { return corner(t, static_cast<int>(k)); },
                   edges))
        return false;  // a directed edge twice

    // One edge per pair of opposite directed edges.
    std::vector<Halfedge> half(slots, Mesh::null_halfedge());
    for (std::size_t t = 0; t < triangle_count; ++t) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t s = 3 * t + k;
            if (half[s] != Mesh::null_halfedge()) continue;
            const std::size_t from = corner(t, k), to = corner(t, (k + 1) % 3);
            const OutEdges::Edge* twin = edges.find(to, from);
            if (!twin) return false;  // an open edge
            const Halfedge h = m.add_edge(Vertex(static_cast<typename Mesh::size_type>(from)),
                                          Vertex(static_cast<typename Mesh::size_type>(to)));
            half[s] = h;
            half[twin->slot] = m.opposite(h);
        }
    }
    add_faces_over(m, half, triangle_count);
    if (check_fans) {
        // Around each vertex, the walk from its halfedge must meet every edge leaving it.
        for (std::size_t v = 0; v < n; ++v) {
            const std::size_t degree = edges.start[v + 1] - edges.start[v];
            if (degree == 0) continue;
            const Halfedge first = m.halfedge(Vertex(static_cast<typename Mesh::size_type>(v)));
            std::size_t walked = 0;
            Halfedge h = first;
            do {
                h = m.opposite(m.next(h));
                ++walked;
            } while (h != first && walked <= degree);
            if (walked != degree) return false;
        }
    }
    return true;
}

}  // namespace vx::solid
