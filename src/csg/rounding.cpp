// Settle stage (README.md). Where a merge result is rounded to: its frame, the coordinates representable
// in it (and in the world, where the world's floats are about as fine), and the measures settling takes
// in float steps. Inexact kernel only.
#include "csg/rounded.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx::solid {
namespace {

// The value survives narrowing to float and back unchanged: 0.5 passes, 0.1 does not. NaN fails,
// as it equals nothing.
bool is_float(double v) { return static_cast<double>(static_cast<float>(v)) == v; }

}  // namespace

double float_value(double v) {
    volatile float f = static_cast<float>(v);
    return f;
}

// frexp writes the value as m · 2^e with m in [0.5, 1), and a float holds 24 significant bits, so
// neighbouring floats there are 2^(e-24) apart: 1 gives e = 1 and 2^-23, 100 gives e = 7 and
// 2^-17. Pass a magnitude: a negative number is raised to the floor. The floor also covers zero,
// for which frexp gives e = 0 and so the far coarser step 2^-24.
double float_step(double largest) {
    int e = 0;
    std::frexp(std::max(largest, 1e-30), &e);
    return std::ldexp(1.0, e - 24);
}

// Recovers the rounding error of a + b: `bb` is the part of b that reached the sum, and what a and
// b each lost is added up. With a = 1 and b = 2^-60 the sum is 1, bb is 0 and 2^-60 is left over,
// so the answer is false. `sum` must be a + b as rounded in double, and the order of these
// operations must stay as written.
bool exact_sum(double a, double b, double sum) {
    const double bb = sum - a;
    return (a - (sum - bb)) + (b - bb) == 0;
}

std::array<double, 3> box_centre(const MeshData& mesh) {
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (std::size_t i = 0; i + 2 < mesh.properties.size(); i += mesh.property_count) {
        for (int k = 0; k < 3; ++k) {
            const double c = mesh.properties[i + static_cast<std::size_t>(k)];
            if (std::isnan(c)) continue;
            lo[k] = std::min(lo[k], c);
            hi[k] = std::max(hi[k], c);
        }
    }
    return {(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};
}

Frame frame_for(const MeshData& mesh) {
    const std::array<double, 3> centre = box_centre(mesh);
    Frame frame;
    double world[3] = {0, 0, 0}, local[3] = {0, 0, 0};
    // Narrowed to float first, so that the local extents below are measured from the translation
    // really used and not from the double centre.
    for (std::size_t k = 0; k < 3; ++k) frame.translation[k] = static_cast<float>(centre[k]);
    for (std::size_t i = 0; i + 2 < mesh.properties.size(); i += mesh.property_count) {
        for (std::size_t k = 0; k < 3; ++k) {
            const double c = mesh.properties[i + k];
            if (std::isnan(c)) continue;
            world[k] = std::max(world[k], std::abs(c));
            local[k] = std::max(local[k], std::abs(c - frame.translation[k]));
        }
    }
    // On an axis where the world's float step is no coarser than kWorldHeldSteps of the mesh's own, the axis
    // is held in the world: the translation is a multiple of the world's step, so settling can prove the
    // mesh as export writes it and moves the corners that fail only there onto floats in both. The mesh
    // is still rounded to its own floats first. Where the world is coarser (a small solid far from the
    // origin) the mesh keeps the precision of its own floats.
    for (std::size_t k = 0; k < 3; ++k) {
        // With world coordinates up to 1000 the step is 2^-14. A mesh reaching 200 from its centre
        // has a step of 2^-16, four times finer, and is still held; one reaching 100 has 2^-17,
        // eight times finer, and is not.
        const double step = float_step(world[k]);
        if (!(step <= kWorldHeldSteps * float_step(local[k]))) continue;
        frame.world[k] = true;
        frame.world_step[k] = step;
        // Moves the translation by at most half a world step. It stays a float, since it is no
        // larger than the world's coordinates, whose step it is a multiple of.
        frame.translation[k] = std::round(frame.translation[k] / step) * step;
    }
    return frame;
}

// Reads three properties per vertex, whatever property_count says, so the mesh must hold positions
// only. Where `exact` does not match the vertices, it starts as all zeros.
void recentre(MeshData& mesh, const std::array<double, 3>& centre) {
    const std::size_t n = mesh.properties.size() / 3;
    if (mesh.exact.size() != n) mesh.exact.assign(n, 0);
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t k = 0; k < 3; ++k) {
            double& c = mesh.properties[3 * v + k];
            const double moved = c - centre[k];
            // The flag is only ever cleared here: one coordinate whose subtraction rounds is
            // enough to clear it for the whole vertex, and a vertex already inexact stays so.
            if (!exact_sum(c, -centre[k], moved)) mesh.exact[v] = 0;
            c = moved;
        }
    }
}

