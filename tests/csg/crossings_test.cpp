// The grid search for crossing triangles must find exactly the pairs the library's own test finds.
#include "csg/crossings.hpp"

#include <cmath>
#include <functional>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/boost/graph/Euler_operations.h>
#include <gtest/gtest.h>

namespace {

using vx::solid::crossing_pairs;
using vx::solid::Crossings;
using vx::solid::FacePair;
using vx::solid::triangles_cross;
using vx::solid::IK;
using vx::solid::IMesh;
using vx::solid::Placement;
using vx::solid::Recheck;
namespace PMP = CGAL::Polygon_mesh_processing;

std::vector<FacePair> library_pairs(const IMesh& m) {
    std::vector<FacePair> pairs;
    PMP::self_intersections(m, std::back_inserter(pairs));
    for (auto& [f, g] : pairs) {
        if (g < f) std::swap(f, g);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// A latitude-longitude sphere appended to `m`: thin triangles at the poles, 2 · lon · (lat − 1) in all.
void add_sphere(IMesh& m, double r, int lat, int lon, IK::Vector_3 at) {
    const auto north = m.add_vertex(IK::Point_3(0, r, 0) + at);
    std::vector<IMesh::Vertex_index> ring;
    for (int i = 1; i < lat; ++i) {
        const double th = std::numbers::pi * i / lat;
        for (int j = 0; j < lon; ++j) {
            const double ph = 2 * std::numbers::pi * j / lon;
            ring.push_back(m.add_vertex(
                IK::Point_3(r * std::sin(th) * std::cos(ph), r * std::cos(th), r * std::sin(th) * std::sin(ph)) + at));
        }
    }
    const auto south = m.add_vertex(IK::Point_3(0, -r, 0) + at);
    auto v = [&](int i, int j) { return ring[static_cast<std::size_t>((i - 1) * lon + (j % lon))]; };
    for (int j = 0; j < lon; ++j) {
        m.add_face(north, v(1, j + 1), v(1, j));
        for (int i = 1; i < lat - 1; ++i) {
            m.add_face(v(i, j), v(i, j + 1), v(i + 1, j));
            m.add_face(v(i, j + 1), v(i + 1, j + 1), v(i + 1, j));
        }
        m.add_face(south, v(lat - 1, j), v(lat - 1, j + 1));
    }
}

void add_box(IMesh& m, IK::Point_3 lo, IK::Point_3 hi) {
    IMesh::Vertex_index c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = m.add_vertex(IK::Point_3(i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(), i & 4 ? hi.z() : lo.z()));
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        m.add_face(c[q[0]], c[q[1]], c[q[2]]);
        m.add_face(c[q[0]], c[q[2]], c[q[3]]);
    }
}

// An open n × n grid of unit cells split in two, lying in the plane `axis` = `level` from `shift`
// (in both other axes), its inner corners pushed about within the plane by up to `push_by` so that
// some triangles fold over their neighbours.
void add_flat_plate(IMesh& m, int axis, double level, int n, double shift, double push_by, std::mt19937& rng) {
    std::uniform_real_distribution<double> push(-push_by, push_by);
    std::vector<IMesh::Vertex_index> v;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
            const bool inner = i > 0 && j > 0 && i < n && j < n;
            const double a = shift + i + (inner ? push(rng) : 0), b = shift + j + (inner ? push(rng) : 0);
            double c[3];
            c[axis] = level;
            c[(axis + 1) % 3] = a;
            c[(axis + 2) % 3] = b;
            v.push_back(m.add_vertex(IK::Point_3(c[0], c[1], c[2])));
        }
    }
    auto at = [&](int i, int j) { return v[static_cast<std::size_t>(i * (n + 1) + j)]; };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            m.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            m.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
}

// An open n × n grid in the slanted plane x + y + z = 10 from `shift` (in x and y), its inner corners
// pushed about within the plane by multiples of 2^-30 up to `push_by`: the plane holds every corner
// exactly, some triangles fold over their neighbours, and the products of a side test do not fit in
// doubles. With `lift`, every other inner corner stands one double step above the plane, where only
// exact arithmetic tells the sides apart.
void add_slanted_plate(IMesh& m, int n, double shift, double push_by, bool lift, std::mt19937& rng) {
    constexpr double kUnit = 0x1p-30;
    std::uniform_int_distribution<int> push(-static_cast<int>(push_by / kUnit), static_cast<int>(push_by / kUnit));
    std::vector<IMesh::Vertex_index> v;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
            const bool inner = i > 0 && j > 0 && i < n && j < n;
            const double a = shift + i + (inner ? push(rng) * kUnit : 0), b = shift + j + (inner ? push(rng) * kUnit : 0);
            double z = 10 - a - b;
            if (lift && inner && (i + j) % 2 == 1) z = std::nextafter(z, HUGE_VAL);
            v.push_back(m.add_vertex(IK::Point_3(a, b, z)));
        }
    }
    auto at = [&](int i, int j) { return v[static_cast<std::size_t>(i * (n + 1) + j)]; };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            m.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            m.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    }
}

