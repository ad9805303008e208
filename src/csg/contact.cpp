// Boolean stage (README.md). Booleans of contact: the library corefines both surfaces and classifies
// their patches (the parts between intersection curves) as inside, outside or lying on the other
// surface; the result is assembled here from that classification, so that it may touch itself where the
// library's own output gives up. A second unit of the exact kernel: it compiles apart from the adapter.
#include "csg/contact.hpp"
#include "csg/box_grid.hpp"
#include "csg/corner_table.hpp"
#include "csg/disjoint_sets.hpp"
#include "csg/faces.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

#include <boost/dynamic_bitset.hpp>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/Non_manifold_feature_map.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <tbb/parallel_invoke.h>

#include "csg/surface_builder.hpp"

namespace PMP = CGAL::Polygon_mesh_processing;

namespace vx::solid {
namespace {

std::atomic<bool> only_near{true};

constexpr std::size_t kNone = SIZE_MAX;
using Vertex = EMesh::Vertex_index;
using Halfedge = EMesh::Halfedge_index;
using Face = EMesh::Face_index;
using Point = EK::Point_3;
using Triangle = std::array<std::size_t, 3>;

// What the library found out about one of the two corefined surfaces.
struct Side {
    std::vector<std::size_t> node;   // per vertex index: the intersection point it is, or kNone
    std::vector<std::size_t> patch;  // per face index
    boost::dynamic_bitset<> inside;         // patch inside the other solid
    boost::dynamic_bitset<> coplanar;       // patch lying on the other surface
    boost::dynamic_bitset<> coplanar_kept;  // ... facing the same way (kept once by union and intersection)
    boost::dynamic_bitset<> unset;          // patch without an intersection curve: not classified yet
    bool exported = false;
};

struct Record {
    const EMesh* mesh[2] = {nullptr, nullptr};
    Side side[2];

    Side* of(const EMesh& m) { return &m == mesh[0] ? &side[0] : &m == mesh[1] ? &side[1] : nullptr; }
};

// Hears which vertices are intersection points and receives the patch classification. The library
// copies its visitor, so the findings live in a shared record.
struct Classifier : PMP::Corefinement::Default_visitor<EMesh> {
    using Has_extra_functions = bool;  // asks the library for its classification instead of an output
    std::shared_ptr<Record> record;

