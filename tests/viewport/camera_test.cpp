#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "viewport_fixtures.hpp"

using namespace vx;
using namespace vx::viewport_testing;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

glm::vec4 clip_of(const Camera& c, glm::vec3 p, std::uint32_t w, std::uint32_t h) {
    return c.matrix(w, h) * glm::vec4(p, 1);
}

}  // namespace

TEST(CameraMatrix, TargetAtCentreDepthRangeZeroToOne) {
    const Camera c;  // the controller's starting camera
    const glm::vec2 centre = c.project(c.target, 800, 600);
    EXPECT_NEAR(centre.x, 400, 1e-3);
    EXPECT_NEAR(centre.y, 300, 1e-3);

    // Points on the line of sight at the near and far planes map to depth 0 and 1.
    const glm::vec3 forward = glm::normalize(c.target - c.eye());
    const glm::vec4 near_clip = clip_of(c, c.eye() + 1.f * forward, 800, 600);
    const glm::vec4 far_clip = clip_of(c, c.eye() + 10000.f * forward, 800, 600);
    EXPECT_NEAR(near_clip.z / near_clip.w, 0, 1e-4);
    EXPECT_NEAR(far_clip.z / far_clip.w, 1, 1e-3);
}

TEST(CameraMatrix, EyeFieldOfViewAndAspect) {
    const Camera c = front_camera(380);
    const glm::vec3 eye = c.eye();
    EXPECT_NEAR(eye.x, 0, 1e-4);
    EXPECT_NEAR(eye.y, 0, 1e-4);
    EXPECT_NEAR(eye.z, 380, 1e-3);
    // A point at the target's depth, tan(22.5 deg) x distance above it, sits on the top edge.
    const float edge = 380 * 0.41421357f;
    EXPECT_NEAR(c.project({0, edge, 0}, 800, 600).y, 0, 1e-2);
    // +X goes right and horizontally the edge is aspect times further.
    EXPECT_NEAR(c.project({edge * 800.f / 600.f, 0, 0}, 800, 600).x, 800, 1e-2);
}

TEST(CameraMatrix, StraightDownUsesMinusZAsUp) {
    Camera c = front_camera();
    c.pitch = 1.5707964f;  // |cos| < 0.001: the Y up vector would be parallel to the view
    const glm::mat4 m = c.matrix(640, 480);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(m[i][j])) << i << "," << j;
    }
    // With up = -Z, world -Z appears towards the top of the image.
    EXPECT_LT(c.project({0, 0, -50}, 640, 480).y, 240);
}

TEST(CameraOrbit, ClampsPitchAndKeepsYawUnwrapped) {
    struct Case {
        float dx, dy;
        float yaw, pitch;
    };
    const Case cases[] = {
        {0, 0, 0.7f, 0.45f},
        {10, 0, 0.6f, 0.45f},
        {-1000, 0, 10.7f, 0.45f},    // no wrap at 2 pi
        {0, 10000, 0.7f, -1.4f},     // dragging down lowers the eye, stops at -1.4
        {0, -10000, 0.7f, 1.4f},
        {0, 20, 0.7f, 0.25f},
    };
    for (const Case& k : cases) {
        const Camera c = Camera{}.orbit(k.dx, k.dy);
        EXPECT_NEAR(c.yaw, k.yaw, 1e-5) << k.dx << "," << k.dy;
        EXPECT_NEAR(c.pitch, k.pitch, 1e-5) << k.dx << "," << k.dy;
        EXPECT_EQ(c.distance, 380.f);
        EXPECT_EQ(c.target, glm::vec3(0, 0, 0));
    }
    // Repeated orbiting keeps growing yaw.
    Camera c;
    for (int i = 0; i < 100; ++i) c = c.orbit(-100, 0);
    EXPECT_NEAR(c.yaw, 100.7f, 1e-3);
}

