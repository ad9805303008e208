// Coplanar overlaps cut in exact 2D: a unit of the exact kernel of its own.
#include "csg/coplanar.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include <CGAL/Box_intersection_d/Box_with_info_d.h>
#include <CGAL/Constrained_triangulation_2.h>
#include <CGAL/Constrained_triangulation_plus_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/box_intersection_d.h>

#include "csg/surface_builder.hpp"

namespace vx::solid {
namespace {

using Point = EK::Point_3;
using Point2 = EK::Point_2;
using Vertex = EMesh::Vertex_index;
using Face = EMesh::Face_index;
using Halfedge = EMesh::Halfedge_index;

constexpr std::size_t kNone = SIZE_MAX;

// Per vertex of a cut: the vertex it is in each operand's output, where it is one yet.
struct Info {
    std::array<std::size_t, 2> id{kNone, kNone};
};
using Vb = CGAL::Triangulation_vertex_base_with_info_2<Info, EK>;
using Fb = CGAL::Constrained_triangulation_face_base_2<EK>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
// Not Delaunay: the borders of a fine round contour are nearly cocircular, and every in-circle test
// there would need the exact numbers.
using Cdt = CGAL::Constrained_triangulation_plus_2<CGAL::Constrained_triangulation_2<EK, Tds, CGAL::Exact_intersections_tag>>;

struct ByValue {
    bool operator()(const Point& p, const Point& q) const { return CGAL::compare_xyz(p, q) == CGAL::SMALLER; }
};

struct Operand {
    const EMesh* mesh = nullptr;
    std::vector<Point> points;  // the mesh's own vertices, then the points the cuts add
    std::map<Point, std::size_t, ByValue> added;
    std::vector<std::vector<std::size_t>> on_edge;  // per edge: the points a cut put inside it
    std::vector<int> group;                          // per face: its plane's group, or -1