struct Case {
    std::string name;
    IMesh mesh;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    {
        Case c{"clean fine sphere", {}};
        add_sphere(c.mesh, 50, 120, 200, {0, 0, 0});
        out.push_back(std::move(c));
    }
    {
        Case c{"two spheres through each other", {}};
        add_sphere(c.mesh, 50, 60, 90, {0, 0, 0});
        add_sphere(c.mesh, 50, 60, 90, {50, 3, 0});
        out.push_back(std::move(c));
    }
    {
        // One large box among many small triangles: cells sized for the small ones.
        Case c{"big box through a fine sphere", {}};
        add_sphere(c.mesh, 10, 80, 120, {0, 0, 0});
        add_box(c.mesh, IK::Point_3(-100, -100, 5), IK::Point_3(100, 100, 50));
        out.push_back(std::move(c));
    }
    {
        Case c{"sphere with dents pushed through", {}};
        add_sphere(c.mesh, 50, 40, 60, {0, 0, 0});
        std::mt19937 rng(3);
        std::vector<IMesh::Vertex_index> all(c.mesh.vertices().begin(), c.mesh.vertices().end());
        for (int k = 0; k < 25; ++k) {
            const auto v = all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(rng)];
            const IK::Point_3 p = c.mesh.point(v);
            c.mesh.point(v) = IK::Point_3(-0.3 * p.x(), -0.3 * p.y(), -0.3 * p.z());
        }
        out.push_back(std::move(c));
    }
    {
        // A triangle folded back onto its neighbour across their shared edge.
        Case c{"fold over a shared edge", {}};
        add_box(c.mesh, IK::Point_3(0, 0, 0), IK::Point_3(10, 10, 10));
        const auto f = *c.mesh.faces().begin();
        const auto h = c.mesh.halfedge(f);
        const auto apex = c.mesh.target(c.mesh.next(h));
        const auto across = c.mesh.target(c.mesh.next(c.mesh.opposite(c.mesh.prev(h))));
        c.mesh.point(apex) = c.mesh.point(across) + (c.mesh.point(c.mesh.source(h)) - c.mesh.point(across)) * 0.5;
        out.push_back(std::move(c));
    }
    {
        // Coplanar neighbours on each axis, folded over or not: the flat case has its own answer.
        Case c{"flat plates with folds", {}};
        std::mt19937 rng(11);
        for (int axis = 0; axis < 3; ++axis) add_flat_plate(c.mesh, axis, 40.0 * axis - 0.3, 12, 0, 0.7, rng);
        out.push_back(std::move(c));
    }
    {
        // Two plates in one plane over each other: their grid lines meet along edges and at corners.
        Case c{"overlapping plates in one plane", {}};
        std::mt19937 rng(12);
        add_flat_plate(c.mesh, 1, 2.5, 6, 0, 0, rng);
        add_flat_plate(c.mesh, 1, 2.5, 6, 3, 0, rng);
        add_flat_plate(c.mesh, 1, 2.5, 6, 20, 0.3, rng);
        add_flat_plate(c.mesh, 1, 2.5, 6, 26, 0, rng);
        out.push_back(std::move(c));
    }
    {
        // Neighbours in one slanted plane or a double step off it, and plates over each other there:
        // doubles cannot tell which side a corner is on, and the answer must still be the library's.
        Case c{"slanted plates in their plane and a step off it", {}};
        std::mt19937 rng(13);
        add_slanted_plate(c.mesh, 10, 0, 0.5, false, rng);
        add_slanted_plate(c.mesh, 10, 20, 0.5, true, rng);
        add_slanted_plate(c.mesh, 6, 40, 0, false, rng);
        add_slanted_plate(c.mesh, 6, 43, 0.2, true, rng);
        out.push_back(std::move(c));
    }
    {
        // Pairs in the slanted plane whose gap is none: a corner of one three quarters along the
        // other's edge, coordinates of 2^-32 so that rounding could open a gap where there is none.
        Case c{"slanted corners touching edges", {}};
        std::mt19937 rng(14);
        std::uniform_int_distribution<int> jitter(-(1 << 28), 1 << 28);
        auto in_plane = [&](double a, double b) { return IK::Point_3(a, b, 10 - a - b); };
        for (int k = 0; k < 200; ++k) {
            const double x = 4.0 * (k % 20), y = 4.0 * (k / 20);
            auto near = [&](double a, double b) { return in_plane(x + a + jitter(rng) * 0x1p-30, y + b + jitter(rng) * 0x1p-30); };
            const IK::Point_3 a = near(0, 0), b = near(2, 1), apex = near(0.5, -1.5);
            const IK::Point_3 mid(a.x() + 0.75 * (b.x() - a.x()), a.y() + 0.75 * (b.y() - a.y()), a.z() + 0.75 * (b.z() - a.z()));
            c.mesh.add_face(c.mesh.add_vertex(a), c.mesh.add_vertex(b), c.mesh.add_vertex(apex));
            c.mesh.add_face(c.mesh.add_vertex(mid), c.mesh.add_vertex(near(1.5, 2.5)), c.mesh.add_vertex(near(0.2, 1.8)));
        }
        out.push_back(std::move(c));
    }
    {
        Case c{"collinear triangle", {}};
        const auto a = c.mesh.add_vertex(IK::Point_3(0, 0, 0));
        const auto b = c.mesh.add_vertex(IK::Point_3(1, 1, 1));
        const auto d = c.mesh.add_vertex(IK::Point_3(2, 2, 2));
        const auto e = c.mesh.add_vertex(IK::Point_3(0, 1, 0));
        c.mesh.add_face(a, b, d);
        c.mesh.add_face(a, e, b);
        out.push_back(std::move(c));
    }
    return out;
}

