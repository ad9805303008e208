/*
 * Runs the CSG operations on small scenes and compares the resulting solids with volumes, boxes
 * and errors worked out by hand. A scene is a list of objects, each a body or a hole; combining
 * unites the bodies and subtracts the holes, intersecting keeps the volume common to the bodies. A
 * success returns a mesh centred on its own box plus a transform that places it in the world, so
 * shape and position are checked separately. Later tests work one step lower, on the solid built
 * from a single mesh, and follow the proved flag that a successful check leaves on a mesh. That
 * flag depends on order: a mesh starts unproved, gains the flag from its first check, and a copy
 * starts unproved again.
 */
#include "csg/csg.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include "merge_support.hpp"

namespace vx {
namespace {

using test::as_mesh_object;
using test::make;
using test::mesh_volume;

// The third argument of make marks the object as a hole, so it differs from a body of the same
// shape and place by that flag alone.
Object hole(Primitive p, glm::vec3 at = {0, 0, 0}) { return make(std::move(p), at, true); }

// Dividing by 360 rather than 180 gives the half angle in radians that a quaternion needs. For 90
// degrees about Y, half is pi/4 and the result is about (0, 0.7071, 0, 0.7071).
Quat axis_angle(glm::vec3 axis, double degrees) {
    const double half = degrees * std::numbers::pi / 360.0;
    const double s = std::sin(half);
    return Quat{static_cast<float>(axis.x * s), static_cast<float>(axis.y * s), static_cast<float>(axis.z * s),
                static_cast<float>(std::cos(half))};
}

// The volume of a primitive's own mesh (not the analytic one): polygonal shapes are what merges see.
double volume_of(const Primitive& p, glm::vec3 scale = {1, 1, 1}) {
    // Scaling along the axes multiplies volume by the product of the three factors, so the mesh
    // itself need not be scaled.
    return mesh_volume(geometry::primitive_mesh(p)) * scale.x * scale.y * scale.z;
}

struct Extent {
    glm::vec3 lo, hi;
};
Extent extent(const Mesh& m) {
    // Both corners start at a real vertex, not at zero, so a box that doesn't contain the origin
    // comes out right. On a mesh without vertices, at(0) throws instead of reading past the end.
    Extent e{m.vertices.at(0), m.vertices.at(0)};
    for (const glm::vec3& v : m.vertices) {
        e.lo = glm::min(e.lo, v);
        e.hi = glm::max(e.hi, v);
    }
    return e;
}

// Every successful merge: a valid mesh centred on its box, an axis-aligned unit frame.
void expect_sound(const Combined& c) {
    // A fatal assertion returns from this helper before the dereferences below; the test that
    // called it goes on.
    ASSERT_TRUE(c.mesh);
    EXPECT_TRUE(c.mesh->is_valid());
    const Extent e = extent(*c.mesh);
    // lo + hi is twice the centre, so it must be near zero. The tolerance grows with the box but
    // is at least 1e-3: a box 150 wide may have a sum of up to 0.15.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(e.lo[k] + e.hi[k], 0.0, 1e-3 * std::max(1.0f, e.hi[k] - e.lo[k]));
    // Rotation and scale are compared exactly, because the sources' turns and scales must already
    // be in the vertices and the result carries the plain identity.
    EXPECT_EQ(c.transform.rotation.x, 0);
    EXPECT_EQ(c.transform.rotation.y, 0);
    EXPECT_EQ(c.transform.rotation.z, 0);
    EXPECT_EQ(c.transform.rotation.w, 1);
    EXPECT_EQ(c.transform.scale, glm::vec3(1, 1, 1));
    EXPECT_TRUE(c.transform.is_valid());
}

// The tolerance is a thousandth of the expected volume, 1000 mm³ for the 100 mm cube. The expected
// value must be positive, since zero would leave no tolerance and a negative one could not pass.
void expect_volume(const Combined& c, double expected) {
    EXPECT_NEAR(mesh_volume(*c.mesh), expected, 1e-3 * expected);
}

// A mesh that passes Mesh::is_valid but intersects itself: two overlapping cubes in one list.
MeshPtr overlapping_cubes() {
    Mesh a = geometry::primitive_mesh(Cube{{100, 100, 100}});
    const Mesh b = geometry::primitive_mesh(Cube{{100, 100, 100}});
    // Taken before the second cube's vertices are appended. It is the offset of that cube's
    // indices: with 8 vertices already in the list, its index 0 becomes 8.
    const auto base = static_cast<std::uint32_t>(a.vertices.size());
    for (glm::vec3 v : b.vertices) a.vertices.push_back(v + glm::vec3(50, 0, 0));
    for (std::uint32_t i : b.indices) a.indices.push_back(i + base);
    // Shows that the basic mesh check lets this shape through, so a later refusal must come from
    // building the solid.
    EXPECT_TRUE(a.is_valid());
    return std::make_shared<Mesh>(std::move(a));
}

const double kCube = 1e6;  // volume of the 100 mm cube

// ---- combine: cases that succeed -----------------------------------------------------------------

struct MergeCase {
    const char* name;
    std::vector<Object> objects;
    // In mm³; 0 means that no simple expected value exists and the volume check is skipped.
    double volume;
    std::optional<glm::vec3> translation;  // when the case pins it
    // Measured in the result's own frame, around its centre. Cubes at x = 0 and x = 50 cover
    // -50..100 in the world, which gives a translation of 25 and a box of -75..75.
    std::optional<Extent> box;
};

TEST(CsgCombine, SucceedsWithExpectedVolumeAndFrame) {
    const Cube cube{{100, 100, 100}};
    const Sphere sphere{50};
    const Cylinder rod{20, 200};
    // Used for the two nearly coincident copies of the sphere: what their union adds to one sphere
    // must stay within the 0.1 % tolerance.
    const double sphere_v = volume_of(sphere);
    // Some of the numbers: holes at x = ±60 remove everything beyond |x| = 10 and leave 20 of 100
    // mm, hence 0.2. The notch cube spans 0..50 in x and y and -25..25 in z, so all 125000 of it
    // lies in the body, an eighth. Of the two edge-touching holes, the first lies wholly inside,
    // while the second spans 25..75 and has 25 × 25 × 50 = 31250 in the body. The scale 2 × 1 ×
    // 0.5 multiplies to 1 and keeps the volume.
    const std::vector<MergeCase> cases = {
        {"one body is its own mesh, recentred", {make(cube, {10, 20, 30})}, kCube, glm::vec3(10, 20, 30),
         Extent{{-50, -50, -50}, {50, 50, 50}}},
        {"two cubes overlapping by half", {make(cube), make(cube, {50, 0, 0})}, 1.5 * kCube, glm::vec3(25, 0, 0),
         Extent{{-75, -50, -50}, {75, 50, 50}}},
        {"a hole that misses leaves the body", {make(cube, {5, 0, 0}), hole(cube, {400, 0, 0})}, kCube,
         glm::vec3(5, 0, 0), Extent{{-50, -50, -50}, {50, 50, 50}}},
        {"hole cutting half the body", {make(cube), hole(cube, {50, 0, 0})}, 0.5 * kCube, glm::vec3(-25, 0, 0),
         Extent{{-25, -50, -50}, {25, 50, 50}}},
        {"holes united before the one difference",
         {hole(cube, {60, 0, 0}), make(cube), hole(cube, {-60, 0, 0})}, 0.2 * kCube, glm::vec3(0, 0, 0),
         Extent{{-10, -50, -50}, {10, 50, 50}}},
        {"hole cutting a corner notch", {make(cube), hole(Cube{{50, 50, 50}}, {25, 25, 0})}, 0.875 * kCube,
         std::nullopt, Extent{{-50, -50, -50}, {50, 50, 50}}},
        {"two holes touching along an edge",
         {make(cube), hole(Cube{{50, 50, 50}}), hole(Cube{{50, 50, 50}}, {50, 50, 0})}, kCube - 125000 - 31250,
         std::nullopt, std::nullopt},
        {"faces touching", {make(cube), make(cube, {100, 0, 0})}, 2 * kCube, glm::vec3(50, 0, 0),
         Extent{{-100, -50, -50}, {100, 50, 50}}},
        {"edges touching", {make(cube), make(cube, {100, 100, 0})}, 2 * kCube, glm::vec3(50, 50, 0), std::nullopt},
        {"corners touching", {make(cube), make(cube, {100, 100, 100})}, 2 * kCube, glm::vec3(50, 50, 50),
         std::nullopt},
        {"disjoint bodies", {make(cube), make(cube, {300, 0, 0})}, 2 * kCube, glm::vec3(150, 0, 0), std::nullopt},
        {"rotated and scaled source", {make(cube, {1, 2, 3}, false, axis_angle({0, 1, 0}, 45), {2, 1, 0.5f})},
         kCube, glm::vec3(1, 2, 3), std::nullopt},
        {"sphere minus a rod through it", {make(sphere), hole(rod)}, 0, std::nullopt, std::nullopt},
        {"sphere minus a torus around its equator", {make(sphere), hole(Torus{50, 12})}, 0, std::nullopt,
         std::nullopt},
        {"sphere and a slightly rotated copy",
         {make(sphere), make(sphere, {0, 0, 0}, false, axis_angle({0, 1, 0}, 0.7))}, sphere_v, std::nullopt,
         std::nullopt},
        {"sphere and a copy moved by 1 µm", {make(sphere), make(sphere, {0.001f, 0, 0})}, sphere_v, std::nullopt,
         std::nullopt},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = csg::combine(c.objects);
        // A failing case ends the whole test, and the trace above tells which one it was. The
        // message after << is evaluated only on failure, so error() isn't called on a success.
        ASSERT_TRUE(r.ok()) << message(r.error());
        expect_sound(r.value());
        if (c.volume > 0) expect_volume(r.value(), c.volume);
        if (c.translation) {
            // The translation is the world position of the box centre, not of the first object.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(r->transform.translation_mm[k], (*c.translation)[k], 1e-2);
        }
        if (c.box) {
            const Extent e = extent(*r->mesh);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(e.lo[k], c.box->lo[k], 1e-3);
                EXPECT_NEAR(e.hi[k], c.box->hi[k], 1e-3);
            }
        }
    }
}

TEST(CsgCombine, DifferenceVolumeMatchesIntersection) {
    // vol(A - B) = vol(A) - vol(A ∩ B), with the sliver-prone shapes of real use.
    const Object sphere = make(Sphere{50});
    const std::vector<Object> tools = {
        make(Cylinder{20, 200}),
        make(Torus{50, 12}),
        make(Cylinder{50, 200}, {20, 0, 0}),
        make(Cube{{100, 100, 100}}, {30, 30, 30}, false, axis_angle({1, 1, 0}, 30)),
    };
    for (const Object& tool : tools) {
        SCOPED_TRACE(tool.primitive.tag());
        // A copy that differs in the flag alone, so both operations see the same geometry. The
        // original stays a body because intersect does not accept holes.
        Object cut = tool;
        cut.is_hole = true;
        auto diff = csg::combine(std::vector<Object>{sphere, cut});
        auto common = csg::intersect(std::vector<Object>{sphere, tool});
        ASSERT_TRUE(diff.ok()) << message(diff.error());
        ASSERT_TRUE(common.ok()) << message(common.error());
        expect_sound(diff.value());
        expect_sound(common.value());
        // The sphere's volume is taken from its mesh, not from the formula for a round ball,
        // because the two results are cut from that same polygonal shape.
        expect_volume(diff.value(), volume_of(Sphere{50}) - mesh_volume(*common->mesh));
    }
}

TEST(CsgCombine, MergedResultMergesAgain) {
    auto first = csg::combine(std::vector<Object>{make(Sphere{50}), hole(Cylinder{20, 200})});
    ASSERT_TRUE(first.ok()) << message(first.error());
    const double first_v = mesh_volume(*first->mesh);

    // The merged mesh as a source: once more with a cube that overlaps it, then cut again.
    auto second = csg::combine(std::vector<Object>{as_mesh_object(first.value()), make(Cube{{40, 40, 40}}, {50, 0, 0})});
    ASSERT_TRUE(second.ok()) << message(second.error());
    expect_sound(second.value());
    auto third = csg::combine(std::vector<Object>{as_mesh_object(second.value()), hole(Cylinder{10, 200}, {30, 0, 0})});
    ASSERT_TRUE(third.ok()) << message(third.error());
    expect_sound(third.value());
    // The added cube reaches from x = 30 to x = 70, past the sphere's radius of 50, so the union
    // must grow; the next hole must then take something away. The exact amounts aren't known here,
    // hence the plain inequalities.
    EXPECT_GT(mesh_volume(*second->mesh), first_v);
    EXPECT_LT(mesh_volume(*third->mesh), mesh_volume(*second->mesh));

    // And with an exact answer: two merged cubes unite with a third.
    auto pair = csg::combine(std::vector<Object>{make(Cube{{100, 100, 100}}), make(Cube{{100, 100, 100}}, {50, 0, 0})});
    ASSERT_TRUE(pair.ok());
    auto triple = csg::combine(std::vector<Object>{as_mesh_object(pair.value()), make(Cube{{100, 100, 100}}, {125, 0, 0})});
    ASSERT_TRUE(triple.ok()) << message(triple.error());
    expect_sound(triple.value());
    // The pair covers x from -50 to 100 and the third cube 75 to 175, so together they span 225 mm
    // of the 100 × 100 section.
    expect_volume(triple.value(), 2.25 * kCube);
}

TEST(CsgCombine, RowOfEveryPrimitive) {
    // Each of the six shapes at its default size, 70 mm apart, so every one overlaps the next.
    const std::vector<Primitive> palette = {Cube{}, Sphere{}, Cylinder{}, Cone{}, Pyramid{}, Torus{}};
    std::vector<Object> row;
    // The modulo walks through the palette in turn: 20 objects make three full rounds of six and
    // two more, so the last shape of a round also meets the first of the next.
    for (int i = 0; i < 20; ++i) row.push_back(make(palette[i % palette.size()], {70.0f * i, 0, 0}));
    auto r = csg::combine(row);
    ASSERT_TRUE(r.ok()) << message(r.error());
    expect_sound(r.value());
}

TEST(CsgCombine, ChainOfTouchingBoxesStaysValid) {
    // Grid-snapped boxes in a row and a column, every pair touching on a face or an edge.
    std::vector<Object> boxes;
    for (int i = 0; i < 4; ++i) boxes.push_back(make(Cube{{20, 20, 20}}, {20.0f * i, 0, 0}));
    // This loop climbs a diagonal. The box at (20, 20) rests on a face of the row's box at (20,
    // 0), while those at (40, 40) and (60, 60) meet the previous diagonal box along an edge. It
    // starts at 1 because index 0 would repeat the row's first box.
    for (int i = 1; i < 4; ++i) boxes.push_back(make(Cube{{20, 20, 20}}, {20.0f * i, 20.0f * i, 0}));
    auto r = csg::combine(boxes);
    ASSERT_TRUE(r.ok()) << message(r.error());
    expect_sound(r.value());
    // Four boxes in the row and three on the diagonal, 20³ = 8000 each; touching boxes share no
    // volume, so the sum is exact.
    expect_volume(r.value(), 7 * 8000.0);
}

// ---- combine and intersect: failures -------------------------------------------------------------

struct FailCase {
    const char* name;
    // Selects the operation: true runs intersect, false runs combine.
    bool intersect;
    std::vector<Object> objects;
    CsgError::Kind kind;
};

TEST(CsgErrors, EachCaseGivesItsError) {
    const Cube cube{{100, 100, 100}};
    // Spheres of radius 55 with centres 100 apart overlap in pairs, since 55 + 55 is more than
    // 100. Intersect must still find that the three together share nothing.
    const Sphere r55{55};
    // Height of an equilateral triangle with side 100, about 86.6. Its centre is 100/√3, about
    // 57.7, from each corner, which a radius of 55 does not reach.
    const float h = 100.0f * std::sqrt(3.0f) / 2.0f;
    // This cube and the broken mesh below fail in different ways. They appear together in two
    // lists, in opposite order, and the one that comes first decides the reported error.
    const Object tiny = make(Cube{{1e-6f, 1e-6f, 1e-6f}});
    const Object broken = make(MeshPrimitive{overlapping_cubes()});
    // Two distinctions matter here. A list without a body is NoBody, while a body removed
    // completely is EmptyResult. For intersect, a hole doesn't count as one of the two bodies
    // needed, and contact on a face or an edge is no overlap because it has no volume.
    const std::vector<FailCase> cases = {
        {"nothing", false, {}, CsgError::Kind::NoBody},
        {"holes only", false, {hole(cube), hole(cube, {10, 0, 0})}, CsgError::Kind::NoBody},
        {"hole encloses the body", false, {make(Cube{{50, 50, 50}}), hole(cube)}, CsgError::Kind::EmptyResult},
        {"hole equals the body", false, {make(cube), hole(cube)}, CsgError::Kind::EmptyResult},
        {"tiny cube, later objects not built", false, {make(cube), tiny, broken}, CsgError::Kind::InvalidMesh},
        {"library refuses a self-intersecting source", false, {make(cube), broken, tiny}, CsgError::Kind::Manifold},
        {"intersect of nothing", true, {}, CsgError::Kind::NeedTwoBodies},
        {"intersect of one object", true, {make(cube)}, CsgError::Kind::NeedTwoBodies},
        {"intersect with a hole", true, {make(cube), hole(cube, {10, 0, 0})}, CsgError::Kind::NeedTwoBodies},
        {"intersect of disjoint cubes", true, {make(cube), make(cube, {300, 0, 0})}, CsgError::Kind::NoOverlap},
        {"intersect of face-touching cubes", true, {make(cube), make(cube, {100, 0, 0})}, CsgError::Kind::NoOverlap},
        {"intersect of edge-touching cubes", true, {make(cube), make(cube, {100, 100, 0})}, CsgError::Kind::NoOverlap},
        {"three spheres without a common point", true,
         {make(r55, {0, 0, 0}), make(r55, {100, 0, 0}), make(r55, {50, 0, h})}, CsgError::Kind::NoOverlap},
        {"intersect with a tiny cube", true, {make(cube), tiny}, CsgError::Kind::InvalidMesh},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.intersect ? csg::intersect(c.objects) : csg::combine(c.objects);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, c.kind) << message(r.error());
    }
}

