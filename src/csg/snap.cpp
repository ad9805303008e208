// Snap and films stages (README.md). Snapping near-coincident operands together before a Boolean and
// dropping sub-tolerance sheets after it. Exact kernel: moves, landings and the film test are exact;
// which vertices lie near the other surface (near_vertices) and which faces lie within a patch's plane
// (within_plane, exact only where its doubles leave it open) are decided in doubles of the points'
// values alone, so that the same points always get the same answer.
#include "csg/snap.hpp"
#include "csg/floats.hpp"
#include "csg/disjoint_sets.hpp"
#include "csg/faces.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

#include <tbb/parallel_for.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>

#include "csg/box_grid.hpp"
#include "csg/solid.hpp"
#include "csg/surface_builder.hpp"

namespace PMP = CGAL::Polygon_mesh_processing;

namespace vx::solid {
namespace {

using Vertex = EMesh::Vertex_index;
using Face = EMesh::Face_index;
using Halfedge = EMesh::Halfedge_index;
using Point = EK::Point_3;
using FT = EK::FT;
using IK = CGAL::Exact_predicates_inexact_constructions_kernel;

// The box grown by `d` on every side, rounded outwards: it only chooses candidates for exact tests.
CGAL::Bbox_3 grown(const CGAL::Bbox_3& b, double d) {
    // A relative 1e-15 of the coordinate more than covers the rounding of the sum.
    const double g = d * (1 + 1e-9);
    auto lo = [&](double x) { return x - g - 1e-15 * std::abs(x); };
    auto hi = [&](double x) { return x + g + 1e-15 * std::abs(x); };
    return CGAL::Bbox_3(lo(b.xmin()), lo(b.ymin()), lo(b.zmin()), hi(b.xmax()), hi(b.ymax()), hi(b.zmax()));
}

// The middle of the interval the kernel keeps for each coordinate, and that interval's largest width.
IK::Point_3 approx(const Point& p, double* width = nullptr) {
    const CGAL::Bbox_3 b = p.bbox();
    if (width) *width = std::max({*width, b.xmax() - b.xmin(), b.ymax() - b.ymin(), b.zmax() - b.zmin()});
    return IK::Point_3(0.5 * (b.xmin() + b.xmax()), 0.5 * (b.ymin() + b.ymax()), 0.5 * (b.zmin() + b.zmax()));
}

// Where a vertex of one operand lands on the other, and the vertices of the other spanning that
// feature (which must then stay put).
struct Move {
    Vertex v;
    Point to;
    std::array<Vertex, 3> on{};
    int count = 0;
    bool stays = false;  // on that feature already
};

// The nearest of `candidates` to `p` by the exact squared distance `d2`, ties to the lower index.
template <class T, class D>
std::optional<T> nearest_within(const std::vector<T>& candidates, const FT& limit, D&& d2, FT& best) {
    std::optional<T> chosen;
    for (const T& c : candidates) {
        const FT d = d2(c);
        if (CGAL::compare(d, limit) == CGAL::LARGER) continue;
        if (chosen) {
            const CGAL::Comparison_result r = CGAL::compare(d, best);
            if (r == CGAL::LARGER || (r == CGAL::EQUAL && !(c < *chosen))) continue;
        }
        chosen = c;
        best = d;
    }
    return chosen;
}

// The axis along which `w` is longest (exactly; ties to the first).
int longest_axis(const EK::Vector_3& w) {
    int k = 0;
    for (int a = 1; a < 3; ++a) {
        if (CGAL::compare(CGAL::abs(w[a]), CGAL::abs(w[k])) == CGAL::LARGER) k = a;
    }
    return k;
}

// Where `p` lands on the segment st. Moved across the segment's main axis where that lands within the
// segment (at most twice as far as the nearest point, but with one coordinate kept and the others of
// low degree, every later exact test on the point is far cheaper); else onto the nearest point.
Point onto_line(const Point& p, const Point& s, const Point& t) {
    const EK::Vector_3 d = t - s;
    const int k = longest_axis(d);
    const FT l = (p[k] - s[k]) / d[k];
    if (!CGAL::is_negative(l) && CGAL::compare(l, FT(1)) != CGAL::LARGER) {
        FT c[3] = {s.x() + l * d.x(), s.y() + l * d.y(), s.z() + l * d.z()};
        c[k] = p[k];
        return Point(c[0], c[1], c[2]);
    }
    return EK::Line_3(s, t).projection(p);
}

// `p` moved along axis k onto the plane through it less `excess` along the normal n (n · x = n · p −
// excess, n[k] ≠ 0): only that coordinate changes.
Point along_axis_onto(const Point& p, const EK::Vector_3& n, int k, const FT& excess) {
    FT c[3] = {p.x(), p.y(), p.z()};
    c[k] = p[k] - excess / n[k];
    return Point(c[0], c[1], c[2]);
}

// Where `p` lands on the triangle abd (near its inside): along the axis of the normal's largest
// component where that lands within the triangle (at most √3 times as far as the nearest point, and
// only one coordinate changes), else onto the nearest point.
Point onto_plane(const Point& p, const Point& a, const Point& b, const Point& d) {
    const EK::Vector_3 n = CGAL::cross_product(b - a, d - a);
    const int k = longest_axis(n);
    // Within the triangle when seen along that axis: the point keeps its other two coordinates.
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const EK::Point_2 a2(a[i], a[j]), b2(b[i], b[j]), d2(d[i], d[j]), p2(p[i], p[j]);
    const CGAL::Orientation turn = CGAL::orientation(a2, b2, d2);
    if (CGAL::orientation(a2, b2, p2) != -turn && CGAL::orientation(b2, d2, p2) != -turn &&
        CGAL::orientation(d2, a2, p2) != -turn) {
        return along_axis_onto(p, n, k, n * (p - a));
    }
    return EK::Plane_3(a, b, d).projection(p);
}

// The move of vertex `v` (at `p`) onto the nearest feature of `fixed` within the tolerance among the
// faces `near`: a vertex first, then an edge, then a face; one that `stays` where it is on that feature
// already.
std::optional<Move> landing(Vertex v, const Point& p, const EMesh& fixed, const std::vector<Face>& near, const FT& limit) {
    std::vector<Vertex> vertices;
    std::vector<std::pair<Vertex, Vertex>> edges;
    for (Face f : near) {
        const auto c = corners_of(fixed, f);
        for (int k = 0; k < 3; ++k) {
            vertices.push_back(c[k]);
            edges.push_back(std::minmax(c[k], c[(k + 1) % 3]));
        }
    }
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    FT best;
    if (auto w = nearest_within(vertices, limit, [&](Vertex c) { return CGAL::squared_distance(p, fixed.point(c)); }, best)) {
        return Move{v, fixed.point(*w), {*w, *w, *w}, 1, fixed.point(*w) == p};
    }
    if (auto e = nearest_within(edges, limit, [&](const std::pair<Vertex, Vertex>& s) {
            return CGAL::squared_distance(p, EK::Segment_3(fixed.point(s.first), fixed.point(s.second)));
        }, best)) {
        const Point& s = fixed.point(e->first);
        const Point& t = fixed.point(e->second);
        // Collinear is within the segment: its ends are farther.
        if (CGAL::collinear(s, t, p)) return Move{v, p, {e->first, e->second, e->second}, 2, true};
        return Move{v, onto_line(p, s, t), {e->first, e->second, e->second}, 2};
    }
    if (auto f = nearest_within(near, limit, [&](Face g) {
            const auto c = corners_of(fixed, g);
            return CGAL::squared_distance(p, EK::Triangle_3(fixed.point(c[0]), fixed.point(c[1]), fixed.point(c[2])));
        }, best)) {
        const auto c = corners_of(fixed, *f);
        const Point &a = fixed.point(c[0]), &b = fixed.point(c[1]), &d = fixed.point(c[2]);
        if (CGAL::coplanar(a, b, d, p)) return Move{v, p, c, 3, true};
        return Move{v, onto_plane(p, a, b, d), c, 3};
    }
    return std::nullopt;
}

// An operand with the box of each vertex's point (the kernel's intervals), read once.
struct Boxed {
    const EMesh* mesh = nullptr;
    std::vector<CGAL::Bbox_3> at;
    CGAL::Bbox_3 box;
};

Boxed boxed_of(const EMesh& m) {
    Boxed s{&m, std::vector<CGAL::Bbox_3>(m.num_vertices()), {}};
    for (Vertex v : m.vertices()) {
        s.at[v.idx()] = m.point(v).bbox();
        s.box += s.at[v.idx()];
    }
    return s;
}

CGAL::Bbox_3 cached_face_box(const Boxed& s, Face f) {
    const auto c = corners_of(*s.mesh, f);
    return s.at[c[0].idx()] + s.at[c[1].idx()] + s.at[c[2].idx()];
}

// The pairs (vertex of one operand, face of the other) whose boxes meet when the face's box is grown by
// `reach_onto_a` (faces of `a`) or `reach_onto_b` (faces of `b`), found in one pass: the vertices of both
// inside `region` filed in one grid, each face looked up there. First the pairs of a's vertices with b's
// faces, then the pairs of b's vertices with a's faces, each sorted.
std::pair<Pairs, Pairs> near_pairs(const Boxed& a, const Boxed& b, const CGAL::Bbox_3& region, double reach_onto_a,
                                   double reach_onto_b) {
    // Vertex v of a is position v, vertex w of b position offset + w.
    std::vector<Box> points;
    const std::size_t offset = a.mesh->num_vertices();
    for (const Boxed* s : {&a, &b}) {
        const std::size_t base = s == &a ? 0 : offset;
        for (Vertex v : s->mesh->vertices()) {
            if (CGAL::do_overlap(s->at[v.idx()], region)) points.push_back({s->at[v.idx()], base + v.idx()});
        }
    }
    std::pair<Pairs, Pairs> out;
    if (points.empty()) return out;
    const Cells cells = file_boxes(points);
    for (const Boxed* s : {&a, &b}) {
        const bool faces_of_a = s == &a;
        const double reach = faces_of_a ? reach_onto_a : reach_onto_b;
        Pairs& found = faces_of_a ? out.second : out.first;
        for (Face f : s->mesh->faces()) {
            const CGAL::Bbox_3 box = cached_face_box(*s, f);
            if (!CGAL::do_overlap(box, region)) continue;
            const CGAL::Bbox_3 g = grown(box, reach);
            for_each_filed(cells, g, [&](std::uint32_t k) {
                const Box& p = points[k];
                const bool vertex_of_a = p.index < offset;
                if (vertex_of_a == faces_of_a || !CGAL::do_overlap(p.box, g)) return;
                found.emplace_back(vertex_of_a ? p.index : p.index - offset, f.idx());
            });
        }
    }
    // A point meets a face once for each bucket of the face's cells that holds it.
    for (Pairs* found : {&out.first, &out.second}) {
        std::sort(found->begin(), found->end());
        found->erase(std::unique(found->begin(), found->end()), found->end());
    }
    return out;
}

bool within_caps(const Point& from, const Point& to, const std::array<FT, 3>& cap) {
    for (int k = 0; k < 3; ++k) {
        if (CGAL::compare(CGAL::abs(to[k] - from[k]), cap[k]) == CGAL::LARGER) return false;
    }
    return true;
}

// The volume the mesh encloses, in doubles about its first corner: only a scale for the moves below.
double rough_volume(const EMesh& m) {
    if (m.number_of_vertices() == 0) return 0;
    const IK::Point_3 o = approx(m.point(*m.vertices().begin()));
    double sum = 0;
    for (Face f : m.faces()) {
        const auto c = corners_of(m, f);
        const IK::Vector_3 a = approx(m.point(c[0])) - o, b = approx(m.point(c[1])) - o, d = approx(m.point(c[2])) - o;
        sum += a * CGAL::cross_product(b, d);
    }
    return std::abs(sum) / 6;
}

// How much moving vertex v from `from` to `to` changes the volume, in doubles: the move times a third
// of the area vectors of the triangles around it.
double volume_moved(const EMesh& m, Vertex v, const Point& from, const Point& to) {
    IK::Vector_3 area(0, 0, 0);
    const IK::Point_3 p = approx(from);
    for (Face f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f == EMesh::null_face()) continue;
        const auto c = corners_of(m, f);
        const IK::Point_3 q[3] = {approx(m.point(c[0])), approx(m.point(c[1])), approx(m.point(c[2]))};
        area = area + 0.5 * CGAL::cross_product(q[1] - q[0], q[2] - q[0]);
    }
    return std::abs((approx(to) - p) * area) / 3;
}

// A snap stands for the rounding of coinciding surfaces, which changes the operands' volumes by far
// less than a merge's 1e-6 of them. A move that changes more than a tenth of that, of the larger
// operand, is no rounding: a vertex of a thin solid with long faces (a sliver 0.01 mm high and 100 mm
// wide) near a surface that crosses it tilts triangles 50 mm long, and would put a hundredth of a per
// cent into the result. It stays. (A thin shell snapped onto the solid it was cut from moves films
// of the solid's rounding, small beside the solid.)
constexpr double kMostVolumePerMove = 1e-7;

// For the candidate pairs (vertex of `moving`, face of `fixed`), but the `locked` vertices, where each
// vertex lands on the surface of `fixed`, if that stays within `cap` on every axis and changes the
// volume by at most kMostVolumePerMove of the larger operand's. With `stays`, also the vertices found on a feature already.
std::vector<Move> moves_onto(const EMesh& m, const EMesh& other, const Pairs& pairs, double tolerance,
                             const std::array<FT, 3>& cap, const std::vector<char>& locked,
                             std::vector<Move>* stays = nullptr) {
    // Doubles only rule out the triangles clearly farther than the tolerance; the exact tests decide.
    const IK::FT reach = tolerance * (1 + 1e-6);
    // The vertices' pairs, one run per vertex: each vertex lands by exact tests on its own point and the
    // fixed surface, so the runs are taken side by side and read back in order.
    std::vector<std::size_t> run_start;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i == 0 || pairs[i].first != pairs[i - 1].first) run_start.push_back(i);
    }
    run_start.push_back(pairs.size());
    const std::size_t runs = run_start.size() - 1;
    std::vector<std::optional<Move>> found(runs);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, runs, 64), [&](const tbb::blocked_range<std::size_t>& r) {
        std::vector<Face> near;
        for (std::size_t run = r.begin(); run != r.end(); ++run) {
            const Vertex v(static_cast<EMesh::size_type>(pairs[run_start[run]].first));
            if (!locked.empty() && locked[v.idx()]) continue;
            const Point& p = m.point(v);
            double width = 0;
            const IK::Point_3 q = approx(p, &width);
            const double scale = std::max({std::abs(q.x()), std::abs(q.y()), std::abs(q.z()), 1.0});
            near.clear();
            for (std::size_t i = run_start[run]; i < run_start[run + 1]; ++i) {
                const Face f(static_cast<EMesh::size_type>(pairs[i].second));
                const auto c = corners_of(other, f);
                double w = width;
                const IK::Triangle_3 t(approx(other.point(c[0]), &w), approx(other.point(c[1]), &w),
                                       approx(other.point(c[2]), &w));
                const double slack = reach + 1e-9 * scale + 2 * w;
                // A degenerate triangle gives no number here and is kept for the exact tests.
                if (CGAL::squared_distance(q, t) > slack * slack) continue;
                near.push_back(f);
            }
            if (near.empty()) continue;
            found[run] = landing(v, p, other, near, FT(tolerance) * FT(tolerance));
            // Made exact here, so that the doubles the volume is weighed in are its own.
            if (found[run] && !found[run]->stays) (void)CGAL::exact(found[run]->to);
        }
    });
    std::optional<double> most_volume;  // read at the first move
    std::vector<Move> moves;
    for (std::size_t run = 0; run < runs; ++run) {
        std::optional<Move>& mv = found[run];
        if (!mv) continue;
        const Point& p = m.point(mv->v);
        if (mv->stays) {
            if (stays) stays->push_back(std::move(*mv));
        } else if (within_caps(p, mv->to, cap)) {
            if (!most_volume) most_volume = kMostVolumePerMove * std::max(rough_volume(m), rough_volume(other));
            if (volume_moved(m, mv->v, p, mv->to) <= *most_volume) moves.push_back(std::move(*mv));
        }
    }
    return moves;
}

