// Rounding a merge result to floats and mending only what rounding broke. Inexact kernel only, so
// this unit compiles in seconds beside the exact one.
#include "csg/solid.hpp"
#include "csg/crossings.hpp"
#include "csg/surface_builder.hpp"

#include <algorithm>
#include <cstdint>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/Euler_operations.h>

namespace PMP = CGAL::Polygon_mesh_processing;

using IK = CGAL::Exact_predicates_inexact_constructions_kernel;
using IMesh = CGAL::Surface_mesh<IK::Point_3>;

namespace vx::solid {
namespace {

// The closed-mesh check of Mesh::is_valid: a triangle whose doubled area squared is at most 1e-24.
bool too_thin(const IMesh& m, IMesh::Face_index f) {
    const auto h = m.halfedge(f);
    const IK::Point_3& a = m.point(m.source(h));
    const IK::Point_3& b = m.point(m.target(h));
    const IK::Point_3& c = m.point(m.target(m.next(h)));
    return !(CGAL::cross_product(b - a, c - a).squared_length() > 1e-24);
}

bool any_too_thin(const IMesh& m) {
    for (auto f : m.faces()) {
        if (too_thin(m, f)) return true;
    }
    return false;
}

// The nearest float. Through a volatile so that the narrowing is really done: in this unit GCC 12
// at -O2 was seen to drop the float round trip and keep the double.
double float_value(double v) {
    volatile float f = static_cast<float>(v);
    return f;
}

// A mesh's coordinates stay within ±1,000,000 mm: a move that would leave that range is never made.
bool within_bounds(const IK::Point_3& p) {
    constexpr double kLimit = 1'000'000.0;
    return std::abs(p.x()) <= kLimit && std::abs(p.y()) <= kLimit && std::abs(p.z()) <= kLimit;
}

// The float mesh beside the exact positions it was rounded from.
struct Rounded {
    IMesh mesh;
    std::vector<IK::Point_3> exact;  // per vertex index, the recentred double position
    std::vector<double> drift;       // per vertex index, how far clean-up moved it beyond rounding
    // Per vertex index: 0 while it sits exactly where the exact solid has it (rounding left it and no
    // repair touched it or its triangles). Two triangles with no such corner moved stay apart, as
    // they are in the exact solid, so only pairs with one need the crossing test.
    std::vector<char> moved;
    std::vector<char> touching;  // per vertex index: a sheet of the solid touches another there
    double step = 0;
    double part_step = 0;  // the step touching sheets are parted by (see settle)
    double grid = 0;       // when above 0, coordinates are multiples of it (see Frame)
    double world_step = 0;  // the float step at the largest coordinate the mesh reaches in its frame
    double largest = 0;     // the largest coordinate, in magnitude

