// What users do next with a merged result: merge it again with the pieces they kept, with turned
// copies of itself, with its own STL; and shapes built by repetition. Every volume is checked against a
// reference that does not go through the merge code (analytic, or exact Nef polyhedra and exact 2D
// Boolean operations on the same world meshes), and every result that is a solid is merged once more.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "../import/stl_fixtures.hpp"
#include "exact_reference.hpp"
#include "export/export.hpp"
#include "import/import.hpp"
#include "merge_support.hpp"
#include "sketch/sketch.hpp"

namespace vx {
namespace {

using namespace test;
using reference::Merge;
using Kind = CsgError::Kind;

// Under the sanitizers each merge costs about ten times as much: the ladders stop at smaller sizes.
#ifdef VEXORIN_CSG_FEWER_RANDOM_CASES
constexpr bool kFewer = true;
#else
constexpr bool kFewer = false;
#endif

Quat turned(glm::dvec3 axis, double radians) { return axis_angle(axis, radians * 180.0 / std::numbers::pi); }

Object with_rotation(Object o, Quat q) {
    o.transform.rotation = q;
    return o;
}

Object moved(Object o, glm::vec3 by) {
    o.transform.translation_mm += by;
    return o;
}

Object object_of(const cmd::AddObject& add) {
    Object o = make(add.primitive, add.transform.translation_mm, add.is_hole, add.transform.rotation, add.transform.scale);
    o.name = add.name;
    return o;
}

Result<Combined, CsgError> run(const std::vector<Object>& objects, Merge how) {
    return how == Merge::Intersect ? csg::intersect(objects) : csg::combine(objects);
}

// Why a merge failed: the library's status of the exact Boolean, or the check that rounding it to
// floats did not pass ("settled" when only the checks in the world's floats can have failed).
std::string refusal_of(const std::vector<Object>& objects, Merge how) {
    std::vector<csg::Solid> bodies, holes;
    for (const Object& o : objects) {
        auto s = csg::transformed_manifold(o);
        if (!s.ok()) return "input: " + message(s.error());
        (o.is_hole ? holes : bodies).push_back(*s);
    }
    if (how == Merge::Intersect) {
        csg::Solid acc = bodies.front();
        for (std::size_t i = 1; i < bodies.size(); ++i) acc = solid::intersect(acc, bodies[i]);
        return test::refusal_of(acc);
    }
    const csg::Solid body = united(bodies);
    if (holes.empty() || body.status != csg::Status::NoError) return test::refusal_of(body);
    const csg::Solid hole = united(holes);
    if (hole.status != csg::Status::NoError) return "holes' union: " + test::refusal_of(hole);
    return test::refusal_of(solid::subtract(body, hole));
}

std::size_t triangles(const Combined& c) { return c.mesh->indices.size() / 3; }

// The volume a solid's world mesh encloses, summed in doubles about its first point: its rounding error
// lies far below every tolerance here.
double solid_volume(const Object& o) {
    const reference::WorldMesh w = reference::world_mesh(o);
    double sum = 0;
    const glm::dvec3 origin = w.points.at(0);
    for (std::size_t t = 0; t + 2 < w.indices.size(); t += 3) {
        sum += glm::dot(w.points[w.indices[t]] - origin,
                        glm::cross(w.points[w.indices[t + 1]] - origin, w.points[w.indices[t + 2]] - origin)) /
               6.0;
    }
    return sum;
}

// ---- what a merge must give ---------------------------------------------------------------------------

struct Want {
    std::optional<Kind> refused;  // the error the merge must give; else a solid of `volume`
    double volume = 0;
    // Where the operands' surfaces coincide up to rounding (a piece merged again, a re-import, a near
    // copy), the exact result holds films as thin as the rounding, which a merge may keep or drop; so
    // the volume may differ by films up to 4 float steps thick over every operand's surface: 8 times
    // the first-order rounding bound (half a step over the area). Operands that stand apart by more
    // than floats resolve leave only the result's own rounding.
    bool films = true;
    std::size_t most_triangles = 0;  // 0: no bound
    double slack = 0;                // what the reference itself leaves open
    bool or_nothing = false;         // EmptyResult also holds: all that is left may be films
};

Want solid(double volume, bool films = true) { return Want{std::nullopt, volume, films, 0, 0}; }
// A prism's volume leaves open how far rounding tilted the operands' walls.
Want solid(const reference::Prism& p, bool films = true) { return Want{std::nullopt, p.volume, films, 0, p.slack}; }
Want refused(Kind kind) { return Want{kind, 0, true, 0, 0}; }
// Films a few float steps thick, which a merge may keep as a solid or drop as a whole.
Want films_or_nothing(double volume) { return Want{std::nullopt, volume, true, 0, 0, true}; }
Want bounded(Want w, std::size_t most) {
    w.most_triangles = most;
    return w;
}

// The tolerance of a volume: 1e-6 relative (the settling bound), the result's own rounding to floats,
// the films of the operands where they coincide, and what the reference leaves open.
double tolerance(const std::vector<Object>& objects, const Combined& result, const Want& want) {
    double films = 0;
    if (want.films) {
        for (const Object& o : objects) {
            const reference::WorldMesh w = reference::world_mesh(o);
            films += 8 * rounding_bound(w.points, w.indices);
        }
    }
    return 1e-6 * std::abs(want.volume) + rounding_bound(*result.mesh) + films + want.slack;
}

struct Outcome {
    std::optional<Combined> result;  // a solid, as wanted
    bool as_wanted = false;
};

Outcome expect_merge(const std::vector<Object>& objects, Merge how, const Want& want) {
    auto r = run(objects, how);
    if (want.refused) {
        if (r.ok()) {
            ADD_FAILURE() << "a solid of " << mesh_volume(*r->mesh) << " mm³ where the merge must give \""
                          << message(CsgError{*want.refused}) << "\"";
            return {};
        }
        if (r.error().kind != *want.refused) {
            ADD_FAILURE() << "\"" << message(r.error()) << "\" (" << refusal_of(objects, how)
                          << ") where the merge must give \"" << message(CsgError{*want.refused}) << "\"";
            return {};
        }
        return {std::nullopt, true};
    }
    if (!r.ok() && want.or_nothing && r.error().kind == Kind::EmptyResult) return {std::nullopt, true};
    if (!r.ok()) {
        ADD_FAILURE() << message(r.error()) << " where the exact volume is " << want.volume << " mm³ ("
                      << refusal_of(objects, how) << ")";
        return {};
    }
    Combined c = std::move(r).value();
    bool ok = c.mesh->is_valid();
    EXPECT_TRUE(ok);
    const double v = mesh_volume(*c.mesh), tol = tolerance(objects, c, want);
    if (std::abs(v - want.volume) > tol) {
        ADD_FAILURE() << "volume " << v << " mm³, exact " << want.volume << " ± " << tol;
        ok = false;
    }
    if (want.most_triangles > 0 && triangles(c) > want.most_triangles) {
        ADD_FAILURE() << triangles(c) << " triangles where the solid needs at most " << want.most_triangles;
        ok = false;
    }
    return {std::move(c), ok};
}

// A first merge and, when it gives a solid, a second one of that result with a kept piece or a
// turned copy.
struct Again {
    Object piece;
    Merge how;
    Want want;
};
struct Row {
    std::string name;
    std::vector<Object> objects;
    Merge how;
    Want want;
    std::optional<Again> again;
};

Row row(std::string name, std::vector<Object> objects, Merge how, Want want, std::optional<Again> again = {}) {
    return Row{std::move(name), std::move(objects), how, want, std::move(again)};
}

void expect_rows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Outcome first = expect_merge(r.objects, r.how, r.want);
        if (!first.result || !r.again) continue;
        SCOPED_TRACE("merged again");
        (void)expect_merge({as_mesh_object(*first.result), r.again->piece}, r.again->how, r.again->want);
    }
}

// The same merge as a solid of the given volume: the result of a step that a later step builds on.
std::optional<Object> built(const std::vector<Object>& objects, Merge how, const Want& want) {
    Outcome o = expect_merge(objects, how, want);
    if (!o.result) return std::nullopt;
    return as_mesh_object(*o.result);
}

// ---- the references themselves --------------------------------------------------------------------------

