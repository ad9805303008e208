/*
 * Tests two things about a sketch contour: the point path sampled from it, and the solid that
 * comes from extruding it. The path tests compare sample counts and positions with a spline
 * formula written out here. The extrusion tests first feed in contours that must be refused and
 * compare the exact message, then check accepted contours by mesh validity, extents, placement and
 * signed volume. Small builders supply squares and circles, and the mesh helpers read the result
 * out of the returned command. No state is shared between tests beyond the constant message texts.
 */
#include "sketch/sketch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vx {
namespace {

// These texts are compared in full, so a change of wording in the messages must be repeated here.
const std::string kHeight = "Высота должна быть от 0,1 до 2000 мм";
const std::string kPoints = "Контур должен содержать от 3 до 128 точек в пределах ±1000 мм";
const std::string kCoincident = "Точки совпадают или контур идёт назад по тому же отрезку. Разнесите точки";
const std::string kCrossing = "Контур пересекает сам себя. Переместите точки или отключите сплайн";
const std::string kNarrow = "Контур слишком узкий. Разнесите точки";

// The points run counter-clockwise; reversing them gives the same outline drawn clockwise. The
// spline is off, so the four corners are the whole contour.
Sketch square(bool reversed = false) {
    Sketch s{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false};
    if (reversed) std::reverse(s.points.begin(), s.points.end());
    return s;
}

// Spaces n points evenly from angle 0. The last one stops a step short of the full turn, because
// the contour closes itself and a repeated first point would count as coincident.
Sketch circle(int n, float radius, bool smooth) {
    Sketch s;
    s.smooth = smooth;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        s.points.push_back({static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a))});
    }
    return s;
}

// Adds the signed volumes of the tetrahedra between the origin and each triangle. For a closed
// mesh the parts outside cancel out, and the sum is positive when triangles wind outward. An
// inside-out mesh would give the same size with a minus sign, so the volume checks also cover
// winding.
double mesh_volume(const Mesh& m) {
    double sum = 0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const glm::dvec3 a = m.vertices[m.indices[t]], b = m.vertices[m.indices[t + 1]], c = m.vertices[m.indices[t + 2]];
        sum += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    return sum;
}

// The primitive must hold a mesh, as neither dereference is checked. Callers keep the extrusion
// result in a local variable while they use the reference.
const Mesh& mesh_of(const cmd::AddObject& add) { return **add.primitive.mesh(); }

// An unexpected success becomes a text that matches no message, so the comparison fails with
// something readable.
std::string error_of(const Sketch& s, float height) {
    auto r = s.extrude(height);
    return r.ok() ? std::string("(success)") : std::string(message(r.error()));
}

// ---- path ---------------------------------------------------------------------------------------

TEST(SketchPath, CountsAndControlPoints) {
    // With 16 samples per segment, the open path has 2 * 16 samples plus the end point, 33 in all.
    // The closed one has 3 * 16 = 48 and doesn't repeat its first point.
    const Sketch tri{{{0, 0}, {30, 0}, {10, 20}}, true};
    const auto open = tri.path(false);
    ASSERT_EQ(open.size(), 33u);
    // Each segment starts exactly on its control point, so point i sits at index 16 * i and can be
    // compared without a tolerance.
    EXPECT_EQ(open[0], tri.points[0]);
    EXPECT_EQ(open[16], tri.points[1]);
    EXPECT_EQ(open[32], tri.points[2]);
    const auto closed = tri.path(true);
    ASSERT_EQ(closed.size(), 48u);
    EXPECT_EQ(closed[0], tri.points[0]);
    EXPECT_EQ(closed[16], tri.points[1]);
    EXPECT_EQ(closed[32], tri.points[2]);

    Sketch straight = tri;
    straight.smooth = false;
    EXPECT_EQ(straight.path(true), tri.points);
    EXPECT_EQ(straight.path(false), tri.points);
    const Sketch two{{{0, 0}, {5, 5}}, true};  // fewer than 3 points: a copy, smooth or not
    EXPECT_EQ(two.path(true), two.points);
    EXPECT_EQ(circle(128, 500, true).path(true).size(), 2048u);
}

