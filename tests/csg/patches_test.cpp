// Coplanar pieces of a Boolean's result are joined again: the same exact solid, over the triangles it
// needs rather than the ones its history of merges left.
#include "csg/patches.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CGAL/Boolean_set_operations_2.h>
#include <CGAL/Polygon_2.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Polygon_set_2.h>
#include <CGAL/Polygon_with_holes_2.h>
#include <gtest/gtest.h>

#include "csg/exact.hpp"
#include "csg/surface_builder.hpp"
#include "merge_support.hpp"

namespace vx::test {
namespace {

using solid::EK;
using solid::EMesh;
using Cell = std::array<int, 3>;
namespace PMP = CGAL::Polygon_mesh_processing;

#ifdef VEXORIN_CSG_FEWER_RANDOM_CASES
constexpr int kLargestStar = 8;
#else
constexpr int kLargestStar = 32;
#endif

// ---- measures of an exact mesh -------------------------------------------------------------------------

EK::FT exact_volume(const EMesh& m) {
    EK::FT sum = 0;
    for (auto f : m.faces()) {
        const auto h = m.halfedge(f);
        const EK::Point_3 &a = m.point(m.source(h)), &b = m.point(m.target(h)), &c = m.point(m.target(m.next(h)));
        sum += CGAL::determinant(a - CGAL::ORIGIN, b - CGAL::ORIGIN, c - CGAL::ORIGIN);
    }
    return sum / 6;
}

std::vector<EK::Point_3> sorted_points(const EMesh& m) {
    std::vector<EK::Point_3> points;
    for (auto v : m.vertices()) points.push_back(m.point(v));
    std::sort(points.begin(), points.end(),
              [](const auto& p, const auto& q) { return CGAL::compare_xyz(p, q) == CGAL::SMALLER; });
    return points;
}

bool closed_triangles(const EMesh& m) {
    return CGAL::is_valid_polygon_mesh(m) && CGAL::is_closed(m) && CGAL::is_triangle_mesh(m);
}

std::vector<std::array<std::size_t, 3>> face_list(const EMesh& m) {
    std::vector<std::array<std::size_t, 3>> out;
    for (auto f : m.faces()) {
        const auto h = m.halfedge(f);
        out.push_back({m.source(h).idx(), m.target(h).idx(), m.target(m.next(h)).idx()});
    }
    return out;
}

// ---- fixtures ------------------------------------------------------------------------------------------

// The surface of a set of unit voxels: every face between a filled and an empty voxel as two triangles
// over the integer points, so that each face of the solid comes split into many pieces.
std::vector<std::array<Cell, 3>> voxel_soup(const std::vector<Cell>& cells) {
    std::vector<std::array<Cell, 3>> out;
    auto filled = [&](Cell c) { return std::find(cells.begin(), cells.end(), c) != cells.end(); };
    for (const Cell& c : cells) {
        for (int a = 0; a < 3; ++a) {
            for (int side : {0, 1}) {
                Cell n = c;
                n[a] += side ? 1 : -1;
                if (filled(n)) continue;
                const int b = (a + 1) % 3, d = (a + 2) % 3;
                Cell q = c;
                q[a] += side;
                Cell q1 = q, q2 = q, q3 = q;
                ++q1[b];
                ++q2[b];
                ++q2[d];
                ++q3[d];
                std::array<Cell, 4> quad{q, q1, q2, q3};
                if (!side) std::reverse(quad.begin(), quad.end());
                out.push_back({quad[0], quad[1], quad[2]});
                out.push_back({quad[0], quad[2], quad[3]});
            }
        }
    }
    return out;
}

EK::Point_3 scaled(const Cell& p, double scale) { return EK::Point_3(scale * p[0], scale * p[1], scale * p[2]); }

EMesh voxel_mesh(const std::vector<Cell>& cells, double scale = 10) {
    EMesh m;
    std::map<Cell, EMesh::Vertex_index> at;
    auto vertex = [&](Cell p) {
        auto it = at.find(p);
        if (it == at.end()) it = at.emplace(p, m.add_vertex(scaled(p, scale))).first;
        return it->second;
    };
    for (const auto& t : voxel_soup(cells)) m.add_face(vertex(t[0]), vertex(t[1]), vertex(t[2]));
    return m;
}

// The same surface connected as the merge connects its results, where a vertex may join fans that meet
// only there; `last` is numbered after every other vertex.
EMesh voxel_mesh_with_last(const std::vector<Cell>& cells, Cell last, double scale = 10) {
    const auto soup = voxel_soup(cells);
    std::map<Cell, std::size_t> index;
    for (const auto& t : soup) {
        for (const Cell& p : t) {
            if (p != last) index.emplace(p, 0);
        }
    }
    EMesh m;
    for (auto& [p, i] : index) i = m.add_vertex(scaled(p, scale)).idx();
    index[last] = m.add_vertex(scaled(last, scale)).idx();
    const bool built = solid::add_closed_triangles(m, soup.size(), [&](std::size_t t, int k) {
        return index.at(soup[t][static_cast<std::size_t>(k)]);
    });
    EXPECT_TRUE(built);
    return m;
}

std::vector<Cell> block(int nx, int ny, int nz) {
    std::vector<Cell> cells;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) cells.push_back({i, j, k});
    return cells;
}

std::vector<Cell> without(std::vector<Cell> cells, const std::vector<Cell>& gone) {
    std::erase_if(cells, [&](const Cell& c) { return std::find(gone.begin(), gone.end(), c) != gone.end(); });
    return cells;
}

std::size_t vertex_at(const EMesh& m, double x, double y, double z) {
    for (auto v : m.vertices()) {
        if (m.point(v) == EK::Point_3(x, y, z)) return v.idx();
    }
    ADD_FAILURE() << "no vertex at " << x << ", " << y << ", " << z;
    return 0;
}

// A mesh over the given points, each triangle counter-clockwise seen from outside.
EMesh mesh_of(const std::vector<EK::Point_3>& points, const std::vector<std::array<int, 3>>& triangles) {
    EMesh m;
    for (const EK::Point_3& p : points) m.add_vertex(p);
    for (const auto& t : triangles) {
        m.add_face(EMesh::Vertex_index(t[0]), EMesh::Vertex_index(t[1]), EMesh::Vertex_index(t[2]));
    }
    return m;
}

// A 10 mm cube whose top has a vertex v = (5, 0, 10) on its front edge and, inside, a point s about
// 1e-16 from that edge, constructed so that its y is no double and its interval is wider than it. The
// triangle v B s is a sliver that neither rough normals nor intervals tell from the front face, so the
// edge v B is left undecided by the cheap tests while the edge A v is not.
EMesh cube_with_a_sliver() {
    const EK::Point_3 far(5, 1, 10), near(12.5, -2 + 3e-16, 10);
    const EK::Point_3 s = far + (near - far) / 3;  // (7.5, 1.48e-16, 10)
    const std::vector<EK::Point_3> points = {{0, 0, 0},   {10, 0, 0},  {10, 10, 0}, {0, 10, 0}, {0, 0, 10},
                                             {10, 0, 10}, {10, 10, 10}, {0, 10, 10}, {5, 0, 10}, s};
    enum { E, F, G, H, A, B, C, D, V, S };
    return mesh_of(points, {{A, V, D}, {V, S, D}, {V, B, S}, {S, B, C}, {S, C, D},  // top
                            {E, F, B}, {E, B, V}, {E, V, A},                        // front
                            {E, H, G}, {E, G, F}, {H, D, C}, {H, C, G},             // bottom, back
                            {E, A, D}, {E, D, H}, {F, G, C}, {F, C, B}});           // left, right
}

// ---- joining a mesh ------------------------------------------------------------------------------------

struct JoinCase {
    std::string name;
    EMesh mesh;
    std::vector<std::array<double, 3>> pinched;  // where sheets are taken to touch
    std::size_t triangles, vertices;             // expected after joining
};

std::vector<JoinCase> join_cases() {
    std::vector<JoinCase> cases;
    cases.push_back({"a cube split into 3x3x3 voxels", voxel_mesh(block(3, 3, 3)), {}, 12, 8});
    // The square ends are not split: they keep their triangles, and the long faces meet them again.
    cases.push_back({"a bar of 3 voxels", voxel_mesh(block(3, 1, 1)), {}, 12, 8});
    // A ring of 8 voxels around an empty one: top and bottom are annuli.
    cases.push_back({"a square tube", voxel_mesh(without(block(3, 3, 1), {{1, 1, 0}})), {}, 32, 16});
    // An L-shaped prism: a concave corner on top and bottom.
    cases.push_back({"an L-shaped prism", voxel_mesh(without(block(2, 2, 2), {{1, 1, 0}, {1, 1, 1}})), {}, 20, 12});
    // A step: the lower top and the riser meet on a straight border whose inner vertices go on both sides.
    cases.push_back({"a step", voxel_mesh(without(block(3, 2, 2), {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}})), {}, 20, 12});
    // Where sheets touch a vertex stays, inside a patch or on a border.
    // v lies on a straight border, whichever tests decide the edges around it.
    cases.push_back({"a border vertex beside a sliver", cube_with_a_sliver(), {}, 12, 8});
    cases.push_back({"a pinched vertex inside the top", voxel_mesh(block(2, 2, 2)), {{10, 10, 20}}, 14, 9});
    cases.push_back({"a pinched vertex on an edge", voxel_mesh(block(2, 2, 2)), {{10, 0, 20}}, 14, 9});
    cases.push_back(
        {"two pinched vertices inside the top", voxel_mesh(block(3, 3, 2)), {{10, 10, 20}, {20, 20, 20}}, 16, 10});
    return cases;
}