TEST(RemergeReferences, WorldMeshesAreTheMergeInput) {
    const std::vector<Object> objects = {
        make(Sphere{50}, {0, 0, 0}, false, turned({1, 2, 3}, 0.7)),
        make(Cylinder{25, 200}, {10, 0, 5}, false, turned({1, 2, 3}, 0.7)),
        make(Torus{40, 10}, {-40, 0, 0}, false, turned({0, 1, 1}, 1.1), {1, 2, 0.5f}),
    };
    for (const Object& o : objects) {
        auto s = csg::transformed_manifold(o);
        ASSERT_TRUE(s.ok());
        const solid::MeshData input = solid::to_mesh(*s);
        std::vector<glm::dvec3> theirs, ours = reference::world_mesh(o).points;
        for (std::size_t i = 0; i + 2 < input.properties.size(); i += 3)
            theirs.emplace_back(input.properties[i], input.properties[i + 1], input.properties[i + 2]);
        auto less = [](const glm::dvec3& a, const glm::dvec3& b) {
            return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
        };
        std::sort(theirs.begin(), theirs.end(), less);
        std::sort(ours.begin(), ours.end(), less);
        EXPECT_TRUE(theirs == ours);
    }
}

TEST(RemergeReferences, KnownVolumes) {
    const Object cube = make(Cube{});
    const std::vector<Object> halves = {cube, make(Cube{}, {50, 0, 0})};
    EXPECT_EQ(reference::nef_volume(halves, Merge::Combine), 1.5e6);
    EXPECT_EQ(reference::nef_volume(halves, Merge::Intersect), 0.5e6);
    EXPECT_EQ(reference::nef_volume({cube, as_hole(halves[1])}, Merge::Combine), 0.5e6);
    // A cavity counts negative; touching along a face adds up.
    EXPECT_EQ(reference::nef_volume({cube, as_hole(make(Cube{glm::vec3(50)}))}, Merge::Combine), 1e6 - 125e3);
    EXPECT_EQ(reference::nef_volume({cube, make(Cube{}, {100, 0, 0})}, Merge::Combine), 2e6);

    auto p = reference::prism(halves, Merge::Combine);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->volume, 1.5e6);
    EXPECT_EQ(p->fewest_triangles(), 12u);
    // A square and its copy turned 45° about Y: the union is an eight-pointed star, their common part a
    // regular octagon of area 2(√2 − 1)·a².
    const std::vector<Object> star = {cube, make(Cube{}, {}, false, axis_angle({0, 1, 0}, 45))};
    p = reference::prism(star, Merge::Combine);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->volume, (4 - 2 * std::sqrt(2.0)) * 1e6, 1.0);
    EXPECT_EQ(p->corners, 16u);
    EXPECT_EQ(p->fewest_triangles(), 60u);
    p = reference::prism(star, Merge::Intersect);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->volume, 2 * (std::sqrt(2.0) - 1) * 1e6, 1.0);
    EXPECT_EQ(p->corners, 8u);
    // A frame: one piece with one hole.
    p = reference::prism({cube, as_hole(make(Cube{{50, 100, 50}}))}, Merge::Combine);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->volume, 0.75e6);
    EXPECT_EQ(p->holes, 1u);
    EXPECT_EQ(p->fewest_triangles(), 32u);
    EXPECT_FALSE(reference::prism({make(Sphere{50})}, Merge::Combine));
    EXPECT_FALSE(reference::prism({make(Pyramid{})}, Merge::Combine));
    // Upright walls may have points at any height: a box whose front wall is a fan about its middle.
    auto box = std::make_shared<Mesh>(geometry::primitive_mesh(Cube{}));
    std::vector<std::uint32_t> indices;
    const auto middle = static_cast<std::uint32_t>(box->vertices.size());
    box->vertices.push_back({0, 0, 50});
    for (std::size_t t = 0; t < box->indices.size(); t += 3) {
        const std::uint32_t a = box->indices[t], b = box->indices[t + 1], c = box->indices[t + 2];
        const bool front = box->vertices[a].z == 50 && box->vertices[b].z == 50 && box->vertices[c].z == 50;
        if (!front) indices.insert(indices.end(), {a, b, c});
    }
    for (std::uint32_t k : {0u, 1u, 2u, 3u}) {
        const std::uint32_t corner[4] = {4, 5, 6, 7};  // the corners at z = 50, counter-clockwise from outside
        indices.insert(indices.end(), {corner[k], corner[(k + 1) % 4], middle});
    }
    box->indices = indices;
    ASSERT_TRUE(box->is_valid());
    p = reference::prism({make(MeshPrimitive{box})}, Merge::Combine);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->volume, 1e6);
}

// ---- a hole or a body applied again ---------------------------------------------------------------------

TEST(Remerge, ReappliedHoleAndBody) {
    const Object cube = make(Cube{});
    const Object rod = make(Cylinder{25, 200}, {10, 0, 5}, false, turned({1, 2, 3}, 0.7));
    const double with_rod = reference::nef_volume({cube, rod}, Merge::Combine);
    const double without_rod = reference::nef_volume({cube, as_hole(rod)}, Merge::Combine);
    const double stubs = reference::nef_volume({rod, as_hole(cube)}, Merge::Combine);
    const double rod_volume = solid_volume(rod);

    const auto drilled = built({cube, as_hole(rod)}, Merge::Combine, solid(without_rod, false));
    const auto joined = built({cube, rod}, Merge::Combine, solid(with_rod, false));
    ASSERT_TRUE(drilled && joined);
    expect_rows({
        row("(cube − rod) ∪ rod", {*drilled, rod}, Merge::Combine, solid(with_rod),
            Again{as_hole(rod), Merge::Combine, solid(without_rod)}),
        row("(cube − rod) ∩ rod: films only", {*drilled, rod}, Merge::Intersect, refused(Kind::NoOverlap)),
        row("(cube − rod) − rod", {*drilled, as_hole(rod)}, Merge::Combine, solid(without_rod),
            Again{rod, Merge::Combine, solid(with_rod)}),
        row("(cube ∪ rod) ∪ rod", {*joined, rod}, Merge::Combine, solid(with_rod),
            Again{rod, Merge::Intersect, solid(rod_volume)}),
        row("(cube ∪ rod) ∩ rod", {*joined, rod}, Merge::Intersect, solid(rod_volume),
            Again{cube, Merge::Combine, solid(with_rod)}),
        row("(cube ∪ rod) − rod", {*joined, as_hole(rod)}, Merge::Combine, solid(without_rod),
            Again{rod, Merge::Intersect, refused(Kind::NoOverlap)}),
        row("(cube ∪ rod) − cube", {*joined, as_hole(cube)}, Merge::Combine, solid(stubs),
            Again{cube, Merge::Combine, solid(with_rod)}),
    });
}

TEST(Remerge, UnionAndThenRemovingOneOfItsPieces) {
    const Object first = make(Sphere{50}, {0, 0, 0}, false, turned({1, 2, 3}, 0.7));
    const Object second = make(Sphere{50}, {30, 10, 0}, false, turned({0, 1, 0}, 0.3));
    const double both = reference::nef_volume({first, second}, Merge::Combine);
    const double first_only = reference::nef_volume({first, as_hole(second)}, Merge::Combine);
    const double second_only = reference::nef_volume({second, as_hole(first)}, Merge::Combine);
    EXPECT_NEAR(first_only, 239299.6, 0.05);

    const auto united = built({first, second}, Merge::Combine, solid(both, false));
    ASSERT_TRUE(united);
    expect_rows({
        row("(A ∪ B) − B", {*united, as_hole(second)}, Merge::Combine, solid(first_only),
            Again{second, Merge::Combine, solid(both)}),
        row("(A ∪ B) − A", {*united, as_hole(first)}, Merge::Combine, solid(second_only),
            Again{first, Merge::Combine, solid(both)}),
        row("(A ∪ B) ∩ B", {*united, second}, Merge::Intersect, solid(solid_volume(second)),
            Again{first, Merge::Combine, solid(both)}),
        row("(A ∪ B) ∪ A", {*united, first}, Merge::Combine, solid(both),
            Again{as_hole(second), Merge::Combine, solid(first_only)}),
    });
}

