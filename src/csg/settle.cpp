// Rounding a merge result to floats and mending only what rounding broke. Inexact kernel only, so
// this unit compiles in seconds beside the exact one.
#include "csg/solid.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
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

double float_value(double v) { return static_cast<double>(static_cast<float>(v)); }

// One float step at the largest coordinate: the spacing of floats in [2^(e-1), 2^e).
double float_step(double largest) {
    int e = 0;
    std::frexp(std::max(largest, 1e-30), &e);
    return std::ldexp(1.0, e - 24);
}

// The float mesh beside the exact positions it was rounded from.
struct Rounded {
    IMesh mesh;
    std::vector<IK::Point_3> exact;  // per vertex index, the recentred double position
    std::vector<double> drift;       // per vertex index, how far clean-up moved it beyond rounding
    double step = 0;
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
        sum += (a.x() * (b.y() * c.z() - b.z() * c.y()) - a.y() * (b.x() * c.z() - b.z() * c.x()) +
                a.z() * (b.x() * c.y() - b.y() * c.x())) / 6.0;
    }
    return sum;
}

using Fault = Settled;

// What the next merge and the closed-mesh check will ask of the float mesh, and that it is still the
// exact solid.
Fault fault_of(const Rounded& r, double exact_volume) {
    const IMesh& m = r.mesh;
    if (!CGAL::is_closed(m) || !CGAL::is_triangle_mesh(m) || any_too_thin(m)) return Fault::Degenerate;
    const double v = signed_volume(m);
    if (!(std::abs(v - exact_volume) <= 1e-6 * std::abs(exact_volume) + volume_bound(r))) return Fault::Volume;
    if (PMP::does_self_intersect<CGAL::Parallel_if_available_tag>(m)) return Fault::SelfIntersection;
    return Fault::Ok;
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
    for (auto v : {apex, across, m.source(longest), m.target(longest)})
        r.drift[v.idx()] = std::max(r.drift[v.idx()], off_plane);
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
    const IK::Point_3 q(float_value(p.x() + d.x()), float_value(p.y() + d.y()), float_value(p.z() + d.z()));
    r.drift[corner.idx()] += distance(p, q);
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

std::vector<IMesh::Face_index> crossing_faces(const IMesh& m) {
    std::vector<std::pair<IMesh::Face_index, IMesh::Face_index>> pairs;
    PMP::self_intersections<CGAL::Parallel_if_available_tag>(m, std::back_inserter(pairs));
    std::vector<IMesh::Face_index> faces;
    for (const auto& [f, g] : pairs) faces.insert(faces.end(), {f, g});
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    return faces;
}

// Crossing triangles that rounding folded over a tiny edge: that edge (a few float steps) collapses.
void collapse_at_crossings(Rounded& r) {
    for (auto f : crossing_faces(r.mesh)) {
        if (!r.mesh.is_removed(f)) collapse_tiny_edge(r, f);
    }
}

// Crossing triangles left by rounding: their corners are rounded the other way (the float on the far
// side of the exact value), one float step at most.
void reround_crossings(Rounded& r) {
    IMesh& m = r.mesh;
    std::vector<std::pair<IMesh::Face_index, IMesh::Face_index>> pairs;
    PMP::self_intersections<CGAL::Parallel_if_available_tag>(m, std::back_inserter(pairs));
    std::vector<IMesh::Vertex_index> moved;
    for (const auto& [f, g] : pairs) {
        for (auto face : {f, g}) {
            for (auto v : CGAL::vertices_around_face(m.halfedge(face), m)) moved.push_back(v);
        }
    }
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    for (auto v : moved) {
        const IK::Point_3& p = m.point(v);
        const IK::Point_3& e = r.exact[v.idx()];
        double q[3];
        for (int k = 0; k < 3; ++k) {
            const float now = static_cast<float>(p[k]);
            const double target = e[k];
            float other = now;
            if (static_cast<double>(now) > target) other = std::nextafter(now, -std::numeric_limits<float>::infinity());
            else if (static_cast<double>(now) < target) other = std::nextafter(now, std::numeric_limits<float>::infinity());
            q[k] = static_cast<double>(other);
        }
        const IK::Point_3 np(q[0], q[1], q[2]);
        r.drift[v.idx()] += distance(p, np);
        m.point(v) = np;
    }
}

}  // namespace

Settled settle(MeshData& mesh, double exact_volume) {
    if (mesh.property_count != 3 || mesh.properties.size() % 3 != 0 || mesh.triangles.size() % 3 != 0)
        return Settled::Degenerate;
    try {
        const std::size_t n = mesh.properties.size() / 3;
        Rounded r;
        r.exact.reserve(n);
        r.drift.assign(n, 0.0);
        double largest = 0;
        IMesh& im = r.mesh;
        im.reserve(n, 3 * mesh.triangles.size() / 6, mesh.triangles.size() / 3);
        for (std::size_t v = 0; v < n; ++v) {
            const double* p = &mesh.properties[3 * v];
            r.exact.emplace_back(p[0], p[1], p[2]);
            im.add_vertex(IK::Point_3(float_value(p[0]), float_value(p[1]), float_value(p[2])));
            for (int k = 0; k < 3; ++k) largest = std::max(largest, std::abs(p[k]));
        }
        r.step = float_step(largest);
        for (std::size_t t = 0; t < mesh.triangles.size(); t += 3) {
            for (std::size_t k = 0; k < 3; ++k) {
                if (mesh.triangles[t + k] >= n) return Settled::Degenerate;
            }
            const auto f = im.add_face(IMesh::Vertex_index(static_cast<IMesh::size_type>(mesh.triangles[t])),
                                       IMesh::Vertex_index(static_cast<IMesh::size_type>(mesh.triangles[t + 1])),
                                       IMesh::Vertex_index(static_cast<IMesh::size_type>(mesh.triangles[t + 2])));
            if (f == IMesh::null_face()) return Settled::Degenerate;
        }

        // Most results survive rounding untouched; clean-up runs only on what rounding broke, and
        // whatever it does is checked again against the exact solid.
        Fault fault = fault_of(r, exact_volume);
        for (int attempt = 0; attempt < 6 && fault != Fault::Ok; ++attempt) {
            if (fault == Fault::Degenerate) clear_degenerate(r);
            else if (fault == Fault::SelfIntersection && attempt % 2 == 0) collapse_at_crossings(r);
            else if (fault == Fault::SelfIntersection) reround_crossings(r);
            else return fault;  // a volume off by more than rounding explains: nothing local mends it
            fault = fault_of(r, exact_volume);
        }
        if (fault != Fault::Ok) return fault;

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