std::vector<Face> faces_around(const EMesh& m, const std::vector<Vertex>& vertices) {
    std::vector<Face> faces;
    for (Vertex v : vertices) {
        for (Face f : CGAL::faces_around_target(m.halfedge(v), m)) {
            if (f != EMesh::null_face()) faces.push_back(f);
        }
    }
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    return faces;
}

// Whether two faces of `m` are certainly apart but for the corners they share, by doubles with room for
// their rounding: the exact test is needed only where they come closer than a billionth of the
// coordinates' size. Faces sharing a corner p are apart when each one's edge opposite p keeps away from
// the other (where they overlap beyond p, an edge not through p bounds the overlap).
bool apart_by_doubles(const EMesh& m, Face f, Face g) {
    const auto cf = corners_of(m, f), cg = corners_of(m, g);
    IK::Point_3 pf[3], pg[3];
    double scale = 1, width = 0;
    for (int k = 0; k < 3; ++k) {
        pf[k] = approx(m.point(cf[k]), &width);
        pg[k] = approx(m.point(cg[k]), &width);
        for (int a = 0; a < 3; ++a) scale = std::max({scale, std::abs(pf[k][a]), std::abs(pg[k][a])});
    }
    const double margin = 1e-9 * scale + 2 * width;
    const double margin2 = margin * margin;
    auto edge_clear = [&](const IK::Point_3& s, const IK::Point_3& t, const IK::Point_3* tri) {
        const IK::Triangle_3 other(tri[0], tri[1], tri[2]);
        const IK::Segment_3 seg(s, t);
        if (other.is_degenerate() || CGAL::do_intersect(seg, other)) return false;
        if (!(CGAL::squared_distance(s, other) > margin2) || !(CGAL::squared_distance(t, other) > margin2)) return false;
        for (int k = 0; k < 3; ++k) {
            if (!(CGAL::squared_distance(seg, IK::Segment_3(tri[k], tri[(k + 1) % 3])) > margin2)) return false;
        }
        return true;
    };
    int shared_f = -1, shared_g = -1, shared = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (cf[i] == cg[j]) {
                shared_f = i;
                shared_g = j;
                ++shared;
            }
    if (shared == 0) {
        for (int k = 0; k < 3; ++k) {
            if (!edge_clear(pf[k], pf[(k + 1) % 3], pg) || !edge_clear(pg[k], pg[(k + 1) % 3], pf)) return false;
        }
        return true;
    }
    if (shared != 1) return false;
    return edge_clear(pf[(shared_f + 1) % 3], pf[(shared_f + 2) % 3], pg) &&
           edge_clear(pg[(shared_g + 1) % 3], pg[(shared_g + 2) % 3], pf);
}