// A sphere and its copy turned so far that their facets cross all over: the union's surface is a
// patchwork of both, and nearly every corner of it lies on a face of the copy it is merged with again.
// Volumes by Nef polyhedra (20 s, so computed once; RemergeSlowReferences recomputes them).
constexpr double kCrossedUnion = 521400.364165;
constexpr double kCrossedSphereLessCopy = 552.645562;
constexpr double kCrossedCopyLessSphere = 552.641576;

Object crossed_copy(const Object& sphere) { return with_rotation(sphere, axis_angle({1, 2, 3}, 23)); }

TEST(Remerge, UnionOfCrossedCopiesLessEitherOfThem) {
    const Object sphere = make(Sphere{50});
    const Object copy = crossed_copy(sphere);
    const auto united = built({sphere, copy}, Merge::Combine, solid(kCrossedUnion, false));
    ASSERT_TRUE(united);
    expect_rows({
        row("(S ∪ T) − T", {*united, as_hole(copy)}, Merge::Combine, solid(kCrossedSphereLessCopy),
            Again{copy, Merge::Combine, solid(kCrossedUnion)}),
        row("(S ∪ T) − S", {*united, as_hole(sphere)}, Merge::Combine, solid(kCrossedCopyLessSphere),
            Again{sphere, Merge::Combine, solid(kCrossedUnion)}),
        row("(S ∪ T) ∩ T", {*united, copy}, Merge::Intersect, solid(solid_volume(copy)),
            Again{sphere, Merge::Combine, solid(kCrossedUnion)}),
        row("(S ∪ T) ∪ S", {*united, sphere}, Merge::Combine, solid(kCrossedUnion),
            Again{as_hole(copy), Merge::Combine, solid(kCrossedSphereLessCopy)}),
    });
}

// ---- a shape against a near copy of itself ------------------------------------------------------------

// Sphere{50} minus itself turned 0.01° about (1, 2, 3), and the other order: the same volume by Nef
// polyhedra on these world meshes (20 s, so computed once; RemergeSlowReferences recomputes it).
constexpr double kTurnedSphereShell = 2.606941;

TEST(Remerge, CopiesOfItselfTurnedBy180AndTinyAngles) {
    const Object sphere = make(Sphere{50});
    const Object upside = make(Cylinder{});
    const double v = solid_volume(sphere), c = solid_volume(upside);
    const Object half_turn = with_rotation(sphere, axis_angle({0, 1, 0}, 180));
    const Object quarter_turn = with_rotation(sphere, axis_angle({0, 1, 0}, 90));
    const Object flipped = with_rotation(upside, axis_angle({1, 0, 0}, 180));
    const Object nudged = with_rotation(sphere, axis_angle({1, 2, 3}, 1e-6));
    const Object turned_a_bit = with_rotation(sphere, axis_angle({1, 2, 3}, 0.01));
    // Tilted by a degree, the cylinder's rims cross its own near their ends, where the two sheets of the
    // result touch at single vertices.
    const Object tilted = with_rotation(upside, axis_angle({1, 0, 0}, 1));
    const double rims = reference::nef_volume({upside, as_hole(tilted)}, Merge::Combine);
    const double both = reference::nef_volume({upside, tilted}, Merge::Combine);
    // Turned by 1e-4°, its surface stands up to about twenty float steps off its own.
    const Object grazing = with_rotation(upside, axis_angle({1, 2, 3}, 1e-4));
    const double grazing_films = reference::nef_volume({upside, as_hole(grazing)}, Merge::Combine);
    const double grazing_films_too = reference::nef_volume({grazing, as_hole(upside)}, Merge::Combine);
    const double grazing_both = reference::nef_volume({upside, grazing}, Merge::Combine);
    const double shell = kTurnedSphereShell;
    // The shell is 8.7 µm thick at the equator, thousands of float steps: its volume is exact up to
    // the result's own rounding.
    expect_rows({
        row("sphere − itself turned 180°", {sphere, as_hole(half_turn)}, Merge::Combine, refused(Kind::EmptyResult)),
        row("sphere ∩ itself turned 180°", {sphere, half_turn}, Merge::Intersect, solid(v),
            Again{quarter_turn, Merge::Combine, solid(v)}),
        row("sphere ∪ itself turned 180°", {sphere, half_turn}, Merge::Combine, solid(v),
            Again{as_hole(sphere), Merge::Combine, refused(Kind::EmptyResult)}),
        row("cylinder − itself upside down", {upside, as_hole(flipped)}, Merge::Combine, refused(Kind::EmptyResult)),
        row("cylinder ∩ itself upside down", {upside, flipped}, Merge::Intersect, solid(c),
            Again{with_rotation(upside, axis_angle({0, 1, 0}, 90)), Merge::Combine, solid(c)}),
        row("sphere − itself turned 1e-6°", {sphere, as_hole(nudged)}, Merge::Combine, refused(Kind::EmptyResult)),
        row("sphere turned 1e-6° − the sphere", {nudged, as_hole(sphere)}, Merge::Combine,
            refused(Kind::EmptyResult)),
        row("sphere ∩ itself turned 1e-6°", {sphere, nudged}, Merge::Intersect, solid(v),
            Again{as_hole(sphere), Merge::Combine, refused(Kind::EmptyResult)}),
        row("sphere ∩ itself turned 0.01°", {sphere, turned_a_bit}, Merge::Intersect, solid(v - shell, false),
            Again{as_hole(sphere), Merge::Combine, refused(Kind::EmptyResult)}),
        row("cylinder − itself tilted 1°", {upside, as_hole(tilted)}, Merge::Combine, solid(rims, false),
            Again{tilted, Merge::Combine, solid(both)}),
        row("cylinder − itself turned 1e-4°", {upside, as_hole(grazing)}, Merge::Combine,
            films_or_nothing(grazing_films), Again{grazing, Merge::Combine, solid(grazing_both)}),
        row("cylinder turned 1e-4° − the cylinder", {grazing, as_hole(upside)}, Merge::Combine,
            films_or_nothing(grazing_films_too), Again{upside, Merge::Combine, solid(grazing_both)}),
    });
}

// The two differences of the turned sphere leave only the thin shell, 8.7 µm at the equator and as thin
// as nothing where the turning axis leaves the sphere: rounded to floats it crosses itself at the thin
// ends of its wedges until they are closed. United again with the sphere that cut it, whose surface its
// floor lies on within a float step, it gives both spheres' union.
TEST(Remerge, ShellOfASphereMinusItselfTurnedATinyAngle) {
    const Object sphere = make(Sphere{50});
    const Object turned_a_bit = with_rotation(sphere, axis_angle({1, 2, 3}, 0.01));
    const double v = solid_volume(sphere), shell = kTurnedSphereShell;
    // Under the sanitizers the second merges, seconds each here, are left out.
    auto again = [&](const Object& hole, double whole) {
        return kFewer ? std::nullopt : std::optional<Again>(Again{hole, Merge::Combine, solid(whole)});
    };
    expect_rows({
        row("sphere turned 0.01° − the sphere", {turned_a_bit, as_hole(sphere)}, Merge::Combine, solid(shell, false),
            again(sphere, v + shell)),
        row("sphere − itself turned 0.01°", {sphere, as_hole(turned_a_bit)}, Merge::Combine, solid(shell, false),
            again(turned_a_bit, solid_volume(turned_a_bit) + shell)),
    });
}

// Turned about an axis square to a plane its facets are mirrored in, a shape and its copy are mirror
// images in that plane: the sphere about X, Z or (1, 1, 0) (its 48 meridians are mirrored in planes
// 3.75° apart), the cylinder about the axis through one of its side edges. Features of the two that
// would meet in that plane miss each other by the rounding of sines and cosines, and the exact result
// holds necks far thinner than a float step between its sheets. The sphere's volumes by Nef polyhedra
// (computed once; RemergeSlowReferences recomputes them), the cylinder's on every run.
struct MirrorTurn {
    std::array<double, 3> axis;
    double degrees;
    double less_copy, copy_less;  // the sphere less its turned copy, and the other way round
};
constexpr MirrorTurn kMirrorTurns[] = {
    {{1, 0, 0}, 1, 214.646750, 214.646747},
    {{0, 0, 1}, 0.5, 115.960307, 115.960306},
    {{1, 1, 0}, 3, 545.352496, 545.352519},
};

Object turned_copy(const Object& o, const std::array<double, 3>& axis, double degrees) {
    return with_rotation(o, axis_angle({axis[0], axis[1], axis[2]}, degrees));
}

