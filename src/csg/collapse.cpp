// Settle stage (README.md). Features of a rounded result finer than floats resolve: edges that collapse,
// caps that flip within their plane, corners nudged off a line, within the bounds of rounded.hpp.
// Inexact kernel only.
#include "csg/rounded.hpp"

#include <algorithm>
#include <cmath>

#include <CGAL/boost/graph/Euler_operations.h>

namespace vx::solid {
namespace {

// Whether moving `v` to `to` keeps the triangles around it, but those on edge `skip`, facing the way
// they face now, and thins none of them to nothing that was not already so thin.
bool move_keeps_star(const Rounded& r, Vertex v, const Point& to, Edge skip) {
    const IMesh& m = r.mesh;
    const auto h = m.halfedge(skip);
    const Face left = m.face(h), right = m.face(m.opposite(h));
    for (auto f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f == IMesh::null_face() || f == left || f == right) continue;
        const auto g = m.halfedge(f);
        Point p[3] = {m.point(m.source(g)), m.point(m.target(g)), m.point(m.target(m.next(g)))};
        const IK::Vector_3 before = normal_of(p[0], p[1], p[2]);
        if (m.source(g) == v) p[0] = to;
        if (m.target(g) == v) p[1] = to;
        if (m.target(m.next(g)) == v) p[2] = to;
        if (!keeps_facing(before, normal_of(p[0], p[1], p[2]))) return false;
    }
    return true;
}

// The corners of the triangles around `keep` and its neighbours once `gone` went over to it along `e`
// (the two triangles on the edge dropped, `gone` read as `keep`), as the final check sees them
// (within_bound).
std::vector<std::array<Vertex, 3>> corners_after_collapse(const IMesh& m, Edge e, Vertex keep, Vertex gone) {
    const auto h = m.halfedge(e);
    const Face left = m.face(h), right = m.face(m.opposite(h));
    std::vector<Vertex> around = {keep, gone};
    for (Vertex end : {keep, gone}) {
        for (auto w : CGAL::vertices_around_target(m.halfedge(end), m)) around.push_back(w);
    }
    std::vector<Face> faces;
    for (Vertex v : around) add_faces_around(m, v, faces);
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    std::vector<std::array<Vertex, 3>> corners;
    for (auto f : faces) {
        if (f == left || f == right) continue;
        const auto g = m.halfedge(f);
        std::array<Vertex, 3> c = {m.source(g), m.target(g), m.target(m.next(g))};
        for (Vertex& v : c) v = v == gone ? keep : v;
        corners.push_back(c);
    }
    return corners;
}

// Whether, once `gone` goes over to `keep` along `e`, the exact positions that hang on either end
// stay within `bound` of the triangles around `keep`: a long edge goes only where the surface already
// lies along it, as at the thin end of a wedge floats cannot hold.
bool collapse_covers(const Rounded& r, Edge e, Vertex keep, Vertex gone, double bound = kBound) {
    const IMesh& m = r.mesh;
    std::vector<Triangle> after;
    for (const auto& c : corners_after_collapse(m, e, keep, gone)) {
        after.push_back({m.point(c[0]), m.point(c[1]), m.point(c[2])});
    }
    if (!(steps_off(r, r.exact[gone.idx()], after) <= bound)) return false;
    for (Vertex end : {keep, gone}) {
        for (const Point& p : r.absorbed[end.idx()]) {
            if (!(steps_off(r, p, after) <= bound)) return false;
        }
    }
    return true;
}

// Whether the collapse of `e` onto `keep` leaves every other vertex a repair moved within the bounds of
// the final check (within_bound): the triangles near a vertex up to two edges from `gone` change, and
// a collapse that takes away those an earlier collapse's exact positions hang on would leave them
// beyond kBound, which no later repair can undo.
bool collapse_keeps_others(const Rounded& r, Edge e, Vertex keep, Vertex gone) {
    const IMesh& m = r.mesh;
    const auto h = m.halfedge(e);
    const Face left = m.face(h), right = m.face(m.opposite(h));
    std::vector<Vertex> ring;
    for (auto u : CGAL::vertices_around_target(m.halfedge(gone), m)) {
        ring.push_back(u);
        for (auto w : CGAL::vertices_around_target(m.halfedge(u), m)) ring.push_back(w);
    }
    std::sort(ring.begin(), ring.end());
    ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
    const auto map = [&](Vertex u) { return u == gone ? keep : u; };
    for (Vertex w : ring) {
        if (w == keep || w == gone || !r.repaired[w.idx()] || r.for_world[w.idx()] || r.touching[w.idx()] ||
            r.parted[w.idx()])
            continue;
        // Only what this collapse would break counts: a vertex already beyond the bound is not its doing.
        if (!within_bound(r, w)) continue;
        std::vector<Vertex> around = {w};
        for (auto u : CGAL::vertices_around_target(m.halfedge(w), m)) around.push_back(map(u));
        std::vector<Face> faces;
        for (Vertex u : around) {
            add_faces_around(m, u, faces);
            if (u == keep) add_faces_around(m, gone, faces);
        }
        std::sort(faces.begin(), faces.end());
        faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
        std::vector<Triangle> now, exact;
        for (auto f : faces) {
            if (f == left || f == right) continue;
            const auto g = m.halfedge(f);
            const Vertex c[3] = {map(m.source(g)), map(m.target(g)), map(m.target(m.next(g)))};
            now.push_back({m.point(c[0]), m.point(c[1]), m.point(c[2])});
            exact.push_back({r.exact[c[0].idx()], r.exact[c[1].idx()], r.exact[c[2].idx()]});
        }
        if (!(steps_off(r, m.point(w), exact) <= kBound)) return false;
        for (const Point& p : r.absorbed[w.idx()]) {
            if (!(steps_off(r, p, now) <= kBound)) return false;
        }
    }
    return true;
}

// Collapses edge `e` onto its end `keep`, which keeps its point and exact position, when the triangles
// that go over from the far end to `keep` tilt, with what they tilted before, by at most `reach`.
bool collapse_onto(Rounded& r, Edge e, Vertex keep, double reach) {
    IMesh& m = r.mesh;
    const auto h = m.halfedge(e);
    const Vertex gone = m.target(h) == keep ? m.source(h) : m.target(h);
    // How far the collapse itself moves the triangles that go over to `keep`: its distance from their
    // planes as they stand.
    std::vector<Point> absorbed = r.absorbed[keep.idx()];
    absorbed.insert(absorbed.end(), r.absorbed[gone.idx()].begin(), r.absorbed[gone.idx()].end());
    absorbed.push_back(r.exact[gone.idx()]);
    const double off = steps_off_planes(r, m.point(keep), star_of(m, gone));
    const double drift = std::max(r.drift[keep.idx()], r.drift[gone.idx()] + off);
    if (!(drift <= reach)) return false;
    if (!CGAL::Euler::does_satisfy_link_condition(e, m)) return false;
    const Point point = m.point(keep);
    const Point exact = r.exact[keep.idx()];
    const char touching = r.touching[keep.idx()];
    const CGAL::Bbox_3 span = r.span[keep.idx()] + r.span[gone.idx()];
    const auto kept = CGAL::Euler::collapse_edge(e, m);
    m.point(kept) = point;
    r.exact[kept.idx()] = exact;
    r.touching[kept.idx()] = touching;
    r.parted[kept.idx()] = r.parted[kept.idx()] || r.parted[gone.idx()];
    r.for_world[kept.idx()] = r.collapsing_for_world || r.for_world[kept.idx()] || r.for_world[gone.idx()];
    r.span[kept.idx()] = span;
    r.absorbed[kept.idx()] = std::move(absorbed);
    r.repaired[kept.idx()] = 1;
    r.drift[kept.idx()] = drift;
    r.moved[kept.idx()] = 1;  // its triangles changed
    return true;
}

// Collapses the shortest edge of a degenerate triangle when it is at most four units long, keeping one
// of its ends where it was rounded to.
bool collapse_tiny_edge(Rounded& r, Face f) {
    IMesh& m = r.mesh;
    auto h = m.halfedge(f);
    auto shortest = h;
    double length = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k, h = m.next(h)) {
        const double l = distance(m.point(m.source(h)), m.point(m.target(h)));
        if (l < length) {
            length = l;
            shortest = h;
        }
    }
    if (!(length <= 4 * r.unit)) return false;
    const Edge e = m.edge(shortest);
    return collapse_onto(r, e, m.target(m.halfedge(e)), kMostTilt);
}

