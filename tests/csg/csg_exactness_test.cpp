// Merges must give the right solid or an error: volumes against exact or analytic values, and every
// result accepted again as the input of the next merge.
#include "csg/csg.hpp"
#include "csg/settle.hpp"
#include "merge_support.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vx {
namespace {

using namespace test;

// ---- thin walls and slabs: the exact volume, or an error, never a wrong solid --------------------

struct Thin {
    std::string name;
    std::vector<Object> objects;
    bool intersect;
    double volume;
};

std::vector<Thin> thin_cases() {
    std::vector<Thin> cases;
    for (double wall : {1.0, 0.5, 0.3, 0.1, 0.03, 0.01}) {
        const float inner = static_cast<float>(100 - 2 * wall);
        const double in = inner;
        cases.push_back({"square tube, wall " + std::to_string(wall),
                         {make(Cube{{100, 100, 100}}), make(Cube{{inner, inner, 200}}, {0, 0, 0}, true)}, false,
                         100.0 * (1e4 - in * in)});
        const float r_in = static_cast<float>(50 - wall);
        cases.push_back({"round tube, wall " + std::to_string(wall),
                         {make(Cylinder{50, 100}), make(Cylinder{r_in, 200}, {0, 0, 0}, true)}, false,
                         volume_of(Cylinder{50, 100}) - volume_of(Cylinder{r_in, 100})});
    }
    for (double t : {1e-3, 1e-4}) {
        const float shift = static_cast<float>(t);
        // The hole leaves a slab of thickness t at the bottom of the cube.
        const double bottom = -50.0, top = -50.0 + static_cast<double>(shift);
        cases.push_back({"slab by difference, " + std::to_string(t),
                         {make(Cube{{100, 100, 100}}), make(Cube{{100, 100, 100}}, {0, 0, shift}, true)}, false,
                         1e4 * (top - bottom)});
        const float apart = static_cast<float>(100 - t);
        cases.push_back({"slab by intersection, " + std::to_string(t),
                         {make(Cube{{100, 100, 100}}), make(Cube{{100, 100, 100}}, {apart, 0, 0})}, true,
                         1e4 * (50.0 - (static_cast<double>(apart) - 50.0))});
    }
    return cases;
}

TEST(CsgExactness, ThinWallsAndSlabsKeepTheirVolume) {
    // Down to walls of 0.01 mm and slabs of 1e-4 mm every case is built, with its exact volume.
    for (const Thin& c : thin_cases()) {
        SCOPED_TRACE(c.name);
        auto r = c.intersect ? csg::intersect(c.objects) : csg::combine(c.objects);
        ASSERT_TRUE(r.ok()) << message(r.error());
        expect_mergeable(r.value());
        EXPECT_NEAR(mesh_volume(*r->mesh), c.volume, 1e-6 * c.volume + rounding_bound(*r->mesh));
    }
}

TEST(CsgExactness, WallsOfHalfAMillimetreAndMoreAreBuilt) {
    for (const Thin& c : thin_cases()) {
        if (c.name.find("wall 1.") == std::string::npos && c.name.find("wall 0.5") == std::string::npos) continue;
        SCOPED_TRACE(c.name);
        auto r = csg::combine(c.objects);
        ASSERT_TRUE(r.ok()) << message(r.error());
        EXPECT_NEAR(mesh_volume(*r->mesh), c.volume, 1e-6 * c.volume);
    }
}

TEST(CsgExactness, CrossedToriEveryWay) {
    const Object a = make(Torus{40, 10});
    const Object b = make(Torus{40, 10}, {0, 0, 0}, false, axis_angle({1, 0, 0}, 90));
    const double va = volume_of(Torus{40, 10});
    double volumes[3] = {};
    for (Way way : {Way::Union, Way::Difference, Way::Intersection}) {
        SCOPED_TRACE(way_name(way));
        // The difference is two lobes touching at the four points where the tori are tangent: the
        // float mesh gives each lobe its own vertex there and parts them by float steps.
        auto r = merge(a, b, way);
        ASSERT_TRUE(r.ok()) << message(r.error()) << " (" << refusal(a, b, way) << ")";
        expect_mergeable(r.value());
        volumes[static_cast<int>(way)] = mesh_volume(*r->mesh);
        const double exact = exact_volume(a, b, way);
        EXPECT_NEAR(volumes[static_cast<int>(way)], exact, 1e-6 * exact);
    }
    // A ∪ B + A ∩ B = A + B, and A − B = A − A ∩ B.
    EXPECT_NEAR(volumes[0] + volumes[2], 2 * va, 2e-6 * va);
    EXPECT_NEAR(volumes[1], va - volumes[2], 2e-6 * va);
}

TEST(CsgExactness, SphereCutsSettle) {
    EXPECT_EQ(refusal(make(Sphere{50}), make(Cylinder{20, 200}), Way::Difference), "settled");
    EXPECT_EQ(refusal(make(Sphere{50}), make(Cylinder{50, 200}, {20, 0, 0}), Way::Difference), "settled");
    EXPECT_EQ(refusal(make(Sphere{50}), make(Torus{50, 12}), Way::Difference), "settled");
}

// Two shells that share one vertex (solids touching at a point, as an exact result can be) or that
// round onto each other: settling gives each shell its own vertex and parts them, so the float mesh
// passes the input checks of the next merge with the same volume.
TEST(CsgExactness, ShellsTouchingAtAPointAreParted) {
    struct Case {
        std::string name;
        glm::dvec3 second;  // where the second cube's first corner sits; the first spans [0, 10]^3
        bool shared;        // the touching corner is one vertex of both shells
    };
    const std::vector<Case> cases = {
        {"shared corner", {10, 10, 10}, true},
        {"corners a fraction of a float step apart", {10 + 1e-7, 10 + 1e-7, 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        solid::MeshData data;
        auto add_cube = [&](glm::dvec3 lo, std::int64_t shared_corner) {
            std::uint64_t id[8];
            for (int i = 0; i < 8; ++i) {
                if (i == 0 && shared_corner >= 0) {
                    id[i] = static_cast<std::uint64_t>(shared_corner);
                    continue;
                }
                id[i] = data.properties.size() / 3;
                data.properties.insert(data.properties.end(),
                                       {lo.x + 10.0 * (i & 1), lo.y + 10.0 * ((i >> 1) & 1), lo.z + 10.0 * ((i >> 2) & 1)});
            }
            const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
            for (const auto& q : quads) {
                data.triangles.insert(data.triangles.end(), {id[q[0]], id[q[1]], id[q[2]], id[q[0]], id[q[2]], id[q[3]]});
            }
        };
        add_cube({0, 0, 0}, -1);
        add_cube(c.second, c.shared ? 7 : -1);  // corner 7 of the first cube is (10, 10, 10)
        ASSERT_EQ(solid::settle(data, 2000.0), solid::Settled::Ok);
        Mesh m;
        for (std::size_t v = 0; v < data.properties.size(); v += 3)
            m.vertices.push_back(glm::vec3(static_cast<float>(data.properties[v]), static_cast<float>(data.properties[v + 1]),
                                           static_cast<float>(data.properties[v + 2])));
        for (std::uint64_t i : data.triangles) m.indices.push_back(static_cast<std::uint32_t>(i));
        EXPECT_EQ(m.vertices.size(), 16u);
        EXPECT_TRUE(m.is_valid());
        auto checked = csg::checked_volume(m);
        ASSERT_TRUE(checked.ok()) << csg::library_error_text(checked.error());
        EXPECT_NEAR(*checked, 2000.0, 2e-3);
    }
}

// ---- random pairs and chains ---------------------------------------------------------------------

struct Shuffle {
    std::mt19937 rng;
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    int index(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    Quat rotation() {
        const glm::dvec3 axis(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1) + 1e-3);
        return axis_angle(axis, uniform(0, 360));
    }
    Object primitive(double spread) {
        static const std::vector<Primitive> palette = {Cube{}, Sphere{}, Cylinder{}, Cone{}, Pyramid{}, Torus{}};
        const glm::vec3 at(static_cast<float>(uniform(-spread, spread)), static_cast<float>(uniform(-spread, spread)),
                           static_cast<float>(uniform(-spread, spread)));
        const glm::vec3 scale(static_cast<float>(uniform(0.5, 1.5)), static_cast<float>(uniform(0.5, 1.5)),
                              static_cast<float>(uniform(0.5, 1.5)));
        return make(palette[static_cast<std::size_t>(index(6))], at, false, rotation(), scale);
    }
};

// The rounded result against the exact one: 1e-6 relative, or the rounding of the coordinates.
void expect_volume_of_exact(const Combined& c, double exact) {
    const double v = mesh_volume(*c.mesh);
    EXPECT_NEAR(v, exact, 1e-6 * std::abs(exact) + 1e-6);
}

// Under the sanitizers every merge costs ten times as much: fewer random cases there, the full set in
// the normal build.
#ifdef VEXORIN_CSG_FEWER_RANDOM_CASES
constexpr int kRandomPairs = 40;
constexpr int kChainSteps = 12;
#else
constexpr int kRandomPairs = 200;
constexpr int kChainSteps = 30;
#endif

TEST(CsgExactness, RandomPairsEveryWay) {
    Shuffle s{std::mt19937(20261215)};
    int failures = 0;
    for (int pair = 0; pair < kRandomPairs; ++pair) {
        const Object a = s.primitive(20);
        const Object b = s.primitive(20);
        for (Way way : {Way::Union, Way::Difference, Way::Intersection}) {
            SCOPED_TRACE("pair " + std::to_string(pair) + ", " + way_name(way));
            const double exact = exact_volume(a, b, way);
            ASSERT_FALSE(std::isnan(exact));
            auto r = merge(a, b, way);
            if (!r.ok()) {
                const CsgError::Kind kind = r.error().kind;
                if (exact <= 0 && (kind == CsgError::Kind::NoOverlap || kind == CsgError::Kind::EmptyResult)) continue;
                ADD_FAILURE() << message(r.error()) << " (exact volume " << exact << ", " << refusal(a, b, way) << ")";
                ++failures;
                continue;
            }
            expect_mergeable(r.value());
            expect_volume_of_exact(r.value(), exact);
        }
        ASSERT_LT(failures, 5);
    }
}

TEST(CsgExactness, ChainsOfMergesStayMergeable) {
    for (unsigned seed : {11u, 22u, 33u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Shuffle s{std::mt19937(seed)};
        Object current = s.primitive(0);
        for (int step = 0; step < kChainSteps; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const Object tool = s.primitive(40);
            const Way way = s.index(3) == 0 ? Way::Difference : Way::Union;
            const double exact = exact_volume(current, tool, way);
            auto r = merge(current, tool, way);
            if (!r.ok()) {
                // Only a hole that removed everything stops a step; the chain then goes on as it was.
                // Neither an input an earlier step made nor a rounded result is ever refused.
                ASSERT_EQ(r.error().kind, CsgError::Kind::EmptyResult)
                    << message(r.error()) << " (" << refusal(current, tool, way) << ")";
                continue;
            }
            expect_mergeable(r.value());
            expect_volume_of_exact(r.value(), exact);
            current = as_mesh_object(r.value());
        }
    }
}

}  // namespace
}  // namespace vx
