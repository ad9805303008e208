// The adapter (README.md): the check stage's input checks, and the Boolean stage's rungs, from which the
// snap, patches and films stages are called. The slowest unit of the exact kernel to compile.
#include "csg/solid.hpp"
#include "csg/contact.hpp"
#include "csg/corner_table.hpp"
#include "csg/coplanar.hpp"
#include "csg/crossings.hpp"
#include "csg/disjoint_sets.hpp"
#include "csg/exact.hpp"
#include "csg/floats.hpp"
#include "csg/nesting.hpp"
#include "csg/patches.hpp"
#include "csg/prisms.hpp"
#include "csg/settle.hpp"
#include "csg/snap.hpp"
#include "csg/surface_builder.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <new>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Nef_polyhedron_3.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/boost/graph/convert_nef_polyhedron_to_polygon_mesh.h>
#include <CGAL/exceptions.h>

namespace PMP = CGAL::Polygon_mesh_processing;

namespace vx::solid {
namespace {

using IndexSoup = std::vector<std::array<std::size_t, 3>>;

Solid failed(Status status) { return Solid{nullptr, status}; }

Solid made(EMesh&& mesh, std::vector<std::size_t> pinched = {}) {
    auto body = std::make_shared<csg::Body>();
    body->mesh = std::move(mesh);
    body->pinched = std::move(pinched);
    return Solid{std::move(body), Status::NoError};
}

// Runs `f`, turning every exception into its status.
template <class F>
Solid guarded(F&& f) {
    try {
        return f();
    } catch (...) {
        return failed(exception_status());
    }
}

// A double for an interval [lo, hi] of an exact value: the one value of a point interval, the middle of
// a narrow one, or else the exact value rounded.
template <class Exact>
double approx_of(const std::pair<double, double>& iv, Exact&& exact) {
    if (iv.first == iv.second) return iv.first;
    const double width = iv.second - iv.first;
    const double mid = iv.first + width * 0.5;
    if (width <= 1e-12 * std::max(1.0, std::abs(mid))) return mid;
    return CGAL::to_double(exact());
}

// Coordinate k of p, likewise.
double approx(const EK::Point_3& p, int k) {
    return approx_of(interval_of(p, k), [&] { return CGAL::exact(p)[k]; });
}

// Distinct vertices at one point: sheets of the surface touching there (bodies meeting at a point or
// along a line). Only vertices inside `region` are compared: the result of an operation on clean
// operands can pinch only where both operands' surfaces meet, so inside both their boxes.
std::vector<std::size_t> pinched_vertices(const EMesh& m, const CGAL::Bbox_3& region) {
    struct Entry {
        double x, y, z;
        EMesh::Vertex_index v;
    };
    std::vector<Entry> entries;
    entries.reserve(m.number_of_vertices());
    for (auto v : m.vertices()) {
        const auto& p = m.point(v);
        if (!CGAL::do_overlap(p.bbox(), region)) continue;
        entries.push_back({approx(p, 0), approx(p, 1), approx(p, 2), v});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.x < b.x; });
    std::vector<std::size_t> pinched;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double tol = 1e-9 * std::max(1.0, std::abs(entries[i].x));
        for (std::size_t j = i + 1; j < entries.size() && entries[j].x - entries[i].x <= tol; ++j) {
            if (std::abs(entries[j].y - entries[i].y) > tol || std::abs(entries[j].z - entries[i].z) > tol)
                continue;
            if (m.point(entries[i].v) != m.point(entries[j].v)) continue;
            pinched.push_back(entries[i].v.idx());
            pinched.push_back(entries[j].v.idx());
        }
    }
    std::sort(pinched.begin(), pinched.end());
    pinched.erase(std::unique(pinched.begin(), pinched.end()), pinched.end());
    return pinched;
}

// Where the boxes of two operands meet.
CGAL::Bbox_3 common_box(const EMesh& a, const EMesh& b) {
    const CGAL::Bbox_3 p = bbox_of(a), q = bbox_of(b);
    return CGAL::Bbox_3(std::max(p.xmin(), q.xmin()), std::max(p.ymin(), q.ymin()), std::max(p.zmin(), q.zmin()),
                        std::min(p.xmax(), q.xmax()), std::min(p.ymax(), q.ymax()), std::min(p.zmax(), q.zmax()));
}