    void mark(const EMesh& m, Vertex v, std::size_t node) {
        Side* side = record->of(m);
        if (!side) return;
        if (side->node.size() <= v.idx()) side->node.resize(v.idx() + 1, kNone);
        side->node[v.idx()] = node;
    }
    void new_vertex_added(std::size_t node, Vertex v, const EMesh& m) { mark(m, v, node); }
    void intersection_point_detected(std::size_t node, int type, Halfedge principal, Halfedge additional,
                                     const EMesh& m1, const EMesh& m2, bool target_coplanar, bool source_coplanar) {
        if (type == PMP::Corefinement::ON_VERTEX) mark(m2, m2.target(additional), node);
        if (target_coplanar) mark(m1, m1.target(principal), node);
        else if (source_coplanar) mark(m1, m1.source(principal), node);
    }
    template <class FaceIndexMap>
    void export_flags(FaceIndexMap fim, const std::vector<std::size_t>& patch_of, const boost::dynamic_bitset<>& inside,
                      const boost::dynamic_bitset<>& coplanar, const boost::dynamic_bitset<>& coplanar_kept,
                      const boost::dynamic_bitset<>& unset, EMesh& m) {
        Side* side = record->of(m);
        if (!side) return;
        side->patch.assign(m.num_faces(), kNone);
        for (Face f : m.faces()) side->patch[f.idx()] = patch_of[get(fim, f)];
        side->inside = inside;
        side->coplanar = coplanar;
        side->coplanar_kept = coplanar_kept;
        side->unset = unset;
        side->exported = true;
    }
    void register_halfedge_pair(Halfedge, Halfedge, bool, bool, bool, bool, bool, bool, bool, bool) {}
};

bool is_node(const Side& side, Vertex v) { return v.idx() < side.node.size() && side.node[v.idx()] != kNone; }

// The faces of a mesh filed by their boxes, filed when first asked: which faces a point may lie on.
struct FacesByBox {
    const EMesh& mesh;
    bool filed = false;
    std::vector<Box> boxes;
    Cells cells;
};

// The faces whose boxes hold `p`, in index order.
std::vector<Face> faces_under(FacesByBox& faces, const Point& p) {
    if (!faces.filed) {
        for (Face g : faces.mesh.faces()) {
            const auto q = points_of(faces.mesh, g);
            faces.boxes.push_back({q[0].bbox() + q[1].bbox() + q[2].bbox(), g.idx()});
        }
        faces.cells = file_boxes(faces.boxes);
        faces.filed = true;
    }
    std::vector<Face> out;
    const CGAL::Bbox_3 at = p.bbox();
    for_each_filed(faces.cells, at, [&](std::uint32_t k) {
        const Box& b = faces.boxes[k];
        if (CGAL::do_overlap(b.box, at)) out.push_back(Face(static_cast<EMesh::size_type>(b.index)));
    });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Whether the face of `other` under the centroid of `f` faces the same way as `f`; a whole component
// lying on the other surface has no intersection curve to tell. The first such face by index decides
// (and is `under`, where asked).
std::optional<bool> faces_same_way(const EMesh& m, Face f, const EMesh& other, FacesByBox& faces,
                                   Face* under = nullptr) {
    const auto p = points_of(m, f);
    const Point c = CGAL::centroid(p[0], p[1], p[2]);
    const EK::Vector_3 n = CGAL::normal(p[0], p[1], p[2]);
    for (Face g : faces_under(faces, c)) {
        const auto q = points_of(other, g);
        if (!CGAL::coplanar(q[0], q[1], q[2], c)) continue;
        if (!EK::Triangle_3(q[0], q[1], q[2]).has_on(c)) continue;
        if (under) *under = g;
        return CGAL::is_positive(n * CGAL::normal(q[0], q[1], q[2]));
    }
    return std::nullopt;
}

// The faces of `m` that lie within a face of `other` (all three corners on it), leaving out those in
// `shared`; per face of `m`: whether it lies so (`in`), and whether it runs the same way round as the
// face it lies in (`same`). A result merged again with a piece it was made of has thousands: the
// pieces of that piece's faces, cut where the other operand met them and snapped back onto them.
struct Within {
    std::vector<char> in, same;
};

// How many runs the faces chosen by `in` fall into around `v`, counted where one starts (0 where all
// or none are chosen).
template <class In>
std::size_t runs_around(const EMesh& m, Vertex v, In in) {
    std::size_t runs = 0;
    bool before = false, first = false, seen = false;
    for (Face f : CGAL::faces_around_target(m.halfedge(v), m)) {
        const bool here = in(f);
        if (!seen) first = here;
        else if (here && !before) ++runs;
        before = here;
        seen = true;
    }
    if (seen && first && !before) ++runs;
    return runs;
}

// Gives decided faces back to the corefinement around every vertex where the faces left to it would
// fall into more than one run: the library refines no surface whose sheets meet at a point.
void single_runs(const EMesh& m, std::vector<char>& decided) {
    for (bool changed = true; changed;) {
        changed = false;
        for (Vertex v : m.vertices()) {
            if (runs_around(m, v, [&](Face f) { return !decided[f.idx()]; }) <= 1) continue;
            for (Face f : CGAL::faces_around_target(m.halfedge(v), m)) decided[f.idx()] = 0;
            changed = true;
        }
    }
}

// The faces of `m` around the feature a vertex landed on, in index order.
std::vector<Face> faces_at(const EMesh& m, const Landing& l) {
    std::vector<Face> out;
    const Vertex first(static_cast<EMesh::size_type>(l.on[0]));
    if (l.count == 3) {
        // The face whose corners they are, in its own order.
        const Halfedge h = m.halfedge(first, Vertex(static_cast<EMesh::size_type>(l.on[1])));
        if (h != EMesh::null_halfedge() && m.face(h) != EMesh::null_face() && m.target(m.next(h)).idx() == l.on[2])
            out.push_back(m.face(h));
        return out;
    }
    if (l.count == 2) {
        const Halfedge h = m.halfedge(first, Vertex(static_cast<EMesh::size_type>(l.on[1])));
        if (h == EMesh::null_halfedge()) return out;
        for (Halfedge k : {h, m.opposite(h)}) {
            if (m.face(k) != EMesh::null_face()) out.push_back(m.face(k));
        }
    } else {
        for (Face f : CGAL::faces_around_target(m.halfedge(first), m)) {
            if (f != EMesh::null_face()) out.push_back(f);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

Within faces_within(const EMesh& m, const EMesh& other, const std::vector<char>& shared,
                    const std::vector<Landing>& landed) {
    Within w;
    w.in.assign(m.num_faces(), 0);
    w.same.assign(m.num_faces(), 0);
    if (landed.empty()) return w;
    // Per vertex, the faces of `other` around the feature snapping put it on or found it on; a vertex
    // it did not tell of is taken as on none (its faces are left to the corefinement).
    std::vector<std::vector<Face>> on(m.num_vertices());
    std::vector<char> asked(m.num_vertices(), 0);
    auto faces_on = [&](Vertex v) -> const std::vector<Face>& {
        if (!asked[v.idx()]) {
            asked[v.idx()] = 1;
            if (v.idx() < landed.size() && landed[v.idx()].count) on[v.idx()] = faces_at(other, landed[v.idx()]);
        }
        return on[v.idx()];
    };
    for (Face f : m.faces()) {
        if (shared[f.idx()]) continue;
        const Halfedge h = m.halfedge(f);
        const Vertex c[3] = {m.source(h), m.target(h), m.target(m.next(h))};
        const std::vector<Face>& first = faces_on(c[0]);
        if (first.empty()) continue;
        const std::vector<Face>& second = faces_on(c[1]);
        if (second.empty()) continue;
        const std::vector<Face>& third = faces_on(c[2]);
        // Sorted by index: the first face all three lie on.
        for (Face g : first) {
            if (!std::binary_search(second.begin(), second.end(), g) || !std::binary_search(third.begin(), third.end(), g))
                continue;
            const auto p = points_of(m, f);
            const auto q = points_of(other, g);
            w.in[f.idx()] = 1;
            w.same[f.idx()] = CGAL::is_positive(CGAL::normal(p[0], p[1], p[2]) * CGAL::normal(q[0], q[1], q[2])) ? 1 : 0;
            break;
        }
    }
    return w;
}

// Patches the library left open (no intersection curve crosses them): a corner that is not an
// intersection point, or else a face's centroid, is inside the other solid or not. A probe on the other
// surface (a corner the two share) tells nothing: the next one is tried.
bool classify_unset(Side& side, const EMesh& m, const EMesh& other) {
    if (!side.unset.any()) return true;
    CGAL::Side_of_triangle_mesh<EMesh, EK> inside_other(other);
    FacesByBox faces_of_other{other, false, {}, {}};
    boost::dynamic_bitset<> done(side.unset.size());
    for (Face f : m.faces()) {
        const std::size_t p = side.patch[f.idx()];
        if (p == kNone || !side.unset.test(p) || done.test(p)) continue;
        if (side.coplanar.test(p)) {
            done.set(p);
            const auto same = faces_same_way(m, f, other, faces_of_other);
            if (!same) return false;
            if (*same) side.coplanar_kept.set(p);
            continue;
        }
        CGAL::Bounded_side where = CGAL::ON_BOUNDARY;
        for (Vertex v : CGAL::vertices_around_face(m.halfedge(f), m)) {
            if (!is_node(side, v)) where = inside_other(m.point(v));
            if (where != CGAL::ON_BOUNDARY) break;
        }
        if (where == CGAL::ON_BOUNDARY) {
            const auto c = points_of(m, f);
            where = inside_other(CGAL::centroid(c[0], c[1], c[2]));
        }
        if (where == CGAL::ON_BOUNDARY) continue;  // another face of the patch tells
        done.set(p);
        if (where == CGAL::ON_BOUNDED_SIDE) side.inside.set(p);
    }
    // A patch every probe of which lies on the other surface is not told apart.
    for (std::size_t p = 0; p < side.unset.size(); ++p) {
        if (side.unset.test(p) && !done.test(p)) return false;
    }
    return true;
}

// ---- the keep rule: which pieces of the two surfaces bound the result ------------------------------

// Whether a piece of the first (`first`) or the second surface that lies off the other surface, inside
// the other solid or not, bounds the result of `op`.
bool kept_off_surface(bool inside, Op op, bool first) {
    switch (op) {
        case Op::Union: return !inside;
        case Op::Intersection: return inside;
        case Op::Difference: return first ? !inside : inside;
    }
    return false;
}

// Whether a shared face bounds the result, as the first operand's copy (the second's copy never does):
// where both solids lie on the same side, union and intersection keep it and the difference does not;
// where they lie on opposite sides (they touch there), only the difference keeps it.
bool shared_kept(bool same, Op op) { return same ? op != Op::Difference : op == Op::Difference; }

// Whether a patch of the first (`first`) or the second surface bounds the result of `op`, as the
// library classified it: off the other surface by the first rule, on it by the second. A patch marked
// both on the other surface and inside it keeps what either rule keeps, as the library's output does.
bool kept(const Side& s, std::size_t p, Op op, bool first) {
    const bool in = s.inside.test(p);
    if (!s.coplanar.test(p)) return kept_off_surface(in, op, first);
    return (first && shared_kept(s.coplanar_kept.test(p), op)) || (in && kept_off_surface(true, op, first));
}

// One operand as the corefinement sees it: the whole mesh, or only the part of it near the other one.
struct Operand {
    const EMesh* whole = nullptr;
    EMesh part;                          // corefined (changed in place)
    std::vector<std::size_t> original;   // per vertex of `part` before corefinement: its index in `whole`
    std::vector<char> cut;               // per face of `whole`: went into `part`; empty for all of it
    std::vector<char> left_inside;       // per face of `whole` left out: inside the other solid; empty for none
};

// The kept triangles of both surfaces over one list of points; an intersection point is one point
// whichever surface it comes from, and a vertex of the whole mesh one point whichever face uses it.
// Faces left out of a part are kept where the operation keeps what lies on their side of the other
// surface (`left_inside`, or outside where it is empty). The second surface's triangles are turned for
// a difference.
struct Soup {
    std::vector<Point> points;
    std::vector<Triangle> triangles;
};

Soup assemble(const Operand operand[2], const Side side[2], Op op) {
    Soup soup;
    std::vector<std::size_t> at_node;
    for (int s = 0; s < 2; ++s) {
        const Operand& o = operand[s];
        const EMesh& whole = *o.whole;
        const EMesh& m = o.part;
        const bool turned = s == 1 && op == Op::Difference;
        std::vector<std::size_t> whole_id(whole.num_vertices(), kNone);
        auto id_of_whole = [&](Vertex v) {
            if (whole_id[v.idx()] == kNone) {
                soup.points.push_back(whole.point(v));
                whole_id[v.idx()] = soup.points.size() - 1;
            }
            return whole_id[v.idx()];
        };
        auto add = [&](Triangle t) {
            if (turned) std::swap(t[1], t[2]);
            soup.triangles.push_back(t);
        };
        if (!o.cut.empty()) {
            for (Face f : whole.faces()) {
                if (o.cut[f.idx()]) continue;
                const bool inside = !o.left_inside.empty() && o.left_inside[f.idx()];
                if (!kept_off_surface(inside, op, s == 0)) continue;
                const Halfedge h = whole.halfedge(f);
                add({id_of_whole(whole.source(h)), id_of_whole(whole.target(h)), id_of_whole(whole.target(whole.next(h)))});
            }
        }
        std::vector<std::size_t> id(m.num_vertices(), kNone);
        auto id_of = [&](Vertex v) {
            if (id[v.idx()] != kNone) return id[v.idx()];
            if (v.idx() < o.original.size() && o.original[v.idx()] != kNone && !is_node(side[s], v))
                return id[v.idx()] = id_of_whole(Vertex(static_cast<EMesh::size_type>(o.original[v.idx()])));
            std::size_t* slot = nullptr;
            if (is_node(side[s], v)) {
                const std::size_t n = side[s].node[v.idx()];
                if (at_node.size() <= n) at_node.resize(n + 1, kNone);
                slot = &at_node[n];
                if (*slot != kNone) return id[v.idx()] = *slot;
            }
            if (v.idx() < o.original.size() && o.original[v.idx()] != kNone) {
                id[v.idx()] = id_of_whole(Vertex(static_cast<EMesh::size_type>(o.original[v.idx()])));
            } else {
                soup.points.push_back(m.point(v));
                id[v.idx()] = soup.points.size() - 1;
            }
            if (slot) *slot = id[v.idx()];
            return id[v.idx()];
        };
        for (Face f : m.faces()) {
            if (!kept(side[s], side[s].patch[f.idx()], op, s == 0)) continue;
            const Halfedge h = m.halfedge(f);
            add({id_of(m.source(h)), id_of(m.target(h)), id_of(m.target(m.next(h)))});
        }
    }
    return soup;
}

// Corner k of triangle t is slot 3t + k; edge k of t runs from its corner k to its corner k + 1.
struct EdgeUse {
    std::size_t lo, hi, slot;
};

// Around an edge used by more than two triangles (sheets meeting along it), the triangles in angular
// order alternate in direction, and each one running from lo to hi bounds the solid together with the
// one before it (or, `across`, with the one after it: see build_result). Fills `twin` for the edge's
// slots; false when two triangles lie in one half-plane.
bool pair_around_edge(const Soup& soup, const EdgeUse* first, const EdgeUse* last, bool across,
                      std::vector<std::size_t>& twin) {
    const std::size_t count = static_cast<std::size_t>(last - first);
    const Point& u = soup.points[first->lo];
    const Point& v = soup.points[first->hi];
    struct Around {
        std::size_t slot;
        bool forward;  // runs from lo to hi
        const Point* apex;
        int half;  // 0: the first triangle's half-plane, 1: turning less than half a turn, 2: opposite, 3: more
    };
    std::vector<Around> around;
    around.reserve(count);
    for (const EdgeUse* e = first; e != last; ++e) {
        const Triangle& t = soup.triangles[e->slot / 3];
        const std::size_t k = e->slot % 3;
        around.push_back({e->slot, t[k] == first->lo, &soup.points[t[(k + 2) % 3]], 0});
    }
    const Point& ref = *around.front().apex;
    for (std::size_t i = 1; i < count; ++i) {
        const CGAL::Orientation o = CGAL::orientation(u, v, ref, *around[i].apex);
        if (o == CGAL::POSITIVE) around[i].half = 1;
        else if (o == CGAL::NEGATIVE) around[i].half = 3;
        else if (CGAL::coplanar_orientation(u, v, ref, *around[i].apex) == CGAL::NEGATIVE) around[i].half = 2;
        else return false;
    }
    // Tiny groups: an insertion sort whose comparisons also catch two triangles in one half-plane.
    bool tie = false;
    auto before = [&](const Around& a, const Around& b) {
        if (a.half != b.half) return a.half < b.half;
        if (a.half == 0 || a.half == 2) {
            tie = true;
            return false;
        }
        const CGAL::Orientation o = CGAL::orientation(u, v, *a.apex, *b.apex);
        if (o == CGAL::COPLANAR) tie = true;
        return o == CGAL::POSITIVE;
    };
    for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t j = i; j > 0 && before(around[j], around[j - 1]); --j) std::swap(around[j], around[j - 1]);
    }
    if (tie) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (around[i].forward == around[(i + 1) % count].forward) return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!around[i].forward) continue;
        const Around& other = around[across ? (i + 1) % count : (i + count - 1) % count];
        twin[around[i].slot] = other.slot;
        twin[other.slot] = around[i].slot;
    }
    return true;
}

using EdgeKey = std::pair<std::size_t, std::size_t>;  // lo, hi

// For every slot, the slot of the same edge in the triangle across it; around the edges `across`
// (sorted), triangles pair the other way.
bool pair_edges(const Soup& soup, std::vector<std::size_t>& twin, const std::vector<EdgeKey>& across = {}) {
    std::vector<EdgeUse> uses;
    uses.reserve(3 * soup.triangles.size());
    for (std::size_t t = 0; t < soup.triangles.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t a = soup.triangles[t][k], b = soup.triangles[t][(k + 1) % 3];
            uses.push_back({std::min(a, b), std::max(a, b), 3 * t + k});
        }
    }
    std::sort(uses.begin(), uses.end(), [](const EdgeUse& x, const EdgeUse& y) {
        return std::tie(x.lo, x.hi, x.slot) < std::tie(y.lo, y.hi, y.slot);
    });
    twin.assign(uses.size(), kNone);
    for (std::size_t i = 0; i < uses.size();) {
        std::size_t j = i + 1;
        while (j < uses.size() && uses[j].lo == uses[i].lo && uses[j].hi == uses[i].hi) ++j;
        const std::size_t count = j - i;
        if (count % 2 != 0) return false;
        if (count == 2) {
            const Triangle& t = soup.triangles[uses[i].slot / 3];
            const bool forward = t[uses[i].slot % 3] == uses[i].lo;
            const Triangle& s = soup.triangles[uses[i + 1].slot / 3];
            if (forward == (s[uses[i + 1].slot % 3] == uses[i + 1].lo)) return false;
            twin[uses[i].slot] = uses[i + 1].slot;
            twin[uses[i + 1].slot] = uses[i].slot;
        } else if (!pair_around_edge(soup, uses.data() + i, uses.data() + j,
                                     std::binary_search(across.begin(), across.end(), EdgeKey{uses[i].lo, uses[i].hi}), twin)) {
            return false;
        }
        i = j;
    }
    return true;
}

// The triangles around a vertex fall into fans joined across paired edges; every fan after the first
// gets its own copy of the vertex. Returns the vertices that have copies, with their copies.
std::vector<std::size_t> split_soup_fans(Soup& soup, const std::vector<std::size_t>& twin) {
    std::vector<std::size_t> order(twin.size()), pinched;
    std::iota(order.begin(), order.end(), std::size_t{0});
    split_fans(soup.points.size(), twin, order, [&](std::size_t s) -> std::size_t& { return soup.triangles[s / 3][s % 3]; },
               [&](std::size_t v) {
                   soup.points.push_back(soup.points[v]);
                   pinched.push_back(v);
                   pinched.push_back(soup.points.size() - 1);
                   return soup.points.size() - 1;
               });
    std::sort(pinched.begin(), pinched.end());
    pinched.erase(std::unique(pinched.begin(), pinched.end()), pinched.end());
    return pinched;
}

// The chosen faces (`in`) with whole fans added where those around a vertex would fall into more than
// one run (the part's border must be a manifold); empty when that is nearly every face, which the whole
// mesh then serves better.
std::vector<char> with_whole_fans(const EMesh& m, std::vector<char> in) {
    std::size_t chosen = 0;
    // Per vertex: 1 for a chosen face around it, 2 for one left out; only where both meet can the
    // chosen faces fall into several runs.
    std::vector<char> mix(m.num_vertices(), 0);
    for (Face f : m.faces()) {
        chosen += in[f.idx()] ? 1 : 0;
        for (Vertex v : CGAL::vertices_around_face(m.halfedge(f), m)) mix[v.idx()] |= in[f.idx()] ? 1 : 2;
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (Vertex v : m.vertices()) {
            if (mix[v.idx()] != 3) continue;
            if (runs_around(m, v, [&](Face f) { return in[f.idx()] != 0; }) <= 1) continue;
            for (Face f : CGAL::faces_around_target(m.halfedge(v), m)) {
                if (in[f.idx()]) continue;
                in[f.idx()] = 1;
                ++chosen;
                grew = true;
                for (Vertex w : CGAL::vertices_around_face(m.halfedge(f), m)) mix[w.idx()] |= 1;
            }
        }
    }
    if (10 * chosen > 8 * m.number_of_faces()) return {};
    return in;
}

std::vector<CGAL::Bbox_3> face_boxes(const EMesh& m) {
    std::vector<CGAL::Bbox_3> vertex_box(m.num_vertices());
    for (Vertex v : m.vertices()) vertex_box[v.idx()] = m.point(v).bbox();
    std::vector<CGAL::Bbox_3> box(m.num_faces());
    for (Face f : m.faces()) {
        const Halfedge h = m.halfedge(f);
        box[f.idx()] = vertex_box[m.source(h).idx()] + vertex_box[m.target(h).idx()] + vertex_box[m.target(m.next(h)).idx()];
    }
    return box;
}

// The faces whose boxes meet `region`, as with_whole_fans gives them.
std::vector<char> faces_near(const EMesh& m, const CGAL::Bbox_3& region) {
    const std::vector<CGAL::Bbox_3> box = face_boxes(m);
    std::vector<char> in(m.num_faces(), 0);
    for (Face f : m.faces()) in[f.idx()] = CGAL::do_overlap(box[f.idx()], region) ? 1 : 0;
    return with_whole_fans(m, std::move(in));
}

// Per operand, the faces whose boxes meet the box of a face of the other: all that can meet the other
// surface.
std::array<std::vector<char>, 2> boxes_meeting(const EMesh& a, const EMesh& b) {
    const EMesh* m[2] = {&a, &b};
    const CGAL::Bbox_3 whole[2] = {bbox_of(a), bbox_of(b)};
    std::vector<CGAL::Bbox_3> box[2];
    std::vector<Box> candidates[2];  // the faces in the other's box
    auto gather = [&](int s) {
        box[s] = face_boxes(*m[s]);
        for (Face f : m[s]->faces()) {
            if (CGAL::do_overlap(box[s][f.idx()], whole[1 - s])) candidates[s].push_back({box[s][f.idx()], f.idx()});
        }
    };
    tbb::parallel_invoke([&] { gather(0); }, [&] { gather(1); });
    std::array<std::vector<char>, 2> in = {std::vector<char>(a.num_faces(), 0), std::vector<char>(b.num_faces(), 0)};
    if (!candidates[0].empty() && !candidates[1].empty()) {
        const Cells cells = file_boxes(candidates[1]);
        for (const Box& q : candidates[0]) {
            for_each_filed(cells, q.box, [&](std::uint32_t k) {
                const Box& c = candidates[1][k];
                if (!CGAL::do_overlap(q.box, c.box)) return;
                in[0][q.index] = 1;
                in[1][c.index] = 1;
            });
        }
    }
    return in;
}

// The same, as with_whole_fans gives them.
std::array<std::vector<char>, 2> faces_meeting(const EMesh& a, const EMesh& b) {
    std::array<std::vector<char>, 2> in = boxes_meeting(a, b);
    tbb::parallel_invoke([&] { in[0] = with_whole_fans(a, std::move(in[0])); },
                         [&] { in[1] = with_whole_fans(b, std::move(in[1])); });
    return in;
}

// Which run of chosen faces around `v` face `f` (chosen) lies in, counted from the first run after a
// face that is not chosen; 0 when every face around `v` is chosen.
std::size_t run_around(const EMesh& m, const std::vector<char>& in, Vertex v, Face f) {
    std::vector<Face> around;
    for (Face g : CGAL::faces_around_target(m.halfedge(v), m)) around.push_back(g);
    const std::size_t n = around.size();
    std::size_t start = n;
    for (std::size_t i = 0; i < n && start == n; ++i) {
        if (in[around[i].idx()] && !in[around[(i + n - 1) % n].idx()]) start = i;
    }
    if (start == n) return 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Face g = around[(start + i) % n];
        if (g == f) return run;
        if (!in[g.idx()] && in[around[(start + i + n - 1) % n].idx()]) ++run;
    }
    return run;
}