TEST(CameraZoom, StepsAndLimits) {
    const float in = 380 * std::exp(-0.12f);
    const float out = 380 * std::exp(0.12f);
    struct Case {
        float distance, delta, expected;
    };
    const Case cases[] = {
        {380, 120, in},
        {380, 1000, in},  // the wheel step is clamped to 120
        {380, -120, out},
        {380, -1e9f, out},
        {380, 0, 380},
        {41, 120, 40},
        {40, 120, 40},
        {4999, -120, 5000},
        {5000, -120, 5000},
        {380, kInf, in},
    };
    for (const Case& k : cases) {
        Camera c;
        c.distance = k.distance;
        EXPECT_NEAR(c.zoom(k.delta).distance, k.expected, 1e-3) << k.distance << " " << k.delta;
    }
    // A positive delta brings the eye closer; yaw, pitch and target stay.
    const Camera z = Camera{}.zoom(60);
    EXPECT_LT(z.distance, 380);
    EXPECT_EQ(z.yaw, 0.7f);
    EXPECT_EQ(z.pitch, 0.45f);
}

TEST(CameraZoom, NotANumberDeltaLeavesTheDistance) {
    EXPECT_EQ(Camera{}.zoom(kNaN).distance, 380.f);
}

TEST(CameraFit, EmptyMissingCubeTinyAndOnly) {
    Camera start;
    start.target = {5, 6, 7};
    start.distance = 999;

    const Camera empty = start.fit_scene(Scene{}, std::nullopt);
    EXPECT_EQ(empty.target, start.target);
    EXPECT_EQ(empty.distance, 999.f);

    const Scene one = scene_of({cube(1)});
    const Camera missing = start.fit_scene(one, ObjectId{42});
    EXPECT_EQ(missing.target, start.target);
    EXPECT_EQ(missing.distance, 999.f);

    const Camera framed = start.fit_scene(one, std::nullopt);
    EXPECT_NEAR(framed.target.x, 0, 1e-4);
    EXPECT_NEAR(framed.target.y, 0, 1e-4);
    EXPECT_NEAR(framed.target.z, 0, 1e-4);
    EXPECT_NEAR(framed.distance, 346.41f, 0.01);
    EXPECT_EQ(framed.yaw, start.yaw);
    EXPECT_EQ(framed.pitch, start.pitch);

    EXPECT_EQ(start.fit_scene(scene_of({cube(1, {0, 0, 0}, 1)}), std::nullopt).distance, 200.f);
    EXPECT_EQ(start.fit_scene(scene_of({cube(1, {0, 0, 0}, 5000)}), std::nullopt).distance, 5000.f);

    // Two cubes: the whole scene spans both, `only` frames one of them.
    const Scene two = scene_of({cube(1, {-200, 0, 0}), cube(2, {200, 0, 0})});
    const Camera both = start.fit_scene(two, std::nullopt);
    EXPECT_NEAR(both.target.x, 0, 1e-3);
    EXPECT_NEAR(both.distance, 2 * std::sqrt(500.f * 500 + 100 * 100 + 100 * 100), 0.05);
    const Camera second = start.fit_scene(two, ObjectId{2});
    EXPECT_NEAR(second.target.x, 200, 1e-3);
    EXPECT_NEAR(second.distance, 346.41f, 0.01);
}

TEST(CameraFit, FollowsTransform) {
    Object o = cube(1, {10, 20, 30});
    o.transform.scale = {2, 1, 1};
    const Camera c = Camera{}.fit_scene(scene_of({o}), std::nullopt);
    EXPECT_NEAR(c.target.x, 10, 1e-3);
    EXPECT_NEAR(c.target.y, 20, 1e-3);
    EXPECT_NEAR(c.target.z, 30, 1e-3);
    EXPECT_NEAR(c.distance, 2 * std::sqrt(200.f * 200 + 100 * 100 + 100 * 100), 0.05);
}