TEST(CsgErrors, LibraryStatusReachesTheMessage) {
    // A single body with nothing to merge is still checked, so a broken mesh can't pass through
    // unchanged.
    auto r = csg::combine(std::vector<Object>{make(MeshPrimitive{overlapping_cubes()})});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(message(r.error()), "Ошибка CSG: manifold3d status: NotManifold");
}

TEST(CsgErrors, Messages) {
    using K = CsgError::Kind;
    // The texts are compared in full, so a change of wording must be made here too. The Manifold
    // kind carries a detail, either a library status or an invalid input, and that detail chooses
    // the second half of the message.
    const std::vector<std::pair<CsgError, std::string>> cases = {
        {{K::NoBody}, "Выберите два объекта, включая хотя бы одно тело"},
        {{K::NeedTwoBodies}, "Выберите хотя бы два тела без отверстий"},
        {{K::NoOverlap}, "Общего объёма нет. Переместите тела так, чтобы они перекрывались"},
        {{K::InvalidMesh}, "Объект должен иметь корректную замкнутую поверхность"},
        {{K::EmptyResult}, "Отверстие удалило тело целиком"},
        {{K::TooLarge}, "Результат CSG слишком большой"},
        {{K::Manifold, csg::Status::InvalidConstruction}, "Ошибка CSG: manifold3d status: InvalidConstruction"},
        {{K::Manifold, csg::InvalidInput{"property count below 3"}}, "Ошибка CSG: invalid input: property count below 3"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(message(error), text);
    // The names are C strings, so they are compared by content; EXPECT_EQ would compare pointers.
    EXPECT_STREQ(csg::status_name(csg::Status::NoError), "NoError");
    EXPECT_STREQ(csg::status_name(csg::Status::Cancelled), "Cancelled");
    EXPECT_STREQ(csg::status_name(csg::Status::MergeVectorsDifferentLengths), "MergeVectorsDifferentLengths");
}

// ---- intersect: cases that succeed ---------------------------------------------------------------

TEST(CsgIntersect, CommonVolume) {
    const Cube cube{{100, 100, 100}};
    {
        // The cubes share x from 0 to 50, half of each, and the centre of that slab is x = 25.
        auto r = csg::intersect(std::vector<Object>{make(cube), make(cube, {50, 0, 0})});
        ASSERT_TRUE(r.ok()) << message(r.error());
        expect_sound(r.value());
        expect_volume(r.value(), 0.5 * kCube);
        EXPECT_NEAR(r->transform.translation_mm.x, 25, 1e-4);
    }
    {
        // Each of the three shifted cubes halves the common part along one axis, leaving 50 × 50 ×
        // 50 = 125000, an eighth of a cube, centred at 25 on every axis.
        auto r = csg::intersect(
            std::vector<Object>{make(cube), make(cube, {50, 0, 0}), make(cube, {0, 50, 0}), make(cube, {0, 0, 50})});
        ASSERT_TRUE(r.ok()) << message(r.error());
        expect_sound(r.value());
        expect_volume(r.value(), 0.125 * kCube);
        EXPECT_NEAR(r->transform.translation_mm.y, 25, 1e-4);
    }
    {
        // Three spheres of radius 60 on the same triangle do share a small lens.
        const float h = 100.0f * std::sqrt(3.0f) / 2.0f;
        // A radius of 60 passes the 57.7 from each corner to the triangle's centre, so a common
        // part exists. Its volume isn't pinned; only soundness is checked.
        auto r = csg::intersect(
            std::vector<Object>{make(Sphere{60}), make(Sphere{60}, {100, 0, 0}), make(Sphere{60}, {50, 0, h})});
        ASSERT_TRUE(r.ok()) << message(r.error());
        expect_sound(r.value());
    }
}

TEST(CsgConcurrency, MergesOnSeveralThreadsAgree) {
    // Merges run on worker threads, an export possibly beside a merge: the library state must not leak
    // between them. The row's unions run side by side inside each merge as well; whatever the
    // scheduling, every run gives the solid of the first.
    const std::vector<Primitive> palette = {Cube{}, Sphere{}, Cylinder{}, Cone{}, Pyramid{}, Torus{}};
    std::vector<Object> row;
    for (int i = 0; i < 9; ++i) row.push_back(make(palette[i % palette.size()], {70.0f * i, 0, 0}));
    const std::vector<std::vector<Object>> cases = {
        {make(Sphere{50}), make(Sphere{50}, {40, 10, 0}), hole(Cylinder{15, 300})},
        row,
    };
    for (const auto& objects : cases) {
        auto reference = csg::combine(objects);
        // Asserted before any thread starts, because returning while a joinable thread is alive
        // would end the process.
        ASSERT_TRUE(reference.ok());
        // Sized before the threads start, so the slots don't move, and each thread writes just its
        // own slot; no lock is needed.
        std::vector<std::optional<Combined>> results(4);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < results.size(); ++t) {
            // The index is captured by value because the loop changes it while threads run. The
            // rest is captured by reference and outlives them, since they are joined below.
            threads.emplace_back([&, t] {
                auto r = csg::combine(objects);
                // A failed merge leaves the slot empty, and the main thread reports that after the
                // join.
                if (r.ok()) results[t] = std::move(r).value();
            });
        }
        for (auto& th : threads) th.join();
        // A result depends on the objects alone: the same vertices and triangles in the same order.
        for (const auto& r : results) {
            ASSERT_TRUE(r.has_value());
            EXPECT_TRUE(r->mesh->is_valid());
            EXPECT_EQ(r->mesh->vertices, reference->mesh->vertices);
            EXPECT_EQ(r->mesh->indices, reference->mesh->indices);
            EXPECT_EQ(r->transform, reference->transform);
        }
    }
}

#ifdef __linux__
TEST(CsgConcurrency, ThreadsFollowTheCoresTheProcessMayUse) {
    // A process pinned to some cores (taskset, a container's quota) sizes its pool by those, not by
    // the machine's count; a merge pinned to one core runs serially and gives the same solid.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The 0 stands for the calling thread.
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(csg::usable_cores(), static_cast<std::size_t>(CPU_COUNT(&allowed)));
    // Core numbers the process may use need not start at 0 or be consecutive, so they are
    // collected here and the pinned sets below are built from them.
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);

    std::vector<Object> row;
    for (int i = 0; i < 6; ++i) row.push_back(make(i % 2 ? Primitive{Sphere{}} : Primitive{Torus{}}, {70.0f * i, 0, 0}));
    auto reference = csg::combine(row);
    ASSERT_TRUE(reference.ok());

    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        // With fewer allowed cores than this, the larger sets can't be built, and the sizes
        // already run have to do.
        if (n > cpus.size()) break;
        SCOPED_TRACE(n);
        std::size_t seen = 0;
        std::optional<Combined> merged;
        // A thread of its own, so that this one keeps every core.
        std::thread pinned([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t k = 0; k < n; ++k) CPU_SET(cpus[k], &some);
            // An early return leaves seen at 0 and merged empty, so a failed pinning shows up in
            // the checks after the join.
            if (sched_setaffinity(0, sizeof some, &some) != 0) return;
            // Must give n here although the same function gave the full count earlier in this
            // process, so the answer has to follow the calling thread's current affinity.
            seen = csg::usable_cores();
            auto r = csg::combine(row);
            if (r.ok()) merged = std::move(r).value();
        });
        pinned.join();
        EXPECT_EQ(seen, n);
        ASSERT_TRUE(merged.has_value());
        // Sizes and volume are compared here instead of each vertex; the volume may differ by one
        // part in 10⁹, while the transform must be identical.
        EXPECT_EQ(merged->mesh->vertices.size(), reference->mesh->vertices.size());
        EXPECT_EQ(merged->mesh->indices.size(), reference->mesh->indices.size());
        EXPECT_NEAR(mesh_volume(*merged->mesh), mesh_volume(*reference->mesh), 1e-9 * mesh_volume(*reference->mesh));
        EXPECT_EQ(merged->transform, reference->transform);
    }
}
#endif