// Whether the corners of `g` not shared with `f` lie strictly on one side of f's plane, by the
// kernel's intervals alone: g then meets that plane, and so f, at most in the corners they share. No
// exact evaluation: where the intervals cannot tell (flat neighbours), the tests below decide.
bool off_plane(const EMesh& m, const std::array<Vertex, 3>& cf, const std::array<Vertex, 3>& cg) {
    using AK = CGAL::Simple_cartesian<CGAL::Interval_nt<false>>;
    const CGAL::Protect_FPU_rounding<true> upward;
    const AK::Orientation_3 orientation;
    const AK::Point_3 &p = CGAL::approx(m.point(cf[0])), &q = CGAL::approx(m.point(cf[1])), &r = CGAL::approx(m.point(cf[2]));
    CGAL::Orientation side = CGAL::COPLANAR;
    for (Vertex v : cg) {
        if (v == cf[0] || v == cf[1] || v == cf[2]) continue;
        const CGAL::Uncertain<CGAL::Orientation> o = orientation(p, q, r, CGAL::approx(m.point(v)));
        if (!CGAL::is_certain(o) || o.make_certain() == CGAL::COPLANAR) return false;
        if (side != CGAL::COPLANAR && o.make_certain() != side) return false;
        side = o.make_certain();
    }
    return side != CGAL::COPLANAR;
}

// Whether faces f and g of `m` are apart but for the one corner they share (or wholly, sharing none)
// when seen along the axis of f's largest normal component, by the kernel's intervals alone: a line
// through an edge of one has that triangle on its one side and the other's corners not shared strictly
// on the other. Apart in that view, they are apart; f is no flat line there, so only the shared corner
// of f lies over it. Coplanar neighbours, which the tests in space find dearest, are nearly all told so.
bool apart_seen_along(const EMesh& m, const std::array<Vertex, 3>& cf, const std::array<Vertex, 3>& cg) {
    using I = CGAL::Interval_nt<false>;
    const CGAL::Protect_FPU_rounding<true> upward;
    const auto& f0 = CGAL::approx(m.point(cf[0]));
    const auto& f1 = CGAL::approx(m.point(cf[1]));
    const auto& f2 = CGAL::approx(m.point(cf[2]));
    // Only a choice of view: any axis gives a sound answer.
    const I nx = (f1.y() - f0.y()) * (f2.z() - f0.z()) - (f1.z() - f0.z()) * (f2.y() - f0.y());
    const I ny = (f1.z() - f0.z()) * (f2.x() - f0.x()) - (f1.x() - f0.x()) * (f2.z() - f0.z());
    const I nz = (f1.x() - f0.x()) * (f2.y() - f0.y()) - (f1.y() - f0.y()) * (f2.x() - f0.x());
    const double ax = CGAL::abs(nx).sup(), ay = CGAL::abs(ny).sup(), az = CGAL::abs(nz).sup();
    const int k = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    struct P2 {
        I x, y;
    };
    P2 pf[3], pg[3];
    for (int c = 0; c < 3; ++c) {
        const auto& a = CGAL::approx(m.point(cf[c]));
        const auto& b = CGAL::approx(m.point(cg[c]));
        pf[c] = {a[i], a[j]};
        pg[c] = {b[i], b[j]};
    }
    // The sign of the turn a → b → c where the intervals decide it, else 0.
    auto turn = [](const P2& a, const P2& b, const P2& c) {
        const I d = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        return d.inf() > 0 ? 1 : d.sup() < 0 ? -1 : 0;
    };
    int sf = -1, sg = -1, shared = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (cf[a] == cg[b]) {
                sf = a;
                sg = b;
                ++shared;
            }
    if (shared > 1) return false;
    // The line through t[e] and t[e + 1], with t's third corner on one side and the corners of u
    // (but the one at `skip`) strictly on the other.
    auto parts = [&](const P2* t, int e, const P2* u, int skip) {
        const int s = turn(t[e], t[(e + 1) % 3], t[(e + 2) % 3]);
        if (s == 0) return false;
        for (int c = 0; c < 3; ++c) {
            if (c != skip && turn(t[e], t[(e + 1) % 3], u[c]) != -s) return false;
        }
        return true;
    };
    if (turn(pf[0], pf[1], pf[2]) == 0) return false;
    if (shared == 0) {
        for (int e = 0; e < 3; ++e) {
            if (parts(pf, e, pg, -1) || parts(pg, e, pf, -1)) return true;
        }
        return false;
    }
    // The edges through the shared corner: the one from it and the one into it.
    return parts(pf, sf, pg, sg) || parts(pf, (sf + 2) % 3, pg, sg) || parts(pg, sg, pf, sf) ||
           parts(pg, (sg + 2) % 3, pf, sf);
}

