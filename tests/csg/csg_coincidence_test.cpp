// Merges of solids whose surfaces coincide, exactly or up to the rounding of stored floats: a result
// merged again with a piece it was made of, a copy turned by half a turn or a millionth of a degree, a
// scene with its own STL, a grid with its own cells. Each gives the solid, or the error, that the exact
// remainder calls for, and each success merged once more with the same piece is unchanged. References
// are volumes of the primitives' and inputs' own meshes, not of any merge.
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../import/stl_fixtures.hpp"
#include "csg/csg.hpp"
#include "csg/solid.hpp"
#include "export/export.hpp"
#include "import/import.hpp"
#include "fine_sphere.hpp"
#include "merge_support.hpp"

namespace vx {
namespace {

using namespace test;

Quat turned(glm::dvec3 axis, double radians) { return axis_angle(axis, radians * 180 / std::numbers::pi); }

const Object kCube = make(Cube{{100, 100, 100}});
const Object kTool = make(Cylinder{25, 200}, {10, 0, 5}, false, turned({1, 2, 3}, 0.7));
const Object kSphereA = make(Sphere{50}, {}, false, turned({1, 2, 3}, 0.7));
const Object kSphereB = make(Sphere{50}, {30, 10, 0}, false, turned({0, 1, 0}, 0.3));

Combined merged(const std::vector<Object>& objects) {
    auto r = csg::combine(objects);
    EXPECT_TRUE(r.ok()) << message(r.error());
    return r.ok() ? std::move(r).value() : Combined{};
}

// The scene merged, written as STL by the export's writer and read back by the import, as a user does.
Object reimported(const std::vector<Object>& scene, const std::string& name) {
    const TempDir dir;
    const std::filesystem::path file = dir.path / (name + ".stl");
    const Combined c = merged(scene);
    EXPECT_TRUE(stl_export::write_stl(file, *c.mesh, c.transform).ok());
    auto added = stl_import::load_stl(file);
    EXPECT_TRUE(added.ok()) << (added.ok() ? "" : stl_import::message(added.error()));
    return added.ok() ? make(added->primitive, added->transform.translation_mm) : Object{};
}

double volume_of_object(const Object& o) { return mesh_volume(*geometry::mesh_for(o.primitive)); }

// Rounding both operands' floats can move a volume by their areas times half a float step.
double rounding_allowance(const std::vector<Object>& objects) {
    double allowance = 0;
    for (const Object& o : objects) allowance += rounding_bound(*geometry::mesh_for(o.primitive));
    return allowance;
}

constexpr CsgError::Kind kEmpty = CsgError::Kind::EmptyResult;

struct Case {
    std::string name;
    std::vector<Object> objects;
    bool intersect = false;
    std::optional<double> volume;                    // none: `error` is expected
    CsgError::Kind error = kEmpty;
    std::optional<Object> again;                     // merged with the result once more: nothing changes
};

Result<Combined, CsgError> run(const Case& c) {
    return c.intersect ? csg::intersect(c.objects) : csg::combine(c.objects);
}

void expect_case(const Case& c) {
    SCOPED_TRACE(c.name);
    auto r = run(c);
    if (!c.volume) {
        ASSERT_FALSE(r.ok()) << "volume " << mesh_volume(*r->mesh);
        EXPECT_EQ(r.error().kind, c.error) << message(r.error());
        return;
    }
    ASSERT_TRUE(r.ok()) << message(r.error());
    expect_mergeable(r.value());
    const double got = mesh_volume(*r->mesh);
    EXPECT_NEAR(got, *c.volume, 1e-6 * *c.volume + rounding_allowance(c.objects) + rounding_bound(*r->mesh));
    if (!c.again) return;
    Case twice = c;
    twice.objects = {as_mesh_object(r.value()), *c.again};
    auto r2 = run(twice);
    ASSERT_TRUE(r2.ok()) << "merged again: " << message(r2.error());
    expect_mergeable(r2.value());
    EXPECT_NEAR(mesh_volume(*r2->mesh), got, 1e-6 * got + 2 * rounding_bound(*r->mesh));
}

TEST(CsgCoincidence, AResultMergedAgainWithAPieceItWasMadeOf) {
    const Combined holed = merged({kCube, as_hole(kTool)});
    const Combined both = merged({kSphereA, kSphereB});
    const Object h = as_mesh_object(holed), u = as_mesh_object(both);
    const double vh = mesh_volume(*holed.mesh), vu = mesh_volume(*both.mesh);
    const double tool = volume_of_object(kTool), sphere = volume_of(Sphere{50});
    const std::vector<Case> cases = {
        {"hole filled by its cylinder", {h, kTool}, false, vh + tool, {}, kTool},
        {"hole cut again", {h, as_hole(kTool)}, false, vh, {}, as_hole(kTool)},
        // What the body and its cylinder have in common is a film thinner than a float step.
        {"hole and its cylinder in common", {h, kTool}, true, std::nullopt, CsgError::Kind::NoOverlap, {}},
        {"union less its second sphere", {u, as_hole(kSphereB)}, false, vu - sphere, {}, as_hole(kSphereB)},
        {"union less its first sphere", {u, as_hole(kSphereA)}, false, vu - sphere, {}, as_hole(kSphereA)},
        {"union with its second sphere", {u, kSphereB}, false, vu, {}, kSphereB},
    };
    for (const Case& c : cases) expect_case(c);
    // The value the issue states for the removal, from an independent library.
    auto removed = csg::combine(std::vector<Object>{u, as_hole(kSphereB)});
    ASSERT_TRUE(removed.ok());
    EXPECT_NEAR(mesh_volume(*removed->mesh), 239299.6, 0.1);
}

TEST(CsgCoincidence, ACopyTurnedOntoItself) {
    const Object sphere = make(Sphere{50});
    const Object cylinder = make(Cylinder{50, 100});
    const Object half_turn = make(Sphere{50}, {}, false, turned({0, 1, 0}, std::numbers::pi));
    const Object upside_down = make(Cylinder{50, 100}, {}, false, turned({1, 0, 0}, std::numbers::pi));
    const Object hair = make(Sphere{50}, {}, false, axis_angle({0, 1, 0}, 1e-6));
    const double v = volume_of(Sphere{50});
    // The films the exact remainders leave are a few thousandths of a cubic millimetre: no solid.
    const std::vector<Case> cases = {
        {"sphere less itself turned half a turn", {sphere, as_hole(half_turn)}, false, std::nullopt, kEmpty, {}},
        {"cylinder less itself upside down", {cylinder, as_hole(upside_down)}, false, std::nullopt, kEmpty, {}},
        {"sphere less itself turned 1e-6°", {sphere, as_hole(hair)}, false, std::nullopt, kEmpty, {}},
        {"turned sphere less the sphere", {half_turn, as_hole(sphere)}, false, std::nullopt, kEmpty, {}},
        {"sphere with itself turned half a turn", {sphere, half_turn}, false, v, {}, half_turn},
        {"sphere and itself turned 1e-6° in common", {sphere, hair}, true, v, {}, hair},
    };
    for (const Case& c : cases) expect_case(c);
}

TEST(CsgCoincidence, ASceneWithItsOwnStl) {
    struct Scene {
        std::string name;
        std::vector<Object> objects;
    };
    std::vector<Object> spheres;
    for (int i = 0; i < 8; ++i) spheres.push_back(make(Sphere{15}, {40.0f * (i % 4), 40.0f * (i / 4), 7.0f * i}));
    const std::vector<Scene> scenes = {
        {"turned torus", {make(Torus{40, 10}, {}, false, turned({1, 0, 0}, 0.4))}},
        {"cube and sphere", {kCube, make(Sphere{50}, {60, 0, 0})}},
        {"eight spheres", spheres},
    };
    for (const Scene& s : scenes) {
        const Object again = reimported(s.objects, "scene");
        // The re-import is the scene's solid as floats hold it: its own mesh is the reference.
        const double v = volume_of_object(again);
        std::vector<Object> with = s.objects, less = {again};
        with.push_back(again);
        for (const Object& o : s.objects) less.push_back(as_hole(o));
        expect_case({s.name + " with its STL", with, false, v, {}, again});
        expect_case({s.name + ": its STL less the scene", less, false, std::nullopt, kEmpty, {}});
    }
    // A re-import of a scene with a hole, less that hole once more.
    const Object cone = as_hole(make(Cone{50, 100}, {0, 0, 60}, false, turned({1, 2, 3}, 0.7)));
    const Object holed = reimported({kCube, make(Sphere{50}, {60, 0, 0}), cone}, "holed");
    expect_case({"re-import less its own hole", {holed, cone}, false, volume_of_object(holed), {}, cone});
}

// A grid of n × n touching 10 mm cubes merged into one mesh; the checkerboard's black cells.
struct Grid {
    Object whole;
    std::vector<Object> black;
};

Grid grid(int n) {
    std::vector<Object> cells;
    Grid g;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            cells.push_back(make(Cube{{10, 10, 10}}, {10.0f * i, 10.0f * j, 0}));
            if ((i + j) % 2 == 0) g.black.push_back(cells.back());
        }
    }
    g.whole = as_mesh_object(merged(cells));
    return g;
}