// ---- the solid of a single mesh (STL import checks through it) -------------------------------------

TEST(CsgSolidFromMesh, StatusOfBrokenMeshes) {
    const Mesh cube = geometry::primitive_mesh(Cube{{10, 10, 10}});
    {
        auto r = csg::solid_from_mesh(cube);
        ASSERT_TRUE(r.ok());
        EXPECT_FALSE(csg::is_empty(r.value()));
        EXPECT_NEAR(csg::volume(r.value()), 1000.0, 1e-9);
    }
    Mesh nan = cube;
    // One bad coordinate in one vertex is enough to refuse the mesh.
    nan.vertices[3].y = std::nanf("");
    Mesh out_of_range = cube;
    // The cube has 8 vertices with indices 0 to 7, so 8 is the first one past the end.
    out_of_range.indices[5] = 8;
    Mesh open = cube;
    // Of the 36 indices, the last three are dropped. Without that triangle, its three edges have a
    // face on one side only and the surface is no longer closed.
    open.indices.resize(33);
    Mesh degenerate = cube;
    // The first triangle now uses one vertex for two of its corners.
    degenerate.indices[1] = degenerate.indices[0];
    const std::vector<std::pair<const char*, Mesh>> cases = {
        {"non-finite vertex", nan},
        {"index out of range", out_of_range},
        {"one face missing", open},
        {"repeated corner", degenerate},
        {"overlapping shells", *overlapping_cubes()},
    };
    // Matched to the cases above by position, so the two lists must keep the same order and
    // length. The last three faults are different but share one status.
    const std::vector<csg::Status> expected = {csg::Status::NonFiniteVertex, csg::Status::VertexOutOfBounds,
                                               csg::Status::NotManifold, csg::Status::NotManifold,
                                               csg::Status::NotManifold};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        auto r = csg::solid_from_mesh(cases[i].second);
        ASSERT_FALSE(r.ok());
        // The error is a variant, and std::get throws if it holds the other type, so the type is
        // checked first.
        ASSERT_TRUE(std::holds_alternative<csg::Status>(r.error()));
        EXPECT_EQ(std::get<csg::Status>(r.error()), expected[i]);
    }
}