// Positions are read three to a vertex, so this too needs a mesh without further properties.
// Without triangles the sum is 0.
double enclosed_volume(const MeshData& mesh) {
    const std::vector<double>& p = mesh.properties;
    double sum = 0;
    for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
        const double* a = &p[3 * mesh.triangles[t]];
        const double* b = &p[3 * mesh.triangles[t + 1]];
        const double* c = &p[3 * mesh.triangles[t + 2]];
        sum += tetra_volume(a, b, c);
    }
    return sum;
}

double Rounded::snap(double v, int axis) const {
    const double g = grid[static_cast<std::size_t>(axis)];
    // On a grid of 0.25, 1.1 becomes round(4.4) · 0.25 = 1.
    return g > 0 ? std::round(v / g) * g : float_value(v);
}

Point Rounded::snap(const Point& p) const { return Point(snap(p.x(), 0), snap(p.y(), 1), snap(p.z(), 2)); }

double Rounded::snap_world(double v, int axis) const {
    const auto k = static_cast<std::size_t>(axis);
    if (!world[k]) return snap(v, axis);
    // A multiple of the coarser float step of the two frames there is a float in both, the translation
    // being a multiple of the world's step; the loop only guards the edges of binades.
    const double t = translation[k];
    // For v = 1.3 and t = 1000 the sum near 1001.3 has the coarser step, 2^-14, so v goes to 21299
    // · 2^-14, about 1.299988.
    double unit = std::max({grid[k], float_step(std::abs(v)), float_step(std::abs(v + t))});
    for (;;) {
        // Each pass rounds `v` itself and not the last q, so the errors of successive passes do
        // not add up.
        const double q = std::round(v / unit) * unit;
        if (is_float(q) && is_float(q + t)) return q;
        unit *= 2;
    }
}

Point Rounded::snap_world(const Point& p) const {
    return Point(snap_world(p.x(), 0), snap_world(p.y(), 1), snap_world(p.z(), 2));
}

std::array<double, 4> Rounded::near(double v, int axis) const {
    const auto k = static_cast<std::size_t>(axis);
    // The spacing is chosen as in snap_world, so that stepping by it reaches neighbouring
    // candidates.
    const double own = grid[k] > 0 ? grid[k] : float_step(std::abs(v));
    const double unit = world[k] ? std::max(own, float_step(std::abs(v + translation[k]))) : own;
    const double below = std::floor(v / unit) * unit;
    // With a unit of 0.25, v = 1.1 gives 0.75, 1, 1.25 and 1.5. A v already on the grid gives its
    // own value twice: 1 gives 0.75, 1, 1 and 1.25. Callers must expect such repeats.
    const double above = below == v ? below : below + unit;
    return {snap_world(below - unit, axis), snap_world(below, axis), snap_world(above, axis),
            snap_world(above + unit, axis)};
}

double distance(const Point& a, const Point& b) { return std::sqrt(CGAL::squared_distance(a, b)); }

namespace {

using V3 = std::array<double, 3>;

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 along(const V3& a, const V3& d, double t) { return {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]}; }
V3 v3(const Point& p) { return {p.x(), p.y(), p.z()}; }