TEST(Patches, JoiningLeavesTheSameSolidOverFewerTriangles) {
    for (JoinCase& c : join_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(closed_triangles(c.mesh));
        const EK::FT volume = exact_volume(c.mesh);
        const std::vector<EK::Point_3> before = sorted_points(c.mesh);
        std::vector<std::size_t> pinched;
        for (const auto& p : c.pinched) pinched.push_back(vertex_at(c.mesh, p[0], p[1], p[2]));
        std::sort(pinched.begin(), pinched.end());
        const std::vector<std::size_t> given = pinched;

        EXPECT_TRUE(solid::join_coplanar(c.mesh, pinched));
        EXPECT_EQ(c.mesh.number_of_faces(), c.triangles);
        EXPECT_EQ(c.mesh.number_of_vertices(), c.vertices);
        EXPECT_TRUE(closed_triangles(c.mesh));
        EXPECT_FALSE(PMP::does_self_intersect(c.mesh));
        EXPECT_TRUE(exact_volume(c.mesh) == volume);
        // Every vertex left was there before, and the pinched ones are renumbered onto their points.
        for (const EK::Point_3& p : sorted_points(c.mesh)) {
            EXPECT_TRUE(std::binary_search(before.begin(), before.end(), p, [](const auto& a, const auto& b) {
                return CGAL::compare_xyz(a, b) == CGAL::SMALLER;
            }));
        }
        ASSERT_EQ(pinched.size(), given.size());
        for (std::size_t i = 0; i < pinched.size(); ++i) {
            const auto& p = c.pinched[i];
            EXPECT_TRUE(c.mesh.point(EMesh::Vertex_index(static_cast<EMesh::size_type>(pinched[i]))) ==
                        EK::Point_3(p[0], p[1], p[2]));
        }
        // Joined once, nothing is left to join.
        EXPECT_FALSE(solid::join_coplanar(c.mesh, pinched));
    }
}