// Each way of merging the two, and the result merged again with the operand it does not hold whole.
std::vector<Row> mirror_rows(const std::string& name, const Object& shape, const Object& copy, double less_copy,
                             double copy_less) {
    const double v = solid_volume(shape), both = v + copy_less;
    return {
        row(name + " − its copy", {shape, as_hole(copy)}, Merge::Combine, solid(less_copy, false),
            Again{copy, Merge::Combine, solid(both)}),
        row("the copy − " + name, {copy, as_hole(shape)}, Merge::Combine, solid(copy_less, false),
            Again{shape, Merge::Combine, solid(both)}),
        row(name + " ∪ its copy", {shape, copy}, Merge::Combine, solid(both, false),
            Again{as_hole(shape), Merge::Combine, solid(copy_less)}),
        row(name + " ∩ its copy", {shape, copy}, Merge::Intersect, solid(v - less_copy, false),
            Again{as_hole(copy), Merge::Combine, refused(Kind::EmptyResult)}),
    };
}

TEST(Remerge, CopiesTurnedAboutAnAxisSquareToAMirrorPlane) {
    const Object sphere = make(Sphere{50});
    // Under the sanitizers one turn of the sphere stands for the three.
    for (const MirrorTurn& t : std::span(kMirrorTurns).first(kFewer ? 1 : std::size(kMirrorTurns))) {
        SCOPED_TRACE("sphere turned " + std::to_string(t.degrees) + "° about (" + std::to_string(t.axis[0]) + ", " +
                     std::to_string(t.axis[1]) + ", " + std::to_string(t.axis[2]) + ")");
        expect_rows(mirror_rows("sphere", sphere, turned_copy(sphere, t.axis, t.degrees), t.less_copy, t.copy_less));
    }
    // The rotation axis runs through the side edge at 11.25°, which its copy's edge then crosses there.
    const Object cylinder = make(Cylinder{});
    const std::array<double, 3> edge_axis{1, 0, std::tan(11.25 * std::numbers::pi / 180)};
    for (double degrees : {1.0, 1e-3}) {
        SCOPED_TRACE("cylinder turned " + std::to_string(degrees) + "°");
        const Object copy = turned_copy(cylinder, edge_axis, degrees);
        expect_rows(mirror_rows("cylinder", cylinder, copy, reference::nef_volume({cylinder, as_hole(copy)}, Merge::Combine),
                                reference::nef_volume({copy, as_hole(cylinder)}, Merge::Combine)));
    }
}

// Far from the origin a torus turned a thousandth of a degree stands a few float steps off itself over
// its whole surface; the exact difference is films with necks where three or more corners lie closer
// than floats resolve. Volumes by Nef polyhedra on the world meshes.
TEST(Remerge, TorusLessItsCopyTurnedATinyAngleFarFromTheOrigin) {
    const Object torus = make(Torus{}, {1000, -250, 30});
    for (const std::array<double, 3>& axis : {std::array<double, 3>{1, 0, 0}, std::array<double, 3>{0, 0, 1}}) {
        SCOPED_TRACE("turned about (" + std::to_string(axis[0]) + ", " + std::to_string(axis[1]) + ", " +
                     std::to_string(axis[2]) + ")");
        const Object copy = turned_copy(torus, axis, 1e-3);
        const double copy_less = reference::nef_volume({copy, as_hole(torus)}, Merge::Combine);
        expect_rows({row("the copy − the torus", {copy, as_hole(torus)}, Merge::Combine, films_or_nothing(copy_less),
                         Again{as_hole(torus), Merge::Combine, films_or_nothing(copy_less)})});
    }
}

// A small result placed at a scale whose products round: its corners, scaled in doubles, no longer
// lie exactly where the proved mesh had them, so the placed solid must be checked and settled as any
// merge result is, not taken as proved.
TEST(Remerge, ScaledResultUsedAgain) {
    struct Case {
        float size;  // of the cube; the sphere's radius is 0.6 of it, its centre 0.4 of it along X
        float scale;
        double degrees = 0;  // turned about Z as well
    };
    for (const Case c : {Case{0.01f, 1000}, Case{0.01f, 100}, Case{0.01f, 10}, Case{10, 0.001f}, Case{10, 0.01f},
                         Case{0.01f, 1000, 0.01}, Case{0.01f, 1000, 30}}) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " scaled ×" + std::to_string(c.scale) + ", turned " +
                     std::to_string(c.degrees) + "°");
        auto made = csg::combine(
            std::vector<Object>{make(Cube{glm::vec3(c.size)}), make(Sphere{0.6f * c.size}, {0.4f * c.size, 0, 0})});
        ASSERT_TRUE(made.ok()) << message(made.error());
        const Object placed = make(MeshPrimitive{made->mesh}, made->transform.translation_mm * c.scale, false,
                                   c.degrees == 0 ? Quat{} : axis_angle({0, 0, 1}, c.degrees), glm::vec3(c.scale));
        const float edge = c.size * c.scale;
        const Object block = make(Cube{glm::vec3(edge)}, {edge / 2, edge / 2, 0});
        const std::vector<Object> less = {block, as_hole(placed)};
        const std::vector<Object> both = {block, placed};
        expect_rows({
            row("the block − the result", less, Merge::Combine, solid(reference::nef_volume(less, Merge::Combine)),
                Again{placed, Merge::Combine, solid(reference::nef_volume(both, Merge::Combine))}),
            row("the block ∩ the result", both, Merge::Intersect, solid(reference::nef_volume(both, Merge::Intersect)),
                Again{as_hole(placed), Merge::Combine, films_or_nothing(0)}),
        });
    }
}

// ---- a scene with its own STL -------------------------------------------------------------------------

// The scene as the editor's export writes it, read back by the editor's import.
std::optional<Object> reimported(const std::vector<Object>& objects) {
    TempDir dir;
    Scene scene;
    for (const Object& o : objects) {
        if (!scene.apply(cmd::AddObject{o.name, o.primitive, o.transform, o.color, o.is_hole})) return std::nullopt;
    }
    const std::filesystem::path path = dir.path / "scene.stl";
    auto saved = stl_export::save_stl(path, scene);
    if (!saved) {
        ADD_FAILURE() << stl_export::message(saved.error());
        return std::nullopt;
    }
    auto loaded = stl_import::load_stl(path);
    if (!loaded) {
        ADD_FAILURE() << stl_import::message(loaded.error());
        return std::nullopt;
    }
    return object_of(*loaded);
}

std::vector<Object> as_holes(std::vector<Object> objects) {
    for (Object& o : objects) o.is_hole = true;
    return objects;
}

std::vector<Object> with(std::vector<Object> objects, const Object& more) {
    objects.push_back(more);
    return objects;
}

std::vector<Object> five_objects() {
    const Quat q = turned({1, 2, 3}, 0.7);
    return {make(Cube{}),
            make(Sphere{50}, {60, 0, 0}),
            make(Cylinder{50, 100}, {0, 60, 0}, false, q),
            make(Cone{50, 100}, {0, 0, 60}, true, q),
            make(Torus{40, 10}, {-40, 0, 0}, false, turned({0, 1, 1}, 1.1))};
}

std::vector<Object> eight_spheres() {
    std::vector<Object> out;
    for (int k = 0; k < 8; ++k) {
        const double a = 2 * std::numbers::pi * k / 8;
        out.push_back(make(Sphere{30}, {static_cast<float>(50 * std::cos(a)), 0, static_cast<float>(50 * std::sin(a))},
                           false, turned({0, 1, 0}, 0.1 * k)));
    }
    return out;
}