// Whether faces f and g of `m` (consistently oriented) meet other than in the corners or edge they
// share. Across a shared edge they can only fold onto each other, which turns one normal against the
// other; elsewhere the doubles rule out nearly every pair before the exact test.
bool faces_meet(const EMesh& m, Face f, Face g) {
    const Halfedge h = m.halfedge(f);
    {
        const auto cf = corners_of(m, f), cg = corners_of(m, g);
        if (apart_seen_along(m, cf, cg) || off_plane(m, cf, cg) || off_plane(m, cg, cf)) return false;
    }
    for (Halfedge e : CGAL::halfedges_around_face(h, m)) {
        if (m.face(m.opposite(e)) != g) continue;
        const auto cf = corners_of(m, f), cg = corners_of(m, g);
        const EK::Vector_3 nf = CGAL::cross_product(m.point(cf[1]) - m.point(cf[0]), m.point(cf[2]) - m.point(cf[0]));
        const EK::Vector_3 ng = CGAL::cross_product(m.point(cg[1]) - m.point(cg[0]), m.point(cg[2]) - m.point(cg[0]));
        if (CGAL::is_positive(nf * ng)) return false;
        break;
    }
    if (apart_by_doubles(m, f, g)) return false;
    const EK gt;
    return PMP::internal::do_faces_intersect<EK>(h, m.halfedge(g), m, m.points(), gt.construct_segment_3_object(),
                                                 gt.construct_triangle_3_object(), gt.do_intersect_3_object());
}

// The faces around moved vertices that are flat, face the other way than in `before`, or cross or
// touch another face of `m` (other than along the edge or corner they share).
std::vector<Face> broken_faces(const EMesh& m, const EMesh& before, const std::vector<Face>& touched) {
    std::vector<char> turned(touched.size(), 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, touched.size(), 256), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            const auto c = corners_of(m, touched[i]);
            const Point &a = m.point(c[0]), &b = m.point(c[1]), &d = m.point(c[2]);
            const bool flat = CGAL::collinear(a, b, d);
            const EK::Vector_3 was =
                CGAL::cross_product(before.point(c[1]) - before.point(c[0]), before.point(c[2]) - before.point(c[0]));
            turned[i] = flat || !CGAL::is_positive(CGAL::cross_product(b - a, d - a) * was) ? 1 : 0;
        }
    });
    std::vector<Face> broken;
    for (std::size_t i = 0; i < touched.size(); ++i) {
        if (turned[i]) broken.push_back(touched[i]);
    }
    if (!broken.empty()) return broken;

    std::vector<Box> moved_boxes, all_boxes;
    CGAL::Bbox_3 reach;
    for (Face f : touched) {
        moved_boxes.push_back({face_box(m, f), f.idx()});
        reach += moved_boxes.back().box;
    }
    for (Face f : m.faces()) {
        const CGAL::Bbox_3 b = face_box(m, f);
        if (CGAL::do_overlap(b, reach)) all_boxes.push_back({b, f.idx()});
    }
    // A pair of two moved faces is taken once, the lower face first; the exact test gives the same
    // either way (but for faces with two corners and no edge in common, where it starts from the first
    // shared corner of its first face, and so runs both ways), so it runs once and marks both.
    std::vector<char> is_moved(m.num_faces(), 0);
    for (Face f : touched) is_moved[f.idx()] = 1;
    auto either_way = [&](Face f, Face g) {
        const auto cf = corners_of(m, f), cg = corners_of(m, g);
        int shared = 0;
        for (Vertex v : cf) shared += (v == cg[0] || v == cg[1] || v == cg[2]) ? 1 : 0;
        if (shared != 2) return true;
        for (Halfedge e : CGAL::halfedges_around_face(m.halfedge(f), m)) {
            if (m.face(m.opposite(e)) == g) return true;
        }
        return false;
    };
    // Each pair's answer is exact and its own, so the pairs are tested side by side and read in order.
    const Pairs pairs = meeting(moved_boxes, all_boxes, [&](std::size_t i, std::size_t j) { return i < j || !is_moved[j]; });
    // Per pair: whether the first face meets the second, and (two moved faces) the second the first.
    std::vector<char> meets(pairs.size(), 0), met(pairs.size(), 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pairs.size(), 64), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t k = r.begin(); k != r.end(); ++k) {
            const auto [i, j] = pairs[k];
            if (i == j) continue;
            const Face f(static_cast<EMesh::size_type>(i)), g(static_cast<EMesh::size_type>(j));
            meets[k] = faces_meet(m, f, g) ? 1 : 0;
            if (is_moved[j]) met[k] = either_way(f, g) ? meets[k] : faces_meet(m, g, f) ? 1 : 0;
        }
    });
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (meets[k]) broken.push_back(Face(static_cast<EMesh::size_type>(pairs[k].first)));
        if (met[k]) broken.push_back(Face(static_cast<EMesh::size_type>(pairs[k].second)));
    }
    std::sort(broken.begin(), broken.end());
    broken.erase(std::unique(broken.begin(), broken.end()), broken.end());
    return broken;
}

// `moves` made on `m` (a copy of `before`), less those that break the surface: of each broken face the
// moved corner of highest index goes back, until nothing is broken. Returns the moves kept.
std::vector<Move> apply_sound(EMesh& m, const EMesh& before, std::vector<Move> moves) {
    std::vector<char> moved(m.num_vertices(), 0);
    for (const Move& mv : moves) {
        m.point(mv.v) = mv.to;
        moved[mv.v.idx()] = 1;
    }
    std::vector<Vertex> active;
    for (const Move& mv : moves) active.push_back(mv.v);
    while (!active.empty()) {
        const std::vector<Face> broken = broken_faces(m, before, faces_around(m, active));
        if (broken.empty()) break;
        for (Face f : broken) {
            const auto c = corners_of(m, f);
            std::optional<Vertex> back;
            for (Vertex v : c) {
                if (moved[v.idx()] && (!back || *back < v)) back = v;
            }
            if (!back) continue;  // another face's revert already restored it
            moved[back->idx()] = 0;
            m.point(*back) = before.point(*back);
        }
        active.erase(std::remove_if(active.begin(), active.end(), [&](Vertex v) { return !moved[v.idx()]; }),
                     active.end());
    }
    moves.erase(std::remove_if(moves.begin(), moves.end(), [&](const Move& mv) { return !moved[mv.v.idx()]; }),
                moves.end());
    return moves;
}

// Six times the signed volume of the tetrahedra and the 1-norms of the doubled area vectors, in doubles
// about the component's first corner: only a first look, to skip the exact sums on plainly thick sheets.
struct Measure {
    double volume6 = 0;
    double area1 = 0;
};

// ---- near-coplanar patches made planar ---------------------------------------------------------------
//
// A stored result keeps each face of its solid as floats, so a face that was one plane is bent by up to
// a float step between its triangles. Where it meets the same face of a turned copy or a kept piece,
// bent another way, the two surfaces cross along lines inside their faces and the exact Boolean cuts
// both into slivers; each merge then multiplies the triangles. Made planar first, on one plane for both
// operands where their faces coincide, the faces coincide exactly and the result's coplanar pieces
// join again.