#ifdef VEXORIN_CSG_FEWER_RANDOM_CASES
const std::vector<int> kGridSizes = {2, 4};
#else
const std::vector<int> kGridSizes = {2, 3, 4, 10};
#endif

TEST(CsgCoincidence, AGridLessItsOwnCells) {
    for (int n : kGridSizes) {
        SCOPED_TRACE("grid " + std::to_string(n));
        const Grid g = grid(n);
        std::vector<Object> objects = {g.whole};
        for (const Object& cell : g.black) objects.push_back(as_hole(cell));
        // The white cells are left, touching along their edges.
        const double white = 1000.0 * static_cast<double>(n * n - static_cast<int>(g.black.size()));
        auto r = csg::combine(objects);
        ASSERT_TRUE(r.ok()) << message(r.error());
        expect_mergeable(r.value());
        EXPECT_NEAR(mesh_volume(*r->mesh), white, 1e-6 * white + rounding_bound(*r->mesh));
        // The black cells put back give the whole grid again.
        std::vector<Object> back = {as_mesh_object(r.value())};
        back.insert(back.end(), g.black.begin(), g.black.end());
        auto whole = csg::combine(back);
        ASSERT_TRUE(whole.ok()) << message(whole.error());
        EXPECT_NEAR(mesh_volume(*whole->mesh), 1000.0 * n * n, 1e-6 * 1000.0 * n * n + 2 * rounding_bound(*r->mesh));
    }
}