TEST(SketchPath, SamplesFollowTheUniformSpline) {
    const Sketch s{{{0, 0}, {40, 0}, {40, 30}, {0, 30}}, true};
    // Uniform Catmull-Rom segment between p1 and p2: t = 0 gives p1 and t = 1 gives p2, while p0
    // and p3 only shape the tangents. It works in doubles, so the tolerance below is left for the
    // float samples.
    auto reference = [](glm::dvec2 p0, glm::dvec2 p1, glm::dvec2 p2, glm::dvec2 p3, double t) {
        return 0.5 * (2.0 * p1 + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t * t +
                      (3.0 * p1 - p0 - 3.0 * p2 + p3) * t * t * t);
    };
    const auto closed = s.path(true);
    const auto open = s.path(false);
    const auto& P = s.points;
    for (int k = 0; k < 16; ++k) {
        const double t = k / 16.0;
        // closed segment 0 starts from the last point; open segment 0 repeats the first one
        const glm::dvec2 c = reference(P[3], P[0], P[1], P[2], t);
        const glm::dvec2 o = reference(P[0], P[0], P[1], P[2], t);
        const glm::dvec2 e = reference(P[1], P[2], P[3], P[3], t);  // last open segment repeats the end
        EXPECT_NEAR(closed[k].x, c.x, 1e-4);
        EXPECT_NEAR(closed[k].y, c.y, 1e-4);
        EXPECT_NEAR(open[k].x, o.x, 1e-4);
        EXPECT_NEAR(open[k].y, o.y, 1e-4);
        // The third open segment runs from P[2] to P[3], hence the offset of 2 * 16 samples.
        EXPECT_NEAR(open[32 + k].x, e.x, 1e-4);
        EXPECT_NEAR(open[32 + k].y, e.y, 1e-4);
    }
    EXPECT_EQ(open.back(), P[3]);
}

// ---- extrude: the checks in their order ----------------------------------------------------------

struct ErrorCase {
    const char* name;
    Sketch sketch;
    float height;
    std::string message;
};

// Several cases break more than one rule, and the expected text shows which check comes first:
// height, then point count and range, then coincident points, then crossing, then narrowness.
TEST(SketchExtrude, ChecksInOrder) {
    // Comparisons with NaN are false, so a check that merely asks whether a value is too small or
    // too large would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The radius of 500 keeps the coordinates in range, leaving the count of 129 as the fault.
    Sketch many = circle(129, 500, false);
    Sketch far = square();
    far.points[2] = {1000.5f, 10};
    Sketch far_y = square();
    far_y.points[1] = {10, -1000.5f};
    Sketch nan_point = square();
    nan_point.points[0].x = nan;
    const std::vector<ErrorCase> cases = {
        {"height 0.09", square(), 0.09f, kHeight},
        {"height 2000.1", square(), 2000.1f, kHeight},
        {"height NaN", square(), nan, kHeight},
        {"height infinite", square(), inf, kHeight},
        {"bad height before too few points", Sketch{{{0, 0}, {1, 1}}, false}, 0.09f, kHeight},
        {"two points", Sketch{{{0, 0}, {10, 0}}, false}, 10, kPoints},
        {"129 points", many, 10, kPoints},
        {"x beyond 1000", far, 10, kPoints},
        {"y beyond -1000", far_y, 10, kPoints},
        {"NaN coordinate", nan_point, 10, kPoints},
        {"three collinear points", Sketch{{{0, 0}, {10, 0}, {20, 0}}, false}, 10, kCoincident},
        {"first point repeated", Sketch{{{0, 0}, {0, 0}, {10, 0}, {0, 10}}, false}, 10, kCoincident},
        // a later repeat already makes its neighbour edges touch, which is tested first
        {"later point repeated", Sketch{{{0, 0}, {10, 0}, {10, 0}, {0, 10}}, false}, 10, kCrossing},
        {"points 1e-5 apart", Sketch{{{0, 0}, {10, 0}, {10, 10}, {10, 10.00001f}, {0, 10}}, false}, 10, kCoincident},
        {"turning straight back", Sketch{{{0, 0}, {10, 0}, {5, 0}, {0, 10}}, false}, 10, kCoincident},
        {"bow-tie", Sketch{{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, false}, 10, kCrossing},
        {"vertex touching an edge", Sketch{{{0, 0}, {20, 0}, {20, 10}, {10, 0}, {0, 10}}, false}, 10, kCrossing},
        {"non-adjacent vertices coincide",
         Sketch{{{0, 0}, {10, 0}, {5, 5}, {10, 10}, {0, 10}, {5, 5}}, false}, 10, kCrossing},
        {"spline loops over itself", Sketch{{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 5}}, true}, 10, kCrossing},
        {"thin triangle", Sketch{{{0, 0}, {100, 0}, {50, 0.00005f}}, false}, 10, kNarrow},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.sketch, c.height), c.message);
    }
}

// ---- extrude: solids ------------------------------------------------------------------------------