// A cap (one corner on the opposite edge) becomes two proper triangles by flipping that edge, but only
// when the neighbour across it lies in the same plane, to within a float step: a flip across a crease
// changes the solid.
bool flip_flat_cap(Rounded& r, Face f) {
    IMesh& m = r.mesh;
    auto h = m.halfedge(f);
    auto longest = h;
    double length = -1;
    for (int k = 0; k < 3; ++k, h = m.next(h)) {
        const double l = CGAL::squared_distance(m.point(m.source(h)), m.point(m.target(h)));
        if (l > length) {
            length = l;
            longest = h;
        }
    }
    const auto opposite = m.opposite(longest);
    if (m.is_border(opposite)) return false;
    const auto apex = m.target(m.next(longest));
    const auto across = m.target(m.next(opposite));
    if (apex == across || m.halfedge(apex, across) != IMesh::null_halfedge()) return false;
    // The cap is (s, t, apex), its neighbour (t, s, across); the flip makes (s, across, apex) and
    // (across, t, apex).
    const Point& ps = m.point(m.source(longest));
    const Point& pt = m.point(m.target(longest));
    const Point& pa = m.point(apex);
    const Point& pc = m.point(across);
    const IK::Vector_3 n = CGAL::cross_product(ps - pt, pc - pt);
    if (!(n.squared_length() > kDegenerateArea)) return false;
    const double off_plane = steps_off(r, pa, {Triangle{pt, ps, pc}});
    if (!(std::abs((pa - pt) * n) / std::sqrt(n.squared_length()) <= r.unit)) return false;
    // Both new triangles must face the way the neighbour did.
    if (!(CGAL::cross_product(pc - ps, pa - ps) * n > 0) || !(CGAL::cross_product(pt - pc, pa - pc) * n > 0))
        return false;
    const Vertex corners[4] = {apex, across, m.source(longest), m.target(longest)};
    for (auto v : corners) {
        r.drift[v.idx()] = std::max(r.drift[v.idx()], off_plane);
        r.moved[v.idx()] = r.repaired[v.idx()] = 1;  // its triangles are new
    }
    CGAL::Euler::flip_edge(longest, m);
    return true;
}