    std::size_t id_of(const Point& p) {
        auto [it, fresh] = added.emplace(p, points.size());
        if (fresh) points.push_back(p);
        return it->second;
    }
};

// The faces of both operands on one plane, seen along the axis of the normal's largest component.
struct Group {
    std::vector<std::pair<int, Face>> faces;  // (operand, face), the first operand's first, by index
    EK::Vector_3 normal;
    EK::FT offset;
    int axis = 0;
};

std::array<Point, 3> corners(const EMesh& m, Face f) {
    const Halfedge h = m.halfedge(f);
    return {m.point(m.source(h)), m.point(m.target(h)), m.point(m.target(m.next(h)))};
}

Point2 seen(const Point& p, int axis) { return Point2(p[(axis + 1) % 3], p[(axis + 2) % 3]); }

Point lifted(const Point2& q, const Group& g) {
    const int i = (g.axis + 1) % 3, j = (g.axis + 2) % 3;
    EK::FT c[3];
    c[i] = q.x();
    c[j] = q.y();
    c[g.axis] = (g.offset - g.normal[i] * q.x() - g.normal[j] * q.y()) / g.normal[g.axis];
    return Point(c[0], c[1], c[2]);
}

int main_axis(const EK::Vector_3& n) {
    int k = 0;
    for (int i = 1; i < 3; ++i) {
        if (CGAL::abs(n[i]) > CGAL::abs(n[k])) k = i;
    }
    return k;
}

std::size_t find(std::vector<std::size_t>& parent, std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
}

// How two triangles on one plane, seen along `axis`, lie: apart or touching at their borders, the
// same, one within the other, or overlapping in part.
enum class Overlap { None, Same, Within, Partly };

bool same_corners(const std::array<Point, 3>& p, const std::array<Point, 3>& q) {
    for (int r = 0; r < 3; ++r) {
        bool all = true;
        for (int k = 0; k < 3 && all; ++k) all = p[static_cast<std::size_t>(k)] == q[static_cast<std::size_t>((k + r) % 3)];
        if (all) return true;
        all = true;
        for (int k = 0; k < 3 && all; ++k) all = p[static_cast<std::size_t>(k)] == q[static_cast<std::size_t>((3 + r - k) % 3)];
        if (all) return true;
    }
    return false;
}

Overlap overlap_of(const std::array<Point, 3>& p3, const std::array<Point, 3>& q3, int axis) {
    if (same_corners(p3, q3)) return Overlap::Same;
    const Point2 p[3] = {seen(p3[0], axis), seen(p3[1], axis), seen(p3[2], axis)};
    const Point2 q[3] = {seen(q3[0], axis), seen(q3[1], axis), seen(q3[2], axis)};
    const CGAL::Orientation tp = CGAL::orientation(p[0], p[1], p[2]), tq = CGAL::orientation(q[0], q[1], q[2]);
    // Interiors apart when the other lies wholly on the outer side of one edge (its line included).
    bool inside_p = true, inside_q = true;
    for (int k = 0; k < 3; ++k) {
        bool out_p = true, out_q = true;
        for (int j = 0; j < 3; ++j) {
            const CGAL::Orientation op = CGAL::orientation(p[k], p[(k + 1) % 3], q[j]);
            const CGAL::Orientation oq = CGAL::orientation(q[k], q[(k + 1) % 3], p[j]);
            out_p = out_p && op != tp;
            out_q = out_q && oq != tq;
            inside_p = inside_p && op != -tp;
            inside_q = inside_q && oq != -tq;
        }
        if (out_p || out_q) return Overlap::None;
    }
    return inside_p || inside_q ? Overlap::Within : Overlap::Partly;
}

// The pairs of faces (one of each operand) that lie on one plane with boxes that meet, sorted, and
// whether each overlaps the other in part (not the same face, nor one within the other). Only the faces
// of `a` with a corner on the other surface, or where snapping told of none of `a`, those of `b`, are
// paired; none where the faces of the side chosen by its landings meet the boxes of fewer than
// kPairsPerFace faces of the other each on average: the library's own coplanar handling is dear only
// where each face lies over many (a thin fan over its turned copy); on a surface coincident with
// another, tessellated alike, a face's box meets those of a few dozen faces at most (long side walls,
// the caps of a fine round contour), and there the exact tests here would cost more than they spare.
constexpr std::size_t kPairsPerFace = 64;

std::vector<std::pair<std::size_t, std::size_t>> coplanar_pairs(const EMesh& a, const EMesh& b, const Landings& landings,
                                                                 std::vector<char>& partly) {
    using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 3, std::size_t>;
    auto boxes = [](const EMesh& m, const CGAL::Bbox_3& other, const std::vector<Landing>* landed) {
        std::vector<Box> out;
        for (Face f : m.faces()) {
            if (landed) {
                bool on = false;
                for (Vertex v : CGAL::vertices_around_face(m.halfedge(f), m))
                    on = on || (v.idx() < landed->size() && (*landed)[v.idx()].count > 0);
                if (!on) continue;
            }
            CGAL::Bbox_3 box;
            for (const Point& p : corners(m, f)) box += p.bbox();
            if (!CGAL::do_overlap(box, other)) continue;
            out.emplace_back(box, f.idx());
        }
        return out;
    };
    const bool by_a = !landings.a.empty();
    std::vector<Box> ba = boxes(a, bbox_of(b), by_a ? &landings.a : nullptr);
    if (ba.empty()) return {};
    std::vector<Box> bb = boxes(b, bbox_of(a), by_a ? nullptr : &landings.b);
    if (bb.empty()) return {};
    std::vector<std::pair<std::size_t, std::size_t>> meeting;
    CGAL::box_intersection_d(ba.begin(), ba.end(), bb.begin(), bb.end(),
                             [&](const Box& x, const Box& y) { meeting.emplace_back(x.info(), y.info()); });
    if (meeting.size() < kPairsPerFace * (by_a ? ba.size() : bb.size())) return {};
    std::sort(meeting.begin(), meeting.end());
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const auto& [fa, fb] : meeting) {
        const auto p = corners(a, Face(static_cast<EMesh::size_type>(fa)));
        const auto q = corners(b, Face(static_cast<EMesh::size_type>(fb)));
        bool on = true;
        for (int k = 0; k < 3 && on; ++k) on = CGAL::orientation(p[0], p[1], p[2], q[k]) == CGAL::COPLANAR;
        if (!on) continue;
        const Overlap how = overlap_of(p, q, main_axis(CGAL::normal(p[0], p[1], p[2])));
        if (how == Overlap::None) continue;
        out.emplace_back(fa, fb);
        partly.push_back(how == Overlap::Partly ? 1 : 0);
    }
    return out;
}

// The cut of one group: every corner and edge of its faces, and the points cuts elsewhere put on those
// edges. Each point inside an edge is told to that edge; a group whose face lies across an edge that
// gained one is marked `dirty`, to be cut again, and then it returns true.
bool cut_group(Operand op[2], const Group& g, int index, Cdt& cdt, std::vector<char>& dirty) {
    cdt.clear();
    std::map<std::pair<int, std::size_t>, Cdt::Constraint_id> constraints;
    auto put = [&](int s, std::size_t id) {
        const Cdt::Vertex_handle v = cdt.insert(seen(op[s].points[id], g.axis));
        v->info().id[static_cast<std::size_t>(s)] = id;
        return v;
    };
    for (const auto& [s, f] : g.faces) {
        const EMesh& m = *op[s].mesh;
        for (Halfedge h : CGAL::halfedges_around_face(m.halfedge(f), m)) {
            const std::size_t e = m.edge(h).idx();
            const Cdt::Vertex_handle from = put(s, m.source(h).idx());
            // An edge between two faces of the group is no border: the faces are cut again as one.
            const Face across = m.face(m.opposite(h));
            if (across != EMesh::null_face() && op[s].group[across.idx()] == index) continue;
            if (constraints.count({s, e})) continue;
            const Cdt::Vertex_handle to = put(s, m.target(h).idx());
            for (std::size_t id : op[s].on_edge[e]) put(s, id);
            constraints.emplace(std::make_pair(s, e), cdt.insert_constraint(from, to));
        }
    }
    bool again = false;
    for (const auto& [key, cid] : constraints) {
        const auto [s, e] = key;
        Operand& mine = op[s];
        const EMesh& m = *mine.mesh;
        auto it = cdt.vertices_in_constraint_begin(cid);
        const auto end = cdt.vertices_in_constraint_end(cid);
        if (std::next(it) == end) continue;
        for (++it; std::next(it) != end; ++it) {
            Info& info = (*it)->info();
            std::size_t& id = info.id[static_cast<std::size_t>(s)];
            if (id == kNone) {
                const std::size_t other = info.id[static_cast<std::size_t>(1 - s)];
                id = mine.id_of(other != kNone ? op[1 - s].points[other] : lifted((*it)->point(), g));
            }
            std::vector<std::size_t>& list = mine.on_edge[e];
            if (std::find(list.begin(), list.end(), id) != list.end()) continue;
            list.push_back(id);
            const Halfedge h = m.halfedge(EMesh::Edge_index(static_cast<EMesh::size_type>(e)));
            for (Halfedge side : {h, m.opposite(h)}) {
                const Face f = m.face(side);
                const int other_group = f == EMesh::null_face() ? -1 : mine.group[f.idx()];
                if (other_group < 0 || other_group == index) continue;
                dirty[static_cast<std::size_t>(other_group)] = 1;
                again = true;
            }
        }
    }
    return again;
}

using Triangle = std::array<std::size_t, 3>;

// Each triangle of a group's cut, given per operand to the face of the group that holds its centroid
// (none where it lies outside that operand's faces), turned as that face turns.
void give_out(Operand op[2], const Group& g, const Cdt& cdt, std::vector<std::vector<Triangle>> pieces[2]) {
    using Box = CGAL::Box_intersection_d::Box_with_info_d<double, 2, std::size_t>;
    std::vector<Cdt::Face_handle> cut;
    std::vector<Box> cut_boxes;
    for (auto t = cdt.finite_faces_begin(); t != cdt.finite_faces_end(); ++t) {
        cut_boxes.emplace_back(t->vertex(0)->point().bbox() + t->vertex(1)->point().bbox() + t->vertex(2)->point().bbox(),
                               cut.size());
        cut.push_back(t);
    }
    std::vector<std::array<Point2, 3>> seen_corners;
    std::vector<Box> face_boxes;
    for (std::size_t i = 0; i < g.faces.size(); ++i) {
        const auto& [s, f] = g.faces[i];
        const auto c = corners(*op[s].mesh, f);
        seen_corners.push_back({seen(c[0], g.axis), seen(c[1], g.axis), seen(c[2], g.axis)});
        const auto& q = seen_corners.back();
        face_boxes.emplace_back(q[0].bbox() + q[1].bbox() + q[2].bbox(), i);
    }
    std::vector<std::pair<std::size_t, std::size_t>> meeting;  // (cut triangle, group face)
    CGAL::box_intersection_d(cut_boxes.begin(), cut_boxes.end(), face_boxes.begin(), face_boxes.end(),
                             [&](const Box& x, const Box& y) { meeting.emplace_back(x.info(), y.info()); });
    std::sort(meeting.begin(), meeting.end());
    std::vector<std::array<char, 2>> given(cut.size(), {0, 0});
    for (const auto& [t, i] : meeting) {
        const auto& [s, f] = g.faces[i];
        if (given[t][static_cast<std::size_t>(s)]) continue;
        const Cdt::Face_handle h = cut[t];
        const auto& q = seen_corners[i];
        const CGAL::Orientation turn = CGAL::orientation(q[0], q[1], q[2]);
        const Point2 m = CGAL::centroid(h->vertex(0)->point(), h->vertex(1)->point(), h->vertex(2)->point());
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) inside = CGAL::orientation(q[k], q[(k + 1) % 3], m) == turn;
        if (!inside) continue;
        given[t][static_cast<std::size_t>(s)] = 1;
        Triangle tri;
        for (int k = 0; k < 3; ++k) {
            Info& info = h->vertex(k)->info();
            std::size_t& id = info.id[static_cast<std::size_t>(s)];
            if (id == kNone) {
                const std::size_t other = info.id[static_cast<std::size_t>(1 - s)];
                id = op[s].id_of(other != kNone ? op[1 - s].points[other] : lifted(h->vertex(k)->point(), g));
            }
            tri[static_cast<std::size_t>(k)] = id;
        }
        // The triangulation's faces run counter-clockwise.
        if (turn == CGAL::CLOCKWISE) std::swap(tri[1], tri[2]);
        pieces[s][f.idx()].push_back(tri);
    }
}