    // The representable coordinate nearest to `v`.
    double snap(double v) const { return grid > 0 ? std::round(v / grid) * grid : float_value(v); }
    IK::Point_3 snap(const IK::Point_3& p) const { return IK::Point_3(snap(p.x()), snap(p.y()), snap(p.z())); }
};

double distance(const IK::Point_3& a, const IK::Point_3& b) { return std::sqrt(CGAL::squared_distance(a, b)); }

// Rounding moves each vertex by at most half a float step per coordinate and clean-up by what it
// records; to first order the volume changes by no more than every triangle's area times the largest
// move of its corners.
double volume_bound(const Rounded& r) {
    const IMesh& m = r.mesh;
    double bound = 0;
    for (auto f : m.faces()) {
        double largest = 0;
        for (auto v : CGAL::vertices_around_face(m.halfedge(f), m))
            largest = std::max(largest, distance(m.point(v), r.exact[v.idx()]) + r.drift[v.idx()]);
        const auto h = m.halfedge(f);
        const IK::Point_3& a = m.point(m.source(h));
        const IK::Point_3& b = m.point(m.target(h));
        const IK::Point_3& c = m.point(m.target(m.next(h)));
        bound += 0.5 * std::sqrt(CGAL::cross_product(b - a, c - a).squared_length()) * largest;
    }
    return bound;
}

double signed_volume(const IMesh& m) {
    double sum = 0;
    for (auto f : m.faces()) {
        const auto h = m.halfedge(f);
        const IK::Point_3& a = m.point(m.source(h));
        const IK::Point_3& b = m.point(m.target(h));
        const IK::Point_3& c = m.point(m.target(m.next(h)));
        sum += tetra_volume(a, b, c);
    }
    return sum;
}

using Fault = Settled;
using Pair = std::pair<IMesh::Face_index, IMesh::Face_index>;

// What the closed-mesh check will ask of the float mesh, and that it is still the exact solid; the
// crossings are counted apart.
Fault shape_fault(const Rounded& r, double exact_volume) {
    const IMesh& m = r.mesh;
    if (!CGAL::is_closed(m) || !CGAL::is_triangle_mesh(m) || any_too_thin(m)) return Fault::Degenerate;
    const double v = signed_volume(m);
    if (!(std::abs(v - exact_volume) <= 1e-6 * std::abs(exact_volume) + volume_bound(r))) return Fault::Volume;
    return Fault::Ok;
}

// The crossing pairs among triangles with a moved corner (the others are apart), each as (lower,
// higher) face and sorted, so that repairs run in one order whatever the threads did.
std::vector<Pair> all_crossings(const Rounded& r) { return crossing_pairs(r.mesh, false, &r.moved); }

CGAL::Bbox_3 face_box(const IMesh& m, IMesh::Face_index f) {
    CGAL::Bbox_3 box;
    for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) box += m.point(v).bbox();
    return box;
}

// Collapses the shortest edge of a degenerate triangle when it is only a few float steps long, keeping
// one of its ends where it was rounded to.
bool collapse_tiny_edge(Rounded& r, IMesh::Face_index f) {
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
    if (!(length <= 4 * r.step)) return false;
    const auto e = m.edge(shortest);
    if (!CGAL::Euler::does_satisfy_link_condition(e, m)) return false;
    const double moved = std::max(r.drift[m.source(shortest).idx()], r.drift[m.target(shortest).idx()]) + length;
    const auto kept = CGAL::Euler::collapse_edge(e, m);
    r.drift[kept.idx()] = moved;
    r.moved[kept.idx()] = 1;
    return true;
}

// A cap (one corner on the opposite edge) becomes two proper triangles by flipping that edge, but only
// when the neighbour across it lies in the same plane: a flip across a crease changes the solid.
bool flip_flat_cap(Rounded& r, IMesh::Face_index f) {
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
    const IK::Point_3& ps = m.point(m.source(longest));
    const IK::Point_3& pt = m.point(m.target(longest));
    const IK::Point_3& pa = m.point(apex);
    const IK::Point_3& pc = m.point(across);
    const IK::Vector_3 n = CGAL::cross_product(ps - pt, pc - pt);
    const double area2 = n.squared_length();
    if (!(area2 > 1e-24)) return false;
    const double off_plane = std::abs((pa - pt) * n) / std::sqrt(area2);
    if (!(off_plane <= r.step)) return false;
    // Both new triangles must face the way the neighbour did.
    if (!(CGAL::cross_product(pc - ps, pa - ps) * n > 0) || !(CGAL::cross_product(pt - pc, pa - pc) * n > 0))
        return false;
    for (auto v : {apex, across, m.source(longest), m.target(longest)}) {
        r.drift[v.idx()] = std::max(r.drift[v.idx()], off_plane);
        r.moved[v.idx()] = 1;  // its triangles are new
    }
    CGAL::Euler::flip_edge(longest, m);
    return true;
}

// Where neither works, the corner opposite the longest edge moves a float step or two towards the
// centre of its neighbours.
void nudge_corner(Rounded& r, IMesh::Face_index f) {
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
    const IK::Point_3 p = m.point(corner);
    double c[3] = {0, 0, 0};
    int count = 0;
    for (auto w : CGAL::vertices_around_target(m.halfedge(corner), m)) {
        c[0] += m.point(w).x();
        c[1] += m.point(w).y();
        c[2] += m.point(w).z();
        ++count;
    }
    if (count == 0) return;
    IK::Vector_3 d(c[0] / count - p.x(), c[1] / count - p.y(), c[2] / count - p.z());
    const double len = std::sqrt(d.squared_length());
    if (!(len > 0)) return;
    d = d * (std::min(len * 0.5, 2.0 * r.step) / len);
    const IK::Point_3 q = r.snap(IK::Point_3(p.x() + d.x(), p.y() + d.y(), p.z() + d.z()));
    if (!within_bounds(q)) return;
    r.drift[corner.idx()] += distance(p, q);
    r.moved[corner.idx()] = 1;
    m.point(corner) = q;
}

// Only the triangles that rounding made degenerate are touched.
void clear_degenerate(Rounded& r) {
    IMesh& m = r.mesh;
    for (int round = 0; round < 6; ++round) {
        std::vector<IMesh::Face_index> thin;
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

std::vector<IMesh::Face_index> faces_of(const std::vector<Pair>& pairs) {
    std::vector<IMesh::Face_index> faces;
    for (const auto& [f, g] : pairs) faces.insert(faces.end(), {f, g});
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    return faces;
}

// The float coordinates near an exact one: the two floats around it and one more on either side.
std::array<double, 4> floats_near(double exact) {
    constexpr float lo = -std::numeric_limits<float>::infinity();
    constexpr float hi = std::numeric_limits<float>::infinity();
    const double nearest = float_value(exact);
    const float f = static_cast<float>(nearest);  // exact: `nearest` is a float
    const float below = nearest > exact ? std::nextafter(f, lo) : f;
    const float above = nearest == exact ? f : nearest < exact ? std::nextafter(f, hi) : f;
    return {std::nextafter(below, lo), below, above, std::nextafter(above, hi)};
}

bool is_corner_of(const IMesh& m, IMesh::Vertex_index v, IMesh::Face_index f) {
    for (auto w : CGAL::vertices_around_face(m.halfedge(f), m)) {
        if (w == v) return true;
    }
    return false;
}

// The multiples of `step` (a power of two not below the float spacing here, so they are floats) around
// an exact coordinate: the two nearest and one more on either side.
std::array<double, 4> grid_near(double exact, double step) {
    const double below = std::floor(exact / step) * step;
    const double above = below == exact ? below : below + step;
    return {below - step, below, above, above + step};
}

CGAL::Bbox_3 star_box(const IMesh& m, IMesh::Vertex_index v) {
    CGAL::Bbox_3 box = m.point(v).bbox();
    for (auto w : CGAL::vertices_around_target(m.halfedge(v), m)) box += m.point(w).bbox();
    return box;
}

IK::Vector_3 normal_of(const IK::Point_3& a, const IK::Point_3& b, const IK::Point_3& c) {
    return CGAL::cross_product(b - a, c - a);
}

// Whether the triangles around `v` still face the way their exact originals do and none is too thin.
bool star_is_sound(const Rounded& r, IMesh::Vertex_index v) {
    const IMesh& m = r.mesh;
    for (auto f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f == IMesh::null_face()) continue;
        if (too_thin(m, f)) return false;
        const auto h = m.halfedge(f);
        const auto a = m.source(h), b = m.target(h), c = m.target(m.next(h));
        const IK::Vector_3 now = normal_of(m.point(a), m.point(b), m.point(c));
        const IK::Vector_3 was = normal_of(r.exact[a.idx()], r.exact[b.idx()], r.exact[c.idx()]);
        if (!(now * was > 0)) return false;
    }
    return true;
}

// Whether moving `v` to `to` keeps the triangles around it, but those on edge `skip`, facing the way
// they face now, and thins none of them to nothing that was not already so thin.
bool move_keeps_star(const Rounded& r, IMesh::Vertex_index v, const IK::Point_3& to, IMesh::Edge_index skip) {
    const IMesh& m = r.mesh;
    const auto h = m.halfedge(skip);
    const IMesh::Face_index left = m.face(h), right = m.face(m.opposite(h));
    for (auto f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f == IMesh::null_face() || f == left || f == right) continue;
        const auto g = m.halfedge(f);
        IK::Point_3 p[3] = {m.point(m.source(g)), m.point(m.target(g)), m.point(m.target(m.next(g)))};
        const IK::Vector_3 before = normal_of(p[0], p[1], p[2]);
        if (m.source(g) == v) p[0] = to;
        if (m.target(g) == v) p[1] = to;
        if (m.target(m.next(g)) == v) p[2] = to;
        const IK::Vector_3 after = normal_of(p[0], p[1], p[2]);
        const bool thin_before = !(before.squared_length() > 1e-24), thin_after = !(after.squared_length() > 1e-24);
        if (thin_after && !thin_before) return false;
        if (!thin_before && !thin_after && !(after * before > 0)) return false;
    }
    return true;
}

// Collapses edge `e` when its exact length is at most `limit`, onto the end that still sits where the
// exact solid has it (else the lower index), when the surface stays a manifold and no remaining
// triangle turns over or thins to nothing.
bool try_collapse(Rounded& r, IMesh::Edge_index e, double limit) {
    IMesh& m = r.mesh;
    if (m.is_removed(e)) return false;
    const auto h = m.halfedge(e);
    IMesh::Vertex_index keep = m.target(h), gone = m.source(h);
    const double length = distance(r.exact[keep.idx()], r.exact[gone.idx()]);
    if (!(length <= limit)) return false;
    const bool prefer_gone = r.moved[keep.idx()] != r.moved[gone.idx()] ? !r.moved[gone.idx()] : gone < keep;
    if (prefer_gone) std::swap(keep, gone);
    if (!CGAL::Euler::does_satisfy_link_condition(e, m)) return false;
    if (!move_keeps_star(r, gone, m.point(keep), e)) return false;
    const IK::Point_3 point = m.point(keep);
    const IK::Point_3 exact = r.exact[keep.idx()];
    const double drift = std::max(r.drift[keep.idx()], r.drift[gone.idx()]) + length;
    const char touching = r.touching[keep.idx()];
    const auto kept = CGAL::Euler::collapse_edge(e, m);
    m.point(kept) = point;
    r.exact[kept.idx()] = exact;
    r.touching[kept.idx()] = touching;
    r.drift[kept.idx()] = drift;
    r.moved[kept.idx()] = 1;  // its triangles changed
    return true;
}

// Edges shorter than `limit` (a float step or two) are below what floats resolve: rounding folds their
// triangles over or leaves needles whose corners coincide. They are collapsed before anything is checked.
void collapse_short_edges(Rounded& r, double limit) {
    const std::size_t edges = r.mesh.num_edges();
    for (std::size_t i = 0; i < edges; ++i) try_collapse(r, IMesh::Edge_index(static_cast<IMesh::size_type>(i)), limit);
}

// Where rounding leaves crossings or slivers that small moves do not mend, the features finer than
// `limit` around them go: every edge of those triangles and their neighbours up to that length collapses.
void collapse_around(Rounded& r, const std::vector<IMesh::Face_index>& faces, double limit) {
    IMesh& m = r.mesh;
    std::vector<IMesh::Vertex_index> corners;
    for (auto f : faces) {
        if (m.is_removed(f)) continue;
        for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
            corners.push_back(v);
            for (auto w : CGAL::vertices_around_target(m.halfedge(v), m)) corners.push_back(w);
        }
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    std::vector<IMesh::Edge_index> edges;
    for (auto v : corners) {
        for (auto h : CGAL::halfedges_around_target(m.halfedge(v), m)) edges.push_back(m.edge(h));
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (auto e : edges) try_collapse(r, e, limit);
}

void add_faces_around(const IMesh& m, IMesh::Vertex_index v, std::vector<IMesh::Face_index>& faces) {
    for (auto f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f != IMesh::null_face()) faces.push_back(f);
    }
}

// The crossings that triangles `moving` (around a vertex being moved) take part in among `near`: the
// others do not change with the move, and testing only these pairs keeps a move's trial cheap.
std::size_t crossings_with(const std::vector<IMesh::Face_index>& moving, const std::vector<IMesh::Face_index>& near,
                           const IMesh& m) {
    const IK gt;
    const auto segment = gt.construct_segment_3_object();
    const auto triangle = gt.construct_triangle_3_object();
    const auto do_intersect = gt.do_intersect_3_object();
    const auto points = m.points();
    std::vector<CGAL::Bbox_3> moving_box;
    moving_box.reserve(moving.size());
    for (auto f : moving) moving_box.push_back(face_box(m, f));
    std::size_t count = 0;
    auto test = [&](std::size_t i, IMesh::Face_index g, const CGAL::Bbox_3& box) {
        if (!CGAL::do_overlap(moving_box[i], box)) return;
        if (PMP::internal::do_faces_intersect<IK>(m.halfedge(moving[i]), m.halfedge(g), m, points, segment, triangle,
                                                  do_intersect))
            ++count;
    };
    for (std::size_t i = 0; i < moving.size(); ++i) {
        for (std::size_t j = i + 1; j < moving.size(); ++j) test(i, moving[j], moving_box[j]);
    }
    for (auto g : near) {
        if (std::binary_search(moving.begin(), moving.end(), g)) continue;
        const CGAL::Bbox_3 box = face_box(m, g);
        for (std::size_t i = 0; i < moving.size(); ++i) test(i, g, box);
    }
    return count;
}

// Moves one corner of crossing triangles to the float position near its exact one (or, for a
// corner shared by two touching sheets, a few float steps into its own side) that leaves the fewest
// crossings around it. Returns whether anything improved.
bool settle_corner(Rounded& r, const std::vector<IMesh::Face_index>& crossing, const std::vector<Pair>& pairs,
                   IMesh::Vertex_index v) {
    IMesh& m = r.mesh;
    const IK::Point_3 start = m.point(v);
    const IK::Point_3& e = r.exact[v.idx()];
    std::vector<IK::Point_3> candidates;
    // Touching sheets are parted by steps the world still resolves: finer ones (down to the subnormal
    // floats near a zero coordinate) vanish once the mesh is put back in its place.
    const bool touching = r.touching[v.idx()] != 0;
    const double step = touching ? r.part_step : r.step;
    const bool on_grid = touching || r.grid > 0;
    const auto xs = on_grid ? grid_near(e.x(), step) : floats_near(e.x());
    const auto ys = on_grid ? grid_near(e.y(), step) : floats_near(e.y());
    const auto zs = on_grid ? grid_near(e.z(), step) : floats_near(e.z());
    for (double x : xs)
        for (double y : ys)
            for (double z : zs) candidates.emplace_back(x, y, z);
    // Off the plane of a triangle it crosses, to the side its own triangle lies on: what separates
    // sheets that meet at a grazing angle, where moves along the surface keep them crossing.
    for (const auto& [f, g] : pairs) {
        const bool in_f = is_corner_of(m, v, f), in_g = is_corner_of(m, v, g);
        if (in_f == in_g) continue;
        const auto own = in_f ? f : g, other = in_f ? g : f;
        const auto h = m.halfedge(other);
        const IK::Point_3 &a = m.point(m.source(h)), &b = m.point(m.target(h)), &d = m.point(m.target(m.next(h)));
        IK::Vector_3 n = normal_of(a, b, d);
        const double len = std::sqrt(n.squared_length());
        if (!(len > 0)) continue;
        n = n / len;
        double side = 0;
        for (auto w : CGAL::vertices_around_face(m.halfedge(own), m)) side += (m.point(w) - a) * n;
        if (side < 0) n = -n;
        for (double steps : {1.0, 2.0, 4.0, 8.0}) {
            candidates.push_back(r.snap(IK::Point_3(e.x() + steps * step * n.x(), e.y() + steps * step * n.y(),
                                                    e.z() + steps * step * n.z())));
        }
    }
    // Towards the centre of the neighbours: what separates sheets that touch at one point.
    double c[3] = {0, 0, 0};
    int count = 0;
    for (auto w : CGAL::vertices_around_target(m.halfedge(v), m)) {
        c[0] += m.point(w).x();
        c[1] += m.point(w).y();
        c[2] += m.point(w).z();
        ++count;
    }
    if (count > 0) {
        IK::Vector_3 d(c[0] / count - e.x(), c[1] / count - e.y(), c[2] / count - e.z());
        const double len = std::sqrt(d.squared_length());
        if (len > 0) {
            for (double steps : {1.0, 2.0, 4.0, 8.0}) {
                const double t = std::min(steps * step, 0.25 * len) / len;
                candidates.push_back(r.snap(IK::Point_3(e.x() + t * d.x(), e.y() + t * d.y(), e.z() + t * d.z())));
            }
        }
    }
    // Nearest to the exact position first: the first that leaves no crossing is the one wanted.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const IK::Point_3& a, const IK::Point_3& b) {
        return CGAL::squared_distance(a, e) < CGAL::squared_distance(b, e);
    });
    CGAL::Bbox_3 reach = star_box(m, v);
    for (const auto& q : candidates) reach += q.bbox();
    // Counted among the triangles around the corner and the crossing ones: a crossing this move
    // makes elsewhere shows in the next full check and is settled in the next round.
    std::vector<IMesh::Face_index> near;
    for (auto f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f != IMesh::null_face()) near.push_back(f);
    }
    for (auto f : crossing) {
        if (CGAL::do_overlap(face_box(m, f), reach)) near.push_back(f);
    }
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    std::vector<IMesh::Face_index> star;
    add_faces_around(m, v, star);
    std::sort(star.begin(), star.end());
    const std::size_t before = crossings_with(star, near, m);
    if (before == 0) return false;
    std::size_t best = before;
    IK::Point_3 chosen = start;
    for (const auto& q : candidates) {
        if (!within_bounds(q)) continue;
        m.point(v) = q;
        if (!star_is_sound(r, v)) continue;
        const std::size_t now = crossings_with(star, near, m);
        if (now < best) {
            best = now;
            chosen = q;
            if (now == 0) break;
        }
    }
    m.point(v) = chosen;
    return best < before;
}