bool is_closed_triangles(const EMesh& m) { return CGAL::is_closed(m) && CGAL::is_triangle_mesh(m); }

bool corefine(const EMesh& a, const EMesh& b, Op op, EMesh& out, std::vector<std::size_t>& pinched) {
    // Corefinement modifies its inputs, so it works on copies; the result replaces the first copy in
    // place, which spares rebuilding the untouched part of a large accumulated solid.
    EMesh ca = a;
    EMesh cb = b;
    bool ok = false;
    switch (op) {
        case Op::Union: ok = PMP::corefine_and_compute_union(ca, cb, ca); break;
        case Op::Difference: ok = PMP::corefine_and_compute_difference(ca, cb, ca); break;
        case Op::Intersection: ok = PMP::corefine_and_compute_intersection(ca, cb, ca); break;
    }
    if (!ok) return false;
    // The replaced patches stay behind as removed elements, and every later copy and pass would walk them.
    ca.collect_garbage();
    if (!is_closed_triangles(ca)) return false;
    pinched = pinched_vertices(ca, common_box(a, b));
    out = std::move(ca);
    return true;
}

bool nef(const EMesh& a, const EMesh& b, Op op, EMesh& out) {
    using Nef = CGAL::Nef_polyhedron_3<EK>;
    const Nef na(a);
    const Nef nb(b);
    Nef r;
    switch (op) {
        case Op::Union: r = (na + nb).regularization(); break;
        case Op::Difference: r = (na - nb).regularization(); break;
        case Op::Intersection: r = (na * nb).regularization(); break;
    }
    if (r.is_empty()) {
        out.clear();
        return true;
    }
    if (!r.is_simple()) return false;
    out.clear();
    CGAL::convert_nef_polyhedron_to_polygon_mesh(r, out, true);
    return is_closed_triangles(out) && pinched_vertices(out, common_box(a, b)).empty();
}

// The sheets of a surface that touches itself parted by float steps, as the rounding of a result parts
// them: rounded about the solid's own centre, then put back there exactly.
Solid parted(const Solid& s) {
    MeshData data = to_mesh(s);
    if (data.property_count != 3) return failed(Status::InvalidConstruction);
    const std::array<double, 3> centre = box_centre(data);
    recentre(data, centre);
    const double enclosed = enclosed_volume(data);
    if (!(enclosed > 0) || settle(data, enclosed, Frame{centre}) != Settled::Ok) return failed(Status::NotManifold);
    EMesh em;
    const EK::FT c[3] = {centre[0], centre[1], centre[2]};
    em.reserve(data.properties.size() / 3, data.triangles.size() / 2, data.triangles.size() / 3);
    for (std::size_t i = 0; i + 2 < data.properties.size(); i += 3) {
        em.add_vertex(EK::Point_3(EK::FT(data.properties[i]) + c[0], EK::FT(data.properties[i + 1]) + c[1],
                                  EK::FT(data.properties[i + 2]) + c[2]));
    }
    if (!add_closed_triangles(em, data.triangles.size() / 3,
                              [&](std::size_t t, int k) { return static_cast<std::size_t>(data.triangles[3 * t + k]); }))
        return failed(Status::InvalidConstruction);
    return made(std::move(em));
}

// Two solids side by side as one: the second's vertices follow the first's.
Solid joined(const csg::Body& a, const csg::Body& b) {
    EMesh both = a.mesh;
    const std::size_t offset = both.num_vertices();
    both.join(b.mesh);
    std::vector<std::size_t> pinched = a.pinched;
    for (std::size_t v : b.pinched) pinched.push_back(v + offset);
    return made(std::move(both), std::move(pinched));
}

// A Boolean's result with its coplanar pieces joined again, so that the next merge and the read-out
// pay only for the triangles the solid needs.
Solid result_of(EMesh&& mesh, std::vector<std::size_t> pinched = {}) {
    join_coplanar(mesh, pinched);
    return made(std::move(mesh), std::move(pinched));
}