// Where neither works, the corner opposite the longest edge moves up to two units towards the centre
// of its neighbours.
void nudge_corner(Rounded& r, Face f) {
    IMesh& m = r.mesh;
    auto h = m.halfedge(f);
    auto corner = m.target(m.next(h));
    double longest = -1;
    for (int k = 0; k < 3; ++k, h = m.next(h)) {
        const double len = CGAL::squared_distance(m.point(m.source(h)), m.point(m.target(h)));
        if (len > longest) {
            longest = len;
            corner = m.target(m.next(h));
        }
    }
    const Point p = m.point(corner);
    Point mean;
    if (!ring_mean(m, {corner}, mean)) return;
    const IK::Vector_3 d = mean - p;
    const double len = std::sqrt(d.squared_length());
    if (!(len > 0)) return;
    const Point q = r.snap_world(p + d * (std::min(len * 0.5, 2.0 * r.unit) / len));
    if (!within_bounds(q) || !may_stand_at(r, corner, q)) return;
    const std::vector<Vertex> held = bound_to_move(r, corner);
    m.point(corner) = q;
    if (!still_bound(r, held)) {
        m.point(corner) = p;
        return;
    }
    r.moved[corner.idx()] = r.repaired[corner.idx()] = 1;
}

// Whether the triangles around `v` lie in two planes at most, each to within kThinSteps float steps: a
// vertex inside a face that rounding bent, or on a border between two faces. Two triangles count as
// one plane where their normals differ by no more than those steps (across each, as the bounds count
// them) tilt them across their heights (a sliver's plane tells little). A cheap test in doubles before any collapse is tried; a corner, or a
// surface tessellated to look round, lies in more planes.
bool within_two_planes(const Rounded& r, Vertex v) {
    struct Way {
        IK::Vector_3 unit;
        double tilt;  // how far kThinSteps tilt it across its height, in radians
    };
    std::array<Way, 2> ways;
    std::size_t count = 0;
    for (const Triangle& t : star_of(r.mesh, v)) {
        const IK::Vector_3 n = normal_of(t[0], t[1], t[2]);
        const double length = std::sqrt(n.squared_length());
        const double longest = std::max({distance(t[0], t[1]), distance(t[1], t[2]), distance(t[2], t[0])});
        if (!(length > 0) || !(longest > 0)) return false;
        // A float step across it, as the bounds count it: finer across a thin axis.
        const double across = (std::abs(n.x()) * r.step[0] + std::abs(n.y()) * r.step[1] + std::abs(n.z()) * r.step[2]) /
                              length * (r.unit / r.float_unit);
        const Way way{n / length, kThinSteps * across * longest / length};
        bool found = false;
        for (std::size_t k = 0; k < count && !found; ++k) {
            const double limit = way.tilt + ways[k].tilt;
            found = way.unit * ways[k].unit > 0 && CGAL::cross_product(way.unit, ways[k].unit).squared_length() <= limit * limit;
        }
        if (found) continue;
        if (count == 2) return false;
        ways[count++] = way;
    }
    return true;
}