IK::Vector_3 fan_normal(const IMesh& m, IMesh::Vertex_index v) {
    IK::Vector_3 n(0, 0, 0);
    for (auto f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f == IMesh::null_face()) continue;
        const auto h = m.halfedge(f);
        n = n + normal_of(m.point(m.source(h)), m.point(m.target(h)), m.point(m.target(m.next(h))));
    }
    return n;
}

// The vertices joined to `v` by edges shorter than `reach`: the fine structure the exact solid has right
// at a touching point, which moves with it.
std::vector<IMesh::Vertex_index> cluster_of(const Rounded& r, IMesh::Vertex_index v, double reach) {
    const IMesh& m = r.mesh;
    std::vector<IMesh::Vertex_index> cluster = {v};
    for (std::size_t i = 0; i < cluster.size() && cluster.size() < 64; ++i) {
        for (auto w : CGAL::vertices_around_target(m.halfedge(cluster[i]), m)) {
            if (r.touching[w.idx()] && w != v) continue;  // another sheet's copy stays with its sheet
            if (!(distance(r.exact[w.idx()], r.exact[cluster[i].idx()]) <= reach)) continue;
            if (std::find(cluster.begin(), cluster.end(), w) == cluster.end()) cluster.push_back(w);
        }
    }
    return cluster;
}