TEST(CsgCoincidence, HugeSpheresMergeAgainFromACopy) {
    // The smaller sphere lies inside the larger one, touching it at (1e6, 0, 0).
    auto r = csg::combine(std::vector<Object>{make(Sphere{1e6f}), make(Sphere{5e5f}, {5e5f, 0, 0})});
    ASSERT_TRUE(r.ok()) << message(r.error());
    const double big = volume_of(Sphere{1e6f});
    EXPECT_NEAR(mesh_volume(*r->mesh), big, 1e-6 * big);
    // A copy carries no proof (as a mesh from a project file): it is checked and still taken.
    const auto copy = std::make_shared<Mesh>(*r->mesh);
    ASSERT_FALSE(copy->proved.load());
    const Object again = make(MeshPrimitive{copy}, r->transform.translation_mm);
    EXPECT_TRUE(csg::transformed_manifold(again).ok());
    auto cut = csg::combine(std::vector<Object>{again, make(Cube{glm::vec3(2e5f)}, {1e6f, 0, 0}, true)});
    ASSERT_TRUE(cut.ok()) << message(cut.error());
    expect_mergeable(cut.value());
}

// ---- the partial corefinement of large operands -------------------------------------------------------

// Restores the default when a test ends, whatever it asserted.
struct WholeCorefinement {
    WholeCorefinement() { solid::corefine_near_overlap_only(false); }
    ~WholeCorefinement() { solid::corefine_near_overlap_only(true); }
};

// The exact solid read out (triangles by the canonical order of their exact corners, each corner as
// the double the kernel's interval gives) and the merged float mesh.
struct Both {
    solid::MeshData exact;
    Result<Combined, CsgError> merged = Err{CsgError{}};
};