TEST(Remerge, SceneWithItsOwnReimport) {
    struct SceneCase {
        const char* name;
        std::vector<Object> objects;
        bool check_export;  // small enough for a Nef reference of the exported solid
    };
    const std::vector<SceneCase> scenes = {
        {"torus", {make(Torus{40, 10})}, true},
        {"torus turned 0.4 rad about X", {make(Torus{40, 10}, {}, false, turned({1, 0, 0}, 0.4))}, true},
        {"cube and sphere", {make(Cube{}), make(Sphere{50}, {60, 0, 0})}, true},
        {"eight spheres", eight_spheres(), false},
        {"five objects with a cone hole", five_objects(), false},
    };
    // Far from the origin the STL's world floats are coarser than anything the scene's size explains.
    for (const glm::vec3 at : {glm::vec3(0), glm::vec3(2000, 300, -700)})
    for (SceneCase s : scenes) {
        if (at != glm::vec3(0) && kFewer && !s.check_export) continue;
        SCOPED_TRACE(std::string(s.name) + (at == glm::vec3(0) ? "" : " far from the origin"));
        for (Object& o : s.objects) o = moved(o, at);
        const auto again = reimported(s.objects);
        ASSERT_TRUE(again);
        const double v = solid_volume(*again);
        if (s.check_export) {
            const double exact = reference::nef_volume(s.objects, Merge::Combine);
            EXPECT_NEAR(v, exact, 1e-6 * exact + 2 * rounding_bound(*again->primitive.mesh()->get()));
        }
        std::vector<Row> rows = {
            row("scene ∪ its STL", with(s.objects, *again), Merge::Combine, solid(v),
                Again{as_hole(*again), Merge::Combine, refused(Kind::EmptyResult)}),
            row("its STL − scene", with(as_holes(s.objects), *again), Merge::Combine, refused(Kind::EmptyResult)),
        };
        // The scene minus its own export, its holes still holes, leaves nothing.
        rows.push_back(
            row("scene − its STL", with(s.objects, as_hole(*again)), Merge::Combine, refused(Kind::EmptyResult)));
        for (const Object& o : s.objects) {
            if (o.is_hole) {
                rows.push_back(row("its STL − the hole it already has", {*again, o}, Merge::Combine, solid(v),
                                   Again{as_hole(*again), Merge::Combine, refused(Kind::EmptyResult)}));
            }
        }
        if (s.objects.size() == 1) {
            rows.push_back(row("its STL ∩ the shape", {*again, s.objects.front()}, Merge::Intersect, solid(v),
                               Again{s.objects.front(), Merge::Combine, solid(v)}));
        }
        expect_rows(rows);
    }
}

// A result that keeps the surface of a far STL is as coarse there as the STL: merged again with the
// scene the STL was written from, it still meets it as one surface.
TEST(Remerge, ResultKeepingAFarReimportMergedWithItsScene) {
    const glm::vec3 far(-1e4f, 3e3f, 5e3f);
    const Object torus = moved(make(Torus{40, 10}), far);
    const auto stl = reimported({torus});
    ASSERT_TRUE(stl);
    const Object box = moved(make(Cube{glm::vec3(20)}, {47.3f, 3.1f, 1.7f}, false, turned({1, 1, 0}, 0.3)), far);
    const auto kept = built({*stl, box}, Merge::Combine, solid(reference::nef_volume({*stl, box}, Merge::Combine)));
    ASSERT_TRUE(kept);
    const double box_less_torus = reference::nef_volume({box, as_hole(torus)}, Merge::Combine);
    expect_rows({
        row("(STL ∪ box) − torus", {*kept, as_hole(torus)}, Merge::Combine, bounded(solid(box_less_torus), 400),
            Again{torus, Merge::Combine, solid(reference::nef_volume({torus, box}, Merge::Combine))}),
        row("torus − (STL ∪ box)", {torus, as_hole(*kept)}, Merge::Combine, refused(Kind::EmptyResult)),
        row("(STL ∪ box) ∩ torus", {*kept, torus}, Merge::Intersect, solid(solid_volume(torus))),
    });
}

// ---- shapes built by repetition -------------------------------------------------------------------------

TEST(Remerge, GridMinusItsOwnCells) {
    const int largest = kFewer ? 4 : 10;
    for (int n = 2; n <= largest; ++n) {
        SCOPED_TRACE(std::to_string(n) + " × " + std::to_string(n));
        std::vector<Object> cells, black, white;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const Object cell = make(Cube{glm::vec3(10)}, {10.0f * i, 0, 10.0f * j});
                cells.push_back(cell);
                ((i + j) % 2 == 0 ? white : black).push_back(cell);
            }
        }
        const auto grid = built(cells, Merge::Combine, solid(1000.0 * n * n));
        ASSERT_TRUE(grid);
        // Cells that touch only along edges are left; adding the removed ones back gives the slab.
        Outcome left = expect_merge(with(as_holes(black), *grid), Merge::Combine, solid(1000.0 * white.size()));
        if (!left.as_wanted) break;  // a larger grid would fail the same way, only slower
        std::vector<Object> refill = black;
        refill.push_back(as_mesh_object(*left.result));
        const Outcome slab = expect_merge(refill, Merge::Combine, solid(1000.0 * n * n));
        if (!slab.as_wanted) break;
    }
}

// The fewest triangles a result may have beyond what its solid needs: Manifold's own results carry
// about twice the fewest, and a result of 2.4 times them is still as small as its solid.
std::size_t at_most(const reference::Prism& p) { return p.fewest_triangles() * 12 / 5; }

TEST(Remerge, TurnedCubeStars) {
    const std::vector<int> sizes = kFewer ? std::vector<int>{2, 3, 4, 8} : std::vector<int>{2, 3, 4, 8, 13, 16, 32};
    for (int n : sizes) {
        SCOPED_TRACE(std::to_string(n) + " cubes");
        std::vector<Object> cubes;
        for (int j = 0; j < n; ++j) cubes.push_back(make(Cube{}, {}, false, axis_angle({0, 1, 0}, 7.0 * j)));
        const auto p = reference::prism(cubes, Merge::Combine);
        ASSERT_TRUE(p);
        const Outcome star = expect_merge(cubes, Merge::Combine, bounded(solid(*p, false), at_most(*p)));
        if (!star.as_wanted) break;  // a larger star would fail the same way, only slower
        SCOPED_TRACE("merged again with itself turned 7°");
        const std::vector<Object> pair = {as_mesh_object(*star.result),
                                          with_rotation(as_mesh_object(*star.result), axis_angle({0, 1, 0}, 7))};
        const auto q = reference::prism(pair, Merge::Combine);
        ASSERT_TRUE(q) << "the result's walls are tilted by more than 8 float steps";
        if (!expect_merge(pair, Merge::Combine, bounded(solid(*q), at_most(*q))).as_wanted) break;
    }
}

Object extruded(const std::vector<glm::vec2>& points, float height) {
    Sketch s;
    s.points = points;
    auto add = s.extrude(height);
    EXPECT_TRUE(add.ok()) << (add.ok() ? "" : message(add.error()));
    return add.ok() ? object_of(*add) : Object{};
}

// A 2000 × 0.5 strip, 1 mm high, with `per_side` points evenly along each long side.
Object strip(int per_side) {
    std::vector<glm::vec2> points;
    for (int i = 0; i < per_side; ++i) points.push_back({-1000.0f + 2000.0f * i / (per_side - 1), -0.25f});
    for (int i = 0; i < per_side; ++i) points.push_back({1000.0f - 2000.0f * i / (per_side - 1), 0.25f});
    return extruded(points, 1);
}

TEST(Remerge, CollinearStripMinusItsTurnedCopy) {
    for (int per_side : {2, 62}) {
        SCOPED_TRACE(std::to_string(per_side) + " points per long side");
        const Object s = strip(per_side);
        const Object copy = with_rotation(s, turned({0, 1, 0}, 1e-6));
        for (Merge how : {Merge::Combine, Merge::Intersect}) {
            const std::vector<Object> objects = how == Merge::Combine ? std::vector<Object>{s, as_hole(copy)}
                                                                      : std::vector<Object>{s, copy};
            SCOPED_TRACE(how == Merge::Combine ? "difference" : "intersection");
            const auto p = reference::prism(objects, how);
            ASSERT_TRUE(p);
            if (how == Merge::Combine) {
                EXPECT_NEAR(p->volume, 1.0, 1e-6);  // two wedges of ½ · 1000 · 1 µm
            }
            const Outcome r = expect_merge(objects, how, solid(*p, false));
            if (!r.result) continue;
            const std::vector<Object> pair = {as_mesh_object(*r.result), copy};
            const auto q = reference::prism(pair, Merge::Combine);
            ASSERT_TRUE(q) << "the result's walls are tilted by more than 8 float steps";
            SCOPED_TRACE("united again with the turned copy");
            (void)expect_merge(pair, Merge::Combine, solid(*q));
        }
    }
}