// Sheets of the exact solid that touch at a point have a copy each of that point. Each copy, with the
// fine structure around it, moves away from the other sheets there (into its own solid where two
// solids touch, out of it where a solid thins to nothing), by the fewest steps the frame still
// resolves that leave its triangles clear of theirs. Moving towards the neighbours instead can slide a
// copy along a tangent sheet.
// Groups of vertices closer than `radius` that no edge joins: sheets touching at one point (copies of
// it) or passing closer than floats resolve. Sorted, and each group sorted.
std::vector<std::vector<IMesh::Vertex_index>> touching_groups(Rounded& r, double radius) {
    const IMesh& m = r.mesh;
    // Every vertex in a hashed grid of cells `radius` wide; only the vertices rounding moved look around
    // them: two that both sit where the exact solid has them stay as far apart as they are there.
    struct Cell {
        std::int64_t i, j, k;
    };
    std::vector<Cell> cell(m.num_vertices());
    std::size_t buckets = 16;
    while (buckets < 2 * m.number_of_vertices()) buckets *= 2;
    auto hash = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
        std::uint64_t h = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
        h ^= static_cast<std::uint64_t>(k) * 0x165667B19E3779F9ull + (h >> 32);
        return static_cast<std::size_t>(h ^ (h >> 31)) & (buckets - 1);
    };
    std::vector<std::uint32_t> start(buckets + 1, 0);
    for (auto v : m.vertices()) {
        const IK::Point_3& p = r.exact[v.idx()];
        cell[v.idx()] = {static_cast<std::int64_t>(std::floor(p.x() / radius)),
                         static_cast<std::int64_t>(std::floor(p.y() / radius)),
                         static_cast<std::int64_t>(std::floor(p.z() / radius))};
        ++start[hash(cell[v.idx()].i, cell[v.idx()].j, cell[v.idx()].k) + 1];
    }
    for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    std::vector<std::uint32_t> entries(start.back());
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (auto v : m.vertices()) {
            const Cell& c = cell[v.idx()];
            entries[fill[hash(c.i, c.j, c.k)]++] = v.idx();
        }
    }
    std::vector<std::size_t> parent(m.num_vertices());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    auto root = [&](std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    std::vector<char> grouped(m.num_vertices(), 0);
    for (auto v : m.vertices()) {
        if (!r.moved[v.idx()]) continue;
        const Cell& c = cell[v.idx()];
        for (std::int64_t di = -1; di <= 1; ++di)
            for (std::int64_t dj = -1; dj <= 1; ++dj)
                for (std::int64_t dk = -1; dk <= 1; ++dk) {
                    const std::size_t b = hash(c.i + di, c.j + dj, c.k + dk);
                    for (std::uint32_t e = start[b]; e < start[b + 1]; ++e) {
                        const IMesh::Vertex_index w(entries[e]);
                        const Cell& d = cell[w.idx()];
                        if (d.i != c.i + di || d.j != c.j + dj || d.k != c.k + dk) continue;
                        if (w == v || (r.moved[w.idx()] && w < v) || m.halfedge(v, w) != IMesh::null_halfedge()) continue;
                        if (!(distance(r.exact[v.idx()], r.exact[w.idx()]) <= radius)) continue;
                        parent[root(w.idx())] = root(v.idx());
                        grouped[v.idx()] = grouped[w.idx()] = 1;
                    }
                }
    }
    // Copies made of one exact point belong together even when they are not close to anything else.
    for (auto v : m.vertices()) grouped[v.idx()] = grouped[v.idx()] || r.touching[v.idx()];
    std::vector<std::vector<IMesh::Vertex_index>> groups;
    std::vector<std::size_t> slot(m.num_vertices(), SIZE_MAX);
    for (auto v : m.vertices()) {
        if (!grouped[v.idx()]) continue;
        const std::size_t g = root(v.idx());
        if (slot[g] == SIZE_MAX) {
            slot[g] = groups.size();
            groups.emplace_back();
        }
        groups[slot[g]].push_back(v);
        r.touching[v.idx()] = 1;
    }
    return groups;
}

