// Prisms over one pair of planes, merged through their cross-sections: a unit of the exact kernel of its own.
#include "csg/prisms.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <CGAL/Constrained_triangulation_2.h>
#include <CGAL/Constrained_triangulation_plus_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include "csg/surface_builder.hpp"

namespace vx::solid {
namespace {

using Point2 = EK::Point_2;
using Face = EMesh::Face_index;
using Halfedge = EMesh::Halfedge_index;

constexpr std::size_t kNone = SIZE_MAX;

using Vb = CGAL::Triangulation_vertex_base_with_info_2<std::array<std::size_t, 2>, EK>;
using Fbb = CGAL::Triangulation_face_base_with_info_2<int, EK>;
using Fb = CGAL::Constrained_triangulation_face_base_2<EK, Fbb>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
// Not Delaunay: the border of a fine round section is nearly cocircular, and every in-circle test there
// would need the exact numbers. The plus variant tells which operand's border each edge lies on.
using Cdt = CGAL::Constrained_triangulation_plus_2<CGAL::Constrained_triangulation_2<EK, Tds, CGAL::Exact_intersections_tag>>;

// One operand as a prism along `axis`: its levels, and the border of its upper cap (the cross-section's
// outline, each edge as the cap's faces run along it), in the two other coordinates.
struct Prism {
    int axis = 0;
    EK::FT lo, hi;
    std::size_t cap_faces = 0;
    struct Edge {
        std::size_t source, target;  // the mesh's vertices
        Point2 from, to;
    };
    std::vector<Edge> border;
};

std::optional<Prism> prism_along(const EMesh& m, int axis) {
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    if (m.is_empty()) return std::nullopt;
    Prism prism;
    prism.axis = axis;
    // Per vertex: at the upper level (1), the lower (0); the levels are the first two values met.
    std::vector<signed char> level(m.num_vertices(), -1);
    const EK::FT first = m.point(*m.vertices().begin())[axis];
    std::optional<EK::FT> second;
    for (auto v : m.vertices()) {
        const EK::FT& x = m.point(v)[axis];
        if (x == first) continue;
        if (!second) second = x;
        else if (x != *second) return std::nullopt;
    }
    if (!second) return std::nullopt;
    const bool first_low = first < *second;
    prism.lo = first_low ? first : *second;
    prism.hi = first_low ? *second : first;
    for (auto v : m.vertices()) level[v.idx()] = (m.point(v)[axis] == prism.hi) ? 1 : 0;
    auto seen = [&](EMesh::Vertex_index v) { return Point2(m.point(v)[i], m.point(v)[j]); };
    auto upper = [&](Face f) {
        for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
            if (level[v.idx()] != 1) return false;
        }
        return true;
    };
    for (Face f : m.faces()) {
        int high = 0;
        std::array<EMesh::Vertex_index, 3> c;
        int k = 0;
        for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
            high += level[v.idx()];
            c[static_cast<std::size_t>(k++)] = v;
        }
        if (high == 0 || high == 3) {
            prism.cap_faces += 1;
            continue;
        }
        // A wall stands upright: seen along the axis, its corners lie on one line.
        if (CGAL::orientation(seen(c[0]), seen(c[1]), seen(c[2])) != CGAL::COLLINEAR) return std::nullopt;
    }
    for (Face f : m.faces()) {
        if (!upper(f)) continue;
        for (Halfedge h : CGAL::halfedges_around_face(m.halfedge(f), m)) {
            const Face across = m.face(m.opposite(h));
            if (across != EMesh::null_face() && upper(across)) continue;
            prism.border.push_back({m.source(h).idx(), m.target(h).idx(), seen(m.source(h)), seen(m.target(h))});
        }
    }
    return prism;
}

bool kept(bool in_a, bool in_b, Op op) {
    switch (op) {
        case Op::Union: return in_a || in_b;
        case Op::Difference: return in_a && !in_b;
        case Op::Intersection: return in_a && in_b;
    }
    return false;
}

}  // namespace