// A fan 100 mm wide and 0.01 mm high: `base` points on a straight base and one apex.
Object thin_fan(int base, float height = 1) {
    std::vector<glm::vec2> points;
    for (int i = 0; i < base; ++i) points.push_back({-50.0f + 100.0f * i / (base - 1), 0});
    points.push_back({0, 0.01f});
    return extruded(points, height);
}

// A prism ∪, − and ∩ its copy turned about its height, against exact 2D Booleans of the cross-sections,
// each result within the triangles of its reference and united again with the copy.
void merge_with_turned_copy(const Object& prism, const Object& copy) {
    for (Way way : {Way::Union, Way::Difference, Way::Intersection}) {
        SCOPED_TRACE(way_name(way));
        const Merge how = way == Way::Intersection ? Merge::Intersect : Merge::Combine;
        const std::vector<Object> objects = {prism, way == Way::Difference ? as_hole(copy) : copy};
        const auto p = reference::prism(objects, how);
        ASSERT_TRUE(p);
        const Outcome r = expect_merge(objects, how, bounded(solid(*p, false), at_most(*p)));
        if (!r.result) continue;
        const std::vector<Object> pair = {as_mesh_object(*r.result), copy};
        const auto q = reference::prism(pair, Merge::Combine);
        ASSERT_TRUE(q) << "the result's walls are tilted by more than 8 float steps";
        SCOPED_TRACE("united again with the turned copy");
        (void)expect_merge(pair, Merge::Combine, solid(*q));
    }
}

// The fan against its copy turned a µrad about its height: the caps lie on one plane, every thin
// triangle of one over dozens of the other, and the bases cross at the middle.
TEST(Remerge, ThinFanWithItsTurnedCopy) {
    const std::vector<int> sizes = kFewer ? std::vector<int>{2, 32} : std::vector<int>{2, 32, 126};
    for (int n : sizes) {
        SCOPED_TRACE(std::to_string(n) + " base points");
        const Object fan = thin_fan(n, 5);
        const Object copy = with_rotation(fan, turned({0, 1, 0}, 1e-6));
        merge_with_turned_copy(fan, copy);
    }
}

TEST(Remerge, ThinFanWithItsMovedCopy) {
    const std::vector<int> sizes = kFewer ? std::vector<int>{16, 32} : std::vector<int>{16, 32, 64, 126};
    for (int n : sizes) {
        SCOPED_TRACE(std::to_string(n) + " base points");
        const Object fan = thin_fan(n);
        const Object copy = moved(fan, {1, 0, 0});
        const std::vector<Object> pair = {fan, copy};
        const auto p = reference::prism(pair, Merge::Combine);
        ASSERT_TRUE(p);
        // A union needs no more triangles than its operands have, or than its solid needs.
        const std::size_t operands = 2 * (*fan.primitive.mesh())->indices.size() / 3;
        const Outcome r = expect_merge(pair, Merge::Combine, bounded(solid(*p, false), std::max(operands, at_most(*p))));
        if (!r.as_wanted) break;
        const std::vector<Object> back = {as_mesh_object(*r.result), as_hole(copy)};
        const auto q = reference::prism(back, Merge::Combine);
        ASSERT_TRUE(q) << "the result's walls are tilted by more than 8 float steps";
        SCOPED_TRACE("minus the copy again");
        if (!expect_merge(back, Merge::Combine, solid(*q)).as_wanted) break;
    }
}

// A sliver triangle 100 mm wide and `apex` high, extruded 10 mm, against its copy turned a few tenths
// of a degree to a few degrees about Y: the two cross in long thin wedges. Each piece against the exact
// 2D Booleans of the cross-sections, and what the difference and the intersection hold together must
// be the sliver itself, within the merges' 1e-6.
TEST(Remerge, SliverAgainstItsTurnedCopy) {
    struct Case {
        float apex;
        double degrees;
    };
    for (const Case c : {Case{0.01f, 1}, Case{0.01f, 0.5}, Case{0.01f, 2}, Case{0.01f, 5}, Case{0.1f, 1}, Case{1, 1}}) {
        SCOPED_TRACE("apex " + std::to_string(c.apex) + ", turned " + std::to_string(c.degrees) + "°");
        const Object sliver = extruded({{-50, 0}, {50, 0}, {0, c.apex}}, 10);
        const Object copy = with_rotation(sliver, axis_angle({0, 1, 0}, c.degrees));
        const double whole = solid_volume(sliver);
        double pieces = 0;
        for (Merge how : {Merge::Combine, Merge::Intersect}) {
            SCOPED_TRACE(how == Merge::Combine ? "difference" : "intersection");
            const std::vector<Object> objects = how == Merge::Combine ? std::vector<Object>{sliver, as_hole(copy)}
                                                                      : std::vector<Object>{sliver, copy};
            const auto p = reference::prism(objects, how);
            ASSERT_TRUE(p);
            const Outcome r = expect_merge(objects, how, solid(*p, false));
            if (!r.result) continue;
            const double v = mesh_volume(*r.result->mesh);
            pieces += v;
            SCOPED_TRACE("merged again with the copy");
            const std::vector<Object> pair = {as_mesh_object(*r.result), copy};
            const auto q = reference::prism(pair, Merge::Combine);
            ASSERT_TRUE(q) << "the result's walls are tilted by more than 8 float steps";
            (void)expect_merge(pair, Merge::Combine, solid(*q));
        }
        EXPECT_NEAR(pieces, whole, 1e-6 * whole) << "difference + intersection against the sliver";
    }
}

// A smooth sketch through `controls` points on r(θ), 16 samples a segment, extruded 20 mm.
Object smooth_contour(int controls, double (*radius)(double)) {
    Sketch s;
    s.smooth = true;
    for (int i = 0; i < controls; ++i) {
        const double a = 2 * std::numbers::pi * i / controls;
        s.points.push_back({static_cast<float>(radius(a) * std::cos(a)), static_cast<float>(radius(a) * std::sin(a))});
    }
    auto add = s.extrude(20);
    EXPECT_TRUE(add.ok()) << (add.ok() ? "" : message(add.error()));
    return add.ok() ? object_of(*add) : Object{};
}

double circle_radius(double) { return 50; }
double flower_radius(double a) { return 40 + 12 * std::sin(8 * a); }

// Fine round contours against their copies turned about their height: both caps of each lie exactly on
// the other's planes, nothing snaps, and every cap face lies over dozens of the other's. A square hole
// through the circle makes a cap with a hole. Each result is merged again with the turned copy.
TEST(Remerge, FineContoursAgainstCopiesTurnedAboutTheirHeight) {
    const int controls = kFewer ? 32 : 125;
    const Object circle = smooth_contour(controls, circle_radius);
    const Object flower = smooth_contour(kFewer ? 32 : 124, flower_radius);
    const Outcome holed = expect_merge({circle, as_hole(make(Cube{{30, 100, 30}}, {0, 10, 0}))}, Merge::Combine,
                                       solid(*reference::prism({circle, as_hole(make(Cube{{30, 100, 30}}, {0, 10, 0}))},
                                                               Merge::Combine),
                                             false));
    ASSERT_TRUE(holed.result);
    struct Shape {
        const char* name;
        Object object;
        double radians;
    };
    const std::vector<Shape> shapes = {{"circle turned 0.1°", circle, 0.1 * std::numbers::pi / 180},
                                       {"flower turned 1.45°", flower, 1.45 * std::numbers::pi / 180},
                                       {"flower turned 1e-3 rad", flower, 1e-3},
                                       {"square-holed circle turned 0.1°", as_mesh_object(*holed.result),
                                        0.1 * std::numbers::pi / 180}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Object copy = with_rotation(shape.object, turned({0, 1, 0}, shape.radians));
        merge_with_turned_copy(shape.object, copy);
    }
}