Solid boolean_of_clean(const Solid& a, const Solid& b, Op op, const Landings* landings = nullptr) {
    const EMesh& ma = a.body->mesh;
    const EMesh& mb = b.body->mesh;
    const bool a_empty = ma.number_of_faces() == 0;
    const bool b_empty = mb.number_of_faces() == 0;
    if (a_empty || b_empty || !CGAL::do_overlap(bbox_of(ma), bbox_of(mb))) {
        switch (op) {
            case Op::Union: {
                if (a_empty) return b;
                if (b_empty) return a;
                return joined(*a.body, *b.body);
            }
            case Op::Difference: return a;
            case Op::Intersection: return made(EMesh{});
        }
    }
    EMesh out;
    std::vector<std::size_t> pinched;
    // Operands that share faces (a result merged again with what it was made of, once snapped): the
    // shared faces are decided without the library, which spends most of a second per thousand on them.
    if (boolean_with_shared_faces(ma, mb, op, false, out, pinched, landings))
        return result_of(std::move(out), std::move(pinched));
    out.clear();
    // Large operands that overlap in part of either: only the faces near the overlap are corefined.
    constexpr std::size_t kRestrictFaces = 4000;
    if (corefines_only_near() && ma.number_of_faces() + mb.number_of_faces() >= kRestrictFaces &&
        boolean_near_overlap(ma, mb, op, out, pinched))
        return result_of(std::move(out), std::move(pinched));
    out.clear();
    if (corefine(ma, mb, op, out, pinched)) return result_of(std::move(out), std::move(pinched));
    // Sheets of the result meeting along an edge (solids sharing an edge, a tangent torus): the
    // library's own output refuses them, its classification does not.
    out.clear();
    if (boolean_with_contacts(ma, mb, op, out, pinched)) return result_of(std::move(out), std::move(pinched));
    // Last resort, the Nef polyhedra: exact and general, but seconds for a few thousand faces and
    // far longer beyond, so only for small operands.
    constexpr std::size_t kNefFaceLimit = 20000;
    out.clear();
    if (ma.number_of_faces() + mb.number_of_faces() <= kNefFaceLimit && nef(ma, mb, op, out))
        return result_of(std::move(out));
    return failed(Status::NotManifold);
}

// The result less its sheets thinner than `tolerance`.
Solid without_films(const Solid& r, double tolerance) {
    if (r.status != Status::NoError || !r.body) return r;
    EMesh rest;
    std::vector<std::size_t> pinched;
    if (!drop_films(r.body->mesh, r.body->pinched, tolerance, rest, pinched)) return r;
    return made(std::move(rest), std::move(pinched));
}

// Operands that touch themselves, taken as they are: their shared faces decided directly, the rest
// corefined by the library's plain corefinement and located in the other solid. Exact where parting the
// sheets first would move them off surfaces they share with the other operand (a grid minus its own
// cells). Operands already snapped.
Solid touching_boolean(const EMesh& a, const EMesh& b, Op op, const Landings* landings) {
    EMesh out;
    std::vector<std::size_t> pinched;
    if (!boolean_with_shared_faces(a, b, op, true, out, pinched, landings)) return failed(Status::NotManifold);
    return result_of(std::move(out), std::move(pinched));
}

Solid boolean(const Solid& a, const Solid& b, Op op, double wider) {
    if (a.status != Status::NoError) return failed(a.status);
    if (b.status != Status::NoError) return failed(b.status);
    if (!a.body || !b.body) return failed(Status::InvalidConstruction);
    // The coarse operand's surface is in the result, rounded as it was.
    const double grain = std::max(a.grain, b.grain);
    Solid result = guarded([&]() -> Solid {
        // Surfaces a rounding apart are made one before the exact Boolean, and what is still thinner
        // than that rounding is taken out of its result (snap.hpp).
        const Coincidence tolerance = coincidence_tolerance(a.body->mesh, b.body->mesh, wider, grain);
        EMesh sa, sb;
        if (!a.body->pinched.empty() || !b.body->pinched.empty()) {
            Landings landings;
            const bool moved = snap_together(a.body->mesh, b.body->mesh, tolerance, sa, sb, &landings);
            const Solid r = touching_boolean(moved ? sa : a.body->mesh, moved ? sb : b.body->mesh, op, &landings);
            if (r.status == Status::NoError) return without_films(r, tolerance.distance);
        }
        // Otherwise a surface that touches itself is no input for corefinement: its sheets are parted
        // first.
        const Solid pa = a.body->pinched.empty() ? a : parted(a);
        const Solid pb = b.body->pinched.empty() ? b : parted(b);
        if (pa.status != Status::NoError) return pa;
        if (pb.status != Status::NoError) return pb;
        // Where snapping put or found vertices on the other operand, the shared-face path can tell
        // which faces lie within the other's faces without exact tests.
        Landings landings;
        const bool moved = snap_together(pa.body->mesh, pb.body->mesh, tolerance, sa, sb, &landings);
        // Prisms between the same two planes (a sketch's extrusion and its turned copy, or a result of
        // theirs merged again) are merged on their cross-sections, where the library would meet every
        // pair of cap faces lying on one another.
        EMesh prisms;
        if (boolean_of_prisms(moved ? sa : pa.body->mesh, moved ? sb : pb.body->mesh, op, prisms))
            return without_films(result_of(std::move(prisms)), tolerance.distance);
        // Faces that snapping laid on one another are cut to common triangles on their plane, so that
        // the library meets only what crosses. The landings still hold: the cut keeps every vertex
        // where and what it was, and a feature it split is no longer found.
        EMesh ca, cb;
        if (moved && cut_coplanar_overlaps(sa, sb, landings, ca, cb))
            return without_films(boolean_of_clean(made(std::move(ca)), made(std::move(cb)), op, &landings),
                                 tolerance.distance);
        const Solid r = moved ? boolean_of_clean(made(std::move(sa)), made(std::move(sb)), op, &landings)
                              : boolean_of_clean(pa, pb, op, &landings);
        return without_films(r, tolerance.distance);
    });
    result.grain = grain;
    return result;
}