// The plane normal · x = offset. A bent patch gets a plane of doubles (its points then have small
// denominators); a patch that is planar already keeps its exact plane, so nothing of it moves.
struct PatchPlane {
    EK::Vector_3 normal;
    FT offset;
    IK::Vector_3 rough_unit;  // the normal in doubles, of unit length
    double rough_offset = 0;
    // An exact plane through three corners that are doubles: whether a point that is a double lies on
    // it is then the orientation of four doubles, far cheaper than the exact numbers.
    std::optional<std::array<IK::Point_3, 3>> through;
};

// The point itself where each coordinate is a double (its interval a single number).
std::optional<IK::Point_3> as_doubles(const Point& p) {
    double c[3];
    for (int k = 0; k < 3; ++k) {
        const auto [lo, hi] = interval_of(p, k);
        if (lo != hi) return std::nullopt;
        c[k] = lo;
    }
    return IK::Point_3(c[0], c[1], c[2]);
}

// The corners of a face in their turning order, from the one of lowest value, with their order keys:
// the same whichever halfedge the face is stored with, so the doubles made from them are too.
struct KeyedCorners {
    std::array<Vertex, 3> at;
    std::array<std::array<double, 3>, 3> key;
};

KeyedCorners canonical_corners(const EMesh& m, Face f) {
    KeyedCorners c{corners_of(m, f), {}};
    for (std::size_t k = 0; k < 3; ++k) c.key[k] = order_key(m.point(c.at[k]));
    const auto first = std::min_element(c.key.begin(), c.key.end()) - c.key.begin();
    std::rotate(c.at.begin(), c.at.begin() + first, c.at.end());
    std::rotate(c.key.begin(), c.key.begin() + first, c.key.end());
    return c;
}

// A point in doubles that depends on its exact value alone (order_key): whatever in a merge is decided
// or made from doubles is then the same on every run.
IK::Point_3 keyed(const std::array<double, 3>& key) { return IK::Point_3(key[0], key[1], key[2]); }

IK::Vector_3 keyed_normal(const KeyedCorners& c) {
    const IK::Point_3 a = keyed(c.key[0]);
    return CGAL::cross_product(keyed(c.key[1]) - a, keyed(c.key[2]) - a);
}

// Faces largest first, equal ones by their corners' values: the order the faces are stored in follows
// how the library met them, and what is made planar must not depend on it.
struct FaceOrder {
    double area = 0;  // negated, so that the largest comes first
    std::array<std::array<double, 3>, 3> corners{};
    bool operator<(const FaceOrder& o) const { return area != o.area ? area < o.area : corners < o.corners; }
};

FaceOrder face_order(const KeyedCorners& c) {
    FaceOrder o{-keyed_normal(c).squared_length(), c.key};
    std::sort(o.corners.begin(), o.corners.end());
    return o;
}

// A face with its order and canonical corners, so that faces can be sorted and then used.
struct OrderedFace {
    FaceOrder order;
    Face face;
    KeyedCorners corners;
};

OrderedFace ordered_face(const EMesh& m, Face f) {
    const KeyedCorners c = canonical_corners(m, f);
    return {face_order(c), f, c};
}

void sort_by_order(std::vector<OrderedFace>& faces) {
    std::sort(faces.begin(), faces.end(), [](const OrderedFace& x, const OrderedFace& y) { return x.order < y.order; });
}

bool is_flat(const EMesh& m, const KeyedCorners& c) {
    return CGAL::collinear(m.point(c.at[0]), m.point(c.at[1]), m.point(c.at[2]));
}

PatchPlane exact_plane(const EMesh& m, const KeyedCorners& c) {
    const Point &a = m.point(c.at[0]), &b = m.point(c.at[1]), &d = m.point(c.at[2]);
    const EK::Vector_3 n = CGAL::cross_product(b - a, d - a);
    IK::Vector_3 r = keyed_normal(c);
    r = r / std::sqrt(r.squared_length());
    PatchPlane pl{n, n * (a - CGAL::ORIGIN), r, r * (keyed(c.key[0]) - CGAL::ORIGIN), std::nullopt};
    const auto da = as_doubles(a), db = as_doubles(b), dd = as_doubles(d);
    if (da && db && dd) pl.through = std::array<IK::Point_3, 3>{*da, *db, *dd};
    return pl;
}

PatchPlane rough_plane(const PatchPlane& exact) {
    const IK::Vector_3& r = exact.rough_unit;
    return PatchPlane{EK::Vector_3(r.x(), r.y(), r.z()), FT(exact.rough_offset), r, exact.rough_offset, std::nullopt};
}

// The signed distance of p from the plane, in doubles, and whether it lies within `reach`, decided
// exactly where the doubles leave it open.
bool within_plane(const PatchPlane& pl, const Point& p, double reach) {
    const double d = std::abs(pl.rough_unit * (approx(p) - CGAL::ORIGIN) - pl.rough_offset);
    if (d > 2 * reach) return false;
    if (d < 0.5 * reach) return true;
    const FT along = pl.normal * (p - CGAL::ORIGIN) - pl.offset;
    return CGAL::compare(along * along, FT(reach) * FT(reach) * pl.normal.squared_length()) != CGAL::LARGER;
}

bool on_plane(const PatchPlane& pl, const Point& p) {
    if (pl.through) {
        if (const auto q = as_doubles(p)) {
            const auto& t = *pl.through;
            return CGAL::orientation(t[0], t[1], t[2], *q) == CGAL::COPLANAR;
        }
    }
    // Plainly off it by the intervals; else exactly.
    double width = 0;
    const IK::Point_3 q = approx(p, &width);
    const double d = pl.rough_unit * (q - CGAL::ORIGIN) - pl.rough_offset;
    const double scale = std::max({std::abs(q.x()), std::abs(q.y()), std::abs(q.z()), 1.0});
    if (std::abs(d) > 1e-9 * scale + 4 * width) return false;
    return pl.normal * (p - CGAL::ORIGIN) == pl.offset;
}

// The point on every plane of `planes` that keeps the coordinates of p along which they leave it free
// (two coordinates for one plane, one for two); none where the planes do not meet in one point, line
// or plane.
std::optional<Point> onto_planes(const Point& p, const std::vector<const PatchPlane*>& planes) {
    if (planes.size() == 1) {
        const EK::Vector_3& n = planes[0]->normal;
        return along_axis_onto(p, n, longest_axis(n), n * (p - CGAL::ORIGIN) - planes[0]->offset);
    }
    if (planes.size() == 2) {
        const EK::Vector_3 &n1 = planes[0]->normal, &n2 = planes[1]->normal;
        const EK::Vector_3 d = CGAL::cross_product(n1, n2);
        if (d == CGAL::NULL_VECTOR) return std::nullopt;
        const int k = longest_axis(d), i = (k + 1) % 3, j = (k + 2) % 3;
        // n1_i x_i + n1_j x_j = o1 − n1_k p_k, and likewise for n2; the determinant is ±d_k.
        const FT r1 = planes[0]->offset - n1[k] * p[k], r2 = planes[1]->offset - n2[k] * p[k];
        const FT det = n1[i] * n2[j] - n1[j] * n2[i];
        FT c[3];
        c[k] = p[k];
        c[i] = (r1 * n2[j] - r2 * n1[j]) / det;
        c[j] = (n1[i] * r2 - n2[i] * r1) / det;
        return Point(c[0], c[1], c[2]);
    }
    if (planes.size() == 3) {
        // x = (o1 (n2 × n3) + o2 (n3 × n1) + o3 (n1 × n2)) / (n1 · (n2 × n3))
        const EK::Vector_3 &n1 = planes[0]->normal, &n2 = planes[1]->normal, &n3 = planes[2]->normal;
        const EK::Vector_3 c23 = CGAL::cross_product(n2, n3);
        const FT det = n1 * c23;
        if (CGAL::is_zero(det)) return std::nullopt;
        const EK::Vector_3 x = (planes[0]->offset * c23 + planes[1]->offset * CGAL::cross_product(n3, n1) +
                                planes[2]->offset * CGAL::cross_product(n1, n2)) /
                               det;
        return CGAL::ORIGIN + x;
    }
    return std::nullopt;
}