// An outer cube with a smaller cube inside it, the inner one facing inward (a hollow box) or outward.
Mesh nested_cubes(bool inner_faces_inward) {
    Mesh m = geometry::primitive_mesh(Cube{{100, 100, 100}});
    const Mesh inner = geometry::primitive_mesh(Cube{{50, 50, 50}});
    const auto base = static_cast<std::uint32_t>(m.vertices.size());
    m.vertices.insert(m.vertices.end(), inner.vertices.begin(), inner.vertices.end());
    for (std::size_t t = 0; t < inner.indices.size(); t += 3) {
        const std::uint32_t a = inner.indices[t] + base, b = inner.indices[t + 1] + base, c = inner.indices[t + 2] + base;
        if (inner_faces_inward) {
            // Swapping two corners reverses the winding, which turns the triangle's normal inward
            // and makes the inner cube a cavity.
            m.indices.insert(m.indices.end(), {a, c, b});
        } else {
            m.indices.insert(m.indices.end(), {a, b, c});
        }
    }
    EXPECT_TRUE(m.is_valid());
    return m;
}

TEST(CsgSolidFromMesh, NestedShells) {
    auto hollow = csg::solid_from_mesh(nested_cubes(true));
    ASSERT_TRUE(hollow.ok());
    EXPECT_NEAR(csg::volume(hollow.value()), kCube - 125000, 1e-6);
    // The hollow box merges like any solid: a rod through it removes its walls only.
    auto cut = csg::combine(std::vector<Object>{make(MeshPrimitive{std::make_shared<Mesh>(nested_cubes(true))}),
                                                hole(Cube{{10, 200, 10}})});
    ASSERT_TRUE(cut.ok()) << message(cut.error());
    expect_sound(cut.value());
    // The hole has a 10 × 10 section and runs along Y. The cavity takes the middle 50 mm, so the
    // hole cuts two walls 25 mm thick: 2 × 25 × 100 = 5000 of the 875000.
    expect_volume(cut.value(), kCube - 125000 - 2 * 25 * 100);

    // Two shells both facing outward, one inside the other, bound no volume.
    auto doubled = csg::solid_from_mesh(nested_cubes(false));
    ASSERT_FALSE(doubled.ok());
    EXPECT_EQ(std::get<csg::Status>(doubled.error()), csg::Status::NotManifold);
}