// The mean of the vertices around a cluster (the cluster itself left out).
IK::Vector_3 ring_mean(const IMesh& m, const std::vector<IMesh::Vertex_index>& cluster) {
    double sum[3] = {0, 0, 0};
    int count = 0;
    for (auto w : cluster) {
        for (auto x : CGAL::vertices_around_target(m.halfedge(w), m)) {
            if (std::find(cluster.begin(), cluster.end(), x) != cluster.end()) continue;
            for (int k = 0; k < 3; ++k) sum[k] += m.point(x)[k];
            ++count;
        }
    }
    if (count == 0) return IK::Vector_3(0, 0, 0);
    return IK::Vector_3(sum[0] / count, sum[1] / count, sum[2] / count);
}

void part_touching(Rounded& r) {
    IMesh& m = r.mesh;
    const double g = r.part_step;
    for (const auto& group : touching_groups(r, 2 * r.step)) {
        for (std::size_t c = 0; group.size() > 1 && c < group.size(); ++c) {
            const auto v = group[c];
            const IK::Point_3 e = r.exact[v.idx()];
            const std::vector<IMesh::Vertex_index> cluster = cluster_of(r, v, 4 * g);
            IK::Vector_3 n(0, 0, 0);
            std::vector<IMesh::Face_index> near;
            for (auto w : cluster) {
                n = n + fan_normal(m, w);
                add_faces_around(m, w, near);
            }
            // Away from the other sheets: from the vertices around theirs to those around this one,
            // or else along this sheet's normal, to the side they are not on.
            IK::Vector_3 others(0, 0, 0);
            double side = 0;
            int count = 0;
            for (std::size_t o = 0; o < group.size(); ++o) {
                if (o == c) continue;
                const auto theirs = cluster_of(r, group[o], 4 * g);
                for (auto w : theirs) {
                    add_faces_around(m, w, near);
                    for (auto x : CGAL::vertices_around_target(m.halfedge(w), m)) side += (m.point(x) - e) * n;
                }
                others = others + ring_mean(m, theirs);
                ++count;
            }
            std::sort(near.begin(), near.end());
            near.erase(std::unique(near.begin(), near.end()), near.end());
            std::vector<IMesh::Face_index> star;
            for (auto w : cluster) add_faces_around(m, w, star);
            std::sort(star.begin(), star.end());
            star.erase(std::unique(star.begin(), star.end()), star.end());
            if (crossings_with(star, near, m) == 0) continue;
            std::vector<IK::Vector_3> ways = {ring_mean(m, cluster) - others / count, n * (side > 0 ? -1.0 : 1.0)};
            std::vector<IK::Point_3> start;
            for (auto w : cluster) start.push_back(m.point(w));
            bool done = false;
            for (const IK::Vector_3& way : ways) {
                const double largest = std::max({std::abs(way.x()), std::abs(way.y()), std::abs(way.z())});
                if (!(largest > 0)) continue;
                const IK::Vector_3 dir = way / largest;
                for (double steps : {1.0, 2.0, 4.0, 8.0, 16.0}) {
                    const IK::Vector_3 d = dir * (steps * g);
                    bool sound = true;
                    for (std::size_t k = 0; k < cluster.size() && sound; ++k) {
                        const IK::Point_3& p = k == 0 ? e : start[k];
                        const IK::Point_3 q(std::round((p.x() + d.x()) / g) * g, std::round((p.y() + d.y()) / g) * g,
                                            std::round((p.z() + d.z()) / g) * g);
                        sound = within_bounds(q);
                        m.point(cluster[k]) = q;
                    }
                    for (std::size_t k = 0; k < cluster.size() && sound; ++k) sound = star_is_sound(r, cluster[k]);
                    if (sound && crossings_with(star, near, m) == 0) {
                        for (auto w : cluster) r.moved[w.idx()] = 1;
                        done = true;
                        break;
                    }
                    for (std::size_t k = 0; k < cluster.size(); ++k) m.point(cluster[k]) = start[k];
                }
                if (done) break;
            }
        }
    }
}