template <class Mesh>
void fill_soup(const std::vector<std::array<double, 3>>& points, const IndexSoup& soup, Mesh& out) {
    using Point = typename boost::property_traits<typename boost::property_map<Mesh, CGAL::vertex_point_t>::type>::value_type;
    std::vector<Point> pts;
    pts.reserve(points.size());
    for (const auto& p : points) pts.emplace_back(p[0], p[1], p[2]);
    PMP::polygon_soup_to_polygon_mesh(pts, soup, out);
}

// Whether the triangles form a closed surface that is manifold at every edge and vertex: each
// directed edge once, its reverse present, and the triangles around each vertex one single fan.
// Linear apart from tiny per-vertex sorts (the library's generic soup test spends most of an STL
// import in a tree of edges).
bool is_closed_manifold_soup(const IndexSoup& soup, std::size_t vertex_count) {
    OutEdges edges;
    if (!out_edges(vertex_count, soup.size(), [&](std::size_t t, std::size_t k) { return soup[t][k]; }, edges))
        return false;  // a directed edge used twice
    // Around vertex v, triangle (v, a, b) steps the fan from the edge to a on to the edge to b.
    std::vector<char> seen(edges.out.size(), 0);
    for (std::size_t v = 0; v < vertex_count; ++v) {
        const std::size_t degree = edges.start[v + 1] - edges.start[v];
        if (degree == 0) continue;
        // Follow the fan from the first corner; it must come back having seen every corner.
        std::size_t steps = 0;
        for (std::size_t i = edges.start[v]; !seen[i]; ++steps) {
            seen[i] = 1;
            const std::size_t slot = edges.out[i].slot;
            const OutEdges::Edge* next = edges.find(v, soup[slot / 3][(slot % 3 + 2) % 3]);
            if (!next) return false;  // an edge without its reverse: open
            i = static_cast<std::size_t>(next - edges.out.data());
        }
        if (steps != degree) return false;  // two fans share the vertex
    }
    return true;
}

// The soup (already known to be a closed manifold) as a surface mesh, vertices in order.
void build_mesh(const std::vector<std::array<double, 3>>& points, const IndexSoup& soup, IMesh& out) {
    out.reserve(points.size(), 3 * soup.size() / 2, soup.size());
    for (const auto& p : points) out.add_vertex(IK::Point_3(p[0], p[1], p[2]));
    if (!add_closed_triangles(out, soup.size(), [&](std::size_t t, int k) { return soup[t][k]; })) {
        // Not expected after the soup's own check; the library's soup builder is the safe way back.
        out.clear();
        fill_soup(points, soup, out);
    }
}

// The signed volume of the soup, summed about the centre of its points' box: about the world origin
// the rounding of the terms grows with the distance and swamps a small solid far out.
double centred_volume(const std::vector<std::array<double, 3>>& points, const IndexSoup& soup) {
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const auto& p : points) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    const double c[3] = {(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};
    return signed_volume(soup, [&](const std::array<std::size_t, 3>& t) {
        std::array<std::array<double, 3>, 3> q;
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t k = 0; k < 3; ++k) q[i][k] = points[t[i]][k] - c[k];
        }
        return q;
    });
}