TEST(CsgSolidFromMesh, EmptyMeshIsAnEmptySolid) {
    // A mesh without triangles is no error at this level; the refusal comes when finish is asked
    // to make a result of it.
    auto r = csg::solid_from_mesh(Mesh{});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(csg::is_empty(r.value()));
    EXPECT_EQ(csg::volume(r.value()), 0.0);
    auto f = csg::finish(r.value());
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().kind, CsgError::Kind::EmptyResult);
}

TEST(CsgTransformedManifold, MapsToWorldInDoublePrecision) {
    // A 2 × 1 × 0.5 scaled cube turned 90° about Y and moved: its world box is known exactly.
    const Object o = make(Cube{{100, 100, 100}}, {1000, -20, 7}, false, axis_angle({0, 1, 0}, 90), {2, 1, 0.5f});
    auto s = csg::transformed_manifold(o);
    ASSERT_TRUE(s.ok());
    EXPECT_NEAR(csg::volume(s.value()), kCube, 1.0);  // the float quaternion is not exactly unit
    auto f = csg::finish(s.value());
    ASSERT_TRUE(f.ok());
    const Extent e = extent(*f->mesh);
    EXPECT_NEAR(e.hi.x - e.lo.x, 50, 1e-3);   // z extent 50 turned onto x
    EXPECT_NEAR(e.hi.z - e.lo.z, 200, 1e-3);  // x extent 200 turned onto z
    EXPECT_NEAR(f->transform.translation_mm.x, 1000, 1e-3);
    EXPECT_NEAR(f->transform.translation_mm.y, -20, 1e-3);
    EXPECT_NEAR(f->transform.translation_mm.z, 7, 1e-3);
}