// Crossing triangles left by rounding: their corners move, one at a time and only by float steps,
// to where the fewest crossings remain.
void untangle(Rounded& r, const std::vector<Pair>& pairs) {
    IMesh& m = r.mesh;
    // Rounding leaves a few crossings at most; thousands mean something no float steps mend, and the
    // search per corner would grow with their number.
    constexpr std::size_t kMostCrossings = 4096;
    if (pairs.size() > kMostCrossings) return;
    std::vector<IMesh::Vertex_index> corners;
    for (const auto& [f, g] : pairs) {
        for (auto face : {f, g}) {
            for (auto v : CGAL::vertices_around_face(m.halfedge(face), m)) corners.push_back(v);
        }
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    const std::vector<IMesh::Face_index> crossing = faces_of(pairs);
    for (auto v : corners) {
        const IK::Point_3 was = m.point(v);
        settle_corner(r, crossing, pairs, v);
        if (m.point(v) != was) r.moved[v.idx()] = 1;
    }
}

// Where one vertex joins separate fans of triangles (sheets of the exact solid that touch at one
// point), each further fan gets its own copy of the vertex: the float mesh must be a manifold, and the
// copies are then moved apart by float steps like any other crossing. Appends to `origin` the vertex
// each copy came from. False when the triangles do not pair up their edges at all.
bool split_shared_vertices(std::vector<std::uint64_t>& triangles, std::size_t n, std::vector<std::size_t>& origin) {
    struct Corner {
        std::uint64_t from, to;
        std::size_t at;  // index into triangles
        std::size_t fan;
    };
    std::vector<std::size_t> start(n + 1, 0);
    for (std::uint64_t v : triangles) ++start[v + 1];
    for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    std::vector<Corner> corners(triangles.size());
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
        for (std::size_t k = 0; k < 3; ++k)
            corners[fill[triangles[t + k]]++] = {triangles[t + (k + 1) % 3], triangles[t + (k + 2) % 3], t + k, SIZE_MAX};
    }
    constexpr std::size_t unset = SIZE_MAX;
    for (std::size_t v = 0; v < n; ++v) {
        const auto first = corners.begin() + static_cast<std::ptrdiff_t>(start[v]);
        const auto last = corners.begin() + static_cast<std::ptrdiff_t>(start[v + 1]);
        std::sort(first, last, [](const Corner& a, const Corner& b) { return a.from < b.from; });
        std::size_t fans = 0;
        for (auto seed = first; seed != last; ++seed) {
            if (seed->fan != unset) continue;
            for (auto c = seed; c != last && c->fan == unset;) {
                c->fan = fans;
                const std::uint64_t to = c->to;
                c = std::lower_bound(first, last, to, [](const Corner& a, std::uint64_t x) { return a.from < x; });
                if (c != last && c->from != to) return false;
            }
            ++fans;
        }
        for (std::size_t fan = 1; fan < fans; ++fan) {
            const std::uint64_t copy = n + origin.size();
            origin.push_back(v);
            for (auto c = first; c != last; ++c) {
                if (c->fan == fan) triangles[c->at] = copy;
            }
        }
    }
    return true;
}