// The chosen faces as a surface of their own, open where the rest was cut away, with the index in `m`
// of each of its vertices. Linear, like add_closed_triangles; false if the border is not a manifold.
// With `split_runs`, a vertex around which the chosen faces fall into several runs gets a copy per run
// after the first (at the same point), so that the border is a manifold all the same.
bool cut_out(const EMesh& m, const std::vector<char>& in, EMesh& part, std::vector<std::size_t>& original,
             bool split_runs = false) {
    std::vector<std::vector<std::size_t>> id(m.num_vertices());  // per vertex, its copy per run
    std::vector<Triangle> triangles;
    for (Face f : m.faces()) {
        if (!in[f.idx()]) continue;
        Triangle t{};
        std::size_t k = 0;
        for (Vertex v : CGAL::vertices_around_face(m.halfedge(f), m)) {
            const std::size_t run = split_runs ? run_around(m, in, v, f) : 0;
            std::vector<std::size_t>& copies = id[v.idx()];
            if (copies.size() <= run) copies.resize(run + 1, kNone);
            if (copies[run] == kNone) {
                copies[run] = original.size();
                original.push_back(v.idx());
            }
            t[k++] = copies[run];
        }
        triangles.push_back(t);
    }
    part.clear();
    part.reserve(original.size(), 3 * triangles.size() / 2 + original.size(), triangles.size());
    for (std::size_t v : original) part.add_vertex(m.point(Vertex(static_cast<EMesh::size_type>(v))));
    const std::size_t n = original.size();
    OutEdges edges;
    if (!out_edges(n, triangles.size(), [&](std::size_t t, std::size_t k) { return triangles[t][k]; }, edges)) return false;
    std::vector<Halfedge> half(3 * triangles.size(), EMesh::null_halfedge());
    std::vector<Halfedge> border_from(n, EMesh::null_halfedge());  // the border halfedge leaving a vertex
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t slot = 3 * t + k;
            if (half[slot] != EMesh::null_halfedge()) continue;
            const std::size_t from = triangles[t][k], to = triangles[t][(k + 1) % 3];
            const Halfedge h = part.add_edge(Vertex(static_cast<EMesh::size_type>(from)), Vertex(static_cast<EMesh::size_type>(to)));
            half[slot] = h;
            if (const OutEdges::Edge* twin = edges.find(to, from)) {
                half[twin->slot] = part.opposite(h);
            } else {
                const Halfedge b = part.opposite(h);  // runs to → from along the cut
                if (border_from[to] != EMesh::null_halfedge()) return false;
                border_from[to] = b;
                part.set_face(b, EMesh::null_face());
            }
        }
    }
    add_faces_over(part, half, triangles.size());
    for (std::size_t v = 0; v < n; ++v) {
        const Halfedge b = border_from[v];
        if (b == EMesh::null_halfedge()) continue;
        const Halfedge next = border_from[part.target(b).idx()];
        if (next == EMesh::null_halfedge()) return false;
        part.set_next(b, next);
        part.set_halfedge(part.target(b), b);  // a vertex on the border keeps a border halfedge
    }
    return true;
}

