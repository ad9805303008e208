// The corner table both kernels build on: the directed edges leaving each vertex, and the split of a
// vertex whose triangles fall into several fans, which the Boolean's result and settling both take.
#include "csg/corner_table.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using vx::solid::OutEdges;
using vx::solid::out_edges;
using vx::solid::split_fans;
using Triangles = std::vector<std::array<std::size_t, 3>>;

// A closed octahedron over vertices at + 0 … at + 5, facing outwards.
Triangles octahedron(std::size_t at) {
    const std::size_t faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    Triangles out;
    for (const auto& f : faces) out.push_back({at + f[0], at + f[1], at + f[2]});
    return out;
}

// The triangles with vertex `from` renumbered `to`.
Triangles renumbered(Triangles t, std::size_t from, std::size_t to) {
    for (auto& tri : t)
        for (auto& v : tri) v = v == from ? to : v;
    return t;
}

Triangles joined(const Triangles& a, const Triangles& b) {
    Triangles out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

bool table_of(const Triangles& t, std::size_t n, OutEdges& edges) {
    return out_edges(n, t.size(), [&](std::size_t tri, std::size_t k) { return t[tri][k]; }, edges);
}

// Every corner's edge paired with the one running back, as both callers pair them where no edge has
// more than two triangles.
std::vector<std::size_t> twins(const Triangles& t, const OutEdges& edges) {
    std::vector<std::size_t> twin(3 * t.size());
    for (const OutEdges::Edge& e : edges.out) {
        const OutEdges::Edge* back = edges.find(e.to, t[e.slot / 3][e.slot % 3]);
        EXPECT_NE(back, nullptr);
        if (back) twin[e.slot] = back->slot;
    }
    return twin;
}

TEST(Fans, EachFurtherFanOfAVertexGetsItsOwnCopy) {
    // The second octahedron's vertex 6 is the first's vertex 1: 1 joins two fans. Where its vertex 7 is
    // also the first's 0, the two touch at two points that no edge joins.
    struct Case {
        std::string name;
        Triangles triangles;
        std::size_t vertices;
        bool reversed;  // visit the corners from the last
        std::vector<std::size_t> copied;  // the vertices copied, in the order of their copies
    };
    const Triangles two = joined(octahedron(0), renumbered(octahedron(6), 6, 1));
    const Case cases[] = {
        {"one solid", octahedron(0), 6, false, {}},
        {"two touching at a point", two, 12, false, {1}},
        {"two touching at two points", renumbered(two, 7, 0), 12, false, {1, 0}},
        {"visited from the other end", two, 12, true, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutEdges edges;
        ASSERT_TRUE(table_of(c.triangles, c.vertices, edges));
        std::vector<std::size_t> order(3 * c.triangles.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        if (c.reversed) std::reverse(order.begin(), order.end());
        Triangles split = c.triangles;
        std::vector<std::size_t> copied;
        split_fans(c.vertices, twins(c.triangles, edges), order,
                   [&](std::size_t s) -> std::size_t& { return split[s / 3][s % 3]; }, [&](std::size_t v) {
                       copied.push_back(v);
                       return c.vertices + copied.size() - 1;
                   });
        EXPECT_EQ(copied, c.copied);
        // Each copy stands in all the corners of one whole solid, and only there: the fan met first
        // in the visit order keeps the vertex.
        for (std::size_t k = 0; k < copied.size(); ++k) {
            const std::size_t copy = c.vertices + k;
            for (std::size_t t = 0; t < c.triangles.size(); ++t) {
                const bool second_solid = t >= 8;
                for (std::size_t i = 0; i < 3; ++i) {
                    if (c.triangles[t][i] != copied[k]) continue;
                    EXPECT_EQ(split[t][i], second_solid != c.reversed ? copy : copied[k]) << "triangle " << t;
                }
            }
        }
        // Split, the triangles are a closed surface again with every directed edge once.
        OutEdges after;
        EXPECT_TRUE(table_of(split, c.vertices + copied.size(), after));
    }
}

TEST(Fans, TheEdgeTableListsEveryRepeatSideBySide) {
    // The second octahedron's edge 6–9 laid on the first's edge 1–3: each direction of it is then used
    // twice.
    const Triangles second = renumbered(renumbered(octahedron(6), 6, 1), 9, 3);
    const Triangles both = joined(octahedron(0), second);
    OutEdges edges;
    EXPECT_FALSE(table_of(both, 12, edges));
    ASSERT_EQ(edges.out.size(), 3 * both.size());
    std::size_t repeats = 0;
    for (std::size_t v = 0; v < 12; ++v) {
        for (std::size_t i = edges.start[v]; i + 1 < edges.start[v + 1]; ++i) {
            EXPECT_LE(edges.out[i].to, edges.out[i + 1].to);
            if (edges.out[i].to == edges.out[i + 1].to) {
                ++repeats;
                EXPECT_LT(edges.out[i].slot, edges.out[i + 1].slot);  // in triangle order
            }
        }
    }
    EXPECT_EQ(repeats, 2u);  // 1 → 3 and 3 → 1
    EXPECT_TRUE(table_of(octahedron(0), 6, edges));
}

}  // namespace