// The point a vertex lands on when its float coordinates are moved by the float translation in float
// arithmetic (as the export writes it); −0 is +0, as to an import.
std::array<float, 3> in_world(const IK::Point_3& p, const std::array<double, 3>& translation) {
    std::array<float, 3> w{};
    for (int k = 0; k < 3; ++k) {
        volatile float sum = static_cast<float>(p[k]) + static_cast<float>(translation[static_cast<std::size_t>(k)]);
        w[static_cast<std::size_t>(k)] = sum + 0.0f;
    }
    return w;
}

bool area_in_world(const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c) {
    const double ab[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double ac[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double cr[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
    return cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2] > 1e-24;
}

// The shortest edge of every triangle that has no area once in the world, and every edge whose ends meet
// there.
std::vector<IMesh::Edge_index> world_needles(const Rounded& r, const std::array<double, 3>& translation) {
    const IMesh& m = r.mesh;
    std::vector<std::array<float, 3>> world(m.num_vertices());
    for (auto v : m.vertices()) world[v.idx()] = in_world(m.point(v), translation);
    std::vector<IMesh::Edge_index> needles;
    for (auto f : m.faces()) {
        const auto h = m.halfedge(f);
        const auto a = m.source(h), b = m.target(h), c = m.target(m.next(h));
        if (area_in_world(world[a.idx()], world[b.idx()], world[c.idx()])) continue;
        auto shortest = h;
        double length = HUGE_VAL;
        for (auto g : CGAL::halfedges_around_face(h, m)) {
            const double l = distance(r.exact[m.source(g).idx()], r.exact[m.target(g).idx()]);
            if (l < length) {
                length = l;
                shortest = g;
            }
        }
        needles.push_back(m.edge(shortest));
    }
    for (auto e : m.edges()) {
        const auto h = m.halfedge(e);
        if (world[m.source(h).idx()] == world[m.target(h).idx()]) needles.push_back(e);
    }
    std::sort(needles.begin(), needles.end());
    needles.erase(std::unique(needles.begin(), needles.end()), needles.end());
    return needles;
}

}  // namespace

double float_step(double largest) {
    int e = 0;
    std::frexp(std::max(largest, 1e-30), &e);
    return std::ldexp(1.0, e - 24);
}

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

void recentre(MeshData& mesh, const std::array<double, 3>& centre) {
    const std::size_t n = mesh.properties.size() / 3;
    if (mesh.exact.size() != n) mesh.exact.assign(n, 0);
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t k = 0; k < 3; ++k) {
            double& c = mesh.properties[3 * v + k];
            const double moved = c - centre[k];
            if (!exact_sum(c, -centre[k], moved)) mesh.exact[v] = 0;
            c = moved;
        }
    }
}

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

// Whether the settled mesh holds at `translation` in the world (see settle); its points are swapped for
// their places in the world for the crossing search, then put back.
bool rounded_holds_in_world(Rounded& r, const std::array<double, 3>& translation) {
    IMesh& m = r.mesh;
    std::vector<std::array<float, 3>> world(m.num_vertices());
    std::vector<char> moved(m.num_vertices(), 0);
    bool any_moved = false;
    std::vector<std::array<float, 3>> sorted;
    sorted.reserve(m.number_of_vertices());
    for (auto v : m.vertices()) {
        const IK::Point_3& p = m.point(v);
        world[v.idx()] = in_world(p, translation);
        for (std::size_t k = 0; k < 3; ++k) {
            const double exact = p[static_cast<int>(k)] + static_cast<double>(static_cast<float>(translation[k]));
            if (static_cast<double>(world[v.idx()][k]) != exact) moved[v.idx()] = 1;
        }
        any_moved = any_moved || moved[v.idx()];
        sorted.push_back(world[v.idx()]);
    }
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
    for (auto f : m.faces()) {
        const auto h = m.halfedge(f);
        if (!area_in_world(world[m.source(h).idx()], world[m.target(h).idx()], world[m.target(m.next(h)).idx()]))
            return false;
    }
    // Where no vertex moved, the mesh in the world is the settled one moved exactly: no crossing.
    if (!any_moved) return true;
    std::vector<IK::Point_3> local;
    local.reserve(m.number_of_vertices());
    for (auto v : m.vertices()) {
        local.push_back(m.point(v));
        const auto& w = world[v.idx()];
        m.point(v) = IK::Point_3(w[0], w[1], w[2]);
    }
    const bool clear = crossing_pairs(m, true, &moved).empty();
    std::size_t i = 0;
    for (auto v : m.vertices()) m.point(v) = local[i++];
    return clear;
}

