// Coplanar triangles of an exact result joined into patches and each patch triangulated again. A unit
// of the exact kernel of its own: it compiles apart from the adapter.
//
// Every decision is exact. Most edges of a large result are told apart cheaply first: where all four
// corners around an edge are doubles exactly (the points no merge constructed), the predicates on
// doubles decide exactly; elsewhere the intervals of the exact points show most bent edges. Only
// vertices that could still be dropped have the edges around them decided on the exact points, and
// only their patches are walked.
#include "csg/patches.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Interval_nt.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include "csg/nesting.hpp"
#include "csg/surface_builder.hpp"

namespace vx::solid {
namespace {

constexpr std::size_t kNone = SIZE_MAX;
using Vertex = EMesh::Vertex_index;
using Halfedge = EMesh::Halfedge_index;
using Edge = EMesh::Edge_index;
using Face = EMesh::Face_index;
using Point = EK::Point_3;
using Triangle = std::array<std::size_t, 3>;
// Exact predicates on doubles.
using DK = CGAL::Exact_predicates_inexact_constructions_kernel;
// The intervals an exact point carries.
using AK = CGAL::Simple_cartesian<CGAL::Interval_nt<false>>;

using Vb = CGAL::Triangulation_vertex_base_with_info_2<std::size_t, EK>;
using Fbb = CGAL::Triangulation_face_base_with_info_2<int, EK>;
using Fb = CGAL::Constrained_triangulation_face_base_2<EK, Fbb>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
// A constraint that met another would gain a constructed vertex there: it must fail instead.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<EK, Tds, CGAL::No_constraint_intersection_tag>;

// How the two triangles on an edge lie.
enum class Lie : std::uint8_t {
    Unknown,  // not decided yet
    Flat,     // in one plane, facing the same way: one patch
    Bent,     // in two planes
    Folded,   // in one plane, folded onto each other, or one of them without area
};

bool separates(Lie l) { return l == Lie::Bent || l == Lie::Folded; }

template <class P>
Lie lie_of(const P& u, const P& v, const P& a, const P& b) {
    if (CGAL::orientation(u, v, a, b) != CGAL::COPLANAR) return Lie::Bent;
    // A triangle without area joins no patch (and the side test needs area).
    if (CGAL::collinear(u, v, a) || CGAL::collinear(u, v, b)) return Lie::Folded;
    return CGAL::coplanar_orientation(u, v, a, b) == CGAL::NEGATIVE ? Lie::Flat : Lie::Folded;
}

struct Joining {
    explicit Joining(const EMesh& mesh) : m(mesh) {}

