// Shared by the check, Boolean and settle stages (README.md). The corners of a triangle list filed by
// vertex: what finds each directed edge's reverse and walks the fans around a vertex.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "csg/disjoint_sets.hpp"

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

// The directed edges leaving each vertex, sorted by where they go: vertex v's are
// out[start[v]] … out[start[v + 1] − 1]. Slot 3 t + k is the edge from corner k of triangle t to
// corner k + 1.
struct OutEdges {
    struct Edge {
        std::size_t to;
        std::size_t slot;
    };
    std::vector<std::size_t> start;
    std::vector<Edge> out;

    // The edge from `from` to `to`, or null.
    const Edge* find(std::size_t from, std::size_t to) const {
        const auto first = out.begin() + static_cast<std::ptrdiff_t>(start[from]);
        const auto last = out.begin() + static_cast<std::ptrdiff_t>(start[from + 1]);
        const auto it = std::lower_bound(first, last, to, [](const Edge& a, std::size_t x) { return a.to < x; });
        return it != last && it->to == to ? &*it : nullptr;
    }
};

// The edges of the triangles, corner(t, k) being corner k of triangle t (below vertex_count); false
// when a directed edge occurs twice (the table is whole all the same, its repeats side by side in
// triangle order).
template <class Corner>
bool out_edges(std::size_t vertex_count, std::size_t triangle_count, Corner corner, OutEdges& edges) {
    using Edge = OutEdges::Edge;
    edges.start = corners_by_vertex(
        vertex_count, triangle_count, corner,
        [&](std::size_t t, std::size_t k) { return Edge{static_cast<std::size_t>(corner(t, (k + 1) % 3)), 3 * t + k}; },
        edges.out);
    bool distinct = true;
    for (std::size_t v = 0; v < vertex_count; ++v) {
        const auto first = edges.out.begin() + static_cast<std::ptrdiff_t>(edges.start[v]);
        const auto last = edges.out.begin() + static_cast<std::ptrdiff_t>(edges.start[v + 1]);
        // Most vertices have a handful of edges: an insertion sort beats the general one there.
        for (auto i = first + (first != last ? 1 : 0); i < last; ++i) {
            const Edge x = *i;
            auto j = i;
            for (; j > first && (j - 1)->to > x.to; --j) *j = *(j - 1);
            *j = x;
        }
        distinct = distinct && std::adjacent_find(first, last, [](const Edge& a, const Edge& b) { return a.to == b.to; }) == last;
    }
    return distinct;
}

// The corners around each vertex fall into fans, joined across paired edges: twin[s] is the slot of
// edge s (3 t + k, from corner k to corner k + 1) in the triangle across it, and twin[twin[s]] = s.
// Visiting the corners in `order`, the first fan met at a vertex keeps that vertex and every further
// fan met there gets the vertex `copy(v)` returns; `corner(s)` is the vertex of corner s, renumbered
// in place.
template <class CornerRef, class Copy>
void split_fans(std::size_t vertex_count, const std::vector<std::size_t>& twin, const std::vector<std::size_t>& order,
                CornerRef corner, Copy copy) {
    const std::size_t slots = twin.size();
    DisjointSets fans(slots);
    for (std::size_t s = 0; s < slots; ++s) {
        // Edge twin[s] runs back to the corner s starts from; the corners at the other end are
        // joined from twin[s].
        const std::size_t o = twin[s];
        fans.unite(s, o - o % 3 + (o + 1) % 3);
    }
    constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
    std::vector<std::size_t> vertex_of_fan(slots, kUnset);
    std::vector<char> kept(vertex_count, 0);
    for (const std::size_t c : order) {
        auto& at = corner(c);
        const std::size_t v = static_cast<std::size_t>(at);
        std::size_t& w = vertex_of_fan[fans.root(c)];
        if (w == kUnset) {
            w = kept[v] ? copy(v) : v;
            kept[v] = 1;
        }
        at = static_cast<std::remove_reference_t<decltype(at)>>(w);
    }
}

}  // namespace vx::solid