// Two blocks that touch at one corner, as a merge leaves two bodies that meet at a point: the corner
// joins the fans of both and is renumbered when the vertices dropped before it are taken out.
TEST(Patches, AVertexWhereSheetsTouchKeepsBothItsFans) {
    const Cell corner{2, 2, 2};
    std::vector<Cell> cells = block(2, 2, 2);
    for (const Cell& c : block(2, 2, 2)) cells.push_back({c[0] + 2, c[1] + 2, c[2] + 2});
    EMesh m = voxel_mesh_with_last(cells, corner);
    ASSERT_TRUE(m.is_valid(false) && CGAL::is_closed(m));
    const EK::FT volume = exact_volume(m);
    std::vector<std::size_t> pinched{m.number_of_vertices() - 1};

    ASSERT_TRUE(solid::join_coplanar(m, pinched));
    EXPECT_EQ(m.number_of_faces(), 24u);
    EXPECT_EQ(m.number_of_vertices(), 15u);
    EXPECT_TRUE(m.is_valid(false) && CGAL::is_closed(m) && CGAL::is_triangle_mesh(m));
    EXPECT_TRUE(exact_volume(m) == volume);
    ASSERT_EQ(pinched.size(), 1u);
    const auto at_corner = EMesh::Vertex_index(static_cast<EMesh::size_type>(pinched[0]));
    EXPECT_TRUE(m.point(at_corner) == scaled(corner, 10));
    // Every face names vertices of the mesh, and each block keeps its own triangles at the corner.
    std::size_t below = 0, above = 0;
    for (auto f : m.faces()) {
        bool at = false;
        for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
            ASSERT_LT(v.idx(), m.number_of_vertices());
            at = at || v == at_corner;
        }
        if (!at) continue;
        const auto h = m.halfedge(f);
        const EK::Point_3 centre = CGAL::centroid(m.point(m.source(h)), m.point(m.target(h)),
                                                  m.point(m.target(m.next(h))));
        (centre.x() + centre.y() + centre.z() < 60 ? below : above) += 1;
    }
    EXPECT_GE(below, 3u);
    EXPECT_GE(above, 3u);
}