// ---- what is proved of a mesh is proved once --------------------------------------------------------

TEST(CsgProof, ResultsAndCheckedMeshesCarryTheirProof) {
    auto merged = csg::combine(std::vector<Object>{make(Cube{}), make(Sphere{50}, {40, 0, 0})});
    ASSERT_TRUE(merged.ok());
    // A merge result comes out already proved, so no separate check is needed before it is used as
    // a source.
    EXPECT_TRUE(merged->mesh->proved);

    // A mesh read from somewhere else starts unproved and is proved by its first check, moved exactly.
    auto read = std::make_shared<const Mesh>(Mesh{merged->mesh->vertices, merged->mesh->indices});
    EXPECT_FALSE(read->proved);
    ASSERT_TRUE(csg::transformed_manifold(make(MeshPrimitive{read}, {3, 4, 5})).ok());
    // The flag changes although the mesh is held through a pointer to const, so every holder of
    // this pointer sees the proof.
    EXPECT_TRUE(read->proved);
    // A copy may still be changed: it starts over.
    const Mesh copy = *read;
    EXPECT_FALSE(copy.proved);

    // Turned, the solid in the world is not the mesh moved: the check proves nothing of the mesh.
    auto turned = std::make_shared<const Mesh>(Mesh{merged->mesh->vertices, merged->mesh->indices});
    // The check itself succeeds; the turn alone is what keeps the flag unset.
    ASSERT_TRUE(csg::transformed_manifold(make(MeshPrimitive{turned}, {}, false, axis_angle({0, 0, 1}, 30))).ok());
    EXPECT_FALSE(turned->proved);
}