TEST(CrossingPairs, FindsExactlyThePairsOfTheLibraryTest) {
    std::size_t crossing = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto expected = library_pairs(c.mesh);
        crossing += expected.empty() ? 0 : 1;
        EXPECT_EQ(crossing_pairs(c.mesh), expected);
        const auto first = crossing_pairs(c.mesh, true);
        ASSERT_EQ(first.size(), expected.empty() ? 0u : 1u);
        if (!first.empty()) {
            EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), first.front()));
        }
    }
    EXPECT_GE(crossing, 4u) << "the table must hold meshes that do cross";
}

// The one-pair test repairs count crossings with: the library's answer for every pair of triangles
// around a corner (where its shortcut applies) and every pair the library finds crossing; a pair with a
// flat triangle, which the library's test does not take, crosses, as crossing_pairs counts it.
TEST(CrossingPairs, OnePairTestGivesTheLibraryAnswer) {
    IK gt;
    const auto segment = gt.construct_segment_3_object();
    const auto triangle = gt.construct_triangle_3_object();
    const auto do_intersect = gt.do_intersect_3_object();
    std::size_t meeting = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const IMesh& m = c.mesh;
        std::vector<FacePair> pairs = library_pairs(m);
        for (auto v : m.vertices()) {
            if (m.is_isolated(v)) continue;
            std::vector<IMesh::Face_index> around;
            for (auto f : CGAL::faces_around_target(m.halfedge(v), m)) {
                if (f != IMesh::null_face()) around.push_back(f);
            }
            for (std::size_t i = 0; i < around.size(); ++i)
                for (std::size_t j = i + 1; j < around.size(); ++j) pairs.push_back({around[i], around[j]});
        }
        for (const auto& [f, g] : pairs) {
            if (f == g) continue;
            auto flat = [&](IMesh::Face_index t) {
                const auto h = m.halfedge(t);
                return CGAL::collinear(m.point(m.source(h)), m.point(m.target(h)), m.point(m.target(m.next(h))));
            };
            const bool expected =
                flat(f) || flat(g) ||
                PMP::internal::do_faces_intersect<IK>(m.halfedge(f), m.halfedge(g), m, m.points(), segment, triangle, do_intersect);
            EXPECT_EQ(triangles_cross(m, f, g), expected) << f << " " << g;
            meeting += expected ? 1 : 0;
        }
    }
    EXPECT_GT(meeting, 0u);
}

TEST(CrossingPairs, SameAnswerOnEveryRun) {
    IMesh m;
    add_sphere(m, 50, 60, 90, {0, 0, 0});
    add_sphere(m, 40, 50, 70, {30, 10, 5});
    const auto once = crossing_pairs(m);
    ASSERT_FALSE(once.empty());
    for (int run = 0; run < 5; ++run) EXPECT_EQ(crossing_pairs(m), once);
}

