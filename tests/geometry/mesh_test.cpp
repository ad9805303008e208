/*
 * Builds small closed solids in memory, damages them in chosen ways and checks whether
 * Mesh::is_valid accepts the result, then checks how mesh equality treats special floats. The
 * helpers return meshes by value, so a case can edit its own without affecting another. A table
 * runs its variations through one loop, while separate tests cover the size limits and a vertex
 * with many triangles. Winding matters throughout, since a solid turned inside out must be
 * rejected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "geometry/geometry.hpp"

using namespace vx;

namespace {

// Smallest closed solid the cases start from, with each of its six edges used once in each
// direction. Triangle 0 is (0, 2, 1), whose normal (0, 1, 0) × (1, 0, 0) = (0, 0, -1) points away
// from vertex 3, so the winding is outward. Cases that write to fixed index positions depend on
// this order.
Mesh tetrahedron() {
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    return m;
}

Mesh cube(float side = 10, glm::vec3 offset = {0, 0, 0}) {
    Mesh m = geometry::primitive_mesh(Cube{{side, side, side}});
    for (auto& v : m.vertices) v += offset;
    return m;
}

// Swapping the last two corners flips the normal and the direction of all three edges but keeps
// the same corners. For t = 2 it swaps positions 7 and 8, so the tetrahedron's (0, 3, 2) becomes
// (0, 2, 3).
void reverse_triangle(Mesh& m, std::size_t t) { std::swap(m.indices[3 * t + 1], m.indices[3 * t + 2]); }

Mesh append(Mesh a, const Mesh& b) {
    const auto base = static_cast<std::uint32_t>(a.vertices.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    // Shifts b's indices past a's vertices: with two tetrahedra, b's index 3 becomes 7. Vertices
    // at equal positions are not merged, so the two parts share no edge.
    for (std::uint32_t i : b.indices) a.indices.push_back(i + base);
    return a;
}

// A closed torus-shaped grid of n × m quads: n·m vertices and 2·n·m triangles (Euler characteristic 0).
Mesh grid_torus(std::uint32_t n, std::uint32_t m) {
    Mesh out;
    out.vertices.reserve(std::size_t{n} * m);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double phi = 2 * std::numbers::pi * i / n;
        for (std::uint32_t j = 0; j < m; ++j) {
            const double psi = 2 * std::numbers::pi * j / m;
            const double ring = 1000 + 300 * std::cos(psi);
            out.vertices.push_back(glm::vec3(std::cos(phi) * ring, 300 * std::sin(psi), std::sin(phi) * ring));
        }
    }
    out.indices.reserve(std::size_t{n} * m * 6);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t i2 = (i + 1) % n;
        for (std::uint32_t j = 0; j < m; ++j) {
            const std::uint32_t j2 = (j + 1) % m;
            const std::uint32_t a = i * m + j, b = i * m + j2, c = i2 * m + j, d = i2 * m + j2;
            // The two triangles cross the diagonal b-c in opposite directions, as edge balance
            // needs. With m = 1000 the first quad has corners 0, 1, 1000 and 1001 and gives (0, 1,
            // 1000) and (1, 1001, 1000).
            out.indices.insert(out.indices.end(), {a, b, c, b, d, c});
        }
    }
    return out;
}

struct Case {
    const char* what;
    std::function<Mesh()> make;
    bool valid;
};

}  // namespace

TEST(MeshIsValid, Table) {
    const Case cases[] = {
        {"tetrahedron", [] { return tetrahedron(); }, true},
        {"tetrahedron inside out (negative volume)",
         [] {
             Mesh m = tetrahedron();
             for (std::size_t t = 0; t < 4; ++t) reverse_triangle(m, t);
             return m;
         },
         false},
        {"one triangle reversed (edge balance)",
         [] {
             Mesh m = tetrahedron();
             reverse_triangle(m, 2);
             return m;
         },
         false},
        {"cube", [] { return cube(); }, true},
        {"two separate cubes", [] { return append(cube(10), cube(10, {50, 0, 0})); }, true},
        {"cube inside a cube, both outward", [] { return append(cube(100), cube(10)); }, true},
        {"3 vertices",
         [] {
             Mesh m = tetrahedron();
             m.vertices.pop_back();
             return m;
         },
         false},
        {"11 indices",
         [] {
             Mesh m = tetrahedron();
             m.indices.pop_back();
             return m;
         },
         false},
        {"13 indices",
         [] {
             Mesh m = tetrahedron();
             m.indices.push_back(0);
             return m;
         },
         false},
        {"15 indices (one more triangle)",
         [] {
             Mesh m = tetrahedron();
             m.indices.insert(m.indices.end(), {0, 2, 1});
             return m;
         },
         false},
        {"1,000,000 vertices, most unused",
         [] {
             Mesh m = tetrahedron();
             m.vertices.resize(1'000'000, glm::vec3(5, 5, 5));
             return m;
         },
         true},
        {"1,000,001 vertices",
         [] {
             Mesh m = tetrahedron();
             m.vertices.resize(1'000'001, glm::vec3(5, 5, 5));
             return m;
         },
         false},
        {"coordinate 1,000,000",
         [] {
             Mesh m = tetrahedron();
             for (auto& v : m.vertices) v *= 1'000'000.0f;
             return m;
         },
         true},
        {"coordinate -1,000,000",
         [] {
             Mesh m = tetrahedron();
             for (auto& v : m.vertices) v = -v * 1'000'000.0f;
             for (std::size_t t = 0; t < 4; ++t) reverse_triangle(m, t);  // mirrored: keep it outward
             return m;
         },
         true},
        {"coordinate 1,000,000.1",
         [] {
             Mesh m = tetrahedron();
             // Floats near one million are 0.0625 apart, so this literal is stored as
             // 1,000,000.125, which is still above the limit.
             m.vertices[3].z = 1'000'000.1f;
             return m;
         },
         false},
        {"NaN in a vertex no triangle uses",
         [] {
             Mesh m = tetrahedron();
             m.vertices.push_back({0, std::nanf(""), 0});
             return m;
         },
         false},
        {"infinite coordinate",
         [] {
             Mesh m = tetrahedron();
             m.vertices[1].x = INFINITY;
             return m;
         },
         false},
        {"repeated index",
         [] {
             Mesh m = tetrahedron();
             m.indices[2] = m.indices[0];
             return m;
         },
         false},
        {"index equal to the vertex count",
         [] {
             Mesh m = tetrahedron();
             m.indices[11] = 4;
             return m;
         },
         false},
        {"huge index",
         [] {
             Mesh m = tetrahedron();
             m.indices[5] = 0xFFFFFFFFu;
             return m;
         },
         false},
        {"collinear corners",
         [] {
             Mesh m = tetrahedron();
             m.vertices[3] = {2, 0, 0};  // on the line through vertices 0 and 1
             return m;
         },
         false},
        {"cube of 0.000001 mm (degenerate triangles)", [] { return cube(0.000001f); }, false},
        {"cube of 0.01 mm", [] { return cube(0.01f); }, true},
        {"cube with one face removed",
         [] {
             Mesh m = cube();
             m.indices.resize(30);
             return m;
         },
         false},
        {"edge used by three triangles",
         [] {
             Mesh m = cube();
             m.vertices.push_back({0, 0, 40});
             // The cube's own vertices are 0 to 7, so the new one is 8. Edge 0-1 already has its
             // two triangles and gets a third here, while edges 1-8 and 8-0 are used only once.
             m.indices.insert(m.indices.end(), {0, 1, 8});
             return m;
         },
         false},
        {"edge used four times in balanced directions (two tetrahedra sharing an edge)",
         [] {
             Mesh a = tetrahedron();
             Mesh b = tetrahedron();
             // Unlike a mirror image, a rotation keeps the winding outward. Vertices 0 and 1 stay
             // in place because they lie on the X axis.
             for (auto& v : b.vertices) v = glm::vec3(v.x, -v.y, -v.z);  // rotated 180° about X
             Mesh m = append(a, b);
             // Weld b's copies of vertices 0 and 1 onto a's.
             for (std::size_t i = 12; i < m.indices.size(); ++i) {
                 // append numbered them 4 and 5. Both stay in the list unused, which is_valid
                 // allows, and edge 0-1 now has two uses in each direction.
                 if (m.indices[i] == 4) m.indices[i] = 0;
                 if (m.indices[i] == 5) m.indices[i] = 1;
             }
             return m;
         },
         false},
        {"two copies of the same tetrahedron", [] { return append(tetrahedron(), tetrahedron()); }, true},
        {"same tetrahedron twice over one vertex set",
         [] {
             Mesh m = tetrahedron();
             const auto copy = m.indices;
             m.indices.insert(m.indices.end(), copy.begin(), copy.end());
             return m;
         },
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.make().is_valid(), c.valid) << c.what;
}

TEST(MeshIsValid, LargestAcceptedSizes) {
    // 1,000,000 vertices and 6,000,000 indices: both limits exactly.
    Mesh m = grid_torus(1000, 1000);
    ASSERT_EQ(m.vertices.size(), 1'000'000u);
    ASSERT_EQ(m.indices.size(), 6'000'000u);
    EXPECT_TRUE(m.is_valid());
    m.indices.insert(m.indices.end(), {0, 1, 2});
    EXPECT_FALSE(m.is_valid());
}

TEST(MeshIsValid, HighDegreeVertex) {
    // A fan of 200 triangles around one vertex (a bipyramid) needs the larger sort path.
    Mesh m;
    const std::uint32_t n = 200;
    m.vertices.push_back({0, 10, 0});
    m.vertices.push_back({0, -10, 0});
    for (std::uint32_t i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        m.vertices.push_back(glm::vec3(10 * std::cos(a), 0, 10 * std::sin(a)));
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        // Rim vertices start at 2, after the two tips. The modulo closes the rim: for i = 199, p
        // is 201 and q is 2.
        const std::uint32_t p = 2 + i, q = 2 + (i + 1) % n;
        m.indices.insert(m.indices.end(), {0, q, p, 1, p, q});
    }
    EXPECT_TRUE(m.is_valid());
    // Triangle 77 is the lower one for i = 38, so (1, 40, 41) becomes (1, 41, 40). Its edges still
    // have two uses each, but both in the same direction.
    reverse_triangle(m, 77);
    EXPECT_FALSE(m.is_valid());
}

TEST(MeshEquality, CoordinatesByFloatComparison) {
    Mesh a = tetrahedron();
    Mesh b = tetrahedron();
    EXPECT_TRUE(a == b);
    // Negative zero equals zero as a float although the bits differ, so a bytewise comparison
    // would fail here.
    b.vertices[0].x = -0.0f;
    EXPECT_TRUE(a == b);
    b.indices[0] = 1;
    EXPECT_FALSE(a == b);
    Mesh c = tetrahedron();
    c.vertices[2].y = std::nanf("");
    // NaN is unequal to itself, so Mesh equality must not take a shortcut when both sides are the
    // same object.
    EXPECT_FALSE(c == c);
}