// The triangles as point triples, each turned to start at its least corner, sorted.
std::vector<std::array<EK::Point_3, 3>> triangles_by_points(const EMesh& m) {
    auto less = [](const EK::Point_3& a, const EK::Point_3& b) { return CGAL::compare_xyz(a, b) == CGAL::SMALLER; };
    std::vector<std::array<EK::Point_3, 3>> out;
    for (auto f : m.faces()) {
        const auto h = m.halfedge(f);
        std::array<EK::Point_3, 3> t{m.point(m.source(h)), m.point(m.target(h)), m.point(m.target(m.next(h)))};
        std::rotate(t.begin(), std::min_element(t.begin(), t.end(), less), t.end());
        out.push_back(t);
    }
    std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less);
    });
    return out;
}

TEST(Patches, TheTrianglesDependOnTheSolidNotOnTheOrderOfItsMesh) {
    // Built from the voxels in reverse order, the same solid lists its vertices and faces otherwise.
    const std::vector<std::vector<Cell>> solids = {without(block(3, 3, 1), {{1, 1, 0}}), block(3, 2, 2),
                                                   without(block(4, 3, 2), {{1, 1, 1}, {2, 1, 1}})};
    for (std::size_t i = 0; i < solids.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<Cell> reversed(solids[i].rbegin(), solids[i].rend());
        EMesh a = voxel_mesh(solids[i]), b = voxel_mesh(reversed);
        ASSERT_TRUE(closed_triangles(a) && closed_triangles(b));
        ASSERT_FALSE(face_list(a) == face_list(b));
        std::vector<std::size_t> pa, pb;
        ASSERT_TRUE(solid::join_coplanar(a, pa));
        ASSERT_TRUE(solid::join_coplanar(b, pb));
        EXPECT_TRUE(triangles_by_points(a) == triangles_by_points(b));
    }
}

TEST(Patches, NothingCoplanarIsLeftAsItWas) {
    // A sphere: no two triangles in one plane.
    MeshPtr sphere = std::make_shared<Mesh>(geometry::primitive_mesh(Sphere{50}));
    auto s = csg::transformed_manifold(make(MeshPrimitive{sphere}, {0, 0, 0}, false, axis_angle({1, 2, 3}, 40)));
    ASSERT_TRUE(s.ok());
    EMesh m = s->body->mesh;
    const auto faces = face_list(m);
    std::vector<std::size_t> pinched;
    EXPECT_FALSE(solid::join_coplanar(m, pinched));
    EXPECT_EQ(face_list(m), faces);
}

// ---- results of Booleans ---------------------------------------------------------------------------------