// Two unit boxes side by side, `gap` apart along X.
MeshPtr boxes_apart(float gap) {
    Mesh a = geometry::primitive_mesh(Cube{{1, 1, 1}});
    // A separate copy, because the loops below append to the first mesh while they read this one.
    const Mesh b = a;
    // The left box is set to x from -1 to 0, the right one below to x from gap to 1. Writing the
    // coordinates directly stores a gap as small as 2^-44 exactly, where shifting a box would
    // round it.
    for (glm::vec3& v : a.vertices) v.x = v.x < 0 ? -1.0f : 0.0f;
    const auto base = static_cast<std::uint32_t>(a.vertices.size());
    for (glm::vec3 v : b.vertices) a.vertices.push_back({v.x < 0 ? gap : 1.0f, v.y, v.z});
    for (std::uint32_t i : b.indices) a.indices.push_back(i + base);
    EXPECT_TRUE(a.is_valid());
    return std::make_shared<Mesh>(std::move(a));
}

// Tells whether a move by at loses nothing in double precision: each sum is taken back again and
// must return the original coordinate. At 1024, doubles are 2^-42 apart, so adding 2^-44 gives
// 1024 again, and the way back yields 0.
bool adds_exactly(const Mesh& mesh, glm::vec3 at) {
    return std::all_of(mesh.vertices.begin(), mesh.vertices.end(), [&](glm::vec3 v) {
        for (int k = 0; k < 3; ++k) {
            const double sum = double(v[k]) + double(at[k]);
            if (sum - double(at[k]) != double(v[k])) return false;
        }
        return true;
    });
}