// A face beside the cuts, with points on its edges: triangulated over its corners and those points.
std::vector<Triangle> split_face(const Operand& op, Face f) {
    const EMesh& m = *op.mesh;
    const auto c = corners(m, f);
    const int axis = main_axis(CGAL::normal(c[0], c[1], c[2]));
    Cdt cdt;
    for (Halfedge h : CGAL::halfedges_around_face(m.halfedge(f), m)) {
        const Cdt::Vertex_handle from = cdt.insert(seen(m.point(m.source(h)), axis));
        from->info().id[0] = m.source(h).idx();
        const Cdt::Vertex_handle to = cdt.insert(seen(m.point(m.target(h)), axis));
        to->info().id[0] = m.target(h).idx();
        for (std::size_t id : op.on_edge[m.edge(h).idx()]) cdt.insert(seen(op.points[id], axis))->info().id[0] = id;
        cdt.insert_constraint(from, to);
    }
    const CGAL::Orientation turn = CGAL::orientation(seen(c[0], axis), seen(c[1], axis), seen(c[2], axis));
    std::vector<Triangle> out;
    for (auto t = cdt.finite_faces_begin(); t != cdt.finite_faces_end(); ++t) {
        Triangle tri{t->vertex(0)->info().id[0], t->vertex(1)->info().id[0], t->vertex(2)->info().id[0]};
        if (turn == CGAL::CLOCKWISE) std::swap(tri[1], tri[2]);
        out.push_back(tri);
    }
    return out;
}

