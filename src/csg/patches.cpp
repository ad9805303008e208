// Patches stage (README.md). Coplanar triangles of an exact result joined into patches and each patch
// triangulated again. A unit of the exact kernel of its own: it compiles apart from the adapter.
//
// Every decision is exact, and it runs after every Boolean, also on large results where almost nothing
// is coplanar, so most edges are told apart cheaply first: bent where rough normals with a bound on
// their error certainly differ; around the vertices that could still go, exactly on doubles where the
// four corners of an edge are doubles (the points no merge constructed), or bent where the intervals
// of the exact points show it. Only those vertices have the rest of their edges decided on the exact
// points, and only their patches are walked and changed.
#include "csg/patches.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Interval_nt.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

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

// A constrained triangulation over kernel K; a constraint that met another would gain a constructed
// vertex there: it must fail instead.
template <class K>
struct Triangulation {
    using Vb = CGAL::Triangulation_vertex_base_with_info_2<std::size_t, K>;
    using Fbb = CGAL::Triangulation_face_base_with_info_2<int, K>;
    using Fb = CGAL::Constrained_triangulation_face_base_2<K, Fbb>;
    using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
    using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::No_constraint_intersection_tag>;
};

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

// A vertex as doubles: the middle of the interval its exact coordinates lie in, and that interval's
// width (0 where the doubles are the exact coordinates, as for every point no merge constructed).
struct Rough {
    DK::Point_3 at;
    double width = 0;
};

struct Joining {
    explicit Joining(const EMesh& mesh) : m(mesh) {}

    const EMesh& m;
    std::vector<Rough> rough;              // per vertex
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

bool exact_double(const Joining& j, Vertex v) { return j.rough[v.idx()].width == 0; }

bool all_doubles(const Joining& j, const std::array<Vertex, 4>& c) {
    return exact_double(j, c[0]) && exact_double(j, c[1]) && exact_double(j, c[2]) && exact_double(j, c[3]);
}

// f(0) … f(count − 1), spread over the cores for large meshes; each call writes only its own element.
template <class F>
void for_each_element(std::size_t count, F&& f) {
    constexpr std::size_t kChunk = 16384;
    if (count <= kChunk) {
        for (std::size_t i = 0; i < count; ++i) f(i);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kChunk), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) f(i);
    });
}

void read_vertices(Joining& j, const std::vector<std::size_t>& pinched) {
    const std::size_t n = j.m.num_vertices();
    j.rough.resize(n);
    j.pinched.assign(n, 0);
    for (std::size_t v : pinched) j.pinched[v] = 1;
    for_each_element(n, [&](std::size_t v) {
        const AK::Point_3& box = CGAL::approx(j.m.point(Vertex(static_cast<EMesh::size_type>(v))));
        Rough& r = j.rough[v];
        r.at = DK::Point_3(CGAL::to_double(box.x()), CGAL::to_double(box.y()), CGAL::to_double(box.z()));
        for (int k = 0; k < 3; ++k) r.width = std::max(r.width, box[k].sup() - box[k].inf());
    });
}

// A face's normal as floats and the square of a bound on its distance from the exact normal (infinite
// where the rough normal tells nothing, as for a sliver).
struct RoughNormal {
    float x = 0, y = 0, z = 0, error2 = HUGE_VALF;
};

// The square of a bound on how far the normal (b − a) × (c − a), computed on the rough points, lies
// from the exact one.
double normal_error2(const Rough& a, const Rough& b, const Rough& c) {
    constexpr double eps = 0x1p-53;
    const DK::Vector_3 u = b.at - a.at, v = c.at - a.at;
    auto largest = [](const DK::Vector_3& w) { return std::max({std::abs(w.x()), std::abs(w.y()), std::abs(w.z())}); };
    // Per coordinate of an edge: its rounding and the widths of its corners; per coordinate of the
    // normal: two products of such edges and their rounding, with room for the norm.
    const double width = std::max({a.width, b.width, c.width});
    const double lu = largest(u) * (1 + 4 * eps) + 2 * width, lv = largest(v) * (1 + 4 * eps) + 2 * width;
    const double du = eps * lu + 2 * width, dv = eps * lv + 2 * width;
    const double error = 4 * (lu * dv + lv * du + du * dv + 2 * eps * lu * lv);
    return error * error;
}