// The patches of one operand: per face, its patch or kNoPatch; per patch, its plane and face count.
constexpr int kNoPatch = -1;
// The fewest faces of a patch whose corners move onto its plane. A curved surface is tessellated in
// pairs of triangles a float step off one plane, whose corners lie in four such pairs or more and
// cannot go onto all; moving the few that can (at its poles, at the edge of what lies near the other
// operand) gains nothing and makes every later exact test on them dearer. A face of a stored solid
// that was cut before lies in three triangles or more.
constexpr int kLeastPatch = 3;
struct Patching {
    std::vector<int> patch_of;
    std::vector<PatchPlane> planes;
    std::vector<int> sizes;
};

// The plane of the patch a face of `other` lies in, where that patch was made planar.
const PatchPlane* plane_of(const Patching& patching, Face g) {
    const int id = patching.patch_of.empty() ? kNoPatch : patching.patch_of[g.idx()];
    if (id == kNoPatch || patching.sizes[static_cast<std::size_t>(id)] < kLeastPatch) return nullptr;
    return &patching.planes[static_cast<std::size_t>(id)];
}

// What the other operand offers a patch of this one: its faces near each vertex (the pairs, sorted by
// vertex) and their planes.
struct Offer {
    const EMesh* other = nullptr;
    const Patching* patching = nullptr;
    const Pairs* pairs = nullptr;
};

// The plane a patch grown from `seed` takes: that of a face of the other operand near the seed (its
// patch's, where that patch was made planar) that all the seed's corners lie within
// `reach` of, the largest such face's, so that both operands' faces there lie on one plane.
std::optional<PatchPlane> offered_plane(const EMesh& m, Face seed, const Offer& offer, double reach) {
    if (!offer.other) return std::nullopt;
    const auto c = corners_of(m, seed);
    std::vector<std::size_t> faces;
    for (Vertex v : c) {
        auto it = std::lower_bound(offer.pairs->begin(), offer.pairs->end(), std::make_pair(std::size_t{v.idx()}, std::size_t{0}));
        for (; it != offer.pairs->end() && it->first == v.idx(); ++it) faces.push_back(it->second);
    }
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    std::vector<OrderedFace> ordered;
    for (std::size_t g : faces) ordered.push_back(ordered_face(*offer.other, Face(static_cast<EMesh::size_type>(g))));
    sort_by_order(ordered);
    for (const OrderedFace& o : ordered) {
        const PatchPlane* patch = plane_of(*offer.patching, o.face);
        std::optional<PatchPlane> single;
        if (!patch) {
            if (is_flat(*offer.other, o.corners)) continue;
            single = exact_plane(*offer.other, o.corners);
        }
        const PatchPlane& pl = patch ? *patch : *single;
        bool all = true;
        for (Vertex v : c) all = all && within_plane(pl, m.point(v), reach);
        if (all) return pl;
    }
    return std::nullopt;
}

// Where flattening moves vertex `v`: onto the planes of the patches around it (up to three), where it
// is not on them all already and the move stays within `cap`. `around` and `on` are scratch space.
std::optional<Point> flattened(const EMesh& m, Vertex v, const Patching& p, const std::array<FT, 3>& cap,
                               std::vector<int>& around, std::vector<const PatchPlane*>& on) {
    around.clear();
    for (Face f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f == EMesh::null_face()) continue;
        const int id = p.patch_of[f.idx()];
        if (id != kNoPatch && p.sizes[static_cast<std::size_t>(id)] >= kLeastPatch) around.push_back(id);
    }
    std::sort(around.begin(), around.end());
    around.erase(std::unique(around.begin(), around.end()), around.end());
    if (around.empty() || around.size() > 3) return std::nullopt;
    const Point& at = m.point(v);
    on.clear();
    bool already = true;
    for (int id : around) {
        on.push_back(&p.planes[static_cast<std::size_t>(id)]);
        already = already && on_plane(*on.back(), at);
    }
    if (already) return std::nullopt;
    const std::optional<Point> to = onto_planes(at, on);
    if (!to || !within_caps(at, *to, cap)) return std::nullopt;
    // Made exact at once: the checks of the moved faces then find tight intervals.
    (void)CGAL::exact(*to);
    return to;
}

// The near-coplanar patches of `m` where it lies along the other operand: from each face with a `near`
// corner, largest first, a patch grows across edges over the faces facing the same way whose corners
// lie within `reach` of its plane (the other's plane there where it offers one). Each corner of patches
// of kLeastPatch faces or more then moves onto the planes of those around it (up to three), where that
// stays within `cap` on every axis. Nothing where no face of `m` has all its corners near the other
// surface: the surfaces then only cross.
std::vector<Move> flattening_moves(const EMesh& m, const std::vector<char>& near, double reach,
                                   const std::array<FT, 3>& cap, const Offer& offer, Patching& out) {
    bool along = false;
    for (Face f : m.faces()) {
        const auto c = corners_of(m, f);
        if (near[c[0].idx()] && near[c[1].idx()] && near[c[2].idx()]) {
            along = true;
            break;
        }
    }
    if (!along) return {};
    std::vector<OrderedFace> seeds;
    for (Face f : m.faces()) {
        const auto c = corners_of(m, f);
        if (!near[c[0].idx()] && !near[c[1].idx()] && !near[c[2].idx()]) continue;
        seeds.push_back(ordered_face(m, f));
    }
    sort_by_order(seeds);

    Patching& p = out;
    p = Patching{std::vector<int>(m.num_faces(), kNoPatch), {}, {}};
    std::vector<Face> queue;
    for (const OrderedFace& seed : seeds) {
        if (p.patch_of[seed.face.idx()] != kNoPatch) continue;
        if (!(seed.order.area < 0) || is_flat(m, seed.corners)) continue;
        const PatchPlane own = exact_plane(m, seed.corners);
        const std::optional<PatchPlane> offered = offered_plane(m, seed.face, offer, reach);
        const PatchPlane& grow = offered ? *offered : own;
        const int id = static_cast<int>(p.planes.size());
        p.patch_of[seed.face.idx()] = id;
        queue.assign(1, seed.face);
        int size = 0;
        bool planar = !offered;
        while (!queue.empty()) {
            const Face f = queue.back();
            queue.pop_back();
            ++size;
            for (Halfedge h : CGAL::halfedges_around_face(m.halfedge(f), m)) {
                const Halfedge o = m.opposite(h);
                const Face g = m.face(o);
                if (g == EMesh::null_face() || p.patch_of[g.idx()] != kNoPatch) continue;
                if (!(keyed_normal(canonical_corners(m, g)) * own.rough_unit > 0)) continue;  // a fold, not the same face
                const Vertex far = m.target(m.next(o));
                if (!within_plane(grow, m.point(far), reach)) continue;
                planar = planar && on_plane(own, m.point(far));
                p.patch_of[g.idx()] = id;
                queue.push_back(g);
            }
        }
        p.planes.push_back(offered ? *offered : planar ? own : rough_plane(own));
        p.sizes.push_back(size);
    }

    // Each vertex's move depends on its own point and the planes alone, and is made exact where it is
    // found, so the vertices are taken side by side and their moves read in vertex order.
    const std::vector<Vertex> vertices(m.vertices().begin(), m.vertices().end());
    std::vector<std::optional<Point>> target(vertices.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, vertices.size(), 256), [&](const tbb::blocked_range<std::size_t>& r) {
        std::vector<int> around;
        std::vector<const PatchPlane*> on;
        for (std::size_t i = r.begin(); i != r.end(); ++i) target[i] = flattened(m, vertices[i], p, cap, around, on);
    });
    std::vector<Move> moves;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (target[i]) moves.push_back(Move{vertices[i], *target[i], {}, 0});
    }
    return moves;
}