bool rebuilt(Operand& op, const std::vector<std::vector<Triangle>>& pieces, EMesh& out) {
    const EMesh& m = *op.mesh;
    std::vector<Triangle> triangles;
    triangles.reserve(m.number_of_faces() + 16);
    for (Face f : m.faces()) {
        const std::vector<Triangle>& own = pieces[f.idx()];
        if (!own.empty()) {
            for (const Triangle& t : own) {
                if (t[0] != kNone) triangles.push_back(t);
            }
            continue;
        }
        const Halfedge h = m.halfedge(f);
        triangles.push_back({m.source(h).idx(), m.target(h).idx(), m.target(m.next(h)).idx()});
    }
    EMesh built;
    built.reserve(op.points.size(), triangles.size() * 3 / 2, triangles.size());
    for (const Point& p : op.points) built.add_vertex(p);
    if (!add_closed_triangles(built, triangles.size(), [&](std::size_t t, int k) { return triangles[t][static_cast<std::size_t>(k)]; }))
        return false;
    out = std::move(built);
    return true;
}

}  // namespace

bool cut_coplanar_overlaps(const EMesh& a, const EMesh& b, const Landings& landings, EMesh& cut_a, EMesh& cut_b) {
    if (a.has_garbage() || b.has_garbage() || (landings.a.empty() && landings.b.empty())) return false;
    std::vector<char> partly;
    const std::vector<std::pair<std::size_t, std::size_t>> pairs = coplanar_pairs(a, b, landings, partly);
    // Shared faces and faces lying within faces are decided without the library already: only planes
    // where faces overlap in part are cut.
    if (std::find(partly.begin(), partly.end(), 1) == partly.end()) return false;
    const std::size_t na = a.num_faces();
    std::vector<std::size_t> parent(na + b.num_faces());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (const auto& [fa, fb] : pairs) {
        const std::size_t x = find(parent, fa), y = find(parent, na + fb);
        if (x != y) parent[std::max(x, y)] = std::min(x, y);
    }
    Operand op[2];
    op[0].mesh = &a;
    op[1].mesh = &b;
    std::vector<Group> groups;
    std::vector<int> group_of_root(parent.size(), -1);
    std::vector<char> cut_root(parent.size(), 0), paired(parent.size(), 0);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        paired[pairs[i].first] = paired[na + pairs[i].second] = 1;
        if (partly[i]) cut_root[find(parent, pairs[i].first)] = 1;
    }
    for (int s = 0; s < 2; ++s) {
        const EMesh& m = *op[s].mesh;
        op[s].points.assign(m.points().begin(), m.points().end());
        op[s].on_edge.assign(m.num_edges(), {});
        op[s].group.assign(m.num_faces(), -1);
        for (Face f : m.faces()) {
            const std::size_t node = (s == 0 ? 0 : na) + f.idx();
            if (!paired[node]) continue;
            const std::size_t root = find(parent, node);
            if (!cut_root[root]) continue;
            if (group_of_root[root] < 0) {
                group_of_root[root] = static_cast<int>(groups.size());
                groups.emplace_back();
                const auto c = corners(m, f);
                Group& g = groups.back();
                g.normal = CGAL::normal(c[0], c[1], c[2]);
                g.offset = g.normal * (c[0] - CGAL::ORIGIN);
                g.axis = main_axis(g.normal);
            }
            const int id = group_of_root[root];
            groups[static_cast<std::size_t>(id)].faces.emplace_back(s, f);
            op[s].group[f.idx()] = id;
        }
    }
    // Cuts that end on an edge shared with a face of another plane split that face too, whose own cut
    // may then end on further edges: again until no edge gains a point (a few rounds at most).
    constexpr int kRounds = 6;
    std::vector<std::unique_ptr<Cdt>> cuts(groups.size());
    for (auto& c : cuts) c = std::make_unique<Cdt>();
    std::vector<char> dirty(groups.size(), 1), next(groups.size(), 0);
    bool settled = false;
    for (int round = 0; round < kRounds && !settled; ++round) {
        settled = true;
        std::fill(next.begin(), next.end(), 0);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (dirty[g] && cut_group(op, groups[g], static_cast<int>(g), *cuts[g], next)) settled = false;
        }
        dirty.swap(next);
    }
    if (!settled) return false;
    std::vector<std::vector<Triangle>> pieces[2];
    for (int s = 0; s < 2; ++s) pieces[s].assign(op[s].mesh->num_faces(), {});
    for (std::size_t g = 0; g < groups.size(); ++g) give_out(op, groups[g], *cuts[g], pieces);
    bool changed = false;
    for (int s = 0; s < 2; ++s) {
        const EMesh& m = *op[s].mesh;
        for (Face f : m.faces()) {
            std::vector<Triangle>& own = pieces[s][f.idx()];
            if (op[s].group[f.idx()] >= 0) {
                // A face left as it was is kept as it was stored.
                const Halfedge h = m.halfedge(f);
                const Triangle same{m.source(h).idx(), m.target(h).idx(), m.target(m.next(h)).idx()};
                const bool kept = own.size() == 1 && std::is_permutation(own[0].begin(), own[0].end(), same.begin()) &&
                                  (own[0][0] == same[0] ? own[0][1] == same[1] : own[0][0] == same[1] ? own[0][1] == same[2] : own[0][1] == same[0]);
                if (kept) own.clear();
                else changed = true;
                if (!kept && own.empty()) own.push_back({kNone, kNone, kNone});  // taken by its neighbours
                continue;
            }
            bool split = false;
            for (Halfedge h : CGAL::halfedges_around_face(m.halfedge(f), m)) split = split || !op[s].on_edge[m.edge(h).idx()].empty();
            if (split) own = split_face(op[s], f);
        }
    }
    if (!changed) return false;
    EMesh out[2];
    for (int s = 0; s < 2; ++s) {
        if (!rebuilt(op[s], pieces[s], out[s])) return false;
    }
    cut_a = std::move(out[0]);
    cut_b = std::move(out[1]);
    return true;
}

}  // namespace vx::solid