TEST(CameraGridStep, Ladder) {
    struct Case {
        float distance, height, step;
    };
    const Case cases[] = {
        {380, 600, 10},   // 6.3 mm per 12 px
        {5000, 100, 100},
        {380, 700, 10},   // 5.40
        {380, 844, 5},    // 4.48
        {40, 744, 1},
        {5000, 744, 100},
        {100, 1000, 1},   // 0.99
        {200, 1000, 2},   // 1.99
        {1000, 1000, 10}, // 9.94
        {2000, 1000, 20}, // 19.9
        {4000, 1000, 50}, // 39.8
        {380, 0, 100},    // height counts as 1
        {380, -50, 100},
        {380, kNaN, 100},
        {kNaN, 600, 100}, // a NaN size passes no rung
    };
    for (const Case& k : cases) {
        Camera c;
        c.distance = k.distance;
        EXPECT_EQ(c.grid_step(k.height), k.step) << k.distance << " / " << k.height;
    }
}

TEST(CameraPointOnGrid, CentreOfStartingView) {
    const Camera c;
    const auto p = c.point_on_grid(400, 300, 800, 600);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, -66.7, 0.1);
    EXPECT_EQ(p->y, -50.f);
    EXPECT_NEAR(p->z, -79.2, 0.1);
}

TEST(CameraPointOnGrid, DegenerateAndRoundTrip) {
    const Camera start;
    EXPECT_FALSE(start.point_on_grid(0, 0, 0, 600));
    EXPECT_FALSE(start.point_on_grid(0, 0, 800, 0));
    // Pitch 0: the centre ray runs parallel to the grid plane.
    EXPECT_FALSE(front_camera().point_on_grid(400, 300, 800, 600));
    // Above the horizon the plane lies behind the eye.
    EXPECT_FALSE(front_camera().point_on_grid(400, 10, 800, 600));
    // Looking up from below the grid, rays below the horizon move away from it.
    Camera below = front_camera(380, {0, -200, 0});
    below.pitch = -0.3f;
    EXPECT_FALSE(below.point_on_grid(400, 590, 800, 600));

    for (auto [x, y] : {std::pair{100.f, 500.f}, {700.f, 420.f}, {400.f, 599.f}}) {
        const auto p = start.point_on_grid(x, y, 800, 600);
        ASSERT_TRUE(p) << x << "," << y;
        const glm::vec2 back = start.project(*p, 800, 600);
        EXPECT_NEAR(back.x, x, 0.05) << x << "," << y;
        EXPECT_NEAR(back.y, y, 0.05) << x << "," << y;
    }
}

TEST(CameraPick, NearestObjectAndTieOrder) {
    const Camera c = front_camera(600);
    const Object far_one = cube(1, {0, 0, -100});
    const Object near_one = cube(2, {0, 0, 100});
    // Nearer wins regardless of scene order.
    EXPECT_EQ(c.pick_scene(400, 300, 800, 600, scene_of({far_one, near_one})), ObjectId{2});
    Object near_first = near_one;
    near_first.id = 3;
    EXPECT_EQ(c.pick_scene(400, 300, 800, 600, scene_of({near_first, far_one})), ObjectId{3});

    // Coincident faces: the earlier object in scene order.
    EXPECT_EQ(c.pick_scene(400, 300, 800, 600, scene_of({cube(7), cube(5)})), ObjectId{7});
    EXPECT_EQ(c.pick_scene(400, 300, 800, 600, scene_of({cube(5), cube(7)})), ObjectId{5});

    // Beside the cube: nothing; only the one it passes through.
    EXPECT_FALSE(c.pick_scene(10, 10, 800, 600, scene_of({far_one, near_one})));
    const glm::vec2 right = c.project({300, 0, 0}, 800, 600);
    EXPECT_EQ(c.pick_scene(right.x, right.y, 800, 600, scene_of({cube(1), cube(9, {300, 0, 0}, 50)})), ObjectId{9});
}