// Two 64-gons, one the other's mirror image moved 100 mm, so that they touch at one corner: their union
// pinches along the line above it, which the prisms' own path leaves to the rest of the Boolean.
TEST(Remerge, FinePrismsTouchingAlongALine) {
    std::vector<glm::vec2> left, right;
    for (int i = 0; i < 64; ++i) {
        const double a = 2 * std::numbers::pi * i / 64;
        left.push_back({i == 0 ? 50.0f : static_cast<float>(50 * std::cos(a)), i == 0 ? 0.0f : static_cast<float>(50 * std::sin(a))});
    }
    for (int i = 63; i >= 0; --i) right.push_back({100 - left[static_cast<std::size_t>(i)].x, left[static_cast<std::size_t>(i)].y});
    std::rotate(right.begin(), right.end() - 1, right.end());
    const Object a = extruded(left, 20), b = extruded(right, 20);
    for (Way way : {Way::Union, Way::Difference}) {
        SCOPED_TRACE(way_name(way));
        const std::vector<Object> objects = {a, way == Way::Difference ? as_hole(b) : b};
        const auto p = reference::prism(objects, Merge::Combine);
        ASSERT_TRUE(p);
        const Outcome r = expect_merge(objects, Merge::Combine, solid(*p, false));
        if (!r.result) continue;
        const std::vector<Object> pair = {as_mesh_object(*r.result), b};
        const auto q = reference::prism(pair, Merge::Combine);
        ASSERT_TRUE(q);
        SCOPED_TRACE("united again with the mirrored one");
        (void)expect_merge(pair, Merge::Combine, solid(*q));
    }
}

TEST(Remerge, HugeSpheres) {
    const Object big = make(Sphere{1e6f});
    const Object half = make(Sphere{5e5f}, {5e5f, 0, 0});  // touches the big one's surface from inside
    const double both = reference::nef_volume({big, half}, Merge::Combine);
    const double rest = reference::nef_volume({big, as_hole(half)}, Merge::Combine);
    expect_rows({
        row("big ∪ half", {big, half}, Merge::Combine, solid(both, false), Again{half, Merge::Combine, solid(both)}),
        row("big − half", {big, as_hole(half)}, Merge::Combine, solid(rest, false),
            Again{half, Merge::Combine, solid(both)}),
    });
}

// ---- holes that touch each other or the body's edges ----------------------------------------------------

const Object kPlate = make(Cube{{200, 5, 200}});

// Cylinder{5, 20} holes through the plate on a 10 mm pitch, nx along X and nz along Z about its centre:
// neighbours touch along X at a corner of their 32-gons and along Z within 2e-7 mm, where the floats of
// the corners on the circle's Z axis fall short of it.
std::vector<Object> touching_holes(int nx, int nz) {
    std::vector<Object> holes;
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < nz; ++j)
            holes.push_back(make(Cylinder{5, 20}, {(i - (nx - 1) / 2.0f) * 10, 0, (j - (nz - 1) / 2.0f) * 10}, true));
    }
    return holes;
}

// The holes r5 tangent to the plate's four edges, nine along each, ordered round the plate.
std::vector<Object> holes_along_the_edges() {
    std::vector<Object> holes;
    for (int i = 0; i < 9; ++i) {
        const float along = -80.0f + 20.0f * i;
        for (glm::vec3 at : {glm::vec3(along, 0, -95), glm::vec3(95, 0, along), glm::vec3(-along, 0, 95),
                             glm::vec3(-95, 0, -along)})
            holes.push_back(make(Cylinder{5, 20}, at, true));
    }
    return holes;
}

// A free hole through the plate adds 132 triangles: its 64 walls, and a 32-gon in each face.
std::size_t plate_triangles(std::size_t holes) { return 12 + 136 * holes; }

TEST(RemergeTouching, HolesTouchingEachOtherOrTheEdgesInOneMerge) {
    struct Scene {
        std::string name;
        std::vector<Object> holes;
        std::size_t most_triangles = 0;  // 0: what the prism allows
    };
    std::vector<Scene> scenes = {
        {"4 × 4 touching holes", touching_holes(4, 4)},
        {"10 × 10 touching holes", touching_holes(10, 10)},
        {"a hole r100 tangent to all four edges", {make(Cylinder{100, 20}, {}, true)}, plate_triangles(1)},
        {"36 holes tangent to the edges", holes_along_the_edges(), plate_triangles(36)},
    };
    if (!kFewer) {
        scenes.push_back({"12 × 12 touching holes", touching_holes(12, 12)});
        scenes.push_back({"20 × 5 touching holes", touching_holes(20, 5)});
    }
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        const std::vector<Object> objects = with(s.holes, kPlate);
        const auto p = reference::prism(objects, Merge::Combine);
        ASSERT_TRUE(p);
        const std::size_t most = s.most_triangles ? s.most_triangles : at_most(*p);
        const Outcome plate = expect_merge(objects, Merge::Combine, bounded(solid(*p, false), most));
        if (!plate.result) continue;
        SCOPED_TRACE("its first hole applied again");
        (void)expect_merge({as_mesh_object(*plate.result), s.holes.front()}, Merge::Combine,
                           bounded(solid(*p), most));
    }
}

TEST(RemergeTouching, HolesTangentToTheEdgesOneAtATime) {
    const std::vector<Object> holes = holes_along_the_edges();
    std::vector<Object> scene = {kPlate};
    Object plate = kPlate;
    for (std::size_t k = 0; k < holes.size(); ++k) {
        SCOPED_TRACE("hole " + std::to_string(k + 1));
        scene.push_back(holes[k]);
        const auto p = reference::prism(scene, Merge::Combine);
        ASSERT_TRUE(p);
        const auto next = built({plate, holes[k]}, Merge::Combine, bounded(solid(*p), plate_triangles(k + 1)));
        ASSERT_TRUE(next);
        plate = *next;
    }
}

// A cylinder as other modellers tessellate it: `sides` corners round, from angles taken in doubles.
Object fine_cylinder(float radius, float height, int sides, bool hole) {
    auto m = std::make_shared<Mesh>();
    for (int j = 0; j < sides; ++j) {
        const double a = 2 * std::numbers::pi * j / sides;
        const float x = static_cast<float>(radius * std::cos(a)), z = static_cast<float>(radius * std::sin(a));
        m->vertices.push_back({x, -height / 2, z});
        m->vertices.push_back({x, height / 2, z});
    }
    const auto n = static_cast<std::uint32_t>(sides);
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint32_t b0 = 2 * j, t0 = b0 + 1, b1 = 2 * ((j + 1) % n), t1 = b1 + 1;
        m->indices.insert(m->indices.end(), {b0, t0, b1, t0, t1, b1});
    }
    for (std::uint32_t j = 1; j + 1 < n; ++j)
        m->indices.insert(m->indices.end(), {1, 2 * (j + 1) + 1, 2 * j + 1, 0, 2 * j, 2 * (j + 1)});
    EXPECT_TRUE(m->is_valid());
    return make(MeshPrimitive{m}, {}, hole);
}

// The shape's 32-gon stands in a 64-gon hole of the same radius: it touches the hole's wall along the
// 32 lines through its corners.
TEST(RemergeTouching, RodStandingInAFinerHoleOfItsRadius) {
    const std::vector<Object> holed_scene = {make(Cube{}), fine_cylinder(20, 200, 64, true)};
    const auto holed = built(holed_scene, Merge::Combine, solid(reference::nef_volume(holed_scene, Merge::Combine)));
    ASSERT_TRUE(holed);
    const Object rod = make(Cylinder{20, 200});
    const Want filled = solid(reference::nef_volume({*holed, rod}, Merge::Combine));
    const auto with_rod = built({*holed, rod}, Merge::Combine, filled);
    ASSERT_TRUE(with_rod);
    SCOPED_TRACE("the rod united again");
    (void)expect_merge({*with_rod, rod}, Merge::Combine, filled);
}

// ---- chains -------------------------------------------------------------------------------------------

// The cube minus the turned rod, then per step i a Sphere{20} at (−40 + 20i, 40, 0) turned 0.1·i rad
// about (1, 1, 0) united and the rod subtracted again. Exact volumes of the same solid from the
// primitives, (cube ∪ spheres 1…i) − rod, by Nef polyhedra (RemergeSlowReferences recomputes them).
const double kChainVolumes[] = {773362.827128, 775415.973104, 778465.544766, 782675.514572, 791577.478313,
                                814536.574501, 837495.585482, 860454.490507, 883413.132548};

Object chain_sphere(int i) {
    return make(Sphere{20}, {-40.0f + 20.0f * i, 40, 0}, false, turned({1, 1, 0}, 0.1 * i));
}
const Object kChainRod = make(Cylinder{25, 200}, {10, 0, 5}, true, turned({1, 2, 3}, 0.7));