// The point of triangle abc nearest to p (by the regions of its corners, edges and face).
V3 nearest_on_triangle(const V3& p, const V3& a, const V3& b, const V3& c) {
    const V3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    // Behind a along both edges that leave it: no point of the triangle is nearer than a. The
    // tests at b and c work alike.
    if (d1 <= 0 && d2 <= 0) return a;
    const V3 bp = sub(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    // d3 is d1 less the squared length of ab, so d1 - d3 is that squared length and the quotient
    // is the foot's place along ab. For a = (0,0,0), b = (4,0,0) and p = (1,-2,0), d1 = 4 and d3 =
    // -12, so it is 4/16 and the foot is (1,0,0).
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return along(a, ab, d1 / (d1 - d3));
    const V3 cp = sub(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return along(a, ac, d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return along(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Past the corners and edges, p lies over the face: va, vb and vc are in proportion to the
    // weights of a, b and c, and a's follows from the other two.
    const double denom = 1 / (va + vb + vc);
    return along(along(a, ab, vb * denom), ac, vc * denom);
}

// A float step across a triangle: along its normal, Σ_k |n_k| · step_k; the coarsest axis's where it
// has no normal.
double step_across(const Rounded& r, const Triangle& t) {
    const IK::Vector_3 n = normal_of(t[0], t[1], t[2]);
    const double length = std::sqrt(n.squared_length());
    // Catches a zero length, which the division below could not take, and NaN as well.
    if (!(length > 0)) return r.unit;
    return (std::abs(n.x()) * r.step[0] + std::abs(n.y()) * r.step[1] + std::abs(n.z()) * r.step[2]) / length;
}

}  // namespace

double steps_off(const Rounded& r, const Point& p, const std::vector<Triangle>& triangles) {
    const V3 q = v3(p);
    // Stays infinite for an empty list, so that no finite bound accepts a point with nothing to
    // measure it against.
    double best = HUGE_VAL;
    for (const Triangle& t : triangles) {
        const V3 d = sub(q, nearest_on_triangle(q, v3(t[0]), v3(t[1]), v3(t[2])));
        // The least is taken in steps, not in distance: 0.4 away across a step of 0.2 counts 2 and
        // beats 0.3 away across a step of 0.1, which counts 3.
        best = std::min(best, std::sqrt(dot(d, d)) / step_across(r, t));
    }
    return best;
}

double steps_off_planes(const Rounded& r, const Point& p, const std::vector<Triangle>& triangles) {
    // Stays 0 where the list is empty or holds slivers only: then no plane speaks against the
    // move.
    double most = 0;
    for (const Triangle& t : triangles) {
        const IK::Vector_3 n = normal_of(t[0], t[1], t[2]);
        const double area2 = std::sqrt(n.squared_length());
        // A sliver's plane says nothing about the surface: its neighbours do.
        const double longest = std::max({distance(t[0], t[1]), distance(t[1], t[2]), distance(t[2], t[0])});
        if (!(area2 > kSliver * r.unit * longest)) continue;
        // The product over area2 is the distance to the unbounded plane, so p may lie far outside
        // the triangle and still count as near.
        most = std::max(most, std::abs((p - t[0]) * n) / area2 / step_across(r, t));
    }
    return most;
}

std::vector<Triangle> star_of(const IMesh& m, Vertex v) {
    std::vector<Triangle> star;
    for (auto f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f == IMesh::null_face()) continue;
        const auto h = m.halfedge(f);
        // The corners keep the face's winding but start at the face's own halfedge, so `v` may be
        // any of the three.
        star.push_back({m.point(m.source(h)), m.point(m.target(h)), m.point(m.target(m.next(h)))});
    }
    return star;
}

std::vector<Triangle> exact_star_of(const Rounded& r, Vertex v) {
    // The connections are today's and only the positions are exact: after a collapse these
    // triangles join the exact positions of the vertices still there, and need not be triangles of
    // the exact solid.
    const IMesh& m = r.mesh;
    std::vector<Triangle> star;
    for (auto f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f == IMesh::null_face()) continue;
        const auto h = m.halfedge(f);
        star.push_back({r.exact[m.source(h).idx()], r.exact[m.target(h).idx()], r.exact[m.target(m.next(h)).idx()]});
    }
    return star;
}

bool within_reach(const Rounded& r, Vertex v, const Point& to) {
    // Measured in float_unit and not in unit, so that a second attempt on a coarser grid gets no
    // wider reach.
    return distance(to, r.exact[v.idx()]) <= kMostParting * r.float_unit;
}

namespace {

// The triangles around `v` and its neighbours, at the exact positions of their corners.
std::vector<Triangle> exact_near(const Rounded& r, Vertex v) {
    // A triangle at `v` comes up again in the stars of its other two corners. The repeats cost
    // time but change nothing, since steps_off takes a minimum.
    std::vector<Triangle> near = exact_star_of(r, v);
    for (auto w : CGAL::vertices_around_target(r.mesh.halfedge(v), r.mesh)) {
        const std::vector<Triangle> more = exact_star_of(r, w);
        near.insert(near.end(), more.begin(), more.end());
    }
    return near;
}

}  // namespace

bool may_stand_at(const Rounded& r, Vertex v, const Point& to) {
    if (!within_reach(r, v, to)) return false;
    // For these vertices the reach tested above is the only limit: they leave the surface on
    // purpose, so their distance from it is not asked.
    if (r.for_world[v.idx()] || r.touching[v.idx()] || r.parted[v.idx()]) return true;
    return steps_off(r, to, exact_near(r, v)) <= kBound;
}

bool within_bound(const Rounded& r, Vertex v) {
    const IMesh& m = r.mesh;
    if (r.for_world[v.idx()]) {
        const double world_unit = std::max({r.world_step[0], r.world_step[1], r.world_step[2]});
        return distance(m.point(v), r.exact[v.idx()]) <= kMostParting * r.float_unit + 2 * world_unit;
    }
    if (r.touching[v.idx()] || r.parted[v.idx()]) return within_reach(r, v, m.point(v));
    // Written as a negation so that NaN fails too.
    if (!(steps_off(r, m.point(v), exact_near(r, v)) <= kBound)) return false;
    // The other direction: above, the settled point is held to the exact triangles; here the
    // absorbed exact positions are held to the triangles as they now stand.
    std::vector<Triangle> near = star_of(m, v);
    for (auto w : CGAL::vertices_around_target(m.halfedge(v), m)) {
        const std::vector<Triangle> more = star_of(m, w);
        near.insert(near.end(), more.begin(), more.end());
    }
    for (const Point& p : r.absorbed[v.idx()]) {
        if (!(steps_off(r, p, near) <= kBound)) return false;
    }
    return true;
}

// Call this before the move and still_bound after it, with the new point already in the mesh.
std::vector<Vertex> bound_to_move(const Rounded& r, Vertex v) {
    const IMesh& m = r.mesh;
    std::vector<Vertex> ring = {v};
    for (auto u : CGAL::vertices_around_target(m.halfedge(v), m)) {
        ring.push_back(u);
        for (auto w : CGAL::vertices_around_target(m.halfedge(u), m)) ring.push_back(w);
    }
    std::sort(ring.begin(), ring.end());
    ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
    std::vector<Vertex> held;
    for (Vertex w : ring) {
        // Moving `v` leaves the point of another vertex and the exact triangles around it alone,
        // so its first test cannot change. Only the absorbed positions are measured against
        // settled triangles, so a vertex without them needs no watching.
        if (w != v && (!r.repaired[w.idx()] || r.absorbed[w.idx()].empty())) continue;
        if (w == v && !r.repaired[w.idx()]) continue;
        // A vertex already out of bounds is left out, so that it does not block a move that did
        // not cause it.
        if (within_bound(r, w)) held.push_back(w);
    }
    return held;
}

bool still_bound(const Rounded& r, const std::vector<Vertex>& held) {
    for (Vertex w : held) {
        if (!within_bound(r, w)) return false;
    }
    return true;
}

bool within_bounds(const Point& p) {
    // NaN fails these comparisons, so a point with such a coordinate counts as outside.
    return std::abs(p.x()) <= kCoordinateLimit && std::abs(p.y()) <= kCoordinateLimit &&
           std::abs(p.z()) <= kCoordinateLimit;
}

// Not scaled to unit length: its length is twice the triangle's area, which the thinness tests
// rely on. Swapping two corners turns it round.
IK::Vector_3 normal_of(const Point& a, const Point& b, const Point& c) { return CGAL::cross_product(b - a, c - a); }

bool keeps_facing(const IK::Vector_3& before, const IK::Vector_3& after) {
    const bool thin_before = !(before.squared_length() > kDegenerateArea), thin_after = !(after.squared_length() > kDegenerateArea);
    // A triangle thin before passes whatever it becomes, having had no direction to keep. One with
    // area must keep it, and its two normals must make an angle below 90 degrees.
    if (thin_after) return thin_before;
    return thin_before || after * before > 0;
}

bool too_thin(const IMesh& m, Face f) {
    const auto h = m.halfedge(f);
    const Point& a = m.point(m.source(h));
    const Point& b = m.point(m.target(h));
    const Point& c = m.point(m.target(m.next(h)));
    return !(normal_of(a, b, c).squared_length() > kDegenerateArea);
}

// Appends without clearing the list, and a face shared by two vertices is added once for each
// call.
void add_faces_around(const IMesh& m, Vertex v, std::vector<Face>& faces) {
    for (auto f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f != IMesh::null_face()) faces.push_back(f);
    }
}