TEST(SketchExtrude, SquareGivesCentredCube) {
    // Both drawing directions must give the same outward-facing solid; the signed volume below
    // would turn negative if the winding followed the input.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "drawn clockwise" : "drawn counter-clockwise");
        auto r = square(reversed).extrude(10);
        ASSERT_TRUE(r.ok()) << message(r.error());
        const cmd::AddObject& add = r.value();
        EXPECT_EQ(add.name, "Выдавленный контур");
        // The square's centre (5, 5) becomes x = 5 and z = -5, and y is half the height, which
        // puts the base at y = 0.
        EXPECT_EQ(add.transform.translation_mm, glm::vec3(5, 5, -5));
        EXPECT_EQ(add.transform.rotation.w, 1);
        EXPECT_EQ(add.transform.rotation.x, 0);
        EXPECT_EQ(add.transform.scale, glm::vec3(1, 1, 1));
        EXPECT_EQ(add.color, Color(0.3f, 0.65f, 0.85f, 1.0f));
        EXPECT_FALSE(add.is_hole);
        const Mesh& m = mesh_of(add);
        EXPECT_TRUE(m.is_valid());
        EXPECT_NEAR(mesh_volume(m), 1000, 1e-6);
        // Four contour points on two levels: the caps and walls share their vertices.
        EXPECT_EQ(m.vertices.size(), 8u);
        for (const glm::vec3& v : m.vertices) {
            // Vertices are stored relative to the box centre, so a 10 mm cube has nothing but +5
            // and -5; the position lives in the transform.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(std::abs(v[k]), 5.0f);
        }
        // The object as the scene would take it.
        EXPECT_TRUE(validate_data(add.name, add.primitive, add.transform, add.color).ok());
    }
}

TEST(SketchExtrude, AcceptedLimits) {
    const Sketch corners{{{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}}, false};
    // Both height limits, the corner coordinates at exactly 1000 and the full 128 points are
    // inclusive.
    const std::vector<std::pair<Sketch, float>> cases = {
        {square(), 0.1f},
        {square(), 2000},
        {corners, 10},
        {circle(128, 500, false), 10},
        {Sketch{{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, false}, 10},  // straight on through a point
    };
    for (const auto& [sketch, height] : cases) {
        SCOPED_TRACE(height);
        auto r = sketch.extrude(height);
        ASSERT_TRUE(r.ok()) << message(r.error());
        const Mesh& m = mesh_of(r.value());
        EXPECT_TRUE(m.is_valid());
        float lo = m.vertices[0].y, hi = m.vertices[0].y;
        for (const glm::vec3& v : m.vertices) {
            lo = std::min(lo, v.y);
            hi = std::max(hi, v.y);
        }
        EXPECT_FLOAT_EQ(hi - lo, height);
        EXPECT_FLOAT_EQ(r->transform.translation_mm.y, height * 0.5f);
    }
}

TEST(SketchExtrude, SmoothContourUsesEverySample) {
    const Sketch tri{{{0, 0}, {30, 0}, {10, 20}}, true};
    auto r = tri.extrude(5);
    ASSERT_TRUE(r.ok()) << message(r.error());
    // One ring of 48 samples for each cap; a dropped or doubled sample would change the count.
    EXPECT_EQ(mesh_of(r.value()).vertices.size(), 2u * 48u);
    EXPECT_TRUE(mesh_of(r.value()).is_valid());

    auto big = circle(128, 900, true).extrude(10);
    ASSERT_TRUE(big.ok()) << message(big.error());
    const Mesh& m = mesh_of(big.value());
    EXPECT_EQ(m.vertices.size(), 2u * 2048u);
    EXPECT_TRUE(m.is_valid());
    // The spline only approximates a circle, so the volume may differ by 0.1 percent, about 25 447
    // of 25.4 million cubic millimetres.
    EXPECT_NEAR(mesh_volume(m), std::numbers::pi * 900 * 900 * 10, 1e-3 * std::numbers::pi * 900 * 900 * 10);
}

TEST(SketchExtrude, ConcaveContourKeepsItsShape) {
    // An L: the caps must not fill the notch.
    const Sketch ell{{{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}}, false};
    auto r = ell.extrude(4);
    ASSERT_TRUE(r.ok()) << message(r.error());
    EXPECT_TRUE(mesh_of(r.value()).is_valid());
    // The L covers 30 * 10 + 10 * 20 = 500 square millimetres. Caps spanning the notch would add a
    // triangle of 200 and give 2800 instead of 2000.
    EXPECT_NEAR(mesh_volume(mesh_of(r.value())), 500 * 4, 1e-6);
    // Sketch y maps to world -z: the box centre is at z = -15.
    EXPECT_EQ(r->transform.translation_mm, glm::vec3(15, 2, -15));
}

}  // namespace
}  // namespace vx