solid::MeshData box_data(std::array<double, 3> lo, std::array<double, 3> hi) {
    solid::MeshData d;
    for (int i = 0; i < 8; ++i)
        d.properties.insert(d.properties.end(), {i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads)
        d.triangles.insert(d.triangles.end(), {std::uint64_t(q[0]), std::uint64_t(q[1]), std::uint64_t(q[2]),
                                               std::uint64_t(q[0]), std::uint64_t(q[2]), std::uint64_t(q[3])});
    return d;
}

// A square pyramid standing on its apex at (5, 5, 10), its base [2, 8]² at z = 15.
solid::MeshData apex_down_pyramid() {
    solid::MeshData d;
    d.properties = {5, 5, 10, 2, 2, 15, 8, 2, 15, 8, 8, 15, 2, 8, 15};
    d.triangles = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 1, 2, 3, 1, 3, 4};
    return d;
}

// A prism lying on one edge, from (2, 5, 10) to (8, 5, 10): its end triangles have the corners
// (5, 10), (3, 14), (7, 14) in y and z.
solid::MeshData prism_on_edge() {
    solid::MeshData d;
    d.properties = {2, 5, 10, 2, 3, 14, 2, 7, 14, 8, 5, 10, 8, 3, 14, 8, 7, 14};
    d.triangles = {0, 1, 2, 3, 5, 4, 0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2, 2, 5, 3, 2, 3, 0};
    return d;
}

// A square prism turned 45° about Z, from z = −1 to 11: its corners (10, 5), (7, 8), (4, 5), (7, 2) in x
// and y, so that its edge at (10, 5) lies in the face x = 10 of the cube [0, 10]³.
solid::MeshData diamond_on_face() {
    solid::MeshData d;
    const double ring[4][2] = {{10, 5}, {7, 8}, {4, 5}, {7, 2}};
    for (double z : {-1.0, 11.0}) {
        for (const auto& c : ring) d.properties.insert(d.properties.end(), {c[0], c[1], z});
    }
    d.triangles = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7};
    for (std::uint64_t i = 0; i < 4; ++i) {
        const std::uint64_t j = (i + 1) % 4;
        d.triangles.insert(d.triangles.end(), {i, j, 4 + j, i, 4 + j, 4 + i});
    }
    return d;
}

csg::Solid solid_of(const solid::MeshData& d) {
    auto s = solid::from_mesh(d);
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : csg::Solid{nullptr, csg::Status::InvalidConstruction};
}

struct BooleanCase {
    std::string name;
    solid::MeshData a, b;
    Way way;
    double volume;
    std::size_t triangles;
    bool touching;  // sheets of the result touch
};