    const EMesh& m;
    std::vector<DK::Point_3> rough;        // per vertex: its coordinates rounded to doubles
    std::vector<char> exact_double;        // per vertex: ... and those are its exact coordinates
    std::vector<char> pinched;             // per vertex: where sheets touch
    std::vector<Lie> lie;                  // per edge
    std::vector<std::size_t> patch;        // per face: its patch, kNone where none was walked
    std::vector<std::vector<Face>> faces;  // per patch
    std::vector<char> dropped;             // per vertex
};

// An edge's two ends and the far corners of the triangles on either side of it.
std::array<Vertex, 4> around_edge(const EMesh& m, Edge e) {
    const Halfedge h = m.halfedge(e);
    return {m.source(h), m.target(h), m.target(m.next(h)), m.target(m.next(m.opposite(h)))};
}

bool all_doubles(const Joining& j, const std::array<Vertex, 4>& c) {
    return j.exact_double[c[0].idx()] && j.exact_double[c[1].idx()] && j.exact_double[c[2].idx()] &&
           j.exact_double[c[3].idx()];
}

void read_vertices(Joining& j, const std::vector<std::size_t>& pinched) {
    const std::size_t n = j.m.num_vertices();
    j.rough.resize(n);
    j.exact_double.assign(n, 0);
    j.pinched.assign(n, 0);
    for (std::size_t v : pinched) j.pinched[v] = 1;
    for (Vertex v : j.m.vertices()) {
        const AK::Point_3& box = CGAL::approx(j.m.point(v));
        bool exact = true;
        for (int k = 0; k < 3; ++k) exact = exact && box[k].inf() == box[k].sup();
        j.exact_double[v.idx()] = exact ? 1 : 0;
        j.rough[v.idx()] = DK::Point_3(CGAL::to_double(box.x()), CGAL::to_double(box.y()), CGAL::to_double(box.z()));
    }
}

// Decides every edge that is cheap to decide: exactly on doubles where the four corners are doubles,
// bent where the intervals of the exact points show it. The rest stay Unknown.
void decide_cheap_edges(Joining& j) {
    const EMesh& m = j.m;
    j.lie.assign(m.num_edges(), Lie::Unknown);
    std::vector<Edge> constructed;
    for (Edge e : m.edges()) {
        if (m.is_border(e)) {
            j.lie[e.idx()] = Lie::Bent;
            continue;
        }
        const auto c = around_edge(m, e);
        if (all_doubles(j, c)) {
            j.lie[e.idx()] = lie_of(j.rough[c[0].idx()], j.rough[c[1].idx()], j.rough[c[2].idx()], j.rough[c[3].idx()]);
        } else {
            constructed.push_back(e);
        }
    }
    // Interval arithmetic needs rounding towards infinity, the predicates on doubles above the default.
    CGAL::Protect_FPU_rounding<true> rounding;
    const auto orientation = AK().orientation_3_object();
    for (Edge e : constructed) {
        const auto c = around_edge(m, e);
        const CGAL::Uncertain<CGAL::Orientation> o = orientation(
            CGAL::approx(m.point(c[0])), CGAL::approx(m.point(c[1])), CGAL::approx(m.point(c[2])), CGAL::approx(m.point(c[3])));
        if (CGAL::is_certain(o) && CGAL::get_certain(o) != CGAL::COPLANAR) j.lie[e.idx()] = Lie::Bent;
    }
}

Lie decided(Joining& j, Edge e) {
    Lie& l = j.lie[e.idx()];
    if (l == Lie::Unknown) {
        const auto c = around_edge(j.m, e);
        l = lie_of(j.m.point(c[0]), j.m.point(c[1]), j.m.point(c[2]), j.m.point(c[3]));
    }
    return l;
}

// Vertices that may lie inside a patch or on a border between two: none or two edges around them
// separate patches, as far as the cheap decisions tell. Where sheets touch, vertices stay.
std::vector<Vertex> maybe_dropped(const Joining& j) {
    std::vector<std::uint8_t> cuts(j.m.num_vertices(), 0);
    for (Edge e : j.m.edges()) {
        if (!separates(j.lie[e.idx()])) continue;
        for (Vertex v : {j.m.vertex(e, 0), j.m.vertex(e, 1)}) cuts[v.idx()] = static_cast<std::uint8_t>(std::min(cuts[v.idx()] + 1, 3));
    }
    std::vector<Vertex> out;
    for (Vertex v : j.m.vertices()) {
        if (!j.pinched[v.idx()] && (cuts[v.idx()] == 0 || cuts[v.idx()] == 2)) out.push_back(v);
    }
    return out;
}

// The edges into v that separate patches, decided exactly; at most three are collected.
std::vector<Halfedge> cuts_around(Joining& j, Vertex v) {
    std::vector<Halfedge> cuts;
    for (Halfedge h : CGAL::halfedges_around_target(j.m.halfedge(v), j.m)) {
        if (separates(decided(j, j.m.edge(h))) && cuts.size() < 3) cuts.push_back(h);
    }
    return cuts;
}

// The faces reached from `seed` across flat edges, as a new patch.
void walk_patch(Joining& j, Face seed) {
    if (j.patch[seed.idx()] != kNone) return;
    const std::size_t id = j.faces.size();
    std::vector<Face>& faces = j.faces.emplace_back();
    j.patch[seed.idx()] = id;
    faces.push_back(seed);
    for (std::size_t i = 0; i < faces.size(); ++i) {
        for (Halfedge h : CGAL::halfedges_around_face(j.m.halfedge(faces[i]), j.m)) {
            const Face g = j.m.face(j.m.opposite(h));
            if (g == EMesh::null_face() || j.patch[g.idx()] != kNone || decided(j, j.m.edge(h)) != Lie::Flat) continue;
            j.patch[g.idx()] = id;
            faces.push_back(g);
        }
    }
}

// Whether v lies strictly between w1 and w2 on one line, the border between two patches that meet at
// v along the edges to w1 and w2.
bool straight_border(const Joining& j, Vertex v, Vertex w1, Vertex w2, bool bent) {
    if (j.exact_double[v.idx()] && j.exact_double[w1.idx()] && j.exact_double[w2.idx()]) {
        const DK::Point_3 &p = j.rough[w1.idx()], &q = j.rough[v.idx()], &r = j.rough[w2.idx()];
        return CGAL::collinear(p, q, r) && CGAL::collinear_are_strictly_ordered_along_line(p, q, r);
    }
    if (!bent) {
        const Point &p = j.m.point(w1), &q = j.m.point(v), &r = j.m.point(w2);
        return CGAL::collinear(p, q, r) && CGAL::collinear_are_strictly_ordered_along_line(p, q, r);
    }
    // Patches in two planes meet on the line where the planes cross, so both border edges lie on it.
    // The triangles of either patch around v make more than no turn and less than a full one (they
    // would overlap the other patch otherwise), so the two edges leave v in opposite directions. On
    // constructed points that holds without the costly exact test; the rough one only guards against a
    // surface that crosses itself.
    const DK::Vector_3 a = j.rough[w1.idx()] - j.rough[v.idx()], b = j.rough[w2.idx()] - j.rough[v.idx()];
    return a * b < 0 && CGAL::cross_product(a, b).squared_length() <= 1e-6 * a.squared_length() * b.squared_length();
}

// Whether v, whose faces all belong to walked patches, lies only inside one patch or on a straight
// border between two.
bool droppable(Joining& j, Vertex v) {
    const std::vector<Halfedge> cuts = cuts_around(j, v);
    if (cuts.empty()) return true;
    if (cuts.size() != 2) return false;
    // The faces on either side of a cut lie in the two runs of faces around v.
    const Halfedge h = cuts[0];
    if (j.patch[j.m.face(h).idx()] == j.patch[j.m.face(j.m.opposite(h)).idx()]) return false;  // one patch touches itself
    const bool bent = j.lie[j.m.edge(cuts[0]).idx()] == Lie::Bent || j.lie[j.m.edge(cuts[1]).idx()] == Lie::Bent;
    return straight_border(j, v, j.m.source(cuts[0]), j.m.source(cuts[1]), bent);
}

// The axis along which a patch is projected onto a plane: the one its normal is largest on, the face's
// projection checked to keep its area.
std::optional<int> projection_axis(const EMesh& m, const Joining& j, Face f) {
    const Halfedge h = m.halfedge(f);
    const Vertex c[3] = {m.source(h), m.target(h), m.target(m.next(h))};
    const DK::Vector_3 n =
        CGAL::cross_product(j.rough[c[1].idx()] - j.rough[c[0].idx()], j.rough[c[2].idx()] - j.rough[c[0].idx()]);
    std::array<int, 3> axes{0, 1, 2};
    std::sort(axes.begin(), axes.end(), [&](int a, int b) { return std::abs(n[a]) > std::abs(n[b]); });
    for (int k : axes) {
        auto flat = [&](Vertex v) { return EK::Point_2(m.point(v)[(k + 1) % 3], m.point(v)[(k + 2) % 3]); };
        if (!CGAL::collinear(flat(c[0]), flat(c[1]), flat(c[2]))) return k;
    }
    return std::nullopt;
}

// The borders of patch p as loops of vertices (the patch on their left), dropped vertices left out.
std::optional<std::vector<std::vector<Vertex>>> border_loops(const Joining& j, std::size_t p) {
    const EMesh& m = j.m;
    auto in_patch = [&](Halfedge h) {
        const Face f = m.face(h);
        return f != EMesh::null_face() && j.patch[f.idx()] == p;
    };
    std::vector<Halfedge> border;
    for (Face f : j.faces[p]) {
        for (Halfedge h : CGAL::halfedges_around_face(m.halfedge(f), m)) {
            if (!in_patch(m.opposite(h))) border.push_back(h);
        }
    }
    std::sort(border.begin(), border.end());
    std::vector<char> walked(border.size(), 0);
    std::vector<std::vector<Vertex>> loops;
    for (std::size_t i = 0; i < border.size(); ++i) {
        if (walked[i]) continue;
        std::vector<Vertex>& loop = loops.emplace_back();
        Halfedge h = border[i];
        for (std::size_t steps = 0;; ++steps) {
            const auto at = std::lower_bound(border.begin(), border.end(), h);
            if (at == border.end() || *at != h || steps > border.size()) return std::nullopt;
            std::size_t k = static_cast<std::size_t>(at - border.begin());
            if (walked[k]) {
                if (k != i) return std::nullopt;
                break;
            }
            walked[k] = 1;
            if (!j.dropped[m.target(h).idx()]) loop.push_back(m.target(h));
            // Turn about the target through the patch's own faces to the border edge leaving it.
            Halfedge n = m.next(h);
            while (in_patch(m.opposite(n))) n = m.next(m.opposite(n));
            h = n;
        }
        if (loop.size() < 3) return std::nullopt;
    }
    return loops;
}

// Patch p triangulated again over the vertices it keeps: its border loops, where sheets touch inside
// it the vertices and the edges between them. Nullopt when that fails or does not give the triangles
// the same region needs.
std::optional<std::vector<Triangle>> triangulated_again(const Joining& j, std::size_t p) {
    const EMesh& m = j.m;
    const auto loops = border_loops(j, p);
    if (!loops) return std::nullopt;
    const auto axis = projection_axis(m, j, j.faces[p].front());
    if (!axis) return std::nullopt;
    const int k = *axis;
    auto flat = [&](Vertex v) { return EK::Point_2(m.point(v)[(k + 1) % 3], m.point(v)[(k + 2) % 3]); };

    // Vertices kept inside the patch, and the patch's edges between two of them where sheets touch.
    std::vector<Vertex> points;
    std::vector<std::pair<Vertex, Vertex>> inner_edges;
    std::size_t dropped_inside = 0, dropped_on_border = 0;
    std::vector<Vertex> corners;
    for (Face f : j.faces[p]) {
        for (Halfedge h : CGAL::halfedges_around_face(m.halfedge(f), m)) {
            corners.push_back(m.target(h));
            const Face g = m.face(m.opposite(h));
            const Vertex a = m.source(h), b = m.target(h);
            if (g != EMesh::null_face() && j.patch[g.idx()] == p && a < b && j.pinched[a.idx()] && j.pinched[b.idx()])
                inner_edges.emplace_back(a, b);
        }
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    std::vector<Vertex> on_border;
    for (const auto& loop : *loops) on_border.insert(on_border.end(), loop.begin(), loop.end());
    std::sort(on_border.begin(), on_border.end());
    on_border.erase(std::unique(on_border.begin(), on_border.end()), on_border.end());
    for (Vertex v : corners) {
        if (std::binary_search(on_border.begin(), on_border.end(), v)) continue;
        if (!j.dropped[v.idx()]) {
            points.push_back(v);
            continue;
        }
        // A dropped vertex is on the border when a face around it lies in another patch.
        bool inside = true;
        for (Face f : CGAL::faces_around_target(m.halfedge(v), m)) inside = inside && j.patch[f.idx()] == p;
        ++(inside ? dropped_inside : dropped_on_border);
    }
    points.insert(points.end(), on_border.begin(), on_border.end());
    std::sort(points.begin(), points.end());

    Cdt cdt;
    std::vector<Cdt::Vertex_handle> handle(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        handle[i] = cdt.insert(flat(points[i]));
        handle[i]->info() = points[i].idx();
        if (cdt.number_of_vertices() != i + 1) return std::nullopt;  // two vertices at one point
    }
    auto handle_of = [&](Vertex v) { return handle[static_cast<std::size_t>(std::lower_bound(points.begin(), points.end(), v) - points.begin())]; };
    for (const auto& loop : *loops) {
        for (std::size_t i = 0; i < loop.size(); ++i) cdt.insert_constraint(handle_of(loop[i]), handle_of(loop[(i + 1) % loop.size()]));
    }
    for (const auto& [a, b] : inner_edges) cdt.insert_constraint(handle_of(a), handle_of(b));
    if (cdt.number_of_vertices() != points.size()) return std::nullopt;
    for (const auto& loop : *loops) {
        for (std::size_t i = 0; i < loop.size(); ++i) {
            if (!cdt.is_edge(handle_of(loop[i]), handle_of(loop[(i + 1) % loop.size()]))) return std::nullopt;
        }
    }
    mark_nesting_depth(cdt);

    // Counter-clockwise in the projection; the patch's own triangles tell which way that faces.
    const Halfedge h0 = m.halfedge(j.faces[p].front());
    const bool turned = CGAL::orientation(flat(m.source(h0)), flat(m.target(h0)), flat(m.target(m.next(h0)))) != CGAL::LEFT_TURN;
    std::vector<Triangle> out;
    for (auto f : cdt.finite_face_handles()) {
        if (f->info() % 2 != 1) continue;
        Triangle t{f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()};
        if (turned) std::swap(t[1], t[2]);
        out.push_back(t);
    }
    // The same region over fewer vertices: each one dropped inside took two triangles, each one on the border one.
    if (out.size() + 2 * dropped_inside + dropped_on_border != j.faces[p].size()) return std::nullopt;
    return out;
}

std::optional<std::vector<Triangle>> retriangulated(const Joining& j, std::size_t p) {
    try {
        return triangulated_again(j, p);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // Constraints that meet, or a precondition the library found broken: the patch stays.
        return std::nullopt;
    }
}

bool loses_vertex(const Joining& j, std::size_t p) {
    for (Face f : j.faces[p]) {
        for (Vertex v : CGAL::vertices_around_face(j.m.halfedge(f), j.m)) {
            if (j.dropped[v.idx()]) return true;
        }
    }
    return false;
}

// The new triangles of every patch that loses a vertex. A patch that cannot be triangulated again keeps
// all its vertices, and the patches around it are planned again without dropping those.
std::vector<std::optional<std::vector<Triangle>>> plan(Joining& j) {
    std::vector<std::optional<std::vector<Triangle>>> planned(j.faces.size());
    for (bool again = true; again;) {
        again = false;
        for (std::size_t p = 0; p < j.faces.size(); ++p) {
            planned[p].reset();
            if (!loses_vertex(j, p)) continue;
            planned[p] = retriangulated(j, p);
            if (planned[p]) continue;
            for (Face f : j.faces[p]) {
                for (Vertex v : CGAL::vertices_around_face(j.m.halfedge(f), j.m)) j.dropped[v.idx()] = 0;
            }
            again = true;
        }
    }
    return planned;
}

// The mesh over the vertices kept, each planned patch's triangles in place of its old ones; nullopt if
// they do not close (nothing is changed then).
std::optional<EMesh> rebuilt(const Joining& j, const std::vector<std::optional<std::vector<Triangle>>>& planned,
                             std::vector<std::size_t>& new_id) {
    const EMesh& m = j.m;
    EMesh out;
    new_id.assign(m.num_vertices(), kNone);
    out.reserve(m.number_of_vertices(), m.number_of_edges(), m.number_of_faces());
    for (Vertex v : m.vertices()) {
        if (!j.dropped[v.idx()]) new_id[v.idx()] = out.add_vertex(m.point(v)).idx();
    }
    std::vector<std::size_t> corners;
    corners.reserve(3 * m.number_of_faces());
    std::vector<char> placed(planned.size(), 0);
    for (Face f : m.faces()) {
        const std::size_t p = j.patch[f.idx()];
        if (p != kNone && planned[p]) {
            if (placed[p]) continue;
            placed[p] = 1;
            for (const Triangle& t : *planned[p]) {
                for (std::size_t v : t) corners.push_back(new_id[v]);
            }
            continue;
        }
        for (Vertex v : CGAL::vertices_around_face(m.halfedge(f), m)) corners.push_back(new_id[v.idx()]);
    }
    if (!add_closed_triangles(out, corners.size() / 3, [&](std::size_t t, int k) { return corners[3 * t + static_cast<std::size_t>(k)]; }, true))
        return std::nullopt;
    return out;
}

}  // namespace

bool join_coplanar(EMesh& mesh, std::vector<std::size_t>& pinched) {
    if (mesh.number_of_faces() == 0 || mesh.has_garbage() || !CGAL::is_triangle_mesh(mesh)) return false;
    try {
        Joining j(mesh);
        read_vertices(j, pinched);
        decide_cheap_edges(j);
        const std::vector<Vertex> maybe = maybe_dropped(j);
        if (maybe.empty()) return false;
        // The patches around every vertex that may go, then which of those vertices do go.
        j.patch.assign(mesh.num_faces(), kNone);
        std::vector<Vertex> candidates;
        for (Vertex v : maybe) {
            const std::size_t cuts = cuts_around(j, v).size();
            if (cuts != 0 && cuts != 2) continue;
            candidates.push_back(v);
            for (Face f : CGAL::faces_around_target(mesh.halfedge(v), mesh)) walk_patch(j, f);
        }
        j.dropped.assign(mesh.num_vertices(), 0);
        bool any = false;
        for (Vertex v : candidates) {
            j.dropped[v.idx()] = droppable(j, v) ? 1 : 0;
            any = any || j.dropped[v.idx()];
        }
        if (!any) return false;
        const auto planned = plan(j);
        if (std::none_of(planned.begin(), planned.end(), [](const auto& p) { return p.has_value(); })) return false;
        std::vector<std::size_t> new_id;
        std::optional<EMesh> out = rebuilt(j, planned, new_id);
        if (!out) return false;
        for (std::size_t& v : pinched) v = new_id[v];
        mesh = std::move(*out);
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // A precondition the library found broken: the mesh stays as it was.
        return false;
    }
}

}  // namespace vx::solid