bool ring_mean(const IMesh& m, const std::vector<Vertex>& cluster, Point& mean) {
    double sum[3] = {0, 0, 0};
    int count = 0;
    for (auto w : cluster) {
        for (auto x : CGAL::vertices_around_target(m.halfedge(w), m)) {
            // A neighbour joined to several vertices of the cluster counts once for each: with x =
            // 0 joined to two of them and x = 3 to one, the mean is 1, not 1.5.
            if (std::find(cluster.begin(), cluster.end(), x) != cluster.end()) continue;
            for (int k = 0; k < 3; ++k) sum[k] += m.point(x)[k];
            ++count;
        }
    }
    // `mean` is left as it was here, so callers must look at the result first.
    if (count == 0) return false;
    mean = Point(sum[0] / count, sum[1] / count, sum[2] / count);
    return true;
}

bool star_is_sound(const Rounded& r, Vertex v) {
    const IMesh& m = r.mesh;
    for (auto f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f == IMesh::null_face()) continue;
        if (too_thin(m, f)) return false;
        const auto h = m.halfedge(f);
        const auto a = m.source(h), b = m.target(h), c = m.target(m.next(h));
        const IK::Vector_3 now = normal_of(m.point(a), m.point(b), m.point(c));
        const IK::Vector_3 was = normal_of(r.exact[a.idx()], r.exact[b.idx()], r.exact[c.idx()]);
        // Stricter than keeps_facing: a triangle without area at its exact positions gives a
        // product of 0 and fails, even if it has area now.
        if (!(now * was > 0)) return false;
    }
    return true;
}