// Whether `keep`, once `gone` went over to it along `e`, still stands within kBound of the exact
// triangles around it and its neighbours, as the final check holds it (within_bound): its new
// neighbours bring exact triangles it did not stand by before.
bool keep_stays_bound(const Rounded& r, Edge e, Vertex keep, Vertex gone) {
    const IMesh& m = r.mesh;
    if (!r.repaired[keep.idx()] && m.point(keep) == r.exact[keep.idx()]) return true;
    std::vector<Triangle> exact;
    for (const auto& c : corners_after_collapse(m, e, keep, gone)) {
        exact.push_back({r.exact[c[0].idx()], r.exact[c[1].idx()], r.exact[c[2].idx()]});
    }
    return steps_off(r, m.point(keep), exact) <= kBound;
}

bool stays(const Rounded& r, Vertex v) { return r.touching[v.idx()] || r.parted[v.idx()] || r.for_world[v.idx()]; }

}  // namespace

bool thin_flat(Rounded& r, Rounded& before) {
    IMesh& m = r.mesh;
    bool any = false, kept = false;
    for (int pass = 0; pass < 4; ++pass) {
        bool changed = false;
        const std::size_t vertices = m.num_vertices();
        for (std::size_t i = 0; i < vertices; ++i) {
            const Vertex gone(static_cast<IMesh::size_type>(i));
            if (m.is_removed(gone) || stays(r, gone) || !within_two_planes(r, gone)) continue;
            for (auto h : CGAL::halfedges_around_target(m.halfedge(gone), m)) {
                const Vertex keep = m.source(h);
                const Edge e = m.edge(h);
                if (stays(r, keep) || !move_keeps_star(r, gone, m.point(keep), e) ||
                    !CGAL::Euler::does_satisfy_link_condition(e, m) || !collapse_covers(r, e, keep, gone, kThinSteps) ||
                    !keep_stays_bound(r, e, keep, gone) || !collapse_keeps_others(r, e, keep, gone))
                    continue;
                if (!kept) {
                    before = r;
                    kept = true;
                }
                if (!collapse_onto(r, e, keep, kThinSteps)) continue;
                changed = any = true;
                break;
            }
        }
        if (!changed) break;
    }
    return any;
}