// Why the cross-section decides: every vertex at one of two levels and every other face upright, a line
// along the axis through a point seen on no wall meets the surface only in the caps, at each level in as
// many faces as the section's winding there, and on a closed surface that does not cross itself both
// caps cover the same region once. The solid is that region between the levels, and so is the result.
bool boolean_of_prisms(const EMesh& a, const EMesh& b, Op op, EMesh& out) {
    if (a.has_garbage() || b.has_garbage() || a.is_empty() || b.is_empty()) return false;
    std::optional<Prism> pa, pb;
    for (int axis = 0; axis < 3; ++axis) {
        pa = prism_along(a, axis);
        if (!pa) continue;
        pb = prism_along(b, axis);
        if (pb && pb->lo == pa->lo && pb->hi == pa->hi) break;
        pa.reset();
    }
    if (!pa || pa->cap_faces + pb->cap_faces < kPrismCapFaces) return false;
    const Prism* prism[2] = {&*pa, &*pb};
    Cdt cdt;
    std::unordered_map<const void*, int> operand_of;
    // The border's points go in coarse to fine: every other point of each loop of it first, then those
    // between, and so on. The caps are then triangles about as wide as the border's spacing next to it,
    // where points in the border's order would give long fans, slow for every later search by boxes.
    struct Placed {
        int level;
        std::size_t loop, at;
        Point2 point;
    };
    std::vector<Placed> order;
    std::size_t loops = 0;
    for (int s = 0; s < 2; ++s) {
        const auto& border = prism[s]->border;
        std::unordered_map<std::size_t, std::size_t> from;  // border edge by its source
        bool pinched = false;
        for (std::size_t e = 0; e < border.size(); ++e) pinched = !from.emplace(border[e].source, e).second || pinched;
        std::vector<char> walked(border.size(), 0);
        for (std::size_t first = 0; first < border.size(); ++first) {
            std::size_t at = 0;
            for (std::size_t e = first; !walked[e];) {
                walked[e] = 1;
                order.push_back({at == 0 ? 64 : std::countr_zero(at), loops, at, border[e].from});
                ++at;
                const auto next = from.find(border[e].target);
                if (pinched || next == from.end()) break;
                e = next->second;
            }
            if (at > 0) ++loops;
        }
    }
    std::stable_sort(order.begin(), order.end(), [](const Placed& x, const Placed& y) {
        if (x.level != y.level) return x.level > y.level;
        return x.loop != y.loop ? x.loop < y.loop : x.at < y.at;
    });
    Cdt::Face_handle hint;
    for (const Placed& p : order) hint = cdt.insert(p.point, hint)->face();
    for (int s = 0; s < 2; ++s) {
        for (const auto& edge : prism[s]->border) {
            const Cdt::Constraint_id id = cdt.insert_constraint(edge.from, edge.to);
            operand_of[id.vl_ptr()] |= 1 << s;
        }
    }
    // Which sections each face lies in: each border crossed on the way from outside toggles its operand.
    for (auto f : cdt.all_face_handles()) f->info() = -1;
    std::vector<Cdt::Face_handle> stack;
    for (auto f : cdt.all_face_handles()) {
        if (!cdt.is_infinite(f)) continue;
        f->info() = 0;
        stack.push_back(f);
    }
    while (!stack.empty()) {
        const Cdt::Face_handle f = stack.back();
        stack.pop_back();
        for (int k = 0; k < 3; ++k) {
            const Cdt::Face_handle g = f->neighbor(k);
            if (g->info() != -1) continue;
            int mask = f->info();
            if (cdt.is_constrained(Cdt::Edge(f, k))) {
                const auto u = f->vertex(Cdt::cw(k)), w = f->vertex(Cdt::ccw(k));
                for (auto c = cdt.contexts_begin(u, w); c != cdt.contexts_end(u, w); ++c) {
                    const auto found = operand_of.find(c->id().vl_ptr());
                    if (found != operand_of.end()) mask ^= found->second;
                }
            }
            g->info() = mask;
            stack.push_back(g);
        }
    }
    auto inside = [&](Cdt::Face_handle f) {
        return !cdt.is_infinite(f) && f->info() >= 0 && kept((f->info() & 1) != 0, (f->info() & 2) != 0, op);
    };
    // Per vertex of the section, its copies at the two levels, made where the result uses them.
    const int axis = pa->axis, i = (axis + 1) % 3, j = (axis + 2) % 3;
    std::vector<EK::Point_3> points;
    auto vertex = [&](Cdt::Vertex_handle v, int level) {
        std::size_t& id = v->info()[static_cast<std::size_t>(level)];
        if (id == kNone) {
            EK::FT c[3];
            c[i] = v->point().x();
            c[j] = v->point().y();
            c[axis] = level == 1 ? pa->hi : pa->lo;
            id = points.size();
            points.emplace_back(c[0], c[1], c[2]);
        }
        return id;
    };
    for (auto v : cdt.finite_vertex_handles()) v->info() = {kNone, kNone};
    std::vector<std::array<std::size_t, 3>> triangles;
    std::unordered_map<const void*, int> border_edges;  // per vertex: how many border edges meet there
    for (auto f : cdt.finite_face_handles()) {
        if (!inside(f)) continue;
        // The section's faces run counter-clockwise in the two other coordinates, taken cyclically: upward.
        triangles.push_back({vertex(f->vertex(0), 1), vertex(f->vertex(1), 1), vertex(f->vertex(2), 1)});
        triangles.push_back({vertex(f->vertex(0), 0), vertex(f->vertex(2), 0), vertex(f->vertex(1), 0)});
        for (int k = 0; k < 3; ++k) {
            if (inside(f->neighbor(k))) continue;
            const auto u = f->vertex(Cdt::ccw(k)), w = f->vertex(Cdt::cw(k));
            const std::size_t ut = vertex(u, 1), wt = vertex(w, 1), ub = vertex(u, 0), wb = vertex(w, 0);
            triangles.push_back({wt, ut, ub});
            triangles.push_back({wt, ub, wb});
            border_edges[&*u] += 1;
            border_edges[&*w] += 1;
        }
    }
    // Where the kept region touches itself at a point the result would pinch along a line there.
    for (const auto& [v, count] : border_edges) {
        if (count != 2) return false;
    }
    EMesh built;
    if (!triangles.empty()) {
        built.reserve(points.size(), triangles.size() * 3 / 2, triangles.size());
        for (const EK::Point_3& p : points) built.add_vertex(p);
        if (!add_closed_triangles(built, triangles.size(),
                                  [&](std::size_t t, int k) { return triangles[t][static_cast<std::size_t>(k)]; }))
            return false;
    }
    out = std::move(built);
    return true;
}

}  // namespace vx::solid
