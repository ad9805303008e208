// Settle stage (README.md). Crossing triangles rounding left: their corners move, one at a time and by a
// few steps, to where the fewest crossings remain. Inexact kernel only.
#include "csg/rounded.hpp"

#include <algorithm>
#include <cmath>


namespace vx::solid {
namespace {

bool is_corner_of(const IMesh& m, Vertex v, Face f) {
    for (auto w : CGAL::vertices_around_face(m.halfedge(f), m)) {
        if (w == v) return true;
    }
    return false;
}

CGAL::Bbox_3 star_box(const IMesh& m, Vertex v) {
    CGAL::Bbox_3 box = m.point(v).bbox();
    for (auto w : CGAL::vertices_around_target(m.halfedge(v), m)) box += m.point(w).bbox();
    return box;
}

// The multiples of `step` (a power of two not below the float spacing here, so they are floats) around
// a coordinate: the two nearest and one more on either side.
std::array<double, 4> grid_near(double c, double step) {
    const double below = std::floor(c / step) * step;
    const double above = below == c ? below : below + step;
    return {below - step, below, above, above + step};
}

// `by` from `from` in direction `unit` (a unit vector), but no further than `most`.
Point stepped(const Rounded& r, const Point& from, const IK::Vector_3& unit, double by, double most) {
    return r.snap_world(from + std::min(by, most) * unit);
}

// The places a corner of crossing triangles may go, nearest to its exact position first: the points
// around it that repairs may use (Rounded::snap_world); off the plane of a triangle it crosses, to the side its own triangle
// lies on (what separates sheets that meet at a grazing angle, where moves along the surface keep them
// crossing); and towards the centre of its neighbours (what separates sheets that touch at one point).
std::vector<Point> places_for(const Rounded& r, const std::vector<FacePair>& pairs, Vertex v) {
    const IMesh& m = r.mesh;
    const Point& e = r.exact[v.idx()];
    std::vector<Point> candidates;
    // A corner where sheets touch moves on the parting grid, as the parting itself does.
    const bool touching = r.touching[v.idx()] != 0;
    const double step = touching ? r.part_unit : r.unit;
    auto around = [&](double c, int axis) { return touching ? grid_near(c, step) : r.near(c, axis); };
    const auto xs = around(e.x(), 0), ys = around(e.y(), 1), zs = around(e.z(), 2);
    for (double x : xs)
        for (double y : ys)
            for (double z : zs) candidates.emplace_back(x, y, z);
    for (const auto& [f, g] : pairs) {
        const bool in_f = is_corner_of(m, v, f), in_g = is_corner_of(m, v, g);
        if (in_f == in_g) continue;
        const auto own = in_f ? f : g, other = in_f ? g : f;
        const auto h = m.halfedge(other);
        const Point &a = m.point(m.source(h)), &b = m.point(m.target(h)), &d = m.point(m.target(m.next(h)));
        IK::Vector_3 n = normal_of(a, b, d);
        const double len = std::sqrt(n.squared_length());
        if (!(len > 0)) continue;
        n = n / len;
        double side = 0;
        for (auto w : CGAL::vertices_around_face(m.halfedge(own), m)) side += (m.point(w) - a) * n;
        if (side < 0) n = -n;
        for (double steps : {1.0, 2.0, 4.0, 8.0}) candidates.push_back(stepped(r, e, n, steps * step, HUGE_VAL));
    }
    Point mean;
    if (ring_mean(m, {v}, mean)) {
        const IK::Vector_3 d = mean - e;
        const double len = std::sqrt(d.squared_length());
        if (len > 0) {
            for (double steps : {1.0, 2.0, 4.0, 8.0}) candidates.push_back(stepped(r, e, d / len, steps * step, 0.25 * len));
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Point& a, const Point& b) {
        return CGAL::squared_distance(a, e) < CGAL::squared_distance(b, e);
    });
    return candidates;
}

// Moves one corner of crossing triangles to the first of its places that leaves no crossing around it,
// or else the one that leaves fewest. Returns whether anything improved.
bool settle_corner(Rounded& r, const std::vector<Face>& crossing, const std::vector<FacePair>& pairs, Vertex v) {
    IMesh& m = r.mesh;
    const Point start = m.point(v);
    const std::vector<Point> candidates = places_for(r, pairs, v);
    CGAL::Bbox_3 reach = star_box(m, v);
    for (const auto& q : candidates) reach += q.bbox();
    // Counted among the triangles around the corner and the crossing ones: a crossing this move
    // makes elsewhere shows in the next full check and is settled in the next round.
    std::vector<Face> near;
    add_faces_around(m, v, near);
    for (auto f : crossing) {
        if (CGAL::do_overlap(face_box(m, f), reach)) near.push_back(f);
    }
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    std::vector<Face> star;
    add_faces_around(m, v, star);
    std::sort(star.begin(), star.end());
    const std::size_t before = crossings_with(star, near, m);
    if (before == 0) return false;
    std::size_t best = before;
    Point chosen = start;
    const std::vector<Vertex> held = bound_to_move(r, v);
    for (const auto& q : candidates) {
        if (!within_bounds(q) || !may_stand_at(r, v, q)) continue;
        m.point(v) = q;
        if (!star_is_sound(r, v) || !still_bound(r, held)) continue;
        const std::size_t now = crossings_with(star, near, m, best);
        if (now < best) {
            best = now;
            chosen = q;
            if (now == 0) break;
        }
    }
    m.point(v) = chosen;
    return best < before;
}

}  // namespace

std::vector<Face> faces_of(const std::vector<FacePair>& pairs) {
    std::vector<Face> faces;
    for (const auto& [f, g] : pairs) faces.insert(faces.end(), {f, g});
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    return faces;
}

std::size_t crossings_with(const std::vector<Face>& moving, const std::vector<Face>& near, const IMesh& m,
                           std::size_t enough) {
    std::vector<CGAL::Bbox_3> moving_box;
    moving_box.reserve(moving.size());
    for (auto f : moving) moving_box.push_back(face_box(m, f));
    std::size_t count = 0;
    auto test = [&](std::size_t i, Face g, const CGAL::Bbox_3& box) {
        if (!CGAL::do_overlap(moving_box[i], box)) return;
        if (triangles_cross(m, moving[i], g)) ++count;
    };
    // The others first: a crossing a move leaves is more often there, and a capped count ends sooner.
    for (std::size_t k = 0; k < near.size() && count < enough; ++k) {
        const Face g = near[k];
        if (std::binary_search(moving.begin(), moving.end(), g)) continue;
        const CGAL::Bbox_3 box = face_box(m, g);
        for (std::size_t i = 0; i < moving.size() && count < enough; ++i) test(i, g, box);
    }
    for (std::size_t i = 0; i < moving.size() && count < enough; ++i) {
        for (std::size_t j = i + 1; j < moving.size() && count < enough; ++j) test(i, moving[j], moving_box[j]);
    }
    return count;
}

void untangle(Rounded& r, const std::vector<FacePair>& pairs) {
    IMesh& m = r.mesh;
    // Rounding leaves a few crossings at most; thousands mean something no float steps mend, and the
    // search per corner would grow with their number.
    constexpr std::size_t kMostCrossings = 4096;
    if (pairs.size() > kMostCrossings) return;
    std::vector<Vertex> corners;
    for (const auto& [f, g] : pairs) {
        for (auto face : {f, g}) {
            for (auto v : CGAL::vertices_around_face(m.halfedge(face), m)) corners.push_back(v);
        }
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    const std::vector<Face> crossing = faces_of(pairs);
    for (auto v : corners) {
        const Point was = m.point(v);
        settle_corner(r, crossing, pairs, v);
        if (m.point(v) != was) r.moved[v.idx()] = r.repaired[v.idx()] = 1;
    }
}

}  // namespace vx::solid