bool try_collapse(Rounded& r, Edge e, double limit, const std::array<double, 3>& units, double reach) {
    IMesh& m = r.mesh;
    if (m.is_removed(e)) return false;
    const auto h = m.halfedge(e);
    Vertex keep = m.target(h), gone = m.source(h);
    for (int k = 0; k < 3; ++k) {
        const double along = std::abs(r.exact[keep.idx()][k] - r.exact[gone.idx()][k]);
        if (!(along <= limit * units[static_cast<std::size_t>(k)])) return false;
    }
    const bool prefer_gone = r.moved[keep.idx()] != r.moved[gone.idx()] ? !r.moved[gone.idx()] : gone < keep;
    if (prefer_gone) std::swap(keep, gone);
    if (!move_keeps_star(r, gone, m.point(keep), e)) return false;
    // The search makes no collapse its final check would refuse; needles of the world have a bound of
    // their own (within_bound).
    if (!r.collapsing_for_world && (!collapse_covers(r, e, keep, gone) || !collapse_keeps_others(r, e, keep, gone)))
        return false;
    return collapse_onto(r, e, keep, reach);
}

bool try_collapse(Rounded& r, Edge e, double limit, double reach) {
    if (r.mesh.is_removed(e)) return false;
    const auto h = r.mesh.halfedge(e);
    if (!(distance(r.exact[r.mesh.target(h).idx()], r.exact[r.mesh.source(h).idx()]) <= limit * r.unit)) return false;
    return try_collapse(r, e, limit, {HUGE_VAL, HUGE_VAL, HUGE_VAL}, reach);
}

// Edges a unit or two long are below what floats resolve: rounding folds their triangles over or
// leaves needles whose corners coincide. They are collapsed before anything is checked.
void collapse_short_edges(Rounded& r, double limit) {
    const std::size_t edges = r.mesh.num_edges();
    for (std::size_t i = 0; i < edges; ++i) try_collapse(r, Edge(static_cast<IMesh::size_type>(i)), limit);
}

// Where rounding leaves crossings or slivers that small moves do not mend, the edges up to `limit`
// units long around them go: every edge of those triangles and their neighbours.
void collapse_around(Rounded& r, const std::vector<Face>& faces, double limit) {
    IMesh& m = r.mesh;
    std::vector<Vertex> corners;
    for (auto f : faces) {
        if (m.is_removed(f)) continue;
        for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
            corners.push_back(v);
            for (auto w : CGAL::vertices_around_target(m.halfedge(v), m)) corners.push_back(w);
        }
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    std::vector<Edge> edges;
    for (auto v : corners) {
        for (auto h : CGAL::halfedges_around_target(m.halfedge(v), m)) edges.push_back(m.edge(h));
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (auto e : edges) try_collapse(r, e, limit);
}

// Only the triangles that rounding made degenerate are touched.
void clear_degenerate(Rounded& r) {
    IMesh& m = r.mesh;
    for (int round = 0; round < 6; ++round) {
        std::vector<Face> thin;
        for (auto f : m.faces()) {
            if (too_thin(m, f)) thin.push_back(f);
        }
        if (thin.empty()) return;
        for (auto f : thin) {
            if (m.is_removed(f) || !too_thin(m, f)) continue;
            if (collapse_tiny_edge(r, f)) continue;
            if (flip_flat_cap(r, f)) continue;
            if (round >= 1) nudge_corner(r, f);
        }
    }
}

}  // namespace vx::solid