TEST(CsgProof, AProofCarriedToARoundedPlacementDecidesAsTheFullCheck) {
    struct Case {
        const char* name;
        MeshPtr mesh;
        glm::vec3 at;
        // The one verdict expected from both routes, with the earlier proof and without it.
        bool accepted;
    };
    Mesh sphere = geometry::primitive_mesh(Sphere{50});
    sphere.vertices.front().x = 1e-20f;  // far finer than floats hold once moved to 70
    // In the second case, the 2^-44 part is lost as well, so the placement does round, but the
    // 2^-30 part survives beside 1024 and keeps the boxes apart.
    const std::vector<Case> cases = {
        // 2^-44 vanishes beside 1024: the boxes' facing sides land on one plane.
        {"boxes a rounding apart meet once moved", boxes_apart(std::ldexp(1.0f, -44)), {1024, 0, 0}, false},
        {"boxes further apart stay apart", boxes_apart(std::ldexp(1.0f, -30) + std::ldexp(1.0f, -44)), {1024, 0, 0}, true},
        {"a sphere with a corner finer than its place", std::make_shared<Mesh>(std::move(sphere)), {70, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes sure that the placement really rounds; with an exact move the case would not test
        // what it is meant to.
        ASSERT_FALSE(adds_exactly(*c.mesh, c.at));
        // Proved where it stands itself, then placed where some sums round.
        ASSERT_TRUE(csg::transformed_manifold(make(MeshPrimitive{c.mesh})).ok());
        ASSERT_TRUE(c.mesh->proved);
        // Same coordinates but no proof, so this copy has to pass the full check at the rounded
        // place and serves as the reference.
        const auto fresh = std::make_shared<const Mesh>(Mesh{c.mesh->vertices, c.mesh->indices});
        const std::vector<Object> carried = {make(MeshPrimitive{c.mesh}, c.at), make(Cube{}, {c.at.x + 60, 0, 0})};
        const std::vector<Object> checked = {make(MeshPrimitive{fresh}, c.at), make(Cube{}, {c.at.x + 60, 0, 0})};
        auto a = csg::combine(carried);
        auto b = csg::combine(checked);
        ASSERT_EQ(a.ok(), c.accepted);
        ASSERT_EQ(b.ok(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(message(a.error()), "Ошибка CSG: manifold3d status: NotManifold");
            EXPECT_EQ(message(b.error()), message(a.error()));
            // Both merges were refused, so there are no meshes to compare.
            continue;
        }
        // Exact equality: having a proof may save work but must not change a vertex, a triangle or
        // their order.
        EXPECT_EQ(a->mesh->vertices, b->mesh->vertices);
        EXPECT_EQ(a->mesh->indices, b->mesh->indices);
        EXPECT_EQ(a->transform.translation_mm, b->transform.translation_mm);
    }
}

TEST(CsgProof, AMeshThatCrossesItselfIsRefusedEveryTime) {
    // One mesh serves all the runs, so a flag set wrongly by an earlier refusal would let a later
    // run accept it.
    const MeshPtr crossing = overlapping_cubes();
    for (int run = 0; run < 3; ++run) {
        auto r = csg::combine(std::vector<Object>{make(MeshPrimitive{crossing}), make(Cube{}, {0, 200, 0})});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(message(r.error()), "Ошибка CSG: manifold3d status: NotManifold");
        EXPECT_FALSE(crossing->proved);
    }
}

TEST(CsgCombine, ExactRepeatsOfAnObjectChangeNothing) {
    const std::vector<Object> once = {make(Cube{}), make(Sphere{50}, {40, 0, 0}), hole(Cylinder{10, 300})};
    std::vector<Object> twice = once;
    // The source range is the other vector, since inserting a vector's own elements could
    // invalidate the iterators being read. The hole is repeated along with the bodies.
    twice.insert(twice.end(), once.begin(), once.end());
    auto a = csg::combine(once);
    auto b = csg::combine(twice);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(a->mesh->vertices, b->mesh->vertices);
    EXPECT_EQ(a->mesh->indices, b->mesh->indices);
    // Two identical spheres still count as two bodies: were the repeat dropped before counting,
    // this would fail with NeedTwoBodies.
    auto c = csg::intersect(std::vector<Object>{make(Sphere{50}), make(Sphere{50})});
    ASSERT_TRUE(c.ok());
    EXPECT_NEAR(mesh_volume(*c->mesh), volume_of(Sphere{50}), 1e-6 * volume_of(Sphere{50}));
}

}  // namespace
}  // namespace vx