RoughNormal rough_normal(const Joining& j, Face f) {
    const EMesh& m = j.m;
    const Halfedge h = m.halfedge(f);
    const Rough &a = j.rough[m.target(m.prev(h)).idx()], &b = j.rough[m.target(h).idx()],
                &c = j.rough[m.target(m.next(h)).idx()];
    const double error2 = normal_error2(a, b, c);
    const DK::Vector_3 n = CGAL::cross_product(b.at - a.at, c.at - a.at);
    const double length2 = n.squared_length();
    RoughNormal out;
    if (!(length2 > 16 * error2)) return out;
    out.x = static_cast<float>(n.x());
    out.y = static_cast<float>(n.y());
    out.z = static_cast<float>(n.z());
    // With the rounding to floats, 2^-23 of the length per coordinate.
    out.error2 = static_cast<float>(2 * error2 + 1e-13 * length2);
    return out;
}

// Whether the exact normals of two faces are certainly not parallel: the faces are then bent. With
// parallel exact normals N and errors E (at most a quarter of the rough lengths), the rough normals'
// cross product is at most 1.5 (|n| E' + E |n'|) long.
bool certainly_bent(const RoughNormal& p, const RoughNormal& q) {
    const double x = double{p.y} * q.z - double{p.z} * q.y, y = double{p.z} * q.x - double{p.x} * q.z,
                 z = double{p.x} * q.y - double{p.y} * q.x;
    const double lp = double{p.x} * p.x + double{p.y} * p.y + double{p.z} * p.z;
    const double lq = double{q.x} * q.x + double{q.y} * q.y + double{q.z} * q.z;
    return x * x + y * y + z * z > 5 * (lp * q.error2 + p.error2 * lq);
}