std::size_t component_count(const IndexSoup& soup, std::size_t vertex_count) {
    DisjointSets sets(vertex_count);
    for (const auto& t : soup) {
        sets.unite(t[0], t[1]);
        sets.unite(t[0], t[2]);
    }
    return sets.count();
}

// The same triangles with exact coordinates, in the same vertex and face order.
bool copy_triangles(const IMesh& from, EMesh& to) {
    to.reserve(from.number_of_vertices(), from.number_of_edges(), from.number_of_faces());
    std::vector<std::size_t> id(from.num_vertices());
    for (auto v : from.vertices()) {
        const IK::Point_3& p = from.point(v);
        id[v.idx()] = to.add_vertex(EK::Point_3(p.x(), p.y(), p.z())).idx();
    }
    std::vector<std::size_t> corners;
    corners.reserve(3 * from.number_of_faces());
    for (auto f : from.faces()) {
        const auto h = from.halfedge(f);
        corners.insert(corners.end(), {id[from.source(h).idx()], id[from.target(h).idx()],
                                       id[from.target(from.next(h)).idx()]});
    }
    return add_closed_triangles(to, from.number_of_faces(), [&](std::size_t t, int k) { return corners[3 * t + k]; });
}

}  // namespace

namespace {

// The input checks on a mesh read as doubles: the soup, the closed surface, no self-intersection,
// an outward-facing volume. On success `im` holds the surface and `enclosed` its volume. With `moved`
// (a flag per vertex of `mesh`), the crossing test skips pairs of triangles with no flagged corner.
Status check_input(const MeshData& mesh, IMesh& im, double& enclosed, const std::vector<char>* moved = nullptr) {
    const std::size_t pc = mesh.property_count;
    const std::size_t n = mesh.properties.size() / pc;
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (!std::isfinite(mesh.properties[v * pc + k])) return Status::NonFiniteVertex;
        }
    }
    for (std::uint64_t i : mesh.triangles) {
        if (i >= n) return Status::VertexOutOfBounds;
    }
    enclosed = 0;
    if (mesh.triangles.empty()) return Status::NoError;

    // Only the vertices that triangles use, in their original order.
    std::vector<std::size_t> remap(n, SIZE_MAX);
    for (std::uint64_t i : mesh.triangles) remap[i] = 0;
    std::vector<std::array<double, 3>> points;
    for (std::size_t v = 0; v < n; ++v) {
        if (remap[v] == SIZE_MAX) continue;
        remap[v] = points.size();
        points.push_back({mesh.properties[v * pc], mesh.properties[v * pc + 1], mesh.properties[v * pc + 2]});
    }
    IndexSoup soup(mesh.triangles.size() / 3);
    for (std::size_t t = 0; t < soup.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) soup[t][k] = remap[mesh.triangles[3 * t + k]];
        if (soup[t][0] == soup[t][1] || soup[t][1] == soup[t][2] || soup[t][0] == soup[t][2])
            return Status::NotManifold;
    }
    if (!is_closed_manifold_soup(soup, points.size())) return Status::NotManifold;

    // The checks run on doubles: on exact coordinates they cost seconds.
    build_mesh(points, soup, im);
    if (!CGAL::is_closed(im)) return Status::NotManifold;
    if (moved) {
        std::vector<char> flags(points.size(), 0);
        for (std::size_t v = 0; v < n; ++v) {
            if (remap[v] != SIZE_MAX && (*moved)[v]) flags[remap[v]] = 1;
        }
        if (!crossing_pairs(im, true, &flags).empty()) return Status::NotManifold;
    } else if (self_intersects(im)) {
        return Status::NotManifold;
    }
    enclosed = centred_volume(points, soup);
    // One closed, self-intersection-free shell bounds a volume when it faces outward; nested or
    // separate shells need the full test.
    if (component_count(soup, points.size()) == 1 ? !(enclosed > 0) : !PMP::does_bound_a_volume(im))
        return Status::NotManifold;
    return Status::NoError;
}