// A coarse sphere and a fine one, large enough for the grid to be filled on all cores.
struct SphereSize {
    int lat, lon;
};
constexpr SphereSize kSphereSizes[] = {{40, 60}, {120, 200}};

// Moves a corner through the sphere to its far side, so that its triangles cross others.
void push_through(IMesh& m, IMesh::Vertex_index v) {
    const IK::Point_3 p = m.point(v);
    m.point(v) = IK::Point_3(-0.3 * p.x(), -0.3 * p.y(), -0.3 * p.z());
}

// A rounded merge result flags the corners rounding or repair moved; pairs with none are known apart.
TEST(CrossingPairs, WithMovedCornersOnlyPairsTouchingThemAreTested) {
    for (const SphereSize& size : kSphereSizes) {
        SCOPED_TRACE(size.lat);
        IMesh m;
        add_sphere(m, 50, size.lat, size.lon, {0, 0, 0});
        std::vector<char> moved(m.num_vertices(), 0);
        EXPECT_TRUE(crossing_pairs(m, false, &moved).empty());

        // Two corners pushed through the far side: every crossing has one of them as a corner.
        for (std::size_t index : {std::size_t{100}, std::size_t{1500}}) {
            push_through(m, IMesh::Vertex_index(static_cast<IMesh::size_type>(index)));
            moved[index] = 1;
        }
        const auto expected = library_pairs(m);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(crossing_pairs(m, false, &moved), expected);
        EXPECT_FALSE(crossing_pairs(m, true, &moved).empty());

        // Unflagged, the same crossings are taken for the exact solid's and skipped.
        std::fill(moved.begin(), moved.end(), 0);
        EXPECT_TRUE(crossing_pairs(m, false, &moved).empty());
    }
}

// Settling checks its mesh again after every repair, testing again only triangles that changed: after
// each change below (corners pushed through and back, flags set and cleared, an edge collapsed) the
// answer must be the full search's, in the mesh's own placement and in a second one.
TEST(CrossingPairs, RecheckAfterEachChangeGivesTheFullSearch) {
    for (const SphereSize& size : kSphereSizes) {
        SCOPED_TRACE(size.lat);
        IMesh m;
        add_sphere(m, 50, size.lat, size.lon, {0, 0, 0});
        std::vector<char> moved(m.num_vertices(), 0), differs(m.num_vertices(), 0);
        std::vector<IK::Point_3> placed(m.num_vertices());
        auto vertex = [](std::size_t i) { return IMesh::Vertex_index(static_cast<IMesh::size_type>(i)); };
        const IK::Point_3 home = m.point(vertex(1500));
        const struct {
            const char* name;
            std::function<void()> change;
        } steps[] = {
            {"as built", [] {}},
            {"two corners pushed through",
             [&] {
                 for (std::size_t i : {100, 1500}) {
                     push_through(m, vertex(i));
                     moved[i] = 1;
                 }
             }},
            {"nothing changed", [] {}},
            {"a flag cleared", [&] { moved[100] = 0; }},
            {"and set again", [&] { moved[100] = 1; }},
            {"the other corner back, still flagged", [&] { m.point(vertex(1500)) = home; }},
            {"a corner off only in the second placement", [&] { differs[700] = 1; }},
            {"an edge collapsed",
             [&] {
                 const auto h = m.halfedge(vertex(900));
                 const auto kept = CGAL::Euler::collapse_edge(m.edge(h), m);
                 moved[kept.idx()] = 1;
             }},
            {"a corner pushed through unflagged", [&] { push_through(m, vertex(1200)); }},
            {"and flagged", [&] { moved[1200] = 1; }},
        };
        Recheck alone, both;
        std::size_t crossing = 0, crossing_there = 0;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            step.change();
            for (auto v : m.vertices()) {
                const IK::Point_3& p = m.point(v);
                placed[v.idx()] = differs[v.idx()] ? IK::Point_3(-0.3 * p.x(), -0.3 * p.y(), -0.3 * p.z()) : p;
            }
            const auto full = crossing_pairs(m, false, &moved);
            EXPECT_EQ(alone.find(m, &moved, nullptr).here, full);
            const Placement also{&placed, &differs};
            const Crossings expected = crossing_pairs(m, &moved, also);
            const Crossings got = both.find(m, &moved, &also);
            EXPECT_EQ(got.here, expected.here);
            EXPECT_EQ(got.there, expected.there);
            crossing += full.empty() ? 0 : 1;
            crossing_there += expected.there.empty() ? 0 : 1;
        }
        EXPECT_GE(crossing, 5u) << "most steps must have crossings to keep or drop";
        EXPECT_GE(crossing_there, 3u);
    }
}

}  // namespace