// The edges, by the ends they had in `given` (the same triangles before their vertices were split),
// that more than one triangle still runs along the same way.
std::vector<EdgeKey> shared_after_split(const Soup& soup, const std::vector<Triangle>& given) {
    OutEdges edges;
    const std::size_t n = soup.points.size();
    if (out_edges(n, soup.triangles.size(), [&](std::size_t t, std::size_t k) { return soup.triangles[t][k]; }, edges))
        return {};
    std::vector<EdgeKey> out;
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t i = edges.start[v]; i + 1 < edges.start[v + 1]; ++i) {
            if (edges.out[i].to != edges.out[i + 1].to) continue;
            const Triangle& t = given[edges.out[i].slot / 3];
            const std::size_t k = edges.out[i].slot % 3;
            out.push_back(std::minmax(t[k], t[(k + 1) % 3]));
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The soup's triangles over its points as `out`; false when they do not close (`check_fans`: or when a
// vertex joins fans that meet only there).
bool connected(const Soup& soup, bool check_fans, EMesh& out) {
    out.clear();
    out.reserve(soup.points.size(), 3 * soup.triangles.size() / 2, soup.triangles.size());
    for (const Point& p : soup.points) out.add_vertex(p);
    auto corner = [&](std::size_t t, int k) { return soup.triangles[t][static_cast<std::size_t>(k)]; };
    return add_closed_triangles(out, soup.triangles.size(), corner, check_fans);
}

// The result as a surface: connected as it comes, or where sheets meet along an edge or at a point,
// through the pairing of the triangles around each edge and a copy of a vertex per fan.
bool build_result(Soup& soup, EMesh& out, std::vector<std::size_t>& pinched) {
    if (connected(soup, true, out)) {
        pinched.clear();
        return true;
    }
    // Sheets that meet along an edge are parted by giving each its own copies of the vertices where
    // they meet. Where the sheets are one around both ends (a crevice of no width that closes at
    // both), copies part nothing: there the triangles around the edge pair the other way, across the
    // crevice, which closes it. The surface is the same point set either way and bounds the same volume.
    const std::vector<Triangle> given = soup.triangles;
    const std::size_t points = soup.points.size();
    std::vector<EdgeKey> across;
    for (int attempt = 0; attempt < 3; ++attempt) {
        soup.triangles = given;
        soup.points.resize(points);
        std::vector<std::size_t> twin;
        if (!pair_edges(soup, twin, across)) return false;
        pinched = split_soup_fans(soup, twin);
        if (connected(soup, false, out)) return true;
        const std::size_t before = across.size();
        const std::vector<EdgeKey> more = shared_after_split(soup, given);
        across.insert(across.end(), more.begin(), more.end());
        std::sort(across.begin(), across.end());
        across.erase(std::unique(across.begin(), across.end()), across.end());
        if (across.size() == before) return false;
    }
    return false;
}

// Corefines the two parts and classifies their patches; patches without an intersection curve are
// located in the other whole solid (a part is open). Only the sides in `wanted` are classified. Null
// when the library gives no classification or a patch cannot be located.
std::shared_ptr<Record> classified(Operand operand[2], const bool wanted[2]) {
    auto record = std::make_shared<Record>();
    record->mesh[0] = &operand[0].part;
    record->mesh[1] = &operand[1].part;
    Classifier classifier;
    classifier.record = record;
    const std::array<boost::optional<EMesh*>, 4> no_output;
    PMP::corefine_and_compute_boolean_operations(operand[0].part, operand[1].part, no_output,
                                                 PMP::parameters::visitor(classifier), PMP::parameters::default_values());
    Side* side = record->side;
    for (int s = 0; s < 2; ++s) {
        if (!side[s].exported || operand[s].part.has_garbage()) return nullptr;
        side[s].node.resize(operand[s].part.num_vertices(), kNone);
        if (wanted[s] && !classify_unset(side[s], operand[s].part, *operand[1 - s].whole)) return nullptr;
    }
    return record;
}

using Runs = std::vector<std::vector<Face>>;

// The runs of the faces `in` flags: each the faces reached from one across edges between flagged faces.
Runs runs_of(const EMesh& m, const std::vector<char>& in) {
    Runs runs;
    std::vector<char> seen(in.size(), 0);
    std::vector<Face> stack;
    for (Face seed : m.faces()) {
        if (in.empty() || !in[seed.idx()] || seen[seed.idx()]) continue;
        std::vector<Face>& run = runs.emplace_back();
        seen[seed.idx()] = 1;
        stack.push_back(seed);
        while (!stack.empty()) {
            const Face f = stack.back();
            stack.pop_back();
            run.push_back(f);
            for (Halfedge h : CGAL::halfedges_around_face(m.halfedge(f), m)) {
                const Face g = m.face(m.opposite(h));
                if (!in[g.idx()] || seen[g.idx()]) continue;
                seen[g.idx()] = 1;
                stack.push_back(g);
            }
        }
    }
    return runs;
}

// Where the faces left out of operand `o`'s part lie, inside the other solid or not, into
// `o.left_inside`. None of them meets the other surface, so each run of them that borders the part lies
// on the side of the part's patch across that border; the runs that border none (shells of their own)
// are returned, to be located apart. Reads only the surfaces' connections and the part's patches, so
// the two operands' runs are found side by side. Nothing where the part's border is not found or the
// patches along one run disagree. With `among`, only the faces it flags make up the runs; the other
// faces left out bound them.
std::optional<Runs> bordered_runs(Operand& o, const Side& side, const std::vector<char>* among = nullptr) {
    Runs shells;
    if (o.cut.empty()) return shells;
    const EMesh& whole = *o.whole;
    const EMesh& part = o.part;
    std::vector<std::size_t> in_part(whole.num_vertices(), kNone);
    for (std::size_t v = 0; v < o.original.size(); ++v) {
        if (o.original[v] != kNone) in_part[o.original[v]] = v;
    }
    // The side of the other surface the part's face across border halfedge `h` of `whole` lies on.
    auto across = [&](Halfedge h) -> std::optional<bool> {
        const std::size_t from = in_part[whole.target(h).idx()], to = in_part[whole.source(h).idx()];
        if (from == kNone || to == kNone) return std::nullopt;
        const Halfedge g = part.halfedge(Vertex(static_cast<EMesh::size_type>(from)), Vertex(static_cast<EMesh::size_type>(to)));
        if (g == EMesh::null_halfedge() || part.face(g) == EMesh::null_face()) return std::nullopt;
        const std::size_t p = side.patch[part.face(g).idx()];
        if (p == kNone || side.coplanar.test(p)) return std::nullopt;
        return side.inside.test(p);
    };
    o.left_inside.assign(whole.num_faces(), 0);
    std::vector<char> left(whole.num_faces(), 0);
    for (Face f : whole.faces()) left[f.idx()] = !o.cut[f.idx()] && (!among || (*among)[f.idx()]);
    for (std::vector<Face>& run : runs_of(whole, left)) {
        std::optional<bool> inside;
        for (Face f : run) {
            for (Halfedge h : CGAL::halfedges_around_face(whole.halfedge(f), whole)) {
                if (!o.cut[whole.face(whole.opposite(h)).idx()]) continue;
                const std::optional<bool> here = across(h);
                if (!here || (inside && *inside != *here)) return std::nullopt;
                inside = here;
            }
        }
        if (!inside) {
            shells.push_back(std::move(run));
            continue;
        }
        for (Face f : run) o.left_inside[f.idx()] = *inside ? 1 : 0;
    }
    return shells;
}

// The shells bordered_runs returned: outside where one misses the other's box, else located in the
// other whole solid by a corner (which meets nothing, so is not on the other surface). False where a
// corner is found on it all the same.
bool locate_shells(Operand& o, const Runs& shells, const EMesh& other) {
    if (shells.empty()) return true;
    const EMesh& whole = *o.whole;
    std::optional<CGAL::Side_of_triangle_mesh<EMesh, EK>> inside_other;
    const CGAL::Bbox_3 other_box = bbox_of(other);
    for (const std::vector<Face>& shell : shells) {
        CGAL::Bbox_3 box;
        for (Face f : shell) {
            for (Vertex v : CGAL::vertices_around_face(whole.halfedge(f), whole)) box += whole.point(v).bbox();
        }
        bool inside = false;
        if (CGAL::do_overlap(box, other_box)) {
            if (!inside_other) inside_other.emplace(other);
            const CGAL::Bounded_side where = (*inside_other)(whole.point(whole.target(whole.halfedge(shell.front()))));
            if (where == CGAL::ON_BOUNDARY) return false;
            inside = where == CGAL::ON_BOUNDED_SIDE;
        }
        for (Face f : shell) o.left_inside[f.idx()] = inside ? 1 : 0;
    }
    return true;
}

bool boolean_of(Operand operand[2], Op op, EMesh& out, std::vector<std::size_t>& pinched) {
    const bool both[2] = {true, true};
    const std::shared_ptr<Record> record = classified(operand, both);
    if (!record) return false;
    std::optional<Runs> shells[2];
    tbb::parallel_invoke([&] { shells[0] = bordered_runs(operand[0], record->side[0]); },
                         [&] { shells[1] = bordered_runs(operand[1], record->side[1]); });
    // Locating evaluates points exactly, which no other thread may then read: after both, one at a time.
    for (int s = 0; s < 2; ++s) {
        if (!shells[s] || !locate_shells(operand[s], *shells[s], *operand[1 - s].whole)) return false;
    }
    Soup soup = assemble(operand, record->side, op);
    return build_result(soup, out, pinched);
}

// ---- operands sharing faces ---------------------------------------------------------------------------

// A face of the first operand and the face of the second with the same three corners, and whether
// they run the same way round (the solids on the same side of it).
struct SharedFace {
    Face a, b;
    bool same;
};

using PointKey = std::array<double, 3>;

// Narrows `near_*` to the vertices whose keys the other operand's vertices have too (equal points have
// equal keys); false when fewer than three are left on either side.
bool keep_common(const std::vector<PointKey>& key_a, std::vector<char>& near_a, const std::vector<PointKey>& key_b,
                 std::vector<char>& near_b) {
    auto sorted_keys = [](const std::vector<PointKey>& key, const std::vector<char>& near) {
        std::vector<PointKey> out;
        for (std::size_t v = 0; v < key.size(); ++v) {
            if (near[v]) out.push_back(key[v]);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<PointKey> ka = sorted_keys(key_a, near_a), kb = sorted_keys(key_b, near_b);
    auto narrow = [](const std::vector<PointKey>& key, std::vector<char>& near, const std::vector<PointKey>& other) {
        std::size_t left = 0;
        for (std::size_t v = 0; v < key.size(); ++v) {
            if (!near[v]) continue;
            near[v] = std::binary_search(other.begin(), other.end(), key[v]) ? 1 : 0;
            left += near[v];
        }
        return left;
    };
    if (ka.size() < 3 || kb.size() < 3) return false;
    return narrow(key_a, near_a, kb) >= 3 && narrow(key_b, near_b, ka) >= 3;
}

// The faces the two operands have in common, by the exact points of their corners, in the order of the
// first operand's faces. Only faces in the other operand's box can be shared.
std::vector<SharedFace> shared_faces(const EMesh& a, const EMesh& b) {
    const CGAL::Bbox_3 box_a = bbox_of(a), box_b = bbox_of(b);
    auto keys_of = [](const EMesh& m, const CGAL::Bbox_3& region) {
        std::vector<PointKey> key(m.num_vertices());
        std::vector<char> near(m.num_vertices(), 0);
        for (Vertex v : m.vertices()) {
            if (!CGAL::do_overlap(m.point(v).bbox(), region)) continue;
            key[v.idx()] = order_key(m.point(v));
            near[v.idx()] = 1;
        }
        return std::make_pair(std::move(key), std::move(near));
    };
    auto [key_a, near_a] = keys_of(a, box_b);
    auto [key_b, near_b] = keys_of(b, box_a);
    // A shared face needs three shared corners: first the corners the two have in common, which most
    // pairs of operands have none of.
    if (!keep_common(key_a, near_a, key_b, near_b)) return {};
    // A face by its corners' keys, lowest first.
    struct Entry {
        std::array<PointKey, 3> key;
        Face f;
    };
    auto entries_of = [](const EMesh& m, const std::vector<PointKey>& key, const std::vector<char>& near) {
        std::vector<Entry> out;
        for (Face f : m.faces()) {
            const Halfedge h = m.halfedge(f);
            const Vertex c[3] = {m.source(h), m.target(h), m.target(m.next(h))};
            if (!near[c[0].idx()] || !near[c[1].idx()] || !near[c[2].idx()]) continue;
            Entry e{{key[c[0].idx()], key[c[1].idx()], key[c[2].idx()]}, f};
            std::sort(e.key.begin(), e.key.end());
            out.push_back(e);
        }
        std::sort(out.begin(), out.end(), [](const Entry& x, const Entry& y) {
            return x.key < y.key || (x.key == y.key && x.f < y.f);
        });
        return out;
    };
    const std::vector<Entry> ea = entries_of(a, key_a, near_a);
    if (ea.empty()) return {};
    const std::vector<Entry> eb = entries_of(b, key_b, near_b);
    std::vector<SharedFace> shared;
    std::vector<char> taken(b.num_faces(), 0);
    std::size_t j = 0;
    for (const Entry& x : ea) {
        while (j < eb.size() && eb[j].key < x.key) ++j;
        for (std::size_t k = j; k < eb.size() && eb[k].key == x.key; ++k) {
            if (taken[eb[k].f.idx()]) continue;
            const auto p = points_of(a, x.f), q = points_of(b, eb[k].f);
            // Equal keys are equal values but for ties of the 40-bit keys: compared exactly.
            int start = -1;
            for (int i = 0; i < 3 && start < 0; ++i) start = p[static_cast<std::size_t>(i)] == q[0] ? i : start;
            if (start < 0) continue;
            const bool same = p[static_cast<std::size_t>((start + 1) % 3)] == q[1] && p[static_cast<std::size_t>((start + 2) % 3)] == q[2];
            const bool turned = p[static_cast<std::size_t>((start + 2) % 3)] == q[1] && p[static_cast<std::size_t>((start + 1) % 3)] == q[2];
            if (!same && !turned) continue;
            taken[eb[k].f.idx()] = 1;
            shared.push_back({x.f, eb[k].f, same});
            break;
        }
    }
    std::sort(shared.begin(), shared.end(), [](const SharedFace& x, const SharedFace& y) { return x.a < y.a; });
    return shared;
}

// Triangles given by their exact corners, joined into one list of points by value: the two
// corefinements and the shared faces each meet the others' points only as equal values.
struct PointSoup {
    std::vector<std::array<Point, 3>> triangles;

    void add(const Point& p, const Point& q, const Point& r, bool turned) {
        if (turned) triangles.push_back({p, r, q});
        else triangles.push_back({p, q, r});
    }
};

Soup indexed(const PointSoup& loose) {
    struct Corner {
        PointKey key;
        std::size_t slot;  // 3 · triangle + corner
    };
    std::vector<Corner> corners;
    corners.reserve(3 * loose.triangles.size());
    for (std::size_t t = 0; t < loose.triangles.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) corners.push_back({order_key(loose.triangles[t][k]), 3 * t + k});
    }
    auto point = [&](const Corner& c) -> const Point& { return loose.triangles[c.slot / 3][c.slot % 3]; };
    std::sort(corners.begin(), corners.end(), [&](const Corner& x, const Corner& y) {
        if (x.key != y.key) return x.key < y.key;
        const CGAL::Comparison_result c = CGAL::compare_xyz(point(x), point(y));
        return c == CGAL::SMALLER || (c == CGAL::EQUAL && x.slot < y.slot);
    });
    Soup soup;
    soup.triangles.assign(loose.triangles.size(), Triangle{});
    for (std::size_t i = 0; i < corners.size(); ++i) {
        if (i == 0 || corners[i].key != corners[i - 1].key || point(corners[i]) != point(corners[i - 1]))
            soup.points.push_back(point(corners[i]));
        soup.triangles[corners[i].slot / 3][corners[i].slot % 3] = soup.points.size() - 1;
    }
    return soup;
}

// The part of `whole` not shared, with `whole` as the solid its open border belongs to. Where the part
// meets itself only at a vertex, that vertex gets a copy per fan (`split` then tells); false when the
// border is not a manifold even so.
bool unshared_part(const EMesh& whole, const std::vector<char>& shared, Operand& operand, bool& split) {
    split = false;
    operand.whole = &whole;
    if (std::find(shared.begin(), shared.end(), 1) == shared.end()) {
        operand.part = whole;
        operand.original.resize(whole.num_vertices());
        std::iota(operand.original.begin(), operand.original.end(), std::size_t{0});
        return true;
    }
    std::vector<char> in(whole.num_faces(), 0);
    for (Face f : whole.faces()) in[f.idx()] = shared[f.idx()] ? 0 : 1;
    operand.cut = in;
    if (!cut_out(whole, in, operand.part, operand.original, true)) return false;
    std::vector<char> seen(whole.num_vertices(), 0);
    for (std::size_t v : operand.original) {
        split = split || seen[v];
        seen[v] = 1;
    }
    return true;
}

void whole_operand(const EMesh& m, Operand& operand) {
    operand.whole = &m;
    operand.part = m;
    operand.original.resize(m.num_vertices());
    std::iota(operand.original.begin(), operand.original.end(), std::size_t{0});
}

// Of faces where `meeting` marks those whose boxes meet a face box of the other operand, the ones
// neither shared nor meeting (`off`: they lie off the other surface), and those with the shared ones
// (`decided`: the faces the corefinement is spared).
void off_surface(std::vector<char> meeting, const std::vector<char>& shared, std::vector<char>& off,
                 std::vector<char>& decided) {
    off = std::move(meeting);
    decided = shared;
    for (std::size_t f = 0; f < off.size(); ++f) {
        off[f] = !off[f] && !shared[f];
        decided[f] = decided[f] || off[f];
    }
}

// The kept triangles of the unshared part of operand `s` (0 or 1), classified against the other whole
// solid. False when the corefinement gives no classification.
bool add_located(const EMesh& a, const EMesh& b, const std::vector<char>& shared, int s, Op op, PointSoup& soup,
                 const std::vector<char>* left_out_of_other = nullptr);

bool add_unshared(const EMesh& a, const EMesh& b, const std::vector<char>& shared, int s, Op op, PointSoup& soup) {
    Operand operand[2];
    const EMesh& mine = s == 0 ? a : b;
    const EMesh& other = s == 0 ? b : a;
    // Faces that meet no face of the other lie off its surface: each run of them takes the side of
    // the part it borders, as in boolean_near_overlap, and only the rest is corefined.
    std::vector<char> off, decided, theirs;
    if (only_near) {
        std::array<std::vector<char>, 2> meeting = boxes_meeting(mine, other);
        theirs = with_whole_fans(other, std::move(meeting[1]));
        off_surface(std::move(meeting[0]), shared, off, decided);
        if (std::find(decided.begin(), decided.end(), 0) == decided.end()) off.clear();
    }
    bool split = false;
    if (!unshared_part(mine, off.empty() ? shared : decided, operand[s], split)) return false;
    // A part that touches itself is no input for the library's classification.
    if (split) return add_located(a, b, shared, s, op, soup);
    // Of the other operand, only what comes near this one: no intersection curve reaches the border of
    // that part either, and patches no curve reaches are located in the other whole solid.
    if (theirs.empty() || std::find(theirs.begin(), theirs.end(), 1) == theirs.end()) {
        whole_operand(other, operand[1 - s]);
    } else {
        operand[1 - s].whole = &other;
        operand[1 - s].cut = std::move(theirs);
        if (!cut_out(other, operand[1 - s].cut, operand[1 - s].part, operand[1 - s].original)) return false;
    }
    bool wanted[2] = {false, false};
    wanted[s] = true;
    const std::shared_ptr<Record> record = classified(operand, wanted);
    if (!record) return false;
    const Side& side = record->side[s];
    const EMesh& m = operand[s].part;
    const bool turned = s == 1 && op == Op::Difference;
    for (Face f : m.faces()) {
        if (!kept(side, side.patch[f.idx()], op, s == 0)) continue;
        const auto c = points_of(m, f);
        soup.add(c[0], c[1], c[2], turned);
    }
    if (off.empty()) return true;
    const std::optional<Runs> shells = bordered_runs(operand[s], side, &off);
    if (!shells || !locate_shells(operand[s], *shells, other)) return false;
    for (Face f : mine.faces()) {
        if (!off[f.idx()] || !kept_off_surface(operand[s].left_inside[f.idx()] != 0, op, s == 0)) continue;
        const auto c = points_of(mine, f);
        soup.add(c[0], c[1], c[2], turned);
    }
    return true;
}

// The kept triangles of the unshared part of operand `s` of operands that touch themselves (sheets
// meeting along an edge or at a point, each with its own vertices there): the library's plain
// corefinement takes such surfaces, its Boolean classification does not, so each patch of the refined
// part (the faces between intersection edges) is located in the other whole solid here: by the centroid
// of one of its faces, inside or outside, or on the other surface, facing the same way or not.
// With `left_out_of_other`, the other operand's faces decided already (shared, or lying within a face
// of this one) or far from this one are left out of the surface this part is corefined with, and a patch
// lying on one of them is dropped: that face stands for both copies.
bool add_located(const EMesh& a, const EMesh& b, const std::vector<char>& shared, int s, Op op, PointSoup& soup,
                 const std::vector<char>* left_out_of_other) {
    const EMesh& other = s == 0 ? b : a;
    const EMesh& mine = s == 0 ? a : b;
    // Faces that meet no face of the other whole operand lie off its surface, each run of them wholly
    // inside the other solid or outside: they are located without the corefinement.
    std::vector<char> off;
    const std::vector<char>* decided = &shared;
    std::vector<char> decided_or_off;
    if (only_near) {
        off_surface(boxes_meeting(mine, other)[0], shared, off, decided_or_off);
        decided = &decided_or_off;
    }
    Operand operand;
    bool split = false;
    if (!unshared_part(mine, *decided, operand, split)) return false;
    EMesh& m = operand.part;
    auto constrained = get(CGAL::dynamic_edge_property_t<bool>(), m);
    for (auto e : m.edges()) put(constrained, e, false);
    const PMP::Non_manifold_feature_map<EMesh> nm_part(m, m.points());
    // The other operand is only read: the library is told so and leaves it as it is, unless vertices of
    // it share a point (sheets touching there), which the library then refines too, on a copy.
    Operand rest;
    if (left_out_of_other) {
        bool split_other = false;
        if (!unshared_part(other, *left_out_of_other, rest, split_other)) return false;
    }
    EMesh* theirs = left_out_of_other ? &rest.part : const_cast<EMesh*>(&other);
    if (!theirs->is_empty() && !m.is_empty()) {
        PMP::Non_manifold_feature_map<EMesh> nm_theirs(*theirs, theirs->points());
        const bool pinched_other = !nm_theirs.non_manifold_vertices.empty();
        if (pinched_other && !left_out_of_other) {
            rest.part = other;
            theirs = &rest.part;
            nm_theirs = PMP::Non_manifold_feature_map<EMesh>(*theirs, theirs->points());
        }
        const auto mine = PMP::parameters::edge_is_constrained_map(constrained).non_manifold_feature_map(nm_part);
        if (pinched_other) PMP::corefine(m, *theirs, mine, PMP::parameters::non_manifold_feature_map(nm_theirs));
        else PMP::corefine(m, *theirs, mine, PMP::parameters::do_not_modify(true));
    }
    if (m.has_garbage()) m.collect_garbage();

    // Patches by flood fill across edges that are not intersection edges.
    std::vector<std::size_t> patch(m.num_faces(), kNone);
    std::size_t patches = 0;
    std::vector<Face> stack;
    for (Face seed : m.faces()) {
        if (patch[seed.idx()] != kNone) continue;
        patch[seed.idx()] = patches;
        stack.push_back(seed);
        while (!stack.empty()) {
            const Face f = stack.back();
            stack.pop_back();
            for (Halfedge h : CGAL::halfedges_around_face(m.halfedge(f), m)) {
                if (get(constrained, m.edge(h))) continue;
                const Face g = m.face(m.opposite(h));
                if (g == EMesh::null_face() || patch[g.idx()] != kNone) continue;
                patch[g.idx()] = patches;
                stack.push_back(g);
            }
        }
        ++patches;
    }
    Side side;
    side.inside.resize(patches);
    side.coplanar.resize(patches);
    side.coplanar_kept.resize(patches);
    CGAL::Side_of_triangle_mesh<EMesh, EK> inside_other(other);
    FacesByBox faces_of_other{other, false, {}, {}};
    boost::dynamic_bitset<> done(patches), dropped(patches);
    for (Face f : m.faces()) {
        const std::size_t p = patch[f.idx()];
        if (done.test(p)) continue;
        done.set(p);
        const auto c = points_of(m, f);
        const CGAL::Bounded_side where = inside_other(CGAL::centroid(c[0], c[1], c[2]));
        if (where == CGAL::ON_BOUNDED_SIDE) side.inside.set(p);
        if (where != CGAL::ON_BOUNDARY) continue;
        // Interior to a face after corefinement, so the face lies on the other surface.
        Face under;
        const auto same = faces_same_way(m, f, other, faces_of_other, &under);
        if (!same) return false;
        if (left_out_of_other && (*left_out_of_other)[under.idx()]) {
            dropped.set(p);
            continue;
        }
        side.coplanar.set(p);
        if (*same) side.coplanar_kept.set(p);
    }
    const bool turned = s == 1 && op == Op::Difference;
    for (Face f : m.faces()) {
        if (dropped.test(patch[f.idx()]) || !kept(side, patch[f.idx()], op, s == 0)) continue;
        const auto c = points_of(m, f);
        soup.add(c[0], c[1], c[2], turned);
    }
    // The runs of faces off the other surface, each by one corner (which is off it too).
    for (const std::vector<Face>& run : runs_of(mine, off)) {
        const CGAL::Bounded_side where = inside_other(mine.point(mine.target(mine.halfedge(run.front()))));
        if (where == CGAL::ON_BOUNDARY) return false;
        if (!kept_off_surface(where == CGAL::ON_BOUNDED_SIDE, op, s == 0)) continue;
        for (Face f : run) {
            const auto c = points_of(mine, f);
            soup.add(c[0], c[1], c[2], turned);
        }
    }
    return true;
}

// A copy of `m` whose points that are constructions not yet made exact (an interval wider than a
// point) are constructions of their own from the same coordinates: the same exact values, but
// intervals that only this copy's users narrow. Each thread given its own copies then sees the same
// boxes whatever the others evaluate meanwhile, so the library's work runs in the same order.
EMesh with_own_points(const EMesh& m) {
    EMesh out = m;
    for (Vertex v : out.vertices()) {
        const Point& p = m.point(v);
        const CGAL::Bbox_3 b = p.bbox();
        if (b.xmin() == b.xmax() && b.ymin() == b.ymax() && b.zmin() == b.zmax()) continue;
        out.point(v) = Point(p.x(), p.y(), p.z());
    }
    return out;
}

}  // namespace

bool boolean_with_contacts(const EMesh& a, const EMesh& b, Op op, EMesh& out, std::vector<std::size_t>& pinched) {
    Operand operand[2];
    operand[0].whole = &a;
    operand[0].part = a;  // corefinement changes its inputs
    operand[1].whole = &b;
    operand[1].part = b;
    return boolean_of(operand, op, out, pinched);
}

// Why corefining open parts is sound, though the library asks for operands that bound a volume: it
// needs closed operands for two things only, to place patches that no intersection curve reaches (by a
// point-in-solid test against the other mesh) and to assemble its own output, and the classifier stops
// it before both; here the first is done against the whole closed operands (classify_unset) and the
// second by `assemble`. What it does run on the parts, finding the intersection curves, refining the
// faces along them and telling inside from outside by the order of the faces around each intersection
// edge, only looks at faces that meet. Every face that can meet the other operand is in its part (its
// box meets the box of a face of the other, which is then in the other's part), and no intersection
// curve reaches a part's border: a border edge belongs to a face left out, whose box and so the edge
// itself miss every face of the other operand. Each patch of a part is then a piece of a patch of the
// whole operand and is classified as that one would be; the faces left out meet nothing, so each run
// of them lies on the side of the patch it borders (bordered_runs) and is kept or dropped whole. The
// same holds where the part's border is the edge of faces both operands share
// (boolean_with_shared_faces): there the curve does reach the border, and the library orders the
// part's one face there between the other closed operand's two, which is the local test it makes
// anywhere.
bool boolean_near_overlap(const EMesh& a, const EMesh& b, Op op, EMesh& out, std::vector<std::size_t>& pinched) {
    const EMesh* whole[2] = {&a, &b};
    std::array<std::vector<char>, 2> near = faces_meeting(a, b);
    // Surfaces that do not meet (one solid within the other, or apart): the library's own test places them.
    for (int s = 0; s < 2; ++s) {
        if (!near[s].empty() && std::find(near[s].begin(), near[s].end(), 1) == near[s].end()) return false;
    }
    Operand operand[2];
    bool any_cut = false;
    for (int s = 0; s < 2; ++s) {
        operand[s].whole = whole[s];
        operand[s].cut = std::move(near[s]);
        if (operand[s].cut.empty()) {
            operand[s].part = *whole[s];
            operand[s].original.resize(whole[s]->num_vertices());
            std::iota(operand[s].original.begin(), operand[s].original.end(), std::size_t{0});
        } else {
            any_cut = true;
            if (!cut_out(*whole[s], operand[s].cut, operand[s].part, operand[s].original)) return false;
        }
    }
    if (!any_cut) return false;
    return boolean_of(operand, op, out, pinched);
}

bool boolean_with_shared_faces(const EMesh& a, const EMesh& b, Op op, bool touching, EMesh& out,
                               std::vector<std::size_t>& pinched, const Landings* landings) {
    const std::vector<SharedFace> shared = shared_faces(a, b);
    // Faces can lie within faces of the other operand only where snapping put vertices on it, or where
    // the operands share faces already (merged from the same pieces).
    const bool landed = landings && (!landings->a.empty() || !landings->b.empty());
    if (shared.empty() && !touching && !landed) return false;
    std::vector<char> in_a(a.num_faces(), 0), in_b(b.num_faces(), 0);
    for (const SharedFace& f : shared) {
        in_a[f.a.idx()] = 1;
        in_b[f.b.idx()] = 1;
    }
    // Faces lying within a face of the other operand are decided as shared faces are, by which way each
    // runs; the face they lie in keeps only its part they do not cover. The library would otherwise meet
    // each of them lying on another face, with snapped corners whose exact values are long fractions.
    static const std::vector<Landing> none;
    const Within within[2] = {faces_within(a, b, in_a, landings ? landings->a : none),
                              faces_within(b, a, in_b, landings ? landings->b : none)};
    // Deciding them costs locating the rest in the other solid, about as much as the library's own
    // classification of some eight faces near the other per face decided; fewer are left to it.
    std::size_t lying = 0, rest = 0;
    for (int s = 0; s < 2; ++s) lying += static_cast<std::size_t>(std::count(within[s].in.begin(), within[s].in.end(), 1));
    std::vector<char> near[2];
    if (lying > 0) {
        near[0] = faces_near(a, bbox_of(b));
        near[1] = faces_near(b, bbox_of(a));
        for (int s = 0; s < 2; ++s) {
            const std::vector<char>& excluded = s == 0 ? in_a : in_b;
            for (std::size_t f = 0; f < excluded.size(); ++f)
                rest += !excluded[f] && !within[s].in[f] && (near[s].empty() || near[s][f]) ? 1 : 0;
        }
    }
    constexpr std::size_t kFacesPerDecided = 8;
    const bool nested = lying > 0 && kFacesPerDecided * lying >= rest;
    if (shared.empty() && !touching && !nested) return false;
    PointSoup soup;
    // Where faces lie within faces, each operand's part is also only what lies near the other: the
    // faces farther off lie outside the other solid, kept or dropped whole.
    std::vector<char> far[2];
    if (nested) {
        const EMesh* m[2] = {&a, &b};
        std::vector<char>* excluded[2] = {&in_a, &in_b};
        for (int s = 0; s < 2; ++s) {
            std::vector<char>& out = *excluded[s];
            far[s].assign(out.size(), 0);
            for (std::size_t f = 0; f < out.size(); ++f) {
                far[s][f] = !near[s].empty() && !near[s][f] && !out[f];
                out[f] = out[f] || within[s].in[f] || far[s][f];
            }
            single_runs(*m[s], out);
            for (std::size_t f = 0; f < out.size(); ++f) far[s][f] = far[s][f] && out[f];
        }
        for (int s = 0; s < 2; ++s) {
            for (Face f : m[s]->faces()) {
                if (!far[s][f.idx()] || !kept_off_surface(false, op, s == 0)) continue;
                const auto c = points_of(*m[s], f);
                soup.add(c[0], c[1], c[2], false);
            }
        }
    }
    // Each decided face stands for itself and the face it lies on: a shared face as the first operand's
    // copy, or the second's where the first went back to the corefinement.
    for (const SharedFace& f : shared) {
        const bool first = in_a[f.a.idx()] != 0;
        if ((!first && !in_b[f.b.idx()]) || !shared_kept(f.same, op)) continue;
        const auto c = first ? points_of(a, f.a) : points_of(b, f.b);
        soup.add(c[0], c[1], c[2], !first && op == Op::Difference);
    }
    for (int s = 0; s < 2 && nested; ++s) {
        const EMesh& m = s == 0 ? a : b;
        const std::vector<char>& decided = s == 0 ? in_a : in_b;
        for (Face f : m.faces()) {
            if (!within[s].in[f.idx()] || !decided[f.idx()] || far[s][f.idx()] ||
                !shared_kept(within[s].same[f.idx()] != 0, op))
                continue;
            const auto c = points_of(m, f);
            soup.add(c[0], c[1], c[2], s == 1 && op == Op::Difference);
        }
    }
    const std::size_t decided_count[2] = {static_cast<std::size_t>(std::count(in_a.begin(), in_a.end(), 1)),
                                          static_cast<std::size_t>(std::count(in_b.begin(), in_b.end(), 1))};
    // Each operand's part is corefined with the other operand, whole or (where faces lie within faces)
    // less its decided faces: the two run at once, each on copies of its own made here, and their
    // triangles join in the order of the operands, as one after the other would give.
    const bool wanted[2] = {decided_count[0] < a.number_of_faces(), decided_count[1] < b.number_of_faces()};
    EMesh own[2][2];
    for (int s = 0; s < 2; ++s) {
        if (!wanted[s]) continue;
        own[s][0] = with_own_points(a);
        own[s][1] = with_own_points(b);
    }
    PointSoup part[2];
    bool ok[2] = {true, true};
    std::exception_ptr error[2];
    auto run = [&](int s) {
        try {
            if (!wanted[s]) return;
            const std::vector<char>& mine = s == 0 ? in_a : in_b;
            const std::vector<char>& theirs = s == 0 ? in_b : in_a;
            if (nested) ok[s] = add_located(own[s][0], own[s][1], mine, s, op, part[s], &theirs);
            else if (touching) ok[s] = add_located(own[s][0], own[s][1], mine, s, op, part[s]);
            else ok[s] = add_unshared(own[s][0], own[s][1], mine, s, op, part[s]);
        } catch (...) {
            error[s] = std::current_exception();
        }
    };
    tbb::parallel_invoke([&] { run(0); }, [&] { run(1); });
    for (int s = 0; s < 2; ++s) {
        if (error[s]) std::rethrow_exception(error[s]);
        if (!ok[s]) return false;
        soup.triangles.insert(soup.triangles.end(), part[s].triangles.begin(), part[s].triangles.end());
    }
    if (soup.triangles.empty()) {
        out.clear();
        pinched.clear();
        return true;
    }
    Soup joined = indexed(soup);
    return build_result(joined, out, pinched);
}

void corefine_only_near(bool on) { only_near = on; }
bool corefines_only_near() { return only_near; }

}  // namespace vx::solid