TEST(CameraPick, DegenerateInputsAndBackFaces) {
    const Camera c = front_camera();
    EXPECT_FALSE(c.pick_scene(400, 300, 800, 600, Scene{}));
    EXPECT_FALSE(c.pick_scene(0, 0, 0, 600, scene_of({cube(1)})));
    EXPECT_FALSE(c.pick_scene(0, 0, 800, 0, scene_of({cube(1)})));
    // From inside a cube only back faces are in view: picking does not cull.
    EXPECT_EQ(front_camera(40).pick_scene(400, 300, 800, 600, scene_of({cube(4, {0, 0, 0}, 300)})), ObjectId{4});
    // Behind the eye does not count.
    EXPECT_FALSE(front_camera(100).pick_scene(400, 300, 800, 600, scene_of({cube(4, {0, 0, 300}, 50)})));
}

TEST(CameraPick, FollowsRotationAndScale) {
    Object slab = cube(1);
    slab.transform.scale = {4, 0.2f, 1};  // 400 wide, 20 high
    const Camera c = front_camera(800);
    const glm::vec2 at_end = c.project({180, 0, 50}, 800, 600);
    EXPECT_EQ(c.pick_scene(at_end.x, at_end.y, 800, 600, scene_of({slab})), ObjectId{1});
    // Quarter turn about Z: the slab now stands upright.
    const float s = std::sqrt(0.5f);
    slab.transform.rotation = {0, 0, s, s};
    EXPECT_FALSE(c.pick_scene(at_end.x, at_end.y, 800, 600, scene_of({slab})));
    const glm::vec2 at_top = c.project({0, 180, 50}, 800, 600);
    EXPECT_EQ(c.pick_scene(at_top.x, at_top.y, 800, 600, scene_of({slab})), ObjectId{1});
}

TEST(GizmoGeometry, LengthClampAndCentre) {
    struct Case {
        float size;
        float length;
    };
    const Case cases[] = {
        {1, 65},
        {20, 65},
        {100, 1.35f * std::sqrt(3.f) * 50},
        {200, 1.35f * std::sqrt(3.f) * 100},
        {250, 250},
        {5000, 250},
    };
    for (const Case& k : cases) {
        const GizmoGeometry g = gizmo_geometry(cube(1, {5, 6, 7}, k.size));
        EXPECT_NEAR(g.length, k.length, 1e-3) << k.size;
        EXPECT_EQ(g.center, glm::vec3(5, 6, 7));
    }
    // The farthest vertex is measured after the transform.
    Object stretched = cube(1);
    stretched.transform.scale = {1.5f, 1, 1};
    EXPECT_NEAR(gizmo_geometry(stretched).length, 1.35f * std::sqrt(75.f * 75 + 50 * 50 + 50 * 50), 1e-3);
}

TEST(CameraPickGizmo, ArrowRadiusAndModes) {
    const Camera c = front_camera();
    const Object o = cube(1);
    const GizmoGeometry g = gizmo_geometry(o);
    // The X arrow's hit segment lies horizontally on screen; the other handles are far from its middle.
    const glm::vec2 a = c.project({0.35f * g.length, 0, 0}, 800, 600);
    const glm::vec2 b = c.project({g.length, 0, 0}, 800, 600);
    ASSERT_NEAR(a.y, b.y, 1e-3);
    const glm::vec2 mid = (a + b) * 0.5f;
    for (int mode : {1, 3}) {
        EXPECT_EQ(c.pick_gizmo(mid.x, mid.y - 17.9f, 800, 600, o, mode), 0) << mode;
        EXPECT_EQ(c.pick_gizmo(mid.x, mid.y + 17.9f, 800, 600, o, mode), 0) << mode;
        EXPECT_FALSE(c.pick_gizmo(mid.x, mid.y - 18.f, 800, 600, o, mode)) << mode;
        // Beyond the tip the distance is to the end point.
        EXPECT_EQ(c.pick_gizmo(b.x + 17.f, b.y, 800, 600, o, mode), 0) << mode;
        EXPECT_FALSE(c.pick_gizmo(b.x + 18.5f, b.y, 800, 600, o, mode)) << mode;
    }
    for (int mode : {0, -1, 4}) EXPECT_FALSE(c.pick_gizmo(mid.x, mid.y, 800, 600, o, mode)) << mode;

    // The Y arrow is picked along its outer part.
    const glm::vec2 y_tip = c.project({0, g.length, 0}, 800, 600);
    EXPECT_EQ(c.pick_gizmo(y_tip.x + 5, y_tip.y + 10, 800, 600, o, 1), 1);
}