TEST(RemergeChains, HoleReappliedAfterEachUnion) {
    const int steps = kFewer ? 3 : 8;
    auto current = built({make(Cube{}), kChainRod}, Merge::Combine, solid(kChainVolumes[0], false));
    ASSERT_TRUE(current);
    double films = 0;  // what the films of the steps so far may have changed
    for (int i = 1; i <= steps && current; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const std::vector<Object> objects = {*current, chain_sphere(i), kChainRod};
        auto r = run(objects, Merge::Combine);
        ASSERT_TRUE(r.ok()) << message(r.error());
        films += tolerance(objects, *r, solid(kChainVolumes[i]));
        EXPECT_NEAR(mesh_volume(*r->mesh), kChainVolumes[i], films);
        if (i == 8) {
            EXPECT_LE(triangles(*r), 20000u);
        }
        current = as_mesh_object(*r);
    }
}

// R(k + 1) = R(k) merged with R(k) turned about Y, from a 100 mm cube. Each step is checked against
// the exact merge of its own two operands, and the last against the same solid from the primitives.
void expect_turned_chain(Merge how, double radians, int steps) {
    Object current = make(Cube{});
    std::vector<Object> ideal = {current};
    double films = 0;
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        const std::vector<Object> pair = {current, with_rotation(current, turned({0, 1, 0}, radians))};
        const auto p = reference::prism(pair, how);
        ASSERT_TRUE(p) << "the last result's walls are tilted by more than 8 float steps";
        // History may cost some triangles, never a multiple of the solid.
        const Outcome r = expect_merge(pair, how, bounded(solid(*p), 4 * at_most(*p)));
        if (!r.as_wanted) return;
        films += tolerance(pair, *r.result, solid(*p));
        current = as_mesh_object(*r.result);
        ideal.push_back(make(Cube{}, {}, false, turned({0, 1, 0}, radians * k)));
    }
    const auto whole = reference::prism(ideal, how);
    ASSERT_TRUE(whole);
    EXPECT_NEAR(mesh_volume(*current.primitive.mesh()->get()), whole->volume, films)
        << "against the same solid merged from " << ideal.size() << " cubes";
}

TEST(RemergeChains, TurnedCopies) {
    const int steps = kFewer ? 3 : 8;
    // Four cubes 1e-3 rad apart hold 1,001,498.50 mm³.
    std::vector<Object> four;
    for (int j = 0; j < 4; ++j) four.push_back(make(Cube{}, {}, false, turned({0, 1, 0}, 1e-3 * j)));
    EXPECT_NEAR(reference::prism(four, Merge::Combine)->volume, 1001498.50, 0.01);
    const double seven = 7 * std::numbers::pi / 180;
    for (Merge how : {Merge::Combine, Merge::Intersect}) {
        for (double radians : {1e-3, seven}) {
            SCOPED_TRACE(std::string(how == Merge::Combine ? "union" : "intersection") + ", " +
                         std::to_string(radians) + " rad a step");
            expect_turned_chain(how, radians, steps);
        }
    }
}

// The same about a slanted axis: a turned cube's faces are no longer planar once its merge is stored
// in floats, and each face meets its turned copy's bent another way. Each step is checked against the
// exact merge of its own two operands by Nef polyhedra, the last against the same solid from the
// cubes; the triangles must follow the solid (nine cubes' faces), not double with every step.
void expect_slanted_chain(Merge how, double radians, int steps, std::size_t most_at_end) {
    const glm::dvec3 axis{1, 2, 3};
    Object current = make(Cube{});
    std::vector<Object> ideal = {current};
    double films = 0;
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        const std::vector<Object> pair = {current, with_rotation(current, turned(axis, radians))};
        const Want want = solid(reference::nef_volume(pair, how));
        const Outcome r = expect_merge(pair, how, want);
        if (!r.as_wanted) return;
        films += tolerance(pair, *r.result, want);
        current = as_mesh_object(*r.result);
        ideal.push_back(make(Cube{}, {}, false, turned(axis, radians * k)));
    }
    EXPECT_LE(current.primitive.mesh()->get()->indices.size() / 3, most_at_end);
    EXPECT_NEAR(mesh_volume(*current.primitive.mesh()->get()), reference::nef_volume(ideal, how), films)
        << "against the same solid merged from " << ideal.size() << " cubes";
}

TEST(RemergeChains, TurnedCopiesAboutASlantedAxis) {
    const int steps = kFewer ? 3 : 8;
    const double seven = 7 * std::numbers::pi / 180;
    {
        SCOPED_TRACE("union, 7° a step");
        expect_slanted_chain(Merge::Combine, seven, steps, 5000);
    }
    {
        SCOPED_TRACE("intersection, 7° a step");
        expect_slanted_chain(Merge::Intersect, seven, steps, 2500);
    }
}

// A thousandth of a radian a step about the slanted axis: each step's faces meet their copies' at a
// grazing angle, and rounding the result leaves wedges a float step thick whose repairs crowd each
// other. Eight steps are nine cubes; their volumes are the exact intersection and union of those cubes.
// Each result stays near the triangles its solid needs (the intersection is convex, of at most 54
// faces): left as rounding bent them, its faces were cut along every bend by the next step, and the
// results doubled with each step to thousands of triangles.
TEST(RemergeChains, TurnedCopiesAboutASlantedAxisATinyAngle) {
    if (kFewer) GTEST_SKIP() << "sixteen merges of grazing triangles";
    const struct {
        Merge how;
        const char* name;
        double exact;
        std::size_t most_triangles;
    } cases[] = {{Merge::Intersect, "intersection", 995371.443, 300}, {Merge::Combine, "union", 1004657.971, 900}};
    const Quat q = turned({1, 2, 3}, 1e-3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Object current = make(Cube{});
        double films = 0;
        for (int k = 1; k <= 8; ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            const std::vector<Object> pair = {current, with_rotation(current, q)};
            auto r = run(pair, c.how);
            ASSERT_TRUE(r.ok()) << message(r.error());
            ASSERT_TRUE(r->mesh->is_valid());
            EXPECT_LE(r->mesh->indices.size() / 3, c.most_triangles);
            films += tolerance(pair, *r, solid(mesh_volume(*r->mesh)));
            current = as_mesh_object(*r);
        }
        EXPECT_NEAR(mesh_volume(*current.primitive.mesh()->get()), c.exact, films + 1e-3);
    }
}

// ---- references too slow to compute on every run ---------------------------------------------------------

TEST(RemergeSlowReferences, DISABLED_RecomputeTheConstants) {
    const Object sphere = make(Sphere{50});
    const Object turned_a_bit = with_rotation(sphere, axis_angle({1, 2, 3}, 0.01));
    const double shell = reference::nef_volume({turned_a_bit, as_hole(sphere)}, Merge::Combine);
    EXPECT_NEAR(shell, kTurnedSphereShell, 1e-6);
    EXPECT_NEAR(reference::nef_volume({sphere, as_hole(turned_a_bit)}, Merge::Combine), kTurnedSphereShell, 1e-6);
    for (const MirrorTurn& t : kMirrorTurns) {
        const Object copy = turned_copy(sphere, t.axis, t.degrees);
        EXPECT_NEAR(reference::nef_volume({sphere, as_hole(copy)}, Merge::Combine), t.less_copy, 1e-6);
        EXPECT_NEAR(reference::nef_volume({copy, as_hole(sphere)}, Merge::Combine), t.copy_less, 1e-6);
    }
    const Object crossed = crossed_copy(sphere);
    EXPECT_NEAR(reference::nef_volume({sphere, crossed}, Merge::Combine), kCrossedUnion, 1e-6);
    EXPECT_NEAR(reference::nef_volume({sphere, as_hole(crossed)}, Merge::Combine), kCrossedSphereLessCopy, 1e-6);
    EXPECT_NEAR(reference::nef_volume({crossed, as_hole(sphere)}, Merge::Combine), kCrossedCopyLessSphere, 1e-6);
    std::vector<Object> objects = {make(Cube{}), kChainRod};
    for (int i = 0; i <= 8; ++i) {
        if (i > 0) objects.push_back(chain_sphere(i));
        const double v = reference::nef_volume(objects, Merge::Combine);
        std::printf("chain step %d: %.6f mm³\n", i, v);
        EXPECT_NEAR(v, kChainVolumes[i], 1e-6 * v);
    }
}

}  // namespace
}  // namespace vx