// Decides the edges that are cheap to decide and matter: bent where the rough normals show it; then,
// around the vertices fewer than three such edges leave, exactly on doubles where the four corners
// around an edge are doubles, or bent where the intervals of the exact points show it. The rest stay
// Unknown. Counts per vertex the edges around it decided to separate patches (up to 3): a vertex three
// leave cannot go, and the edges around it are decided only if a patch reaches them.
void decide_cheap_edges(Joining& j, std::vector<std::uint8_t>& cuts) {
    const EMesh& m = j.m;
    std::vector<RoughNormal> normal(m.num_faces());
    for_each_element(m.num_faces(),
                     [&](std::size_t f) { normal[f] = rough_normal(j, Face(static_cast<EMesh::size_type>(f))); });
    j.lie.assign(m.num_edges(), Lie::Unknown);
    for_each_element(m.num_edges(), [&](std::size_t i) {
        const Halfedge h = m.halfedge(Edge(static_cast<EMesh::size_type>(i)));
        const Face f = m.face(h), g = m.face(m.opposite(h));
        if (f == EMesh::null_face() || g == EMesh::null_face() || certainly_bent(normal[f.idx()], normal[g.idx()]))
            j.lie[i] = Lie::Bent;
    });
    cuts.assign(m.num_vertices(), 0);
    for_each_element(m.num_vertices(), [&](std::size_t v) {
        int n = 0;
        for (Halfedge h : CGAL::halfedges_around_target(m.halfedge(Vertex(static_cast<EMesh::size_type>(v))), m))
            n += j.lie[m.edge(h).idx()] == Lie::Bent ? 1 : 0;
        cuts[v] = static_cast<std::uint8_t>(std::min(n, 3));
    });
    auto cut = [&](Edge e) {
        for (Vertex v : {m.vertex(e, 0), m.vertex(e, 1)})
            cuts[v.idx()] = static_cast<std::uint8_t>(std::min(cuts[v.idx()] + 1, 3));
    };
    auto matters = [&](Edge e) { return cuts[m.vertex(e, 0).idx()] < 3 || cuts[m.vertex(e, 1).idx()] < 3; };
    std::vector<Edge> constructed;
    for (Edge e : m.edges()) {
        if (j.lie[e.idx()] != Lie::Unknown || !matters(e)) continue;
        const auto c = around_edge(m, e);
        if (!all_doubles(j, c)) {
            constructed.push_back(e);
            continue;
        }
        j.lie[e.idx()] =
            lie_of(j.rough[c[0].idx()].at, j.rough[c[1].idx()].at, j.rough[c[2].idx()].at, j.rough[c[3].idx()].at);
        if (separates(j.lie[e.idx()])) cut(e);
    }
    // Interval arithmetic needs rounding towards infinity, the predicates on doubles above the default.
    CGAL::Protect_FPU_rounding<true> rounding;
    const auto orientation = AK().orientation_3_object();
    for (Edge e : constructed) {
        if (!matters(e)) continue;
        const auto c = around_edge(m, e);
        const CGAL::Uncertain<CGAL::Orientation> o =
            orientation(CGAL::approx(m.point(c[0])), CGAL::approx(m.point(c[1])), CGAL::approx(m.point(c[2])),
                        CGAL::approx(m.point(c[3])));
        if (CGAL::is_certain(o) && CGAL::get_certain(o) != CGAL::COPLANAR) {
            j.lie[e.idx()] = Lie::Bent;
            cut(e);
        }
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

// Vertices that may lie inside a patch or on a border between two: fewer than three edges around them
// are known to separate patches (the undecided ones may add to them).
std::vector<Vertex> maybe_dropped(const Joining& j, const std::vector<std::uint8_t>& cuts) {
    std::vector<Vertex> out;
    for (Vertex v : j.m.vertices()) {
        if (cuts[v.idx()] < 3) out.push_back(v);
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
    if (exact_double(j, v) && exact_double(j, w1) && exact_double(j, w2)) {
        const DK::Point_3 &p = j.rough[w1.idx()].at, &q = j.rough[v.idx()].at, &r = j.rough[w2.idx()].at;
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
    const DK::Vector_3 a = j.rough[w1.idx()].at - j.rough[v.idx()].at, b = j.rough[w2.idx()].at - j.rough[v.idx()].at;
    return a * b < 0 && CGAL::cross_product(a, b).squared_length() <= 1e-6 * a.squared_length() * b.squared_length();
}

// Whether v, whose faces all belong to walked patches, lies only inside one patch or on a straight
// border between two. Where sheets touch, only on a straight border between two vertices where they
// touch too: a line along which sheets touch (a hole tangent to a wall), which each sheet keeps.
bool droppable(Joining& j, Vertex v) {
    const std::vector<Halfedge> cuts = cuts_around(j, v);
    if (j.pinched[v.idx()] && (cuts.size() != 2 || !j.pinched[j.m.source(cuts[0]).idx()] ||
                               !j.pinched[j.m.source(cuts[1]).idx()]))
        return false;
    if (cuts.empty()) return true;
    if (cuts.size() != 2) return false;
    // The faces on either side of a cut lie in the two runs of faces around v.
    const Halfedge h = cuts[0];
    if (j.patch[j.m.face(h).idx()] == j.patch[j.m.face(j.m.opposite(h)).idx()])
        return false;  // one patch touches itself
    const bool bent = j.lie[j.m.edge(cuts[0]).idx()] == Lie::Bent || j.lie[j.m.edge(cuts[1]).idx()] == Lie::Bent;
    return straight_border(j, v, j.m.source(cuts[0]), j.m.source(cuts[1]), bent);
}

// The axis along which a patch is projected onto a plane: the one its exact normal is largest on, which
// every face of the patch shares up to its length, so that the patch projects the same way whichever
// face is asked. The rough normal tells where its error leaves no doubt; a tie, or near one, is decided
// exactly.
std::optional<int> projection_axis(const Joining& j, Face f) {
    const EMesh& m = j.m;
    const Halfedge h = m.halfedge(f);
    const Rough &a = j.rough[m.source(h).idx()], &b = j.rough[m.target(h).idx()], &c = j.rough[m.target(m.next(h)).idx()];
    const DK::Vector_3 rough = CGAL::cross_product(b.at - a.at, c.at - a.at);
    const double error = std::sqrt(normal_error2(a, b, c));
    int k = 0;
    for (int i = 1; i < 3; ++i) {
        if (std::abs(rough[i]) > std::abs(rough[k])) k = i;
    }
    bool clear = true;
    for (int i = 0; i < 3; ++i) clear = clear && (i == k || std::abs(rough[k]) - error > std::abs(rough[i]) + error);
    if (clear) return k;
    const EK::Vector_3 n = CGAL::normal(m.point(m.source(h)), m.point(m.target(h)), m.point(m.target(m.next(h))));
    k = 0;
    for (int i = 1; i < 3; ++i) {
        if (CGAL::compare(CGAL::abs(n[i]), CGAL::abs(n[k])) == CGAL::LARGER) k = i;
    }
    if (CGAL::is_zero(n[k])) return std::nullopt;
    return k;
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

// The triangles of the polygons whose corners are `at` (vertex `ids[i]` at `at[i]`): the points go in in
// `order`, the constraints `segments` (pairs of ranks in `order`) in their order, and the edges `must`
// (pairs of indices, the borders' edges in their direction) must be there; counter-clockwise, or the
// other way round where `turned`. Points flagged in `may_share` may lie on one another: copies of one
// point on borders that touch there (a hole tangent to the edge of a face). They become one vertex of
// the triangulation, and each fan of triangles around it takes the copy whose border edges bound it.
template <class K>
std::optional<std::vector<Triangle>> triangulate_flat(const std::vector<typename K::Point_2>& at,
                                                      const std::vector<std::size_t>& ids,
                                                      const std::vector<std::size_t>& order,
                                                      const std::vector<std::pair<std::size_t, std::size_t>>& segments,
                                                      const std::vector<std::pair<std::size_t, std::size_t>>& must,
                                                      const std::vector<char>& may_share, bool turned) {
    using Cdt = typename Triangulation<K>::Cdt;
    using Vertex_handle = typename Cdt::Vertex_handle;
    Cdt cdt;
    std::vector<Vertex_handle> handle(at.size());
    std::vector<std::size_t> shared;  // points that went onto an earlier one
    for (std::size_t i : order) {
        const std::size_t before = cdt.number_of_vertices();
        handle[i] = cdt.insert(at[i]);
        if (cdt.number_of_vertices() == before + 1) {
            handle[i]->info() = ids[i];
            continue;
        }
        // Two vertices at one point: only copies of a point where sheets touch may be.
        if (!may_share[i]) return std::nullopt;
        for (std::size_t k : order) {
            if (k == i) break;
            if (handle[k] == handle[i] && !may_share[k]) return std::nullopt;
        }
        shared.push_back(i);
    }
    for (const auto& [ra, rb] : segments) cdt.insert_constraint(handle[order[ra]], handle[order[rb]]);
    if (cdt.number_of_vertices() != at.size() - shared.size()) return std::nullopt;
    for (const auto& [a, b] : must) {
        if (!cdt.is_edge(handle[a], handle[b])) return std::nullopt;
    }
    mark_nesting_depth(cdt);
    auto inside = [&](const typename Cdt::Face_handle& f) { return !cdt.is_infinite(f) && f->info() % 2 == 1; };
    // Per shared vertex, the copy each triangle around it takes: the fans of triangles inside, between
    // the border edges at it, matched with the copies by their neighbours along the borders.
    // (face, shared vertex, the copy's id) for the faces at a shared vertex
    std::vector<std::tuple<const void*, const void*, std::size_t>> copy_in;
    std::vector<Vertex_handle> at_shared;
    if (!shared.empty()) {
        std::vector<std::size_t> prev(at.size(), kNone), next(at.size(), kNone);
        for (const auto& [a, b] : must) {
            next[a] = b;
            prev[b] = a;
        }
        for (std::size_t i : shared) {
            if (std::find(at_shared.begin(), at_shared.end(), handle[i]) == at_shared.end()) at_shared.push_back(handle[i]);
        }
        for (const Vertex_handle& v : at_shared) {
            std::vector<std::size_t> copies;
            for (std::size_t i = 0; i < at.size(); ++i) {
                if (handle[i] == v) copies.push_back(i);
            }
            // The faces around v counter-clockwise, starting after one that is not inside.
            std::vector<typename Cdt::Face_handle> around;
            auto circ = cdt.incident_faces(v), done = circ;
            do around.push_back(circ); while (++circ != done);
            const auto first_out = std::find_if(around.begin(), around.end(), [&](const auto& f) { return !inside(f); });
            if (first_out == around.end()) return std::nullopt;
            std::rotate(around.begin(), first_out, around.end());
            std::size_t fans = 0;
            for (std::size_t t = 0; t < around.size();) {
                if (!inside(around[t])) {
                    ++t;
                    continue;
                }
                // A run of faces inside, joined across edges at v that are not constraints.
                const std::size_t from = t;
                while (t + 1 < around.size() && inside(around[t + 1]) &&
                       !cdt.is_constrained(typename Cdt::Edge(around[t], Cdt::ccw(around[t]->index(v)))))
                    ++t;
                const std::size_t to = t++;
                const Vertex_handle u = around[from]->vertex(Cdt::ccw(around[from]->index(v)));
                const Vertex_handle w = around[to]->vertex(Cdt::cw(around[to]->index(v)));
                std::size_t match = kNone;
                for (std::size_t c : copies) {
                    if (prev[c] == kNone || next[c] == kNone) return std::nullopt;
                    const Vertex_handle p = handle[prev[c]], q = handle[next[c]];
                    if ((p == u && q == w) || (p == w && q == u)) {
                        if (match != kNone) return std::nullopt;
                        match = c;
                    }
                }
                if (match == kNone) return std::nullopt;
                for (std::size_t f = from; f <= to; ++f) copy_in.emplace_back(&*around[f], &*v, ids[match]);
                ++fans;
            }
            if (fans != copies.size()) return std::nullopt;
        }
        std::sort(copy_in.begin(), copy_in.end());
    }
    std::vector<Triangle> out;
    for (auto f : cdt.finite_face_handles()) {
        if (f->info() % 2 != 1) continue;
        Triangle t{f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()};
        for (int k = 0; k < 3 && !at_shared.empty(); ++k) {
            if (std::find(at_shared.begin(), at_shared.end(), f->vertex(k)) == at_shared.end()) continue;
            const void* face = &*f;
            const void* vertex = &*f->vertex(k);
            const auto c = std::lower_bound(copy_in.begin(), copy_in.end(), std::make_tuple(face, vertex, std::size_t{0}));
            if (c == copy_in.end() || std::get<0>(*c) != face || std::get<1>(*c) != vertex) return std::nullopt;
            t[static_cast<std::size_t>(k)] = std::get<2>(*c);
        }
        if (turned) std::swap(t[1], t[2]);
        out.push_back(t);
    }
    return out;
}

// Patch p triangulated again over the vertices it keeps: its border loops, where sheets touch inside
// it the vertices and the edges between them. Nullopt when that fails or does not give the triangles
// the same region needs.
std::optional<std::vector<Triangle>> triangulated_again(const Joining& j, std::size_t p) {
    const EMesh& m = j.m;
    const auto loops = border_loops(j, p);
    if (!loops) return std::nullopt;
    const auto axis = projection_axis(j, j.faces[p].front());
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
            if (g != EMesh::null_face() && j.patch[g.idx()] == p && a < b && j.pinched[a.idx()] && j.pinched[b.idx()] &&
                !j.dropped[a.idx()] && !j.dropped[b.idx()])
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

    // Inserted in the order of their coordinates, so that the triangulation is the patch's own.
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return CGAL::compare_xyz(m.point(points[a]), m.point(points[b])) == CGAL::SMALLER;
    });
    auto index_of = [&](Vertex v) {
        return static_cast<std::size_t>(std::lower_bound(points.begin(), points.end(), v) - points.begin());
    };
    // The constraints too go in in the order of their ends' coordinates (rank in `order`).
    std::vector<std::size_t> rank(points.size());
    for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    auto segment = [&](Vertex a, Vertex b) {
        const std::size_t ra = rank[index_of(a)], rb = rank[index_of(b)];
        segments.emplace_back(std::min(ra, rb), std::max(ra, rb));
    };
    std::vector<std::pair<std::size_t, std::size_t>> must;  // the border edges, as indices into `points`
    for (const auto& loop : *loops) {
        for (std::size_t i = 0; i < loop.size(); ++i) {
            segment(loop[i], loop[(i + 1) % loop.size()]);
            must.emplace_back(index_of(loop[i]), index_of(loop[(i + 1) % loop.size()]));
        }
    }
    for (const auto& [a, b] : inner_edges) segment(a, b);
    std::sort(segments.begin(), segments.end());
    std::vector<std::size_t> ids(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) ids[i] = points[i].idx();
    // Where sheets touch on the border, copies of one point may stand on one another.
    std::vector<char> may_share(points.size(), 0);
    for (std::size_t i = 0; i < points.size(); ++i)
        may_share[i] = j.pinched[points[i].idx()] && std::binary_search(on_border.begin(), on_border.end(), points[i]);
    // Counter-clockwise in the projection; the patch's own triangles tell which way that faces.
    const Halfedge h0 = m.halfedge(j.faces[p].front());
    const bool turned =
        CGAL::orientation(flat(m.source(h0)), flat(m.target(h0)), flat(m.target(m.next(h0)))) != CGAL::LEFT_TURN;
    // The triangulation makes no point, it only asks orientations and circles: on points whose doubles
    // are exact, the exact predicates on doubles give the same answers as the exact kernel, far faster.
    bool doubles = true;
    for (Vertex v : points) doubles = doubles && exact_double(j, v);
    std::optional<std::vector<Triangle>> out;
    if (doubles) {
        std::vector<DK::Point_2> at;
        for (Vertex v : points) at.emplace_back(j.rough[v.idx()].at[(k + 1) % 3], j.rough[v.idx()].at[(k + 2) % 3]);
        out = triangulate_flat<DK>(at, ids, order, segments, must, may_share, turned);
    } else {
        std::vector<EK::Point_2> at;
        for (Vertex v : points) at.push_back(flat(v));
        out = triangulate_flat<EK>(at, ids, order, segments, must, may_share, turned);
    }
    if (!out) return std::nullopt;
    // The same region over fewer vertices: each one dropped inside took two triangles, each one on the border one.
    if (out->size() + 2 * dropped_inside + dropped_on_border != j.faces[p].size()) return std::nullopt;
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

// Per patch its new triangles, where it is triangulated again.
using Planned = std::vector<std::optional<std::vector<Triangle>>>;

bool loses_vertex(const Joining& j, std::size_t p) {
    for (Face f : j.faces[p]) {
        for (Vertex v : CGAL::vertices_around_face(j.m.halfedge(f), j.m)) {
            if (j.dropped[v.idx()]) return true;
        }
    }
    return false;
}

// The vertices where sheets touch at one point (copies of it, one per sheet) go all or none: a sheet
// that kept its copy would touch the others inside an edge of theirs, where parting cannot find it.
// Whether any stayed that was to go.
bool keep_copies_together(Joining& j, const std::vector<std::vector<Vertex>>& copies) {
    bool changed = false;
    for (const auto& group : copies) {
        const bool all = std::all_of(group.begin(), group.end(), [&](Vertex v) { return j.dropped[v.idx()] != 0; });
        if (all) continue;
        for (Vertex v : group) {
            changed = changed || j.dropped[v.idx()];
            j.dropped[v.idx()] = 0;
        }
    }
    return changed;
}

// The new triangles of every patch that loses a vertex. A patch that cannot be triangulated again keeps
// all its vertices, and the patches around it are planned again without dropping those.
Planned plan(Joining& j, const std::vector<std::vector<Vertex>>& copies) {
    Planned planned(j.faces.size());
    keep_copies_together(j, copies);
    for (bool again = true; again;) {
        again = false;
        std::vector<std::size_t> failed;
        for (std::size_t p = 0; p < j.faces.size(); ++p) {
            planned[p].reset();
            if (!loses_vertex(j, p)) continue;
            planned[p] = retriangulated(j, p);
            if (!planned[p]) failed.push_back(p);
        }
        // Kept after the round, so that each round plans every patch on the same vertices.
        for (std::size_t p : failed) {
            for (Face f : j.faces[p]) {
                for (Vertex v : CGAL::vertices_around_face(j.m.halfedge(f), j.m)) j.dropped[v.idx()] = 0;
            }
            again = true;
        }
        again = keep_copies_together(j, copies) || again;
    }
    return planned;
}

// What replacing the planned patches in place takes: their old faces and the edges between two of
// them, which the new triangles reuse, and per corner slot of a new triangle (3 t + k, its edge from
// corner k to corner k + 1) either the halfedge it keeps, along a face that stays, or the slot across
// its new edge.
struct Replacement {
    std::vector<Face> old_faces;
    std::vector<Edge> old_edges;
    std::vector<Triangle> triangles;
    std::vector<Halfedge> kept;
    std::vector<std::size_t> twin;
};

std::uint64_t edge_key(std::size_t from, std::size_t to) { return (std::uint64_t{from} << 32) | to; }

// Nullopt unless the new triangles close up with each other and with the faces that stay.
std::optional<Replacement> replacement(const Joining& j, const Planned& planned) {
    const EMesh& m = j.m;
    static_assert(sizeof(EMesh::size_type) <= 4, "edge_key packs two vertex indices into 64 bits");
    auto replaced = [&](Face f) {
        return f != EMesh::null_face() && j.patch[f.idx()] != kNone && planned[j.patch[f.idx()]].has_value();
    };
    Replacement r;
    std::vector<std::pair<std::uint64_t, Halfedge>> border;
    for (Face f : m.faces()) {
        if (!replaced(f)) continue;
        r.old_faces.push_back(f);
        for (Halfedge h : CGAL::halfedges_around_face(m.halfedge(f), m)) {
            if (!replaced(m.face(m.opposite(h)))) {
                border.emplace_back(edge_key(m.source(h).idx(), m.target(h).idx()), h);
            } else if (h < m.opposite(h)) {
                r.old_edges.push_back(m.edge(h));
            }
        }
    }
    for (const auto& p : planned) {
        if (p) r.triangles.insert(r.triangles.end(), p->begin(), p->end());
    }
    const std::size_t slots = 3 * r.triangles.size();
    auto ends = [&](std::size_t s) {
        const Triangle& t = r.triangles[s / 3];
        return std::pair{t[s % 3], t[(s % 3 + 1) % 3]};
    };
    std::vector<std::pair<std::uint64_t, std::size_t>> by_key(slots);
    for (std::size_t s = 0; s < slots; ++s) by_key[s] = {edge_key(ends(s).first, ends(s).second), s};
    std::sort(by_key.begin(), by_key.end());
    std::sort(border.begin(), border.end());
    for (std::size_t i = 0; i + 1 < slots; ++i) {
        if (by_key[i].first == by_key[i + 1].first) return std::nullopt;  // a directed edge twice
    }
    r.kept.assign(slots, EMesh::null_halfedge());
    r.twin.assign(slots, kNone);
    auto first_at = [](const auto& list, std::uint64_t key) {
        return std::lower_bound(list.begin(), list.end(), key,
                                [](const auto& e, std::uint64_t k) { return e.first < k; });
    };
    std::vector<char> used(border.size(), 0);
    for (std::size_t s = 0; s < slots; ++s) {
        const auto [a, b] = ends(s);
        const auto at = first_at(border, edge_key(a, b));
        if (at != border.end() && at->first == edge_key(a, b)) {
            used[static_cast<std::size_t>(at - border.begin())] = 1;
            r.kept[s] = at->second;
        }
    }
    // A new edge pairs two new triangles, and only where no face that stays runs along it already:
    // else three faces would share one edge.
    for (std::size_t s = 0; s < slots; ++s) {
        if (r.kept[s] != EMesh::null_halfedge()) continue;
        const auto [a, b] = ends(s);
        const auto across = first_at(by_key, edge_key(b, a));
        if (across == by_key.end() || across->first != edge_key(b, a)) return std::nullopt;  // an open edge
        if (r.kept[across->second] != EMesh::null_halfedge()) return std::nullopt;
        const Halfedge old = CGAL::halfedge(Vertex(static_cast<EMesh::size_type>(a)),
                                            Vertex(static_cast<EMesh::size_type>(b)), m).first;
        if (old != EMesh::null_halfedge() && (!replaced(m.face(old)) || !replaced(m.face(m.opposite(old))))) {
            return std::nullopt;
        }
        r.twin[s] = across->second;
    }
    // Every edge along a face that stays is met again.
    if (std::find(used.begin(), used.end(), 0) != used.end()) return std::nullopt;
    return r;
}

// Pairs each freed index below the size left with a live index at or above it, to be moved there.
template <class Index>
std::vector<std::pair<Index, Index>> moves_into(std::vector<Index> freed, std::size_t total) {
    std::sort(freed.begin(), freed.end());
    const std::size_t left = total - freed.size();
    std::vector<std::pair<Index, Index>> out;
    std::size_t hole = 0;  // the freed indices below `left` come first, as many as live ones above it
    for (std::size_t i = left; i < total; ++i) {
        const Index from(static_cast<typename Index::size_type>(i));
        if (!std::binary_search(freed.begin(), freed.end(), from)) out.emplace_back(from, freed[hole++]);
    }
    return out;
}

void move_face(EMesh& m, Face from, Face to) {
    const Halfedge h0 = m.halfedge(from);
    for (Halfedge h : CGAL::halfedges_around_face(h0, m)) m.set_face(h, to);
    m.set_halfedge(to, h0);
}

void move_edge(EMesh& m, Edge from, Edge to) {
    const Halfedge src[2] = {m.halfedge(from, 0), m.halfedge(from, 1)};
    const Halfedge dst[2] = {m.halfedge(to, 0), m.halfedge(to, 1)};
    auto moved = [&](Halfedge h) { return h == src[0] ? dst[0] : h == src[1] ? dst[1] : h; };
    Vertex target[2];
    Face face[2];
    Halfedge next[2], prev[2];
    for (int i = 0; i < 2; ++i) {
        target[i] = m.target(src[i]);
        face[i] = m.face(src[i]);
        next[i] = moved(m.next(src[i]));
        prev[i] = moved(m.prev(src[i]));
    }
    for (int i = 0; i < 2; ++i) {
        m.set_target(dst[i], target[i]);
        m.set_face(dst[i], face[i]);
        m.set_next(dst[i], next[i]);
        m.set_next(prev[i], dst[i]);
        if (face[i] != EMesh::null_face() && m.halfedge(face[i]) == src[i]) m.set_halfedge(face[i], dst[i]);
        if (m.halfedge(target[i]) == src[i]) m.set_halfedge(target[i], dst[i]);
    }
}

// Moves the last faces, edges and vertices into the places of the freed ones and cuts the mesh to what
// is left, so that nothing stays behind as a removed element for later passes and copies to walk. A
// vertex where sheets touch has more than one fan, and its halfedge reaches only one: the halfedges
// that end at a moved vertex are found in one pass over all of them.
void compact(EMesh& m, const std::vector<Face>& faces, const std::vector<Edge>& edges,
             const std::vector<Vertex>& vertices, std::vector<std::size_t>& pinched) {
    for (const auto& [from, to] : moves_into(faces, m.num_faces())) move_face(m, from, to);
    for (const auto& [from, to] : moves_into(edges, m.num_edges())) move_edge(m, from, to);
    const auto moves = moves_into(vertices, m.num_vertices());
    if (!moves.empty()) {
        std::vector<Vertex> destination(m.num_vertices(), EMesh::null_vertex());
        for (const auto& [from, to] : moves) {
            destination[from.idx()] = to;
            m.point(to) = m.point(from);
            m.set_halfedge(to, m.halfedge(from));
        }
        for (Halfedge h : m.halfedges()) {
            const Vertex to = destination[m.target(h).idx()];
            if (to != EMesh::null_vertex()) m.set_target(h, to);
        }
        for (std::size_t& v : pinched) {
            if (destination[v] != EMesh::null_vertex()) v = destination[v].idx();
        }
    }
    std::sort(pinched.begin(), pinched.end());
    // Truncates every property array: what lay past the new sizes was moved or freed.
    m.resize(m.num_vertices() - vertices.size(), m.num_edges() - edges.size(), m.num_faces() - faces.size());
}

// The planned patches' triangles in place of their old ones; the faces that stay keep their edges.
void replace(EMesh& m, const Replacement& r, const std::vector<char>& dropped, std::vector<std::size_t>& pinched) {
    std::vector<Vertex> gone;
    for (Face f : r.old_faces) {
        for (Vertex v : CGAL::vertices_around_face(m.halfedge(f), m)) {
            if (dropped[v.idx()]) gone.push_back(v);
        }
    }
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    const std::size_t count = r.triangles.size();
    std::vector<Face> face_of(count);
    for (std::size_t t = 0; t < count; ++t) face_of[t] = t < r.old_faces.size() ? r.old_faces[t] : m.add_face();
    std::vector<Halfedge> half(3 * count, EMesh::null_halfedge());
    std::size_t reused = 0;
    for (std::size_t s = 0; s < half.size(); ++s) {
        if (half[s] != EMesh::null_halfedge()) continue;
        if (r.kept[s] != EMesh::null_halfedge()) {
            half[s] = r.kept[s];
            continue;
        }
        const Vertex a(static_cast<EMesh::size_type>(r.triangles[s / 3][s % 3]));
        const Vertex b(static_cast<EMesh::size_type>(r.triangles[s / 3][(s % 3 + 1) % 3]));
        Halfedge h;
        if (reused < r.old_edges.size()) {
            h = m.halfedge(r.old_edges[reused++]);
            m.set_target(h, b);
            m.set_target(m.opposite(h), a);
        } else {
            h = m.add_edge(a, b);
        }
        half[s] = h;
        half[r.twin[s]] = m.opposite(h);
    }
    add_faces_over(m, half, count, [&](std::size_t t) { return face_of[t]; });
    const std::vector<Face> spare_faces(
        r.old_faces.begin() + static_cast<std::ptrdiff_t>(std::min(count, r.old_faces.size())), r.old_faces.end());
    const std::vector<Edge> spare_edges(r.old_edges.begin() + static_cast<std::ptrdiff_t>(reused), r.old_edges.end());
    pinched.erase(std::remove_if(pinched.begin(), pinched.end(),
                                 [&](std::size_t v) { return std::binary_search(gone.begin(), gone.end(), Vertex(static_cast<EMesh::size_type>(v))); }),
                  pinched.end());
    compact(m, spare_faces, spare_edges, gone, pinched);
}

// The vertices where sheets touch, grouped by their exact point.
std::vector<std::vector<Vertex>> copies_of(const Joining& j, const std::vector<std::size_t>& pinched) {
    std::vector<Vertex> sorted;
    for (std::size_t v : pinched) sorted.emplace_back(static_cast<EMesh::size_type>(v));
    std::sort(sorted.begin(), sorted.end(), [&](Vertex a, Vertex b) {
        const CGAL::Comparison_result c = CGAL::compare_xyz(j.m.point(a), j.m.point(b));
        return c == CGAL::SMALLER || (c == CGAL::EQUAL && a < b);
    });
    std::vector<std::vector<Vertex>> groups;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || j.m.point(sorted[i]) != j.m.point(sorted[i - 1])) groups.emplace_back();
        groups.back().push_back(sorted[i]);
    }
    return groups;
}

}  // namespace

bool join_coplanar(EMesh& mesh, std::vector<std::size_t>& pinched) {
    if (mesh.number_of_faces() == 0 || mesh.has_garbage()) return false;
    try {
        Joining j(mesh);
        read_vertices(j, pinched);
        std::vector<std::uint8_t> cuts;
        decide_cheap_edges(j, cuts);
        const std::vector<Vertex> maybe = maybe_dropped(j, cuts);
        if (maybe.empty()) return false;
        // The patches around every vertex that may go, then which of those vertices do go.
        j.patch.assign(mesh.num_faces(), kNone);
        std::vector<Vertex> candidates;
        for (Vertex v : maybe) {
            const std::size_t around = cuts_around(j, v).size();
            if (around != 0 && around != 2) continue;
            if (j.pinched[v.idx()] && around != 2) continue;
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
        const bool touching_goes = std::any_of(pinched.begin(), pinched.end(), [&](std::size_t v) { return j.dropped[v] != 0; });
        const auto planned = plan(j, touching_goes ? copies_of(j, pinched) : std::vector<std::vector<Vertex>>{});
        if (std::none_of(planned.begin(), planned.end(), [](const auto& p) { return p.has_value(); })) return false;
        const std::optional<Replacement> r = replacement(j, planned);
        if (!r) return false;
        replace(mesh, *r, j.dropped, pinched);
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // A precondition the library found broken: the mesh stays as it was.
        return false;
    }
}

}  // namespace vx::solid
