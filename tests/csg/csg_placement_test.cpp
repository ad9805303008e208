// The same solid wherever, however large and however often a merge is done: small features far from
// the origin, solids that only touch, pairs that rounding used to break, and the same bytes on every run.
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "merge_support.hpp"

namespace vx {
namespace {

using namespace test;

// Once more through a merge: united with a cube towards a corner of its box, so the result is an input
// of a real operation and not only of the input checks.
void expect_merges_again(const Combined& c) {
    expect_mergeable(c);
    glm::vec3 lo(HUGE_VALF), hi(-HUGE_VALF);
    for (const glm::vec3& v : c.mesh->vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    const glm::vec3 size = hi - lo;
    const float edge = 0.2f * std::max({size.x, size.y, size.z});
    const Object corner = make(Cube{glm::vec3(edge)}, c.transform.translation_mm + 0.7f * hi);
    auto again = csg::combine(std::vector<Object>{as_mesh_object(c), corner});
    ASSERT_TRUE(again.ok()) << message(again.error());
    EXPECT_TRUE(again->mesh->is_valid());
    EXPECT_GE(mesh_volume(*again->mesh), mesh_volume(*c.mesh) * (1 - 1e-6));
}

Object moved(Object o, glm::vec3 by) {
    o.transform.translation_mm += by;
    return o;
}

// ---- small features anywhere in the world ---------------------------------------------------------

struct Small {
    const char* name;
    std::vector<Object> objects;  // about the origin
    double volume;
};

std::vector<Small> small_cases() {
    // The second cube sits a binary fraction away, so that it stands the same way at every offset.
    const float a = 0.05f * 0.5f;  // the tessellation's half size
    const double d = 0.03125, side = 2.0 * a, overlap = side - d;
    return {
        {"two half-overlapping 0.05 mm cubes",
         {make(Cube{{0.05f, 0.05f, 0.05f}}), make(Cube{{0.05f, 0.05f, 0.05f}}, glm::vec3(0.03125f))},
         2 * side * side * side - overlap * overlap * overlap},
        {"0.01 mm spherical shell", {make(Sphere{5}), make(Sphere{4.99f}, {}, true)},
         volume_of(Sphere{5}) - volume_of(Sphere{4.99f})},
        {"0.01 mm tube wall", {make(Cylinder{5, 10}), make(Cylinder{4.99f, 20}, {}, true)},
         volume_of(Cylinder{5, 10}) - volume_of(Cylinder{4.99f, 10})},
    };
}

TEST(CsgPlacement, SmallFeaturesKeepTheirVolumeAtEveryOffset) {
    const float offsets[] = {0, 100, -100, 1e3f, -1e3f, 1e4f, -1e4f, 1e5f, -1e5f};
    for (const Small& c : small_cases()) {
        SCOPED_TRACE(c.name);
        std::optional<double> at_origin;
        for (float offset : offsets) {
            SCOPED_TRACE("offset " + std::to_string(offset));
            std::vector<Object> objects;
            for (const Object& o : c.objects) objects.push_back(moved(o, glm::vec3(offset)));
            auto r = csg::combine(objects);
            ASSERT_TRUE(r.ok()) << message(r.error());
            expect_volume_near(r.value(), c.volume);
            const double v = mesh_volume(*r->mesh);
            if (!at_origin) at_origin = v;
            EXPECT_NEAR(v, *at_origin, 1e-9 * *at_origin);
            expect_merges_again(r.value());
        }
    }
}

// ---- solids that touch ------------------------------------------------------------------------------

// A triangular prism lying on its ridge, which runs along x from −s/4 to s/4 at the origin; its top face
// is s/2 wide at height s/4.
MeshPtr ridge_prism(float s) {
    auto m = std::make_shared<Mesh>();
    const float l = s / 4, h = s / 4, w = s / 4;
    m->vertices = {{-l, 0, 0}, {l, 0, 0}, {-l, h, -w}, {l, h, -w}, {-l, h, w}, {l, h, w}};
    m->indices = {0, 4, 2,  1, 3, 5,  0, 3, 1, 0, 2, 3,  0, 5, 4, 0, 1, 5,  2, 5, 3, 2, 4, 5};
    return m;
}

struct Contact {
    std::string name;
    std::vector<Object> objects;
    double volume;
};

std::vector<Contact> contacts(float s) {
    const double cube = static_cast<double>(s) * s * s;
    const Cube box{glm::vec3(s)};
    const MeshPtr prism = ridge_prism(s);
    // The torus's top ring lies in the plane of its tube radius: inside the cube, touching its top face.
    const Torus ring{0.375f * s, 0.125f * s};
    return {
        {"faces", {make(box), make(box, {s, 0, 0})}, 2 * cube},
        {"edge", {make(box), make(box, {s, s, 0})}, 2 * cube},
        {"corner", {make(box), make(box, {s, s, s})}, 2 * cube},
        {"ridge on a face", {make(box), make(MeshPrimitive{prism}, {0, s / 2, 0})}, cube + mesh_volume(*prism)},
        {"pole on a face", {make(box), make(Sphere{s / 2}, {0, s, 0})}, cube + volume_of(Sphere{s / 2})},
        {"torus tangent to the top and side faces", {make(box), make(ring, {0, 0.375f * s, 0}, true)},
         cube - volume_of(ring)},
        // The two notches meet along the axis, so what is left is two lobes sharing that edge.
        {"two holes meeting along an edge",
         {make(box), make(Cube{glm::vec3(s / 2)}, {s / 4, s / 4, 0}, true),
          make(Cube{glm::vec3(s / 2)}, {-s / 4, -s / 4, 0}, true)},
         0.75 * cube},
    };
}

// Under the sanitizers every merge costs ten times as much: the middle size there, every size here.
#ifdef VEXORIN_CSG_FEWER_RANDOM_CASES
const std::vector<float> kSizes = {100.0f};
#else
const std::vector<float> kSizes = {1.0f, 100.0f, 1e5f};
#endif

TEST(CsgContacts, TouchingSolidsGiveTheExactVolumeAtEverySize) {
    for (float s : kSizes) {
        for (const Contact& c : contacts(s)) {
            SCOPED_TRACE(c.name + ", size " + std::to_string(s));
            auto r = csg::combine(c.objects);
            ASSERT_TRUE(r.ok()) << message(r.error());
            expect_volume_near(r.value(), c.volume);
            expect_merges_again(r.value());
        }
    }
}

TEST(CsgContacts, TangentTorusFarFromTheOrigin) {
    // A 2·10⁴ mm cube at (4·10⁴, 0, 0) minus a torus whose top ring lies in its top face.
    const Torus ring{7500, 2500};
    const std::vector<Object> objects = {make(Cube{glm::vec3(2e4f)}, {4e4f, 0, 0}), make(ring, {4e4f, 7500, 0}, true)};
    auto r = csg::combine(objects);
    ASSERT_TRUE(r.ok()) << message(r.error());
    expect_volume_near(r.value(), 8e12 - volume_of(ring));
    expect_merges_again(r.value());
}

TEST(CsgContacts, TouchingSolidsHaveNoCommonVolume) {
    const Cube box{{10, 10, 10}};
    for (glm::vec3 at : {glm::vec3(10, 0, 0), glm::vec3(10, 10, 0), glm::vec3(10, 10, 10)}) {
        auto r = csg::intersect(std::vector<Object>{make(box), make(box, at)});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, CsgError::Kind::NoOverlap);
    }
}

// ---- pairs that rounding used to break, by class ------------------------------------------------------

struct Pair {
    std::string name;
    Object a, b;
    Way way;
};

std::vector<Pair> pairs_at(float scale, glm::vec3 offset) {
    const Quat quarter = axis_angle({1, 0, 0}, 90);
    return {
        {"cube ∩ sphere off-centre", make(Cube{glm::vec3(100 * scale)}, offset),
         make(Sphere{50 * scale}, offset + scale * glm::vec3(50, 1, 2)), Way::Intersection},
        {"cube − sphere off-centre", make(Cube{glm::vec3(100 * scale)}, offset),
         make(Sphere{50 * scale}, offset + scale * glm::vec3(50, 1, 2)), Way::Difference},
        {"turned torus − torus", make(Torus{40 * scale, 10 * scale}, offset, false, quarter),
         make(Torus{40 * scale, 10 * scale}, offset), Way::Difference},
        {"torus − turned torus", make(Torus{40 * scale, 10 * scale}, offset),
         make(Torus{40 * scale, 10 * scale}, offset, false, quarter), Way::Difference},
        {"pyramid − sphere", make(Pyramid{glm::vec3(100 * scale)}, offset),
         make(Sphere{50 * scale}, offset + scale * glm::vec3(20, 40, 10)), Way::Difference},
    };
}

TEST(CsgRounding, PairsMergeAtEverySizeAndPlace) {
    for (float scale : {0.01f, 1.0f, 100.0f}) {
#ifdef VEXORIN_CSG_FEWER_RANDOM_CASES
        if (scale != 1.0f) continue;
#endif
        for (glm::vec3 offset : {glm::vec3(0), glm::vec3(1e3f, -2e3f, 500), glm::vec3(-1e5f, 3e4f, 1e5f)}) {
            for (const Pair& p : pairs_at(scale, offset)) {
                SCOPED_TRACE(p.name + ", scale " + std::to_string(scale) + ", at " + std::to_string(offset.x));
                const double exact = exact_volume(p.a, p.b, p.way);
                ASSERT_GT(exact, 0);
                auto r = merge(p.a, p.b, p.way);
                ASSERT_TRUE(r.ok()) << message(r.error()) << " (" << refusal(p.a, p.b, p.way) << ")";
                expect_volume_near(r.value(), exact);
                expect_merges_again(r.value());
            }
        }
    }
}

TEST(CsgRounding, KnownVolumesOfThePairs) {
    const Quat quarter = axis_angle({1, 0, 0}, 90);
    auto common = csg::intersect(std::vector<Object>{make(Cube{}), make(Sphere{50}, {50, 1, 2})});
    ASSERT_TRUE(common.ok()) << message(common.error());
    EXPECT_NEAR(mesh_volume(*common->mesh), 260075.82, 0.05);
    auto lobes = csg::combine(std::vector<Object>{make(Torus{40, 10}, {}, false, quarter), make(Torus{40, 10}, {}, true)});
    ASSERT_TRUE(lobes.ok()) << message(lobes.error());
    EXPECT_NEAR(mesh_volume(*lobes->mesh), 67318.95, 0.05);
}

TEST(CsgRounding, HugeSpheresAndTheirResultsMergeAgain) {
    const Object big = make(Sphere{1e6f});
    const Object half = make(Sphere{5e5f}, {5e5f, 0, 0});  // touches the big one's surface from inside
    for (Way way : {Way::Union, Way::Difference}) {
        SCOPED_TRACE(way_name(way));
        const double exact = exact_volume(big, half, way);
        auto r = merge(big, half, way);
        ASSERT_TRUE(r.ok()) << message(r.error()) << " (" << refusal(big, half, way) << ")";
        expect_volume_near(r.value(), exact);
        expect_merges_again(r.value());
    }
}

// ---- the same bytes on every run ---------------------------------------------------------------------

// A scene's merge as its STL export carries it back: world floats, recentred in floats on a centre
// that keeps them exact, as the import does.
Object reimported(const Combined& c) {
    auto m = std::make_shared<Mesh>();
    glm::vec3 lo(HUGE_VALF), hi(-HUGE_VALF);
    std::vector<glm::vec3> world;
    for (const glm::vec3& v : c.mesh->vertices) {
        world.push_back(v + c.transform.translation_mm);
        lo = glm::min(lo, world.back());
        hi = glm::max(hi, world.back());
    }
    const float largest = std::max({-lo.x, -lo.y, -lo.z, hi.x, hi.y, hi.z});
    int e = 0;
    std::frexp(largest, &e);
    const float step = std::ldexp(1.0f, e - 24);
    const glm::vec3 centre = glm::round((lo + hi) * 0.5f / step) * step;
    for (const glm::vec3& p : world) m->vertices.push_back(p - centre);
    m->indices = c.mesh->indices;
    return make(MeshPrimitive{m}, centre);
}

bool same_bytes(const Combined& a, const Combined& b) {
    const Mesh& x = *a.mesh;
    const Mesh& y = *b.mesh;
    return x.vertices.size() == y.vertices.size() && x.indices == y.indices &&
           std::memcmp(x.vertices.data(), y.vertices.data(), x.vertices.size() * sizeof(glm::vec3)) == 0 &&
           std::memcmp(&a.transform.translation_mm, &b.transform.translation_mm, sizeof(glm::vec3)) == 0;
}

// Sources with exact copies, a copy moved so that faces coincide, and the scene's own merge brought
// back as from its STL.
std::vector<Object> coincident_scene() {
    std::vector<Object> scene = {make(Sphere{50}), make(Torus{40, 10}, {0, 20, 0}, false, axis_angle({1, 0, 0}, 30)),
                                 make(Cube{glm::vec3(40)}, {0, 0, 45})};
    auto merged = csg::combine(scene);
    EXPECT_TRUE(merged.ok());
    std::vector<Object> objects = scene;
    objects.push_back(scene[0]);
    objects.push_back(scene[2]);
    objects.push_back(make(Cube{glm::vec3(40)}, {0, 0, 85}));  // shares a face with the cube
    if (merged.ok()) objects.push_back(reimported(merged.value()));
    objects.push_back(make(Cylinder{10, 300}, {10, 0, 0}, true));
    return objects;
}

TEST(CsgDeterminism, TheSameMergeGivesTheSameBytesOnEveryThread) {
    const std::vector<Object> objects = coincident_scene();
    auto reference = csg::combine(objects);
    ASSERT_TRUE(reference.ok()) << message(reference.error());
    expect_mergeable(reference.value());
    constexpr int kThreads = 4, kRuns = 5;
    std::vector<std::optional<Combined>> results(kThreads * kRuns);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int run = 0; run < kRuns; ++run) {
                auto r = csg::combine(objects);
                if (r.ok()) results[static_cast<std::size_t>(t * kRuns + run)] = std::move(r).value();
            }
        });
    }
    for (auto& th : threads) th.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(same_bytes(*r, reference.value()));
    }
}

TEST(CsgDeterminism, CoincidentCopiesMerge) {
    const std::vector<Object> scene = {make(Sphere{50}), make(Sphere{30}, {40, 0, 0}), make(Cone{40, 120}, {-10, 5, 20})};
    auto merged = csg::combine(scene);
    ASSERT_TRUE(merged.ok()) << message(merged.error());
    const double volume = mesh_volume(*merged->mesh);
    // With itself, with its own STL, and the scene with its STL.
    std::vector<Object> with_export = scene;
    with_export.push_back(reimported(merged.value()));
    const std::vector<std::vector<Object>> cases = {
        {as_mesh_object(merged.value()), as_mesh_object(merged.value())},
        {as_mesh_object(merged.value()), reimported(merged.value())},
        with_export,
    };
    for (const auto& objects : cases) {
        auto r = csg::combine(objects);
        ASSERT_TRUE(r.ok()) << message(r.error());
        EXPECT_NEAR(mesh_volume(*r->mesh), volume, 1e-5 * volume);
        expect_merges_again(r.value());
    }
}

}  // namespace
}  // namespace vx