Settled settle(MeshData& mesh, double exact_volume, const Frame& frame, bool* holds_in_frame) {
    if (mesh.property_count != 3 || mesh.properties.size() % 3 != 0 || mesh.triangles.size() % 3 != 0)
        return Settled::Degenerate;
    try {
        const std::size_t given = mesh.properties.size() / 3;
        for (std::uint64_t i : mesh.triangles) {
            if (i >= given) return Settled::Degenerate;
        }
        // A vertex that joins fans meeting only there (sheets of the exact solid touching at one point)
        // is rare: the surface is connected as it comes, and only when that finds such a vertex are the
        // fans given their own copies and the surface connected again.
        std::vector<std::uint64_t> split_triangles;
        std::vector<std::size_t> origin;
        Rounded r;
        const std::vector<std::uint64_t>* triangles = &mesh.triangles;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                split_triangles = mesh.triangles;
                if (!split_shared_vertices(split_triangles, given, origin)) return Settled::Degenerate;
                triangles = &split_triangles;
                r = Rounded{};
            }
            const std::size_t n = given + origin.size();
            auto exact_point = [&](std::size_t v) {
                const double* p = &mesh.properties[3 * (v < given ? v : origin[v - given])];
                return IK::Point_3(p[0], p[1], p[2]);
            };
            r.exact.reserve(n);
            r.drift.assign(n, 0.0);
            r.moved.assign(n, 1);
            r.grid = frame.grid;
            r.touching.assign(n, 0);
            for (std::size_t v = 0; v < given && v < mesh.touching.size(); ++v) r.touching[v] = mesh.touching[v];
            for (std::size_t c = 0; c < origin.size(); ++c) r.touching[given + c] = r.touching[origin[c]] = 1;
            double largest = 0;
            IMesh& im = r.mesh;
            im.reserve(n, triangles->size() / 2, triangles->size() / 3);
            for (std::size_t v = 0; v < n; ++v) {
                const IK::Point_3 p = exact_point(v);
                r.exact.push_back(p);
                const IK::Point_3 q = r.snap(p);
                im.add_vertex(q);
                // Copies of a shared vertex are to be moved apart, so they never count as in place.
                if (v < given && v < mesh.exact.size() && mesh.exact[v] && q == p) r.moved[v] = 0;
                for (int k = 0; k < 3; ++k) largest = std::max(largest, std::abs(p[k]));
            }
            r.largest = largest;
            r.step = std::max(float_step(largest), r.grid);
            // Parted sheets must stay apart once the mesh is put back in its frame, but a small solid far
            // from the origin keeps its own precision: the frame's step counts up to eight of the mesh's.
            const auto& t = frame.translation;
            const double world = float_step(largest + std::max({std::abs(t[0]), std::abs(t[1]), std::abs(t[2])}));
            r.part_step = std::max(r.grid, std::min(world, 8 * r.step));
            r.world_step = world;
            const bool connected = add_closed_triangles(
                im, triangles->size() / 3, [&](std::size_t tri, int k) { return static_cast<std::size_t>((*triangles)[3 * tri + k]); },
                pass == 0);
            if (connected) break;
            if (pass == 1) return Settled::Degenerate;
        }
        IMesh& im = r.mesh;
        const double largest = r.largest;

        // Most results survive rounding untouched; clean-up runs only on what rounding broke, and
        // whatever it does is checked again against the exact solid. The crossings are searched only
        // among pairs with a moved corner.
        collapse_short_edges(r, 2 * r.step);
        part_touching(r);

        std::vector<Pair> pairs;
        auto fault_now = [&] {
            const Fault shape = shape_fault(r, exact_volume);
            if (shape != Fault::Ok) return shape;
            pairs = all_crossings(r);
            return pairs.empty() ? Fault::Ok : Fault::SelfIntersection;
        };
        // Small moves first; where they do not mend it, the features finer than a few float steps around
        // the fault collapse, coarser each time (up to 256 steps, still far below what a user sees).
        auto mend = [&] {
            Fault fault = fault_now();
            double limit = 4 * r.step;
            for (int attempt = 0; attempt < 16 && fault != Fault::Ok; ++attempt) {
                const bool escalate = attempt % 2 == 1;
                if (fault == Fault::Degenerate) {
                    if (escalate) {
                        std::vector<IMesh::Face_index> thin;
                        for (auto f : im.faces()) {
                            if (too_thin(im, f)) thin.push_back(f);
                        }
                        collapse_around(r, thin, limit);
                        limit *= 2;
                    }
                    clear_degenerate(r);
                } else if (fault == Fault::SelfIntersection) {
                    if (escalate) {
                        collapse_around(r, faces_of(pairs), limit);
                        limit *= 2;
                    } else {
                        untangle(r, pairs);
                    }
                } else {
                    return fault;  // a volume off by more than rounding explains: nothing local mends it
                }
                fault = fault_now();
            }
            return fault;
        };
        Fault fault = mend();
        // Put in its frame by float arithmetic, as the export writes it, the mesh must still be one: a
        // needle whose corners meet there collapses here (its edge is below what the world resolves).
        // Not where the world's floats are too coarse for the solid (a millimetre part at 100 m): that
        // would collapse the solid itself, which then keeps the precision of its own floats.
        const bool world_resolves = r.world_step <= 1e-4 * 2 * largest;
        for (int round = 0; round < 4 && fault == Fault::Ok && r.grid == 0 && world_resolves; ++round) {
            const std::vector<IMesh::Edge_index> needles = world_needles(r, frame.translation);
            if (needles.empty()) break;
            for (auto e : needles) try_collapse(r, e, 4 * r.world_step);
            fault = mend();
        }
        if (fault != Fault::Ok) return fault;
        if (holds_in_frame) *holds_in_frame = rounded_holds_in_world(r, frame.translation);

        MeshData out;
        std::vector<std::uint64_t> id(im.num_vertices(), 0);
        out.properties.reserve(3 * im.number_of_vertices());
        std::uint64_t next = 0;
        for (auto v : im.vertices()) {
            id[v.idx()] = next++;
            const auto& p = im.point(v);
            out.properties.insert(out.properties.end(), {p.x(), p.y(), p.z()});
        }
        out.triangles.reserve(3 * im.number_of_faces());
        for (auto f : im.faces()) {
            for (auto v : CGAL::vertices_around_face(im.halfedge(f), im)) out.triangles.push_back(id[v.idx()]);
        }
        mesh = std::move(out);
        return Settled::Ok;
    } catch (...) {
        return Settled::Degenerate;
    }
}

}  // namespace vx::solid