// Per vertex of `m`: whether it lies within `tolerance` of a face of `other` it is paired with, by
// doubles that depend on the points' values alone (the boxes the pairs come from depend on how the
// points were made, and which patches are made planar must not).
std::vector<char> near_vertices(const Pairs& pairs, const EMesh& m, const EMesh& other, double tolerance) {
    std::vector<char> near(m.num_vertices(), 0);
    for (const auto& [v, f] : pairs) {
        if (near[v]) continue;
        const Point& p = m.point(Vertex(static_cast<EMesh::size_type>(v)));
        const auto c = corners_of(other, Face(static_cast<EMesh::size_type>(f)));
        // The intervals settle all but the pairs near the limit, where the values decide.
        double width = 0;
        const IK::Point_3 q = approx(p, &width);
        const IK::Triangle_3 rough(approx(other.point(c[0]), &width), approx(other.point(c[1]), &width),
                                   approx(other.point(c[2]), &width));
        if (!rough.is_degenerate()) {
            const double scale = std::max({std::abs(q.x()), std::abs(q.y()), std::abs(q.z()), 1.0});
            const double d = std::sqrt(CGAL::squared_distance(q, rough)), slack = 1e-9 * scale + 2 * width;
            if (d > tolerance + slack) continue;
            if (d < tolerance - slack) {
                near[v] = 1;
                continue;
            }
        }
        auto key = [](const Point& x) { return keyed(order_key(x)); };
        const IK::Triangle_3 t(key(other.point(c[0])), key(other.point(c[1])), key(other.point(c[2])));
        near[v] = t.is_degenerate() || CGAL::squared_distance(key(p), t) <= tolerance * tolerance ? 1 : 0;
    }
    return near;
}

// `m` with its near-coplanar patches made planar where they come near the other operand; false (and
// `out` untouched) when nothing moves.
bool flatten_near(const EMesh& m, const std::vector<char>& near, double reach, const std::array<FT, 3>& cap,
                  const Offer& offer, Patching& patching, EMesh& out) {
    std::vector<Move> moves = flattening_moves(m, near, reach, cap, offer, patching);
    if (moves.empty()) return false;
    EMesh flat = m;
    moves = apply_sound(flat, m, std::move(moves));
    if (moves.empty()) return false;
    out = std::move(flat);
    return true;
}

}  // namespace

// Surfaces within this many of a coarse operand's steps count as one: its points are within half a
// step of the scene it was written from on each axis, within √3/2 steps in all.
constexpr double kGrainSteps = 2;

Coincidence coincidence_tolerance(const EMesh& a, const EMesh& b, double wider, double grain) {
    std::array<double, 3> half{0, 0, 0};
    for (const EMesh* m : {&a, &b}) {
        if (m->number_of_vertices() == 0) continue;
        const CGAL::Bbox_3 box = bbox_of(*m);
        for (int k = 0; k < 3; ++k) half[k] = std::max(half[k], 0.5 * (box.max(k) - box.min(k)));
    }
    const double largest = std::max({half[0], half[1], half[2]});
    const double own = wider * kSnapSteps * float_step(largest);
    const double coarse = wider * kGrainSteps * grain;
    if (coarse > own) return Coincidence{coarse, {2 * coarse, 2 * coarse, 2 * coarse}};
    // A stored mesh is rounded per axis, each axis at its own coordinates' size, so a flat operand,
    // whose floats along its thin axis are far finer than along its long ones, keeps thin wedges there
    // that a cap of its long axis would flatten (a strip 2000 mm long and 1 mm high minus its copy
    // turned a µrad is all such wedge). The steps are powers of two, so the caps are exact.
    Coincidence c{own, {}};
    for (int k = 0; k < 3; ++k) c.along[k] = 2 * own * (float_step(half[k]) / float_step(largest));
    return c;
}

bool snap_together(const EMesh& given_a, const EMesh& given_b, const Coincidence& coincidence, EMesh& snapped_a,
                   EMesh& snapped_b, Landings* landings) {
    const double tolerance = coincidence.distance;
    if (given_a.number_of_faces() == 0 || given_b.number_of_faces() == 0) return false;
    Boxed sa = boxed_of(given_a), sb = boxed_of(given_b);
    // Only where both boxes reach can a vertex of one come near the other's surface.
    const CGAL::Bbox_3 ga = grown(sa.box, 3 * tolerance), gb = grown(sb.box, 3 * tolerance);
    if (!CGAL::do_overlap(ga, gb)) return false;
    const CGAL::Bbox_3 region(std::max(ga.xmin(), gb.xmin()), std::max(ga.ymin(), gb.ymin()), std::max(ga.zmin(), gb.zmin()),
                              std::min(ga.xmax(), gb.xmax()), std::min(ga.ymax(), gb.ymax()), std::min(ga.zmax(), gb.zmax()));
    // The vertices of `a` move by at most twice the tolerance before those of `b` are looked at: the
    // faces of `a` reach three times as far for them.
    auto [onto_b_pairs, onto_a_pairs] = near_pairs(sa, sb, region, 3 * tolerance, tolerance);
    if (onto_b_pairs.empty() && onto_a_pairs.empty()) return false;

    const std::array<FT, 3> cap{FT(coincidence.along[0]), FT(coincidence.along[1]), FT(coincidence.along[2])};
    // Faces near the other operand are made planar first, within half the tolerance, so that the
    // other's vertices snap onto one plane; the candidates are then found again where vertices moved.
    // `b` first; a patch of `a` takes the plane of the face of `b` it lies along.
    EMesh flat_a, flat_b;
    Patching patches_a, patches_b;
    const bool flattened_b =
        flatten_near(given_b, near_vertices(onto_a_pairs, given_b, given_a, tolerance), 0.5 * tolerance, cap, {}, patches_b, flat_b);
    const EMesh& b = flattened_b ? flat_b : given_b;
    const bool flattened_a = flatten_near(given_a, near_vertices(onto_b_pairs, given_a, given_b, tolerance), 0.5 * tolerance, cap,
                                          Offer{&b, &patches_b, &onto_b_pairs}, patches_a, flat_a);
    const EMesh& a = flattened_a ? flat_a : given_a;
    if (flattened_a || flattened_b) {
        sa = boxed_of(a);
        sb = boxed_of(b);
        std::tie(onto_b_pairs, onto_a_pairs) = near_pairs(sa, sb, region, 3 * tolerance, tolerance);
    }
    std::vector<Move> stays_on_b, stays_on_a;
    std::vector<Move> onto_b = moves_onto(a, b, onto_b_pairs, tolerance, cap, {}, landings ? &stays_on_b : nullptr);
    EMesh moved_a;
    if (!onto_b.empty()) {
        moved_a = a;
        onto_b = apply_sound(moved_a, a, std::move(onto_b));
    }
    std::vector<char> locked(b.num_vertices(), 0);
    for (const Move& mv : onto_b) {
        for (int k = 0; k < mv.count; ++k) locked[mv.on[static_cast<std::size_t>(k)].idx()] = 1;
    }
    std::vector<Move> onto_a = moves_onto(b, onto_b.empty() ? a : moved_a, onto_a_pairs, tolerance, cap, locked,
                                          landings ? &stays_on_a : nullptr);
    EMesh moved_b;
    if (!onto_a.empty()) {
        moved_b = b;
        onto_a = apply_sound(moved_b, b, std::move(onto_a));
    }
    if (landings) {
        // A vertex of `a` found on a feature of `b` whose vertices then moved may be on it no longer.
        std::vector<char> moved_in_b(b.num_vertices(), 0);
        for (const Move& mv : onto_a) moved_in_b[mv.v.idx()] = 1;
        // `a` does not move after `b`'s vertices land on it.
        auto record = [](const std::vector<Move>& moves, std::size_t vertices, std::vector<Landing>& out,
                         const std::vector<char>* moved_under) {
            if (moves.empty()) return;
            if (out.empty()) out.assign(vertices, Landing{});
            for (const Move& mv : moves) {
                bool kept = true;
                for (int k = 0; k < mv.count && moved_under; ++k) kept = kept && !(*moved_under)[mv.on[static_cast<std::size_t>(k)].idx()];
                if (!kept) continue;
                Landing& l = out[mv.v.idx()];
                for (int k = 0; k < 3; ++k) l.on[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(mv.on[static_cast<std::size_t>(k)].idx());
                l.count = static_cast<std::uint8_t>(mv.count);
            }
        };
        landings->a.clear();
        landings->b.clear();
        record(onto_b, a.num_vertices(), landings->a, &moved_in_b);
        record(stays_on_b, a.num_vertices(), landings->a, &moved_in_b);
        record(onto_a, b.num_vertices(), landings->b, nullptr);
        record(stays_on_a, b.num_vertices(), landings->b, nullptr);
    }
    if (onto_b.empty() && onto_a.empty() && !flattened_a && !flattened_b) return false;
    // The moved points are constructions whose intervals are loose: made exact once here, their
    // intervals shrink to a rounding, so the Boolean's filtered tests on them seldom fall back to exact
    // arithmetic. Each ends exact whichever thread gets to it first, so they are taken side by side.
    auto make_exact = [](const std::vector<Move>& moves, const EMesh& m) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, moves.size(), 64), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) (void)CGAL::exact(m.point(moves[i].v));
        });
    };
    make_exact(onto_b, moved_a);
    make_exact(onto_a, moved_b);
    snapped_a = onto_b.empty() ? a : std::move(moved_a);
    snapped_b = onto_a.empty() ? b : std::move(moved_b);
    return true;
}

