/*
 * Checks the vertex lists that the viewport builders return for the grid, objects, selection
 * outline, gizmo and sketch. Except for object_vertices, which gives one vertex per mesh vertex,
 * the lists are read as pairs: two consecutive vertices make one line segment. Many checks address
 * vertices by fixed index, so reordering the parts inside a builder breaks them even when the same
 * lines are drawn. Each test builds its own input and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "viewport_fixtures.hpp"

using namespace vx;
using namespace vx::viewport_testing;

namespace {

// Fed to grid_vertices as step sizes: a NaN or infinite step must end in a finite list.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

glm::vec3 grey(float g) { return {g, g, g}; }

// Compares by distance, not per component. A NaN coordinate makes the length NaN and the
// comparison false, so a broken vertex fails the check.
bool near3(glm::vec3 a, glm::vec3 b, float eps = 1e-4f) { return glm::length(a - b) <= eps; }

}  // namespace

// The 178 vertices are 82 for the lines along Z, 82 for the lines along X, 8 for the border and 6
// for the axes, in that order. The index ranges below follow from this layout.
TEST(GridVertices, DefaultGrid) {
    const std::vector<Vertex> v = grid_vertices(400, 400, 10);
    ASSERT_EQ(v.size(), 178u);
    // 41 lines along Z at x = -200 ... 200, brighter every tenth from the centre.
    for (int i = 0; i < 41; ++i) {
        const float x = static_cast<float>(i - 20) * 10;
        // The remainder is zero for multiples of ten on both sides of the centre, so negative
        // offsets need no special case: i = 10 gives -10 and a bright line, i = 15 gives -5 and a
        // dim one.
        const glm::vec3 color = (i - 20) % 10 == 0 ? grey(0.42f) : grey(0.25f);
        EXPECT_EQ(v[2 * i].position, glm::vec3(x, -50, -200)) << i;
        EXPECT_EQ(v[2 * i + 1].position, glm::vec3(x, -50, 200)) << i;
        EXPECT_EQ(v[2 * i].color, color) << i;
        EXPECT_EQ(v[2 * i + 1].color, color) << i;
    }
    // 41 lines along X.
    for (int k = 0; k < 41; ++k) {
        const float z = static_cast<float>(k - 20) * 10;
        EXPECT_EQ(v[82 + 2 * k].position, glm::vec3(-200, -50, z)) << k;
        EXPECT_EQ(v[82 + 2 * k + 1].position, glm::vec3(200, -50, z)) << k;
    }
    int bright = 0;
    // Steps by two to count each line once, through its first vertex. Stopping at 164 keeps the
    // border and axes out of the count.
    for (int i = 0; i < 164; i += 2) bright += v[i].color == grey(0.42f);
    EXPECT_EQ(bright, 10);  // -200, -100, 0, 100, 200 in each direction
    // Border, then the X, Z and Y axes.
    for (int i = 164; i < 172; ++i) EXPECT_EQ(v[i].color, grey(0.5f)) << i;
    EXPECT_EQ(v[164].position, glm::vec3(-200, -50, -200));
    EXPECT_EQ(v[171].position, glm::vec3(200, -50, 200));
    EXPECT_EQ(v[172].position, glm::vec3(-200, -50, 0));
    EXPECT_EQ(v[173].position, glm::vec3(200, -50, 0));
    EXPECT_EQ(v[172].color, glm::vec3(0.92f, 0.28f, 0.27f));
    EXPECT_EQ(v[174].position, glm::vec3(0, -50, -200));
    EXPECT_EQ(v[175].position, glm::vec3(0, -50, 200));
    EXPECT_EQ(v[174].color, glm::vec3(0.28f, 0.51f, 0.96f));
    EXPECT_EQ(v[176].position, glm::vec3(0, -50, 0));
    EXPECT_EQ(v[177].position, glm::vec3(0, 150, 0));
    EXPECT_EQ(v[176].color, glm::vec3(0.35f, 0.85f, 0.43f));
}

// Each expected count is two vertices per line in both directions plus a fixed 14 for border and
// axes. For 400 x 100 at step 10 that is 41 lines across the width, 11 across the length and 82 +
// 22 + 14 = 118 vertices.
TEST(GridVertices, CountsAndSpacing) {
    struct Case {
        float width, length, step;
        std::size_t vertices;
    };
    // The 2000 x 2000 grid at step 1 must still be drawn in full, so a limit on the line count has
    // to leave room for 2001 lines in each direction. A negative size falls back to the same 14
    // vertices as an unusable step.
    const Case cases[] = {
        {25, 25, 10, 26},           // lines at -10, 0, 10 only
        {400, 100, 10, 2 * 41 + 2 * 11 + 14},
        {2000, 2000, 1, 2 * 2001 + 2 * 2001 + 14},
        {10, 10, 50, 2 + 2 + 14},   // only the centre lines
        {30, 30, 0.5f, 2 * 61 + 2 * 61 + 14},
        // Steps that would loop forever or allocate billions of vertices: border and axes only.
        {400, 400, 0, 14},
        {400, 400, -10, 14},
        {400, 400, kNaN, 14},
        {400, 400, kInf, 14},
        {400, 400, 1e-6f, 14},
        {400, 400, std::numeric_limits<float>::denorm_min(), 14},
        {-400, -400, 10, 14},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(grid_vertices(k.width, k.length, k.step).size(), k.vertices)
            << k.width << " x " << k.length << " / " << k.step;
    }

    const std::vector<Vertex> small = grid_vertices(25, 25, 10);
    std::set<float> xs;
    // The first six vertices are the three lines along Z; taking every second one reads each
    // line's x once.
    for (int i = 0; i < 6; i += 2) xs.insert(small[i].position.x);
    EXPECT_EQ(xs, (std::set<float>{-10, 0, 10}));
    EXPECT_EQ(small[0].position.z, -12.5f);  // lines span the full length
    EXPECT_EQ(small[12].position, glm::vec3(-12.5f, -50, -12.5f));  // border stands outside the last line
    EXPECT_EQ(small[14].position, glm::vec3(12.5f, -50, -12.5f));
}

// Scale applies before translation: a local x of 50 becomes 50 * 2 + 10 = 110, not (50 + 10) * 2.
TEST(ObjectVertices, TransformedAndColoured) {
    Object o = cube(1, {10, 0, -5}, 100, {0.9f, 0.1f, 0.2f, 0.3f});
    o.transform.scale = {2, 1, 1};
    const MeshPtr mesh = geometry::mesh_for(o.primitive);
    const std::vector<Vertex> v = object_vertices(o);
    ASSERT_EQ(v.size(), mesh->vertices.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const glm::vec3 local = mesh->vertices[i];
        EXPECT_TRUE(near3(v[i].position, {local.x * 2 + 10, local.y, local.z - 5})) << i;
        EXPECT_EQ(v[i].color, glm::vec3(0.9f, 0.1f, 0.2f)) << i;  // alpha is not drawn
    }
}

// The inputs include a colour that already equals the hole grey and a fully transparent black, so
// neither the object's colour nor its alpha may leak into the result.
TEST(ObjectVertices, HoleIsGreyWhateverItsColour) {
    for (const Color c : {Color{1, 0, 0, 1}, Color{0, 0, 1, 0.2f}, Color{0.72f, 0.72f, 0.72f, 1}, Color{0, 0, 0, 0}}) {
        Object o = cube(1, {0, 0, 0}, 100, c);
        o.is_hole = true;
        for (const Vertex& v : object_vertices(o)) ASSERT_EQ(v.color, grey(0.72f));
    }
}

// The tetrahedron has 4 vertices but 12 indices. Expecting 4 shows that vertices are not repeated
// per triangle, so the mesh's indices still fit the returned list.
TEST(ObjectVertices, MeshPrimitiveSharedAsIs) {
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh->indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    Object o;
    o.id = 3;
    o.primitive = MeshPrimitive{mesh};
    o.transform.translation_mm = {0, 100, 0};
    const std::vector<Vertex> v = object_vertices(o);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[3].position, glm::vec3(0, 100, 1));
}

TEST(OutlineVertices, BoxEdgesFollowTransform) {
    Object o = cube(1, {100, 0, 0});
    // Both the sine and the cosine of 45 degrees, the half angle that a quaternion stores for a
    // quarter turn; w comes last.
    const float s = std::sqrt(0.5f);
    o.transform.rotation = {0, s, 0, s};  // a quarter turn about Y
    o.transform.scale = {2, 1, 1};
    const std::vector<Vertex> v = outline_vertices(o);
    // Twelve box edges with two vertices each.
    ASSERT_EQ(v.size(), 24u);
    for (const Vertex& x : v) EXPECT_EQ(x.color, glm::vec3(1.0f, 0.75f, 0.12f));
    const glm::mat4 m = o.transform.matrix();
    const auto corner = [&](float x, float y, float z) { return glm::vec3(m * glm::vec4(x, y, z, 1)); };
    // Edge order: C0-C1, C1-C2, C2-C3, C3-C0, C4-C5, ..., C0-C4, C1-C5, C2-C6, C3-C7.
    EXPECT_TRUE(near3(v[0].position, corner(-50, -50, -50)));
    EXPECT_TRUE(near3(v[1].position, corner(50, -50, -50)));
    EXPECT_TRUE(near3(v[3].position, corner(50, 50, -50)));
    EXPECT_TRUE(near3(v[11].position, corner(50, 50, 50)));  // C5-C6 ends at C6
    EXPECT_TRUE(near3(v[22].position, corner(-50, 50, -50)));
    EXPECT_TRUE(near3(v[23].position, corner(-50, 50, 50)));
    // Scaled along local X, then turned: the long side now runs along world Z.
    EXPECT_NEAR(std::fabs(v[1].position.z - v[0].position.z), 200, 1e-3);
    // Local corner (-50, -50, -50) is scaled to x = -100, then the turn moves its z of -50 onto
    // world x, and the translation gives 100 - 50 = 50. Scaling after the turn would give 0
    // instead.
    EXPECT_NEAR(v[0].position.x, 100 - 50, 1e-3);
}

// Modes 1 and 3 give 3 axes x 3 segments x 2 vertices = 18; mode 2 gives 3 rings x 32 segments x 2
// = 192. Values outside 1 to 3 yield an empty list.
TEST(GizmoVertices, CountsPerMode) {
    const Object o = cube(1);
    struct Case {
        int mode;
        std::size_t vertices;
    };
    for (const Case& k : {Case{0, 0}, Case{1, 18}, Case{2, 192}, Case{3, 18}, Case{-1, 0}, Case{4, 0}}) {
        EXPECT_EQ(gizmo_vertices(o, k.mode).size(), k.vertices) << k.mode;
    }
}

TEST(GizmoVertices, ArrowsAlongWorldAxesWithHeads) {
    Object o = cube(1, {10, 20, 30}, 1);  // tiny: length clamps to 65
    o.transform.rotation = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};  // turning the object does not turn the gizmo
    const std::vector<Vertex> v = gizmo_vertices(o, 1);
    ASSERT_EQ(v.size(), 18u);
    const glm::vec3 c{10, 20, 30};
    // X: shaft, then the two head strokes with offset (0, 6, 0).
    EXPECT_EQ(v[0].position, c);
    EXPECT_TRUE(near3(v[1].position, c + glm::vec3(65, 0, 0)));
    // The head stroke ends 12 back from the tip and 6 to the side: 65 - 12 = 53.
    EXPECT_TRUE(near3(v[3].position, c + glm::vec3(53, 6, 0)));
    EXPECT_TRUE(near3(v[5].position, c + glm::vec3(53, -6, 0)));
    // Y: head offset (6, 0, 0).
    EXPECT_TRUE(near3(v[7].position, c + glm::vec3(0, 65, 0)));
    EXPECT_TRUE(near3(v[9].position, c + glm::vec3(6, 53, 0)));
    // Z: head offset (0, 6, 0).
    EXPECT_TRUE(near3(v[13].position, c + glm::vec3(0, 0, 65)));
    EXPECT_TRUE(near3(v[17].position, c + glm::vec3(0, -6, 53)));
    // Six vertices per axis, so i / 6 is the axis index.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(v[i].color, kAxisColors[i / 6]) << i;

    // A huge object clamps the arm to 250.
    const std::vector<Vertex> big = gizmo_vertices(cube(1, {0, 0, 0}, 3000), 3);
    EXPECT_TRUE(near3(big[1].position, {250, 0, 0}));
}

TEST(GizmoVertices, RingsClosedAroundCentre) {
    const Object o = cube(1, {0, 50, 0});
    // The expected radius comes from gizmo_geometry, so the rings have to be drawn at the length
    // that function reports.
    const float l = gizmo_geometry(o).length;
    const std::vector<Vertex> v = gizmo_vertices(o, 2);
    ASSERT_EQ(v.size(), 192u);
    for (int ring = 0; ring < 3; ++ring) {
        const int base = ring * 64;
        for (int j = 0; j < 64; ++j) {
            const glm::vec3 p = v[base + j].position - glm::vec3(0, 50, 0);
            EXPECT_NEAR(glm::length(p), l, 1e-3) << ring << ":" << j;
            EXPECT_NEAR(p[ring], 0, 1e-3) << ring << ":" << j;  // ring i lies in the plane through c normal to axis i
            EXPECT_EQ(v[base + j].color, kAxisColors[ring]);
        }
        // Segments chain and the ring closes.
        for (int j = 0; j + 1 < 32; ++j) EXPECT_EQ(v[base + 2 * j + 1].position, v[base + 2 * j + 2].position);
        // The end of the ring is compared with a tolerance, unlike the joints between segments,
        // which must match exactly.
        EXPECT_TRUE(near3(v[base + 63].position, v[base].position, 1e-3f));
    }
    EXPECT_TRUE(near3(v[0].position, {0, 50 + l, 0}));   // X ring starts at +Y
    EXPECT_TRUE(near3(v[64].position, {l, 50, 0}));      // Y ring starts at +X
    EXPECT_TRUE(near3(v[128].position, {l, 50, 0}));     // Z ring starts at +X
}

TEST(SketchVertices, ContourHandlesAndColours) {
    const float r = sketch_handle_radius(380, 760);
    // The radius works out as 3 * distance / height: 3 * 380 / 760 = 1.5, and 3 * 380 / 1 = 1140
    // for the zero height.
    EXPECT_FLOAT_EQ(r, 1.5f);
    EXPECT_FLOAT_EQ(sketch_handle_radius(380, 0), 1140.f);  // a zero height counts as 1

    SketchView view;
    EXPECT_TRUE(sketch_vertices(view, r).empty());

    view.sketch.points = {{10, 20}};
    std::vector<Vertex> one = sketch_vertices(view, r);
    // A handle is a circle of 16 segments, hence 32 vertices.
    ASSERT_EQ(one.size(), 32u);  // the handle alone
    for (const Vertex& v : one) {
        EXPECT_EQ(v.color, kFirstHandleColor);
        EXPECT_FLOAT_EQ(v.position.y, -49.95f);
    }
    // Sketch point (10, 20) lands at x = 10, z = -20, and the circle starts one radius along +x,
    // at 11.5.
    EXPECT_TRUE(near3(one[0].position, {11.5f, -49.95f, -20}));
    EXPECT_TRUE(near3(one[8].position, {10, -49.95f, -18.5f}));  // k = 4: a quarter turn, +z
    EXPECT_TRUE(near3(one[31].position, one[0].position, 1e-4f));

    view.sketch.points = {{0, 0}, {100, 0}, {100, 50}};
    const std::vector<Vertex> open = sketch_vertices(view, r);
    // Three open points make two contour segments, 4 vertices, which come before the 32 vertices
    // of each handle. The first handle therefore covers 4 to 35.
    ASSERT_EQ(open.size(), 4u + 3 * 32);
    EXPECT_EQ(open[0].position, glm::vec3(0, -49.95f, 0));
    EXPECT_EQ(open[1].position, glm::vec3(100, -49.95f, 0));
    EXPECT_EQ(open[3].position, glm::vec3(100, -49.95f, -50));  // plane y maps to world -z
    for (int i = 0; i < 4; ++i) EXPECT_EQ(open[i].color, kContourColor);
    for (int i = 4; i < 36; ++i) EXPECT_EQ(open[i].color, kFirstHandleColor) << i;
    for (int i = 36; i < 100; ++i) EXPECT_EQ(open[i].color, kHandleColor) << i;

    view.closed = true;
    const std::vector<Vertex> closed = sketch_vertices(view, r);
    ASSERT_EQ(closed.size(), 6u + 3 * 32);
    EXPECT_EQ(closed[4].position, glm::vec3(100, -49.95f, -50));  // closing segment back to the first point
    EXPECT_EQ(closed[5].position, glm::vec3(0, -49.95f, 0));

    // The spline path has 16 samples per segment; handles stay on the control points.
    view.sketch.smooth = true;
    const std::vector<Vertex> smooth = sketch_vertices(view, r);
    // The view is still closed here, so three segments of 16 samples give 48 line segments, or 96
    // vertices, plus 96 for the handles.
    EXPECT_EQ(smooth.size(), 2u * 48 + 3 * 32);
}

// With no sketch points only the marker remains: a vertical stem and two crossing strokes at its
// top. The stem starts at -50 and the object's centre lies halfway up, so a centre height of 10
// puts the top at 70. The strokes reach 2 * r = 4 to each side, giving x from 1 to 9 and z from -7
// to 1. The marker keeps its own colour although the preview is a hole.
TEST(SketchVertices, PreviewMarker) {
    SketchView view;
    Object preview = cube(9, {5, 10, -3});
    preview.is_hole = true;
    view.preview = preview;
    const float r = 2;
    const std::vector<Vertex> v = sketch_vertices(view, r);
    ASSERT_EQ(v.size(), 6u);
    for (const Vertex& x : v) EXPECT_EQ(x.color, kPreviewMarkerColor);
    EXPECT_EQ(v[0].position, glm::vec3(5, -50, -3));
    EXPECT_EQ(v[1].position, glm::vec3(5, 70, -3));  // top = 2 ty + 50
    EXPECT_EQ(v[2].position, glm::vec3(1, 70, -3));
    EXPECT_EQ(v[3].position, glm::vec3(9, 70, -3));
    EXPECT_EQ(v[4].position, glm::vec3(5, 70, -7));
    EXPECT_EQ(v[5].position, glm::vec3(5, 70, 1));
}