TEST(CameraPickGizmo, CentreMissesWhenTheInnerStubIsLong) {
    const Camera c;  // no axis end-on
    const Object o = cube(1);
    const glm::vec2 centre = c.project({0, 0, 0}, 800, 600);
    const GizmoGeometry g = gizmo_geometry(o);
    for (int i = 0; i < 3; ++i) {
        glm::vec3 e{0, 0, 0};
        e[i] = 1;
        ASSERT_GT(glm::length(c.project(0.35f * g.length * e, 800, 600) - centre), 18.f) << i;
    }
    EXPECT_FALSE(c.pick_gizmo(centre.x, centre.y, 800, 600, o, 1));
    EXPECT_FALSE(c.pick_gizmo(centre.x, centre.y, 800, 600, o, 3));
}

TEST(CameraPickGizmo, RingsNearestAndTieToLowerAxis) {
    const Camera c = front_camera();
    const Object o = cube(1);
    const float l = gizmo_geometry(o).length;
    // From +Z the Z ring is a circle, the X ring a vertical line, the Y ring a horizontal line.
    const float d = l * std::sqrt(0.5f);
    const glm::vec2 diagonal = c.project({d, d, 0}, 800, 600);
    EXPECT_EQ(c.pick_gizmo(diagonal.x, diagonal.y, 800, 600, o, 2), 2);
    const glm::vec2 right = c.project({l, 0, 0}, 800, 600);
    // Just outside the Z circle, on the edge-on Y ring (its near half reaches further out on screen).
    EXPECT_EQ(c.pick_gizmo(right.x + 3, right.y, 800, 600, o, 2), 1);
    const glm::vec2 top = c.project({0, l, 0}, 800, 600);
    EXPECT_EQ(c.pick_gizmo(top.x, top.y - 3, 800, 600, o, 2), 0);
    EXPECT_EQ(c.pick_gizmo(400, 300 + 40, 800, 600, o, 2), 0);  // on the edge-on X ring
    EXPECT_FALSE(c.pick_gizmo(diagonal.x + 30, diagonal.y - 30, 800, 600, o, 2));
}

TEST(CameraDrag, AlongArmAndEndOn) {
    const Camera c = front_camera();
    const Object o = cube(1);
    const GizmoGeometry g = gizmo_geometry(o);
    const glm::vec2 arm = c.project({g.length, 0, 0}, 800, 600) - c.project({0, 0, 0}, 800, 600);
    EXPECT_NEAR(c.drag_on_axis(o, 0, arm.x, arm.y, 800, 600), g.length, 1e-3);
    EXPECT_NEAR(c.drag_on_axis(o, 0, -arm.x / 2, 0, 800, 600), -g.length / 2, 1e-3);
    EXPECT_NEAR(c.drag_on_axis(o, 0, 0, 40, 800, 600), 0, 1e-4);  // across the arm
    // Screen y grows downwards: dragging up moves +Y.
    EXPECT_GT(c.drag_on_axis(o, 1, 0, -10, 800, 600), 0);
    // Z points straight at the eye.
    EXPECT_EQ(c.drag_on_axis(o, 2, 50, 50, 800, 600), 0.f);
    for (int bad : {-1, 3}) EXPECT_EQ(c.drag_on_axis(o, bad, 50, 50, 800, 600), 0.f) << bad;
}
