/*
 * Pins the exact output of geometry::primitive_mesh for the built-in shapes, then the sharing done
 * by mesh_for and the validity and equality rules of Primitive. Layout tests compare vertices
 * bit-tight against the same float formulas and triangles by their position in the index list, so
 * a changed vertex order, starting corner or rounding step shows up as a failure. Broader tests
 * check counts and run the meshes through Mesh::is_valid at ordinary and extreme sizes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "geometry/geometry.hpp"

using namespace vx;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

// The corner order is kept, so comparing with a Tri also fixes which corner comes first: (1, 2, 0)
// does not match (0, 1, 2) although both wind the same way.
std::array<std::uint32_t, 3> triangle(const Mesh& m, std::size_t t) {
    return {m.indices[3 * t], m.indices[3 * t + 1], m.indices[3 * t + 2]};
}

// Compares floats exactly, with no tolerance, though 0 and -0 count as equal. A failed ASSERT_LT
// returns from this helper only, which prevents the out-of-range read but lets the calling test go
// on.
void expect_vertex(const Mesh& m, std::size_t i, glm::vec3 expected) {
    ASSERT_LT(i, m.vertices.size());
    EXPECT_EQ(m.vertices[i].x, expected.x) << "vertex " << i;
    EXPECT_EQ(m.vertices[i].y, expected.y) << "vertex " << i;
    EXPECT_EQ(m.vertices[i].z, expected.z) << "vertex " << i;
}

using Tri = std::array<std::uint32_t, 3>;

}  // namespace

TEST(Tessellation, CountsAndValidityAtPaletteSizes) {
    struct Case {
        const char* what;
        Primitive primitive;
        std::size_t vertices, triangles;
    };
    // The counts follow from the subdivisions. The sphere has 31 rings of 48 vertices plus 2
    // poles, 1490, and 48 columns of 62 triangles, 2976. The cylinder has 32 vertex pairs plus 2
    // cap centres, 66, and the cone a rim of 32 plus 2, 34. The torus has 48 × 24 = 1152 vertices
    // and two triangles for each.
    const Case cases[] = {
        {"cube", Cube{{100, 100, 100}}, 8, 12},
        {"sphere", Sphere{50}, 1490, 2976},
        {"cylinder", Cylinder{40, 100}, 66, 128},
        {"cone", Cone{40, 100}, 34, 64},
        {"pyramid", Pyramid{{100, 100, 100}}, 5, 6},
        {"torus", Torus{40, 10}, 1152, 2304},
    };
    for (const auto& c : cases) {
        const Mesh m = geometry::primitive_mesh(c.primitive);
        EXPECT_EQ(m.vertices.size(), c.vertices) << c.what;
        EXPECT_EQ(m.indices.size(), 3 * c.triangles) << c.what;
        EXPECT_EQ(m.vertices.capacity(), c.vertices) << c.what << ": allocated once at the final size";
        EXPECT_EQ(m.indices.capacity(), 3 * c.triangles) << c.what;
        EXPECT_TRUE(m.is_valid()) << c.what;
    }
}

TEST(Tessellation, ValidOverTheSizeRange) {
    const Primitive cases[] = {
        Cube{{1'000'000, 1'000'000, 1'000'000}}, Cube{{0.1f, 2000, 0.5f}},  Sphere{1'000'000}, Sphere{0.1f},
        Cylinder{1'000'000, 1'000'000},         Cylinder{0.1f, 1000},      Cone{1'000'000, 0.5f}, Cone{0.2f, 0.2f},
        Pyramid{{1'000'000, 1'000'000, 1'000'000}}, Pyramid{{0.1f, 0.1f, 5}}, Torus{999'990, 10}, Torus{1.5f, 1},
        Torus{0.2f, 0.1f},
    };
    for (const auto& p : cases) {
        // The size must be acceptable in itself, or the mesh check below would say nothing about
        // sizes a primitive may have. Torus{999'990, 10} reaches the limit exactly.
        ASSERT_TRUE(p.is_valid()) << p.tag();
        EXPECT_TRUE(geometry::primitive_mesh(p).is_valid()) << "tag " << p.tag();
    }
}

TEST(Tessellation, CubeVerticesAndTriangles) {
    const Mesh m = geometry::primitive_mesh(Cube{{10, 20, 30}});
    const glm::vec3 expected[] = {{-5, -10, -15}, {5, -10, -15}, {5, 10, -15}, {-5, 10, -15},
                                  {-5, -10, 15},  {5, -10, 15},  {5, 10, 15},  {-5, 10, 15}};
    for (std::size_t i = 0; i < 8; ++i) expect_vertex(m, i, expected[i]);
    // Two triangles per face, in the order -z, +z, -y, +y, -x, +x. Tests that cut the list to 30
    // indices rely on this to remove exactly the +x face.
    const std::vector<std::uint32_t> indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                                3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    EXPECT_EQ(m.indices, indices);
}

TEST(Tessellation, PyramidVerticesAndTriangles) {
    const Mesh m = geometry::primitive_mesh(Pyramid{{10, 20, 30}});
    const glm::vec3 expected[] = {{-5, -10, -15}, {5, -10, -15}, {5, -10, 15}, {-5, -10, 15}, {0, 10, 0}};
    for (std::size_t i = 0; i < 5; ++i) expect_vertex(m, i, expected[i]);
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3, 0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0};
    EXPECT_EQ(m.indices, indices);
}

TEST(Tessellation, SphereLayout) {
    const float r = 50;
    const Mesh m = geometry::primitive_mesh(Sphere{r});
    expect_vertex(m, 0, {0, r, 0});
    expect_vertex(m, 1489, {0, -r, 0});
    // Ring i, azimuth t has index 1 + 48 (i - 1) + t; angles and products in 32-bit floats in this order.
    for (auto [i, t] : {std::pair{1, 0}, {1, 1}, {7, 13}, {16, 12}, {31, 47}}) {
        // Ring 0 would be the north pole and ring 32 the south pole, so i runs from 1 to 31.
        // Regrouping these products could change the last bit and fail the exact comparison.
        const float theta = (static_cast<float>(i) * kPi) * (1.0f / 32.0f);
        const float phi = (static_cast<float>(t) * kTau) / 48.0f;
        const glm::vec3 expected((r * std::sin(theta)) * std::cos(phi), r * std::cos(theta),
                                 (r * std::sin(theta)) * std::sin(phi));
        // Skips the pole at index 0 and the earlier rings: ring 7, azimuth 13 gives 1 + 288 + 13 =
        // 302.
        const std::size_t index = 1 + 48 * (i - 1) + t;
        expect_vertex(m, index, expected);
        // And the geometry the formula stands for.
        const double th = i * std::numbers::pi / 32, ph = t * std::numbers::pi / 24;
        EXPECT_NEAR(m.vertices[index].x, r * std::sin(th) * std::cos(ph), 1e-4);
        EXPECT_NEAR(m.vertices[index].y, r * std::cos(th), 1e-4);
        EXPECT_NEAR(m.vertices[index].z, r * std::sin(th) * std::sin(ph), 1e-4);
    }
    // Column by column: north cap, 30 bands of two, south cap.
    EXPECT_EQ(triangle(m, 0), (Tri{0, 2, 1}));
    EXPECT_EQ(triangle(m, 1), (Tri{1, 2, 49}));
    EXPECT_EQ(triangle(m, 2), (Tri{2, 50, 49}));
    // Last band of column 0, between rings 30 and 31, which start at 1 + 48 × 29 = 1393 and 1 + 48
    // × 30 = 1441. Triangle 61 then closes the column at the south pole.
    EXPECT_EQ(triangle(m, 59), (Tri{1393, 1394, 1441}));
    EXPECT_EQ(triangle(m, 60), (Tri{1394, 1442, 1441}));
    EXPECT_EQ(triangle(m, 61), (Tri{1489, 1441, 1442}));
    EXPECT_EQ(triangle(m, 62), (Tri{0, 3, 2}));
    // Each column has 62 triangles, so this starts column 47, the last one, where the next azimuth
    // wraps from vertex 48 back to vertex 1.
    EXPECT_EQ(triangle(m, 62 * 47), (Tri{0, 1, 48}));
    EXPECT_EQ(triangle(m, 62 * 47 + 1), (Tri{48, 1, 96}));
    EXPECT_EQ(triangle(m, 2975), (Tri{1489, 1488, 1441}));
}

TEST(Tessellation, CylinderLayout) {
    const float r = 40, h = 100;
    const Mesh m = geometry::primitive_mesh(Cylinder{r, h});
    for (std::uint32_t i : {0u, 1u, 8u, 17u, 31u}) {
        // 1/32 is a power of two, so this product equals a division by 32. 1/48 has no exact
        // float, which is why the 48-step angles divide instead.
        const float phi = (static_cast<float>(i) * kTau) * (1.0f / 32.0f);
        expect_vertex(m, 2 * i, {std::cos(phi) * r, -0.5f * h, std::sin(phi) * r});
        expect_vertex(m, 2 * i + 1, {std::cos(phi) * r, 0.5f * h, std::sin(phi) * r});
    }
    expect_vertex(m, 0, {40, -50, 0});
    expect_vertex(m, 64, {0, -50, 0});
    expect_vertex(m, 65, {0, 50, 0});
    EXPECT_EQ(triangle(m, 0), (Tri{0, 1, 2}));
    EXPECT_EQ(triangle(m, 1), (Tri{1, 3, 2}));
    EXPECT_EQ(triangle(m, 2), (Tri{65, 3, 1}));
    EXPECT_EQ(triangle(m, 3), (Tri{64, 0, 2}));
    // Column 31 starts at 4 × 31 = 124. Its bottom and top vertices are 62 and 63, and the next
    // pair wraps to 0 and 1.
    EXPECT_EQ(triangle(m, 124), (Tri{62, 63, 0}));
    EXPECT_EQ(triangle(m, 125), (Tri{63, 1, 0}));
    EXPECT_EQ(triangle(m, 126), (Tri{65, 1, 63}));
    EXPECT_EQ(triangle(m, 127), (Tri{64, 62, 0}));
}

TEST(Tessellation, ConeLayout) {
    const float r = 40, h = 100;
    const Mesh m = geometry::primitive_mesh(Cone{r, h});
    for (std::uint32_t i : {0u, 5u, 16u, 31u}) {
        const float phi = (static_cast<float>(i) * kTau) * (1.0f / 32.0f);
        expect_vertex(m, i, {std::cos(phi) * r, -0.5f * h, std::sin(phi) * r});
    }
    expect_vertex(m, 32, {0, -50, 0});
    expect_vertex(m, 33, {0, 50, 0});
    EXPECT_EQ(triangle(m, 0), (Tri{0, 33, 1}));
    EXPECT_EQ(triangle(m, 1), (Tri{32, 0, 1}));
    // Each column is a side triangle followed by a base triangle, so column 31 starts at 62 and
    // wraps to rim vertex 0.
    EXPECT_EQ(triangle(m, 62), (Tri{31, 33, 0}));
    EXPECT_EQ(triangle(m, 63), (Tri{32, 31, 0}));
}

TEST(Tessellation, TorusLayout) {
    const float R = 40, r = 10;
    const Mesh m = geometry::primitive_mesh(Torus{R, r});
    for (auto [j, k] : {std::pair{0u, 0u}, {0u, 6u}, {13u, 5u}, {47u, 23u}}) {
        const float phi = (static_cast<float>(j) * kTau) / 48.0f;
        const float psi = (static_cast<float>(k) * kTau) / 24.0f;
        // j goes round the main ring and k round the tube, 24 vertices per step of j: j = 13, k =
        // 5 gives 317.
        expect_vertex(m, 24 * j + k,
                      {std::cos(phi) * (r * std::cos(psi) + R), r * std::sin(psi), (r * std::cos(psi) + R) * std::sin(phi)});
    }
    expect_vertex(m, 0, {50, 0, 0});
    EXPECT_EQ(triangle(m, 0), (Tri{0, 1, 24}));
    EXPECT_EQ(triangle(m, 1), (Tri{1, 25, 24}));
    // At k = 23 the tube closes on itself, back to vertex 0. Triangles 2302 and 2303 close both
    // directions at once, joining ring 47 to ring 0.
    EXPECT_EQ(triangle(m, 2 * 23), (Tri{23, 0, 47}));
    EXPECT_EQ(triangle(m, 2 * 23 + 1), (Tri{0, 24, 47}));
    EXPECT_EQ(triangle(m, 2302), (Tri{1151, 1128, 23}));
    EXPECT_EQ(triangle(m, 2303), (Tri{1128, 0, 23}));
}

TEST(MeshFor, SharesStoredMeshesAndBuildsOthers) {
    const auto stored = std::make_shared<const Mesh>(geometry::primitive_mesh(Cube{}));
    const Primitive p = MeshPrimitive{stored};
    const long uses = stored.use_count();
    const MeshPtr got = geometry::mesh_for(p);
    EXPECT_EQ(got.get(), stored.get());
    // One more owner and the same address show that the stored mesh is shared and not copied.
    EXPECT_EQ(stored.use_count(), uses + 1);

    // primitive_mesh copies the lists.
    const Mesh copy = geometry::primitive_mesh(p);
    EXPECT_NE(copy.vertices.data(), stored->vertices.data());
    EXPECT_TRUE(copy == *stored);

    const Primitive sphere = Sphere{50};
    const MeshPtr a = geometry::mesh_for(sphere);
    const MeshPtr b = geometry::mesh_for(sphere);
    // Both results are still held, so the addresses can differ only if each call built its own
    // mesh.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->vertices.size(), 1490u);
    EXPECT_TRUE(*a == *b);
}

TEST(Primitive, IsValid) {
    const float sub = std::numeric_limits<float>::denorm_min();
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const auto stored = std::make_shared<const Mesh>(geometry::primitive_mesh(Cube{}));
    Mesh open = geometry::primitive_mesh(Cube{});
    open.indices.resize(30);
    struct Case {
        const char* what;
        Primitive primitive;
        bool valid;
    };
    // Limits are inclusive at 1,000,000 and exclusive at 0, and a torus needs its major radius
    // strictly above its tube radius. Floats just above a million are 0.0625 apart, so
    // 1,000,000.0625 is the first one too large. For the last torus the exact sum is about
    // 1,000,000.0375, past the midpoint 1,000,000.03125, so it rounds up to that value and is
    // rejected.
    const Case cases[] = {
        {"default cube", Cube{}, true},
        {"cube side 1,000,000", Cube{{1'000'000, 1, 1}}, true},
        {"cube side 1,000,001", Cube{{1, 1'000'001, 1}}, false},
        {"cube side 0", Cube{{1, 1, 0}}, false},
        {"cube side -0", Cube{{-0.0f, 1, 1}}, false},
        {"cube side subnormal", Cube{{sub, sub, sub}}, true},
        {"cube side NaN", Cube{{1, nan, 1}}, false},
        {"sphere radius 0", Sphere{0}, false},
        {"sphere radius -1", Sphere{-1}, false},
        {"sphere radius inf", Sphere{inf}, false},
        {"sphere radius 1,000,000", Sphere{1'000'000}, true},
        {"sphere radius just above 1,000,000", Sphere{1'000'000.0625f}, false},
        {"cylinder height 0", Cylinder{1, 0}, false},
        {"cylinder radius NaN", Cylinder{nan, 1}, false},
        {"cylinder", Cylinder{1, 2}, true},
        {"cone height inf", Cone{1, inf}, false},
        {"cone", Cone{3, 0.5f}, true},
        {"pyramid height 0", Pyramid{{1, 0, 1}}, false},
        {"pyramid", Pyramid{{1, 2, 3}}, true},
        {"torus with equal radii", Torus{10, 10}, false},
        {"torus with major below tube", Torus{5, 10}, false},
        {"torus", Torus{10.0001f, 10}, true},
        {"torus tube 0", Torus{10, 0}, false},
        {"torus major NaN", Torus{nan, 1}, false},
        {"torus major inf", Torus{inf, 1}, false},
        {"torus sum above 1,000,000", Torus{999'999, 2}, false},
        // 999999.9375 + 0.08 rounds to 1,000,000 in 32-bit floats (the exact sum is above it).
        {"torus sum rounded in floats", Torus{999'999.9375f, 0.08f}, true},
        {"torus sum rounded above", Torus{999'999.9375f, 0.1f}, false},
        {"mesh", MeshPrimitive{stored}, true},
        {"open mesh", MeshPrimitive{std::make_shared<const Mesh>(open)}, false},
        {"no mesh", MeshPrimitive{}, false},
        {"tiny cube is valid as a size", Cube{{0.000001f, 0.000001f, 0.000001f}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.primitive.is_valid(), c.valid) << c.what;
    // ... but its mesh is degenerate.
    EXPECT_FALSE(geometry::primitive_mesh(Cube{{0.000001f, 0.000001f, 0.000001f}}).is_valid());
}

TEST(Primitive, Equality) {
    const auto m1 = std::make_shared<const Mesh>(geometry::primitive_mesh(Cube{}));
    const auto m2 = std::make_shared<const Mesh>(geometry::primitive_mesh(Cube{}));
    const auto m3 = std::make_shared<const Mesh>(geometry::primitive_mesh(Cube{{1, 2, 3}}));
    Mesh with_nan = geometry::primitive_mesh(Cube{});
    with_nan.vertices[0].x = std::nanf("");
    const auto nan_mesh = std::make_shared<const Mesh>(with_nan);
    const auto nan_copy = std::make_shared<const Mesh>(with_nan);

    EXPECT_TRUE(Primitive(Sphere{5}) == Primitive(Sphere{5}));
    EXPECT_FALSE(Primitive(Sphere{5}) == Primitive(Sphere{6}));
    EXPECT_FALSE(Primitive(Cylinder{1, 2}) == Primitive(Cone{1, 2}));  // same fields, other tag
    EXPECT_FALSE(Primitive(Cube{{1, 2, 3}}) == Primitive(Pyramid{{1, 2, 3}}));
    // Equality does not require valid sizes: a zero side fails is_valid but still compares as a
    // float.
    EXPECT_TRUE(Primitive(Cube{{0.0f, 1, 1}}) == Primitive(Cube{{-0.0f, 1, 1}}));
    EXPECT_FALSE(Primitive(Sphere{std::nanf("")}) == Primitive(Sphere{std::nanf("")}));
    EXPECT_FALSE(Primitive(Torus{3, 1}) == Primitive(Torus{3, 2}));
    EXPECT_TRUE(Primitive(MeshPrimitive{m1}) == Primitive(MeshPrimitive{m1}));
    EXPECT_TRUE(Primitive(MeshPrimitive{m1}) == Primitive(MeshPrimitive{m2}));
    EXPECT_FALSE(Primitive(MeshPrimitive{m1}) == Primitive(MeshPrimitive{m3}));
    // The same shared mesh is equal to itself even when it holds a NaN; separate copies are not.
    EXPECT_TRUE(Primitive(MeshPrimitive{nan_mesh}) == Primitive(MeshPrimitive{nan_mesh}));
    // Separate meshes are compared by content, where the NaN differs from its own copy. The match
    // above therefore has to come from the shared pointer, which plain Mesh equality does not
    // consider.
    EXPECT_FALSE(Primitive(MeshPrimitive{nan_mesh}) == Primitive(MeshPrimitive{nan_copy}));
    EXPECT_FALSE(Primitive(MeshPrimitive{m1}) == Primitive(MeshPrimitive{}));
    // Fixes the tag numbers themselves, so reordering the shapes would fail here.
    EXPECT_EQ(Primitive(MeshPrimitive{m1}).tag(), 6u);
    EXPECT_EQ(Primitive(Torus{}).tag(), 5u);
    EXPECT_EQ(Primitive(Pyramid{}).tag(), 4u);
}