TEST(Patches, BooleanResultsHaveTheTrianglesTheirSolidNeeds) {
    const std::vector<BooleanCase> cases = {
        {"two cubes sharing a whole face", box_data({0, 0, 0}, {10, 10, 10}), box_data({10, 0, 0}, {20, 10, 10}),
         Way::Union, 2000, 12, false},
        // The first cube's face keeps a square hole where the second stands: an annulus of 8 triangles.
        {"two cubes sharing a face region", box_data({0, 0, 0}, {10, 10, 10}), box_data({10, 2, 2}, {20, 8, 8}),
         Way::Union, 1360, 28, false},
        {"a cube minus a box through it", box_data({0, 0, 0}, {10, 10, 10}), box_data({3, 3, -1}, {7, 7, 11}),
         Way::Difference, 840, 32, false},
        {"a cube minus a box over one edge", box_data({0, 0, 0}, {10, 10, 10}), box_data({5, 5, -1}, {11, 11, 11}),
         Way::Difference, 750, 20, false},
        {"two cubes meeting in a corner box", box_data({0, 0, 0}, {10, 10, 10}), box_data({5, 5, -5}, {15, 15, 5}),
         Way::Intersection, 125, 12, false},
        {"two cubes along one edge", box_data({0, 0, 0}, {10, 10, 10}), box_data({10, 10, 0}, {20, 20, 10}), Way::Union,
         2000, 24, true},
        // The apex stays inside the top: 4 triangles there, 14 for the cube, 6 for the pyramid.
        {"a pyramid on its apex on a cube", box_data({0, 0, 0}, {10, 10, 10}), apex_down_pyramid(), Way::Union, 1060,
         20, true},
        // The line the prism lies on stays in the top, with the point where the top's diagonal crossed it:
        // 8 triangles there, 18 for the cube, and 10 for the prism, whose edge keeps that point too.
        {"a prism lying on an edge on a cube", box_data({0, 0, 0}, {10, 10, 10}), prism_on_edge(), Way::Union, 1048, 28,
         true},
        // The hole touches the face x = 10 along a line, which the face's diagonal crossed: the top and
        // bottom each a 9-gon whose outline passes the line's end twice (7 triangles), each half of that
        // face 2, the other faces 6, the hole's walls 8.
        {"a cube minus a prism whose edge lies in its face", box_data({0, 0, 0}, {10, 10, 10}), diamond_on_face(),
         Way::Difference, 820, 32, true},
    };
    for (const BooleanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const csg::Solid a = solid_of(c.a), b = solid_of(c.b);
        const csg::Solid r = c.way == Way::Union        ? solid::unite(a, b)
                             : c.way == Way::Difference ? solid::subtract(a, b)
                                                        : solid::intersect(a, b);
        ASSERT_EQ(r.status, csg::Status::NoError);
        const EMesh& m = r.body->mesh;
        EXPECT_EQ(m.number_of_faces(), c.triangles);
        EXPECT_TRUE(closed_triangles(m));
        EXPECT_TRUE(exact_volume(m) == EK::FT(c.volume));
        EXPECT_EQ(!r.body->pinched.empty(), c.touching);
        // Each listed vertex still shares its point with another.
        for (std::size_t v : r.body->pinched) {
            const auto& p = m.point(EMesh::Vertex_index(static_cast<EMesh::size_type>(v)));
            std::size_t at_point = 0;
            for (auto w : m.vertices()) at_point += m.point(w) == p ? 1 : 0;
            EXPECT_GE(at_point, 2u);
        }
        if (!c.touching) {
            EXPECT_FALSE(PMP::does_self_intersect(m));
        }
        expect_mergeable(csg::finish(r).value());
    }
}

TEST(Patches, ALineOfContactStaysEdgesOfBothSheets) {
    const csg::Solid r = solid::unite(solid_of(box_data({0, 0, 0}, {10, 10, 10})), solid_of(prism_on_edge()));
    ASSERT_EQ(r.status, csg::Status::NoError);
    const EMesh& m = r.body->mesh;
    // The edges on the segment from (2, 5, 10) to (8, 5, 10) cover it once in each sheet.
    EK::FT covered = 0;
    for (auto e : m.edges()) {
        const EK::Point_3 &p = m.point(m.vertex(e, 0)), &q = m.point(m.vertex(e, 1));
        auto on_line = [](const EK::Point_3& a) { return a.y() == 5 && a.z() == 10 && a.x() >= 2 && a.x() <= 8; };
        if (on_line(p) && on_line(q)) covered += CGAL::abs(p.x() - q.x());
    }
    EXPECT_TRUE(covered == 12);
}

// ---- stars of turned cubes -----------------------------------------------------------------------------

// Cube j of a star turned j · 7° about Y.
Object star_cube(int j) { return make(Cube{glm::vec3(100)}, {0, 0, 0}, false, axis_angle({0, 1, 0}, 7.0 * j)); }

// The union of the footprints of cubes first … first + count − 1, computed on their world corners with
// the library's exact 2D set operations: its area and the corners of its outline.
struct Footprint {
    EK::FT area;
    std::size_t corners;
};

Footprint star_footprint(int first, int count) {
    using Polygon = CGAL::Polygon_2<EK>;
    CGAL::Polygon_set_2<EK> set;
    for (int j = first; j < first + count; ++j) {
        const Quat q = star_cube(j).transform.rotation;
        const double x = q.x, y = q.y, z = q.z, w = q.w;
        const double r00 = 1 - 2 * (y * y + z * z), r02 = 2 * (x * z + w * y);
        const double r20 = 2 * (x * z - w * y), r22 = 1 - 2 * (x * x + y * y);
        Polygon square;
        constexpr std::array<std::array<double, 2>, 4> corners{{{-50, -50}, {50, -50}, {50, 50}, {-50, 50}}};
        for (const auto& [cx, cz] : corners) {
            // As the merge maps a vertex to the world: R (x, y, z) + t, with no y term and t = 0.
            square.push_back(EK::Point_2(r00 * cx + 0.0 + r02 * cz + 0.0, r20 * cx + 0.0 + r22 * cz + 0.0));
        }
        if (square.is_clockwise_oriented()) square.reverse_orientation();
        set.join(square);
    }
    std::vector<CGAL::Polygon_with_holes_2<EK>> parts;
    set.polygons_with_holes(std::back_inserter(parts));
    Footprint out{0, 0};
    for (const auto& p : parts) {
        out.area += p.outer_boundary().area();
        out.corners += p.outer_boundary().size();
        for (auto h = p.holes_begin(); h != p.holes_end(); ++h) {
            out.area += h->area();
            out.corners += h->size();
        }
    }
    return out;
}