std::optional<csg::InvalidInput> layout_error(const MeshData& mesh) {
    const std::size_t pc = mesh.property_count;
    if (pc < 3) return csg::InvalidInput{"property count below 3"};
    if (mesh.properties.size() % pc != 0)
        return csg::InvalidInput{"vertex properties not a multiple of the property count"};
    if (mesh.triangles.size() % 3 != 0) return csg::InvalidInput{"triangle indices not a multiple of 3"};
    return std::nullopt;
}

}  // namespace

namespace {

Result<Solid, csg::InvalidInput> checked_solid(const MeshData& mesh, const std::vector<char>* moved) {
    if (auto bad = layout_error(mesh)) return Err{std::move(*bad)};
    return guarded([&]() -> Solid {
        IMesh im;
        double enclosed = 0;
        const Status status = check_input(mesh, im, enclosed, moved);
        if (status != Status::NoError) return failed(status);
        EMesh em;
        if (!copy_triangles(im, em)) return failed(Status::InvalidConstruction);
        return made(std::move(em));
    });
}

}  // namespace

Result<Solid, csg::InvalidInput> from_mesh(const MeshData& mesh) { return checked_solid(mesh, nullptr); }

Result<Solid, csg::InvalidInput> from_translated_mesh(const MeshData& mesh, const std::vector<char>& inexact) {
    if (inexact.size() != mesh.properties.size() / std::max<std::size_t>(mesh.property_count, 1))
        return from_mesh(mesh);
    return checked_solid(mesh, &inexact);
}

Solid from_proven_mesh(const MeshData& mesh) {
    if (layout_error(mesh)) return failed(Status::InvalidConstruction);
    return guarded([&]() -> Solid {
        const std::size_t pc = mesh.property_count;
        const std::size_t n = mesh.properties.size() / pc;
        std::vector<std::size_t> id(n, SIZE_MAX);
        for (std::uint64_t i : mesh.triangles) {
            if (i >= n) return failed(Status::VertexOutOfBounds);
            id[i] = 0;
        }
        EMesh em;
        em.reserve(n, mesh.triangles.size() / 2, mesh.triangles.size() / 3);
        for (std::size_t v = 0; v < n; ++v) {
            if (id[v] == SIZE_MAX) continue;  // a vertex no triangle uses
            id[v] = em.number_of_vertices();
            em.add_vertex(EK::Point_3(mesh.properties[v * pc], mesh.properties[v * pc + 1], mesh.properties[v * pc + 2]));
        }
        if (!add_closed_triangles(em, mesh.triangles.size() / 3,
                                  [&](std::size_t t, int k) { return id[mesh.triangles[3 * t + static_cast<std::size_t>(k)]]; }))
            return failed(Status::InvalidConstruction);
        return made(std::move(em));
    });
}

Result<Checked, csg::InvalidInput> check_mesh(const MeshData& mesh) {
    if (auto bad = layout_error(mesh)) return Err{std::move(*bad)};
    try {
        IMesh im;
        Checked out;
        out.status = check_input(mesh, im, out.volume);
        if (out.status != Status::NoError) out.volume = 0;
        return out;
    } catch (...) {
        return Checked{exception_status(), 0};
    }
}

void corefine_near_overlap_only(bool on) { corefine_only_near(on); }

Solid unite(const Solid& a, const Solid& b, double wider) { return boolean(a, b, Op::Union, wider); }
Solid subtract(const Solid& a, const Solid& b, double wider) { return boolean(a, b, Op::Difference, wider); }
Solid intersect(const Solid& a, const Solid& b, double wider) { return boolean(a, b, Op::Intersection, wider); }

bool is_empty(const Solid& s) { return !s.body || s.body->mesh.number_of_faces() == 0; }

double volume(const Solid& s) {
    if (!s.body) return 0;
    try {
        // Signed tetrahedra on double approximations (the exact sum costs seconds on long chains), about
        // the centre of the solid's box so that the answer does not depend on where the solid stands.
        const EMesh& m = s.body->mesh;
        const CGAL::Bbox_3 box = bbox_of(m);
        const double c[3] = {(box.xmin() + box.xmax()) * 0.5, (box.ymin() + box.ymax()) * 0.5,
                             (box.zmin() + box.zmax()) * 0.5};
        double sum = 0;
        for (auto f : m.faces()) {
            std::array<std::array<double, 3>, 3> p{};
            int k = 0;
            for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
                if (k == 3) break;
                const auto& q = m.point(v);
                p[k++] = {approx(q, 0) - c[0], approx(q, 1) - c[1], approx(q, 2) - c[2]};
            }
            sum += tetra_volume(p[0], p[1], p[2]);
        }
        return sum;
    } catch (...) {
        return 0;
    }
}