namespace {

// Faces by connected component (across edges), components in order of their lowest face.
std::vector<std::vector<Face>> components(const EMesh& m) {
    DisjointSets sets(m.num_faces());
    for (auto e : m.edges()) {
        const Halfedge h = m.halfedge(e);
        const Face f = m.face(h), g = m.face(m.opposite(h));
        if (f == EMesh::null_face() || g == EMesh::null_face()) continue;
        sets.unite(f.idx(), g.idx());
    }
    std::vector<std::size_t> slot(m.num_faces(), SIZE_MAX);
    std::vector<std::vector<Face>> out;
    for (Face f : m.faces()) {
        const std::size_t r = sets.root(f.idx());
        if (slot[r] == SIZE_MAX) {
            slot[r] = out.size();
            out.emplace_back();
        }
        out[slot[r]].push_back(f);
    }
    return out;
}

Measure measure(const EMesh& m, const std::vector<Face>& faces, const std::vector<IK::Point_3>& at) {
    Measure out;
    const IK::Point_3& o = at[corners_of(m, faces.front())[0].idx()];
    for (Face f : faces) {
        const auto c = corners_of(m, f);
        const IK::Vector_3 a = at[c[0].idx()] - o, b = at[c[1].idx()] - o, d = at[c[2].idx()] - o;
        const IK::Vector_3 n = CGAL::cross_product(b - a, d - a);
        out.volume6 += a * CGAL::cross_product(b, d);
        out.area1 += std::abs(n.x()) + std::abs(n.y()) + std::abs(n.z());
    }
    return out;
}

// A sum of many exact terms as a balanced tree, so that evaluating it exactly never recurses deeply.
FT tree_sum(std::vector<FT>& terms) {
    if (terms.empty()) return FT(0);
    while (terms.size() > 1) {
        std::size_t k = 0;
        for (std::size_t i = 0; i + 1 < terms.size(); i += 2) terms[k++] = terms[i] + terms[i + 1];
        if (terms.size() % 2 == 1) terms[k++] = terms.back();
        terms.resize(k);
    }
    return terms.front();
}

bool is_film(const EMesh& m, const std::vector<Face>& faces, const std::vector<IK::Point_3>& at, double tolerance) {
    // Plainly thick by the doubles (a factor of two to spare for their rounding): no exact sums.
    const Measure approx_measure = measure(m, faces, at);
    if (std::abs(approx_measure.volume6) > 2 * tolerance * approx_measure.area1) return false;
    const Point& o = m.point(corners_of(m, faces.front())[0]);
    std::vector<FT> volume, area;
    volume.reserve(faces.size());
    area.reserve(faces.size());
    for (Face f : faces) {
        const auto c = corners_of(m, f);
        const EK::Vector_3 a = m.point(c[0]) - o, b = m.point(c[1]) - o, d = m.point(c[2]) - o;
        const EK::Vector_3 n = CGAL::cross_product(b - a, d - a);
        volume.push_back(a * CGAL::cross_product(b, d));
        area.push_back(CGAL::abs(n.x()) + CGAL::abs(n.y()) + CGAL::abs(n.z()));
    }
    return CGAL::compare(CGAL::abs(tree_sum(volume)), FT(tolerance) * tree_sum(area)) != CGAL::LARGER;
}

}  // namespace

bool drop_films(const EMesh& mesh, const std::vector<std::size_t>& pinched, double tolerance, EMesh& out,
                std::vector<std::size_t>& out_pinched) {
    if (mesh.number_of_faces() == 0) return false;
    const std::vector<std::vector<Face>> parts = components(mesh);
    std::vector<IK::Point_3> at(mesh.num_vertices());
    for (Vertex v : mesh.vertices()) at[v.idx()] = approx(mesh.point(v));
    std::vector<char> dropped(parts.size(), 0);
    bool any = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        dropped[i] = is_film(mesh, parts[i], at, tolerance) ? 1 : 0;
        any = any || dropped[i];
    }
    if (!any) return false;

    std::vector<std::size_t> id(mesh.num_vertices(), SIZE_MAX);
    std::vector<Point> points;
    std::vector<std::array<std::size_t, 3>> triangles;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (dropped[i]) continue;
        for (Face f : parts[i]) {
            std::array<std::size_t, 3> t{};
            const auto c = corners_of(mesh, f);
            for (int k = 0; k < 3; ++k) {
                std::size_t& slot = id[c[k].idx()];
                if (slot == SIZE_MAX) {
                    slot = points.size();
                    points.push_back(mesh.point(c[k]));
                }
                t[static_cast<std::size_t>(k)] = slot;
            }
            triangles.push_back(t);
        }
    }
    EMesh rest;
    rest.reserve(points.size(), 3 * triangles.size() / 2, triangles.size());
    for (const Point& p : points) rest.add_vertex(p);
    // Whole components of a closed surface: every edge keeps both its triangles.
    if (!add_closed_triangles(rest, triangles.size(), [&](std::size_t t, int k) { return triangles[t][static_cast<std::size_t>(k)]; }))
        return false;

    // A vertex stays pinched while another kept vertex shares its point.
    std::vector<std::size_t> kept;
    for (std::size_t v : pinched) {
        if (id[v] != SIZE_MAX) kept.push_back(id[v]);
    }
    std::sort(kept.begin(), kept.end(), [&](std::size_t x, std::size_t y) {
        const CGAL::Comparison_result c = CGAL::compare_xyz(points[x], points[y]);
        return c == CGAL::SMALLER || (c == CGAL::EQUAL && x < y);
    });
    std::vector<std::size_t> still;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const bool shared = (i > 0 && points[kept[i - 1]] == points[kept[i]]) ||
                            (i + 1 < kept.size() && points[kept[i + 1]] == points[kept[i]]);
        if (shared) still.push_back(kept[i]);
    }
    std::sort(still.begin(), still.end());
    out = std::move(rest);
    out_pinched = std::move(still);
    return true;
}

}  // namespace vx::solid