// The fewest triangles a prism over one outline of n corners takes: n − 2 on top and bottom, 2 per wall.
std::size_t prism_triangles(std::size_t corners) { return 4 * corners - 4; }

csg::Solid exact_star(int count) {
    std::vector<csg::Solid> parts;
    for (int j = 0; j < count; ++j) parts.push_back(*csg::transformed_manifold(star_cube(j)));
    return united(std::move(parts));
}

std::vector<int> star_sizes() {
    std::vector<int> sizes;
    for (int n : {2, 3, 4, 5, 8, 13, 16, 32}) {
        if (n <= kLargestStar) sizes.push_back(n);
    }
    return sizes;
}

TEST(Patches, ExactStarsOfTurnedCubesAreTheirPrism) {
    for (int n : star_sizes()) {
        SCOPED_TRACE(std::to_string(n) + " cubes");
        const Footprint footprint = star_footprint(0, n);
        const csg::Solid star = exact_star(n);
        ASSERT_EQ(star.status, csg::Status::NoError);
        const EMesh& m = star.body->mesh;
        EXPECT_TRUE(closed_triangles(m));
        EXPECT_TRUE(exact_volume(m) == 100 * footprint.area);
        EXPECT_EQ(m.number_of_faces(), prism_triangles(footprint.corners));
        EXPECT_EQ(m.number_of_vertices(), 2 * footprint.corners);
    }
}

TEST(Patches, MergedStarsStaySmallWhenMergedAgain) {
    for (int n : star_sizes()) {
        if (2 * n > kLargestStar) continue;
        SCOPED_TRACE(std::to_string(n) + " and " + std::to_string(n) + " cubes");
        std::vector<Object> first, second;
        for (int j = 0; j < n; ++j) {
            first.push_back(star_cube(j));
            second.push_back(star_cube(n + j));
        }
        auto a = csg::combine(first);
        auto b = csg::combine(second);
        ASSERT_TRUE(a.ok() && b.ok());
        EXPECT_LE(a->mesh->indices.size() / 3, prism_triangles(star_footprint(0, n).corners));
        expect_volume_near(*a, CGAL::to_double(100 * star_footprint(0, n).area));

        auto both = csg::combine(std::vector<Object>{as_mesh_object(*a), as_mesh_object(*b)});
        ASSERT_TRUE(both.ok()) << message(both.error());
        const Footprint all = star_footprint(0, 2 * n);
        EXPECT_LE(both->mesh->indices.size() / 3, prism_triangles(all.corners));
        expect_volume_near(*both, CGAL::to_double(100 * all.area));
        expect_mergeable(*both);
    }
}

TEST(Patches, AStarGivesTheSameBytesOnEveryThread) {
    std::vector<Object> cubes;
    for (int j = 0; j < std::min(kLargestStar, 8); ++j) cubes.push_back(star_cube(j));
    auto reference = csg::combine(cubes);
    ASSERT_TRUE(reference.ok());
    std::vector<std::optional<Combined>> results(3);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            auto r = csg::combine(cubes);
            if (r.ok()) results[t] = std::move(r).value();
        });
    }
    for (auto& th : threads) th.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->mesh->indices, reference->mesh->indices);
        EXPECT_TRUE(r->mesh->vertices == reference->mesh->vertices);
        EXPECT_TRUE(r->transform.translation_mm == reference->transform.translation_mm);
    }
}

}  // namespace
}  // namespace vx::test