namespace {

using Key = std::array<double, 3>;

// Vertices ordered by their coordinates, faces by their vertices: the numbering then depends on the
// points and triangles alone, not on the order corefinement visited them in (which triangles there are
// still follows the merges made). Ties are compared exactly, touching sheets by the points around them.
std::vector<std::uint64_t> canonical_order(const EMesh& m) {
    using V = EMesh::Vertex_index;
    std::vector<Key> key(m.num_vertices());
    struct Keyed {
        Key key;
        V v;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(m.number_of_vertices());
    for (V v : m.vertices()) {
        const auto& p = m.point(v);
        key[v.idx()] = order_key(p);
        keyed.push_back({key[v.idx()], v});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<V> order;
    order.reserve(keyed.size());
    for (const Keyed& k : keyed) order.push_back(k.v);
    auto around = [&](V v) {
        std::vector<Key> ring;
        for (V w : CGAL::vertices_around_target(m.halfedge(v), m)) ring.push_back(key[w.idx()]);
        std::sort(ring.begin(), ring.end());
        return ring;
    };
    auto before = [&](V a, V b) {
        const CGAL::Comparison_result c = CGAL::compare_xyz(m.point(a), m.point(b));
        if (c != CGAL::EQUAL) return c == CGAL::SMALLER;
        return around(a) < around(b);
    };
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && key[order[j].idx()] == key[order[i].idx()]) ++j;
        if (j - i > 1) std::sort(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j), before);
        i = j;
    }
    std::vector<std::uint64_t> rank(m.num_vertices(), 0);
    for (std::size_t i = 0; i < order.size(); ++i) rank[order[i].idx()] = i;
    return rank;
}

}  // namespace

MeshData to_mesh(const Solid& s) {
    MeshData out;
    if (!s.body) return out;
    try {
        const EMesh& m = s.body->mesh;
        std::vector<Key> value(m.num_vertices());
        std::vector<char> exact(m.num_vertices(), 0);
        for (auto v : m.vertices()) {
            const auto& p = m.point(v);
            bool is_exact = true;
            for (int k = 0; k < 3; ++k) {
                value[v.idx()][k] = approx(p, k);
                // A point interval: the double is the exact value.
                const std::pair<double, double> iv = interval_of(p, k);
                is_exact = is_exact && iv.first == iv.second;
            }
            exact[v.idx()] = is_exact ? 1 : 0;
        }
        // A vertex where sheets touch is to be moved apart by rounding, so it never counts as in place.
        for (std::size_t v : s.body->pinched) exact[v] = 0;
        const std::vector<std::uint64_t> rank = canonical_order(m);

        const std::size_t n = m.number_of_vertices();
        out.properties.resize(3 * n);
        out.exact.resize(n);
        for (auto v : m.vertices()) {
            const std::uint64_t r = rank[v.idx()];
            for (int k = 0; k < 3; ++k) out.properties[3 * r + static_cast<std::uint64_t>(k)] = value[v.idx()][k];
            out.exact[r] = exact[v.idx()];
        }
        if (!s.body->pinched.empty()) {
            out.touching.assign(n, 0);
            for (std::size_t v : s.body->pinched) out.touching[rank[v]] = 1;
        }
        std::vector<std::array<std::uint64_t, 3>> faces;
        faces.reserve(m.number_of_faces());
        for (auto f : m.faces()) {
            std::array<std::uint64_t, 3> t{};
            std::size_t k = 0;
            for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
                if (k == 3) throw std::runtime_error("not a triangle mesh");
                t[k++] = rank[v.idx()];
            }
            if (k != 3) throw std::runtime_error("not a triangle mesh");
            std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
            faces.push_back(t);
        }
        std::sort(faces.begin(), faces.end());
        out.triangles.reserve(3 * faces.size());
        for (const auto& t : faces) out.triangles.insert(out.triangles.end(), t.begin(), t.end());
    } catch (...) {
        out = MeshData{};
        out.property_count = 0;
    }
    return out;
}

}  // namespace vx::solid