namespace {

// The point a vertex lands on when its float coordinates are moved by the float translation in float
// arithmetic (as the export writes it); −0 is +0, as to an import.
std::array<float, 3> in_world(const Point& p, const std::array<double, 3>& translation) {
    std::array<float, 3> w{};
    for (std::size_t k = 0; k < 3; ++k) {
        // The volatile makes the sum really round to float, and that rounding is what closes
        // edges: with a translation of 1000, vertices at 1 and 1.00001 both land on 1001, where
        // floats are 2^-14 apart.
        volatile float sum = static_cast<float>(p[static_cast<int>(k)]) + static_cast<float>(translation[k]);
        w[k] = sum + 0.0f;
    }
    return w;
}

bool area_in_world(const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c) {
    // The differences are taken in double, so that the only float rounding in the result is that
    // of the placement itself.
    const double ab[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double ac[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double cr[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
    return cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2] > kDegenerateArea;
}

}  // namespace

void place_in_world(const Rounded& r, std::vector<Point>& placed, std::vector<char>& differs) {
    const IMesh& m = r.mesh;
    placed.resize(m.num_vertices());
    differs.assign(m.num_vertices(), 0);
    for (auto v : m.vertices()) {
        const Point& p = m.point(v);
        const std::array<float, 3> w = in_world(p, r.translation);
        double back[3];
        // Subtracts the same narrowed translation that in_world added, this time in double, so
        // that the difference shows what the float sum lost.
        for (std::size_t k = 0; k < 3; ++k) back[k] = static_cast<double>(w[k]) - static_cast<float>(r.translation[k]);
        placed[v.idx()] = Point(back[0], back[1], back[2]);
        differs[v.idx()] = placed[v.idx()] != p ? 1 : 0;
    }
}

std::vector<Edge> world_needles(const Rounded& r) {
    const IMesh& m = r.mesh;
    std::vector<std::array<float, 3>> world(m.num_vertices());
    for (auto v : m.vertices()) world[v.idx()] = in_world(m.point(v), r.translation);
    std::vector<Edge> needles;
    for (auto f : m.faces()) {
        const auto h = m.halfedge(f);
        const auto a = m.source(h), b = m.target(h), c = m.target(m.next(h));
        if (area_in_world(world[a.idx()], world[b.idx()], world[c.idx()])) continue;
        auto shortest = h;
        double length = HUGE_VAL;
        for (auto g : CGAL::halfedges_around_face(h, m)) {
            // Lengths come from the exact positions: in the world several edges of such a triangle
            // may have length 0, which would not tell them apart.
            const double l = distance(r.exact[m.source(g).idx()], r.exact[m.target(g).idx()]);
            if (l < length) {
                length = l;
                shortest = g;
            }
        }
        needles.push_back(m.edge(shortest));
    }
    // The pass above takes one edge per triangle, the shortest by exact length, which need not be
    // one whose ends meet; this pass adds those.
    for (auto e : m.edges()) {
        const auto h = m.halfedge(e);
        if (world[m.source(h).idx()] == world[m.target(h).idx()]) needles.push_back(e);
    }
    // An edge can be found from both its triangles and again by the second pass. Sorting leaves
    // each once, in index order.
    std::sort(needles.begin(), needles.end());
    needles.erase(std::unique(needles.begin(), needles.end()), needles.end());
    return needles;
}

}  // namespace vx::solid