Both both_ways(const Object& a, const Object& b, Way way) {
    return {solid::to_mesh(exact_solid(a, b, way)), merge(a, b, way)};
}

TEST(CsgCoincidence, PartialAndFullCorefinementGiveTheSameMesh) {
    // Two palette spheres have 4,608 triangles together, enough for the partial corefinement. At 80 and
    // 95 each one's box takes in only a part of the other; at 30 nearly all of it, and the faces left
    // out lie inside the other solid as well as outside.
    const Object a = make(Sphere{50}, {}, false, turned({1, 2, 3}, 0.7));
    std::vector<std::pair<std::string, std::pair<Object, Object>>> cases;
    for (float offset : {30.0f, 80.0f, 95.0f})
        cases.push_back({"spheres " + std::to_string(offset), {a, make(Sphere{50}, {offset, 7, -3}, false, turned({0, 1, 1}, 0.3))}});
    // Shells that meet nothing: one inside the other solid, one inside its box but outside it.
    const Object shells = as_mesh_object(merged({a, make(Sphere{20}, {150, 0, 0}), make(Sphere{10}, {120, 65, 65})}));
    cases.push_back({"shells", {shells, make(Sphere{80}, {120, 0, 0}, false, turned({0, 1, 1}, 0.3))}});
    // A result merged again with a piece it was made of: the faces lying on that piece's faces are
    // decided apart, and of the rest only what comes near the piece is corefined.
    cases.push_back({"merged again", {as_mesh_object(merged({kSphereA, kSphereB})), kSphereB}});
    // ... and with a small piece of a large one, whose faces far from the piece are not corefined.
    const Object ball = make(MeshPrimitive{fine_sphere(50, 61, 100)});
    const Object corner = make(Cube{{30, 30, 30}}, {45, 5, 3}, false, turned({1, 2, 3}, 0.7));
    cases.push_back({"a corner merged again", {as_mesh_object(merged({ball, corner})), corner}});
    // ... and with the hole it was made with, which then has few faces lying within faces of the
    // result against many near it: only the faces of each near the other are corefined, with no faces
    // decided as lying within.
    const Object hole = make(Cube{{60, 60, 60}}, {20, 5, 3}, false, turned({1, 2, 3}, 0.7));
    const auto hollowed = merge(ball, hole, Way::Difference);
    ASSERT_TRUE(hollowed.ok());
    cases.push_back({"a hollowed ball merged again", {as_mesh_object(*hollowed), hole}});
    for (const auto& [name, pair] : cases) {
        for (Way way : {Way::Union, Way::Difference, Way::Intersection}) {
            // Nothing lies in both but the surface they share.
            if (name == "a hollowed ball merged again" && way == Way::Intersection) continue;
            SCOPED_TRACE(std::string(way_name(way)) + ", " + name);
            const Both partial = both_ways(pair.first, pair.second, way);
            Both full;
            {
                const WholeCorefinement whole;
                full = both_ways(pair.first, pair.second, way);
            }
            ASSERT_FALSE(partial.exact.triangles.empty());
            EXPECT_EQ(partial.exact.triangles, full.exact.triangles);
            // A point the merge constructed is read out from an interval that depends on the order of
            // the library's work, so its double may differ in the last bits; the float mesh may not.
            ASSERT_EQ(partial.exact.properties.size(), full.exact.properties.size());
            for (std::size_t i = 0; i < partial.exact.properties.size(); ++i) {
                const double p = partial.exact.properties[i], f = full.exact.properties[i];
                ASSERT_NEAR(p, f, 1e-14 * std::max(1.0, std::abs(f))) << "coordinate " << i;
            }
            ASSERT_TRUE(partial.merged.ok() && full.merged.ok());
            const Mesh &pm = *partial.merged->mesh, &fm = *full.merged->mesh;
            EXPECT_EQ(pm.indices, fm.indices);
            EXPECT_EQ(pm.vertices, fm.vertices);
            EXPECT_EQ(partial.merged->transform.translation_mm, full.merged->transform.translation_mm);
        }
    }
}

}  // namespace
}  // namespace vx
