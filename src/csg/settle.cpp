// Settle stage (README.md): rounding a merge result to floats, and mending only what rounding broke.
//
// Rounding the exact solid's vertices can leave triangles without area, folded over or crossing,
// wherever the solid has features finer than floats resolve. They are mended by small local changes
// tried in a fixed order: collapse edges a step or two long, cut necks that do not collapse, part sheets
// that touch, move the corners of crossing triangles, and collapse a little more around what is still
// wrong. These ladders are a
// search, not an argument: no single repair is shown to be right, and one that does not mend a fault
// only leads to the next. What makes the result sound is the check that ends the search: the surface
// is closed, no triangle lacks area, the volume is what the moves can explain, and no two triangles
// cross, tested among the triangles with a corner off its exact position (the others are triangles of
// the exact solid, which does not cross itself). That last check is the proof the result carries into
// the next merge (Mesh::proved); where the search ends without it, the merge is refused. No move takes
// the surface further than the bounds of rounded.hpp (kBound float steps from the exact triangles,
// kMostParting units where touching sheets are parted), so the search can neither wander off nor pass
// a different solid. On an axis held in the world a step is a float step there as well, and the one
// check proves the mesh as the export writes it.
//
// rounding.cpp holds the frame and what is representable in it, collapse.cpp the collapses and flips,
// necks.cpp the necks and folds that no collapse removes, parting.cpp the sheets that touch,
// untangle.cpp the moves of crossing corners. Inexact kernel only,
// so these units compile in seconds beside the exact one.
#include "csg/rounded.hpp"
#include "csg/surface_builder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vx::solid {
namespace {

double volume_of(const IMesh& m) {
    return signed_volume(m.faces(), [&](Face f) { return points_of(m, f); });
}

// To first order, moving a triangle's corners changes the volume by its area times how far they move
// along its normal: per axis, the largest distance of a corner from the exact positions it stands for
// plus what repairs moved the surface around it.
double volume_bound(const Rounded& r) {
    const IMesh& m = r.mesh;
    double bound = 0;
    for (auto f : m.faces()) {
        double most[3] = {0, 0, 0};
        for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
            const CGAL::Bbox_3& span = r.span[v.idx()];
            for (int k = 0; k < 3; ++k) {
                const double at = m.point(v)[k];
                const double offset =
                    std::max(std::abs(at - span.min(k)), std::abs(at - span.max(k))) + r.drift[v.idx()] * r.unit;
                most[k] = std::max(most[k], offset);
            }
        }
        const auto h = m.halfedge(f);
        const IK::Vector_3 n = normal_of(m.point(m.source(h)), m.point(m.target(h)), m.point(m.target(m.next(h))));
        for (int k = 0; k < 3; ++k) bound += 0.5 * std::abs(n[k]) * most[k];
    }
    return bound;
}

// What the closed-mesh check will ask of the float mesh, and that it is still the exact solid; the
// crossings are counted apart.
Settled shape_fault(const Rounded& r, double exact_volume) {
    const IMesh& m = r.mesh;
    if (!CGAL::is_closed(m) || !CGAL::is_triangle_mesh(m)) return Settled::Degenerate;
    for (auto f : m.faces()) {
        if (too_thin(m, f)) return Settled::Degenerate;
    }
    for (auto v : m.vertices()) {
        if (r.repaired[v.idx()] && !within_bound(r, v)) return Settled::Volume;
    }
    const double v = volume_of(m);
    if (!(std::abs(v - exact_volume) <= 1e-6 * std::abs(exact_volume) + volume_bound(r))) return Settled::Volume;
    return Settled::Ok;
}

// The float mesh of the exact positions, connected; false when its triangles do not close. A vertex
// that joins fans meeting only there (sheets of the exact solid touching at one point) is rare: the
// surface is connected as it comes, and only when that finds such a vertex are the fans given their own
// copies and the surface connected again.
bool build_rounded(const MeshData& mesh, const Frame& frame, double coarser, Rounded& r) {
    const std::size_t given = mesh.properties.size() / 3;
    std::vector<std::uint64_t> split_triangles;
    std::vector<std::size_t> origin;
    const std::vector<std::uint64_t>* triangles = &mesh.triangles;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            split_triangles = mesh.triangles;
            if (!split_shared_vertices(split_triangles, given, origin)) return false;
            triangles = &split_triangles;
            r = Rounded{};
        }
        const std::size_t n = given + origin.size();
        r.translation = frame.translation;
        r.world = frame.world;
        r.exact.reserve(n);
        for (std::size_t v = 0; v < n; ++v) {
            const double* p = &mesh.properties[3 * (v < given ? v : origin[v - given])];
            r.exact.emplace_back(p[0], p[1], p[2]);
        }
        double local[3] = {0, 0, 0}, world[3] = {0, 0, 0};
        for (const Point& p : r.exact) {
            for (int k = 0; k < 3; ++k) {
                local[k] = std::max(local[k], std::abs(p[k]));
                world[k] = std::max(world[k], std::abs(p[k] + r.translation[static_cast<std::size_t>(k)]));
            }
        }
        r.largest = std::max({local[0], local[1], local[2]});
        for (std::size_t k = 0; k < 3; ++k) {
            r.world_step[k] = r.world[k] ? frame.world_step[k] : float_step(world[k]);
            r.step[k] = float_step(local[k]);
        }
        r.float_unit = std::max({r.step[0], r.step[1], r.step[2]});
        r.unit = r.float_unit * std::max(coarser, 1.0);
        for (std::size_t k = 0; k < 3; ++k) r.grid[k] = coarser > 1 ? r.unit : 0;
        // Parted sheets must stay apart once the mesh is put back in its frame, but a small solid far
        // from the origin keeps its own precision: the world's step counts up to kWorldPartingSteps of the
        // mesh's.
        const double world_unit = std::max({r.world_step[0], r.world_step[1], r.world_step[2]});
        r.part_unit = std::max(r.unit, std::min(world_unit, kWorldPartingSteps * r.unit));
        r.drift.assign(n, 0.0);
        r.span.resize(n);
        r.absorbed.assign(n, {});
        r.repaired.assign(n, 0);
        r.parted.assign(n, 0);
        r.for_world.assign(n, 0);
        for (std::size_t v = 0; v < n; ++v) r.span[v] = r.exact[v].bbox();
        r.moved.assign(n, 1);
        r.touching.assign(n, 0);
        for (std::size_t v = 0; v < given && v < mesh.touching.size(); ++v) r.touching[v] = mesh.touching[v];
        for (std::size_t c = 0; c < origin.size(); ++c) r.touching[given + c] = r.touching[origin[c]] = 1;
        IMesh& im = r.mesh;
        im.reserve(n, triangles->size() / 2, triangles->size() / 3);
        for (std::size_t v = 0; v < n; ++v) {
            const Point q = r.snap(r.exact[v]);
            im.add_vertex(q);
            // Copies of a shared vertex are to be moved apart, so they never count as in place.
            if (v < given && v < mesh.exact.size() && mesh.exact[v] && q == r.exact[v]) r.moved[v] = 0;
        }
        const bool connected = add_closed_triangles(
            im, triangles->size() / 3, [&](std::size_t tri, int k) { return static_cast<std::size_t>((*triangles)[3 * tri + k]); },
            pass == 0);
        if (connected) return true;
    }
    return false;
}

// What the check found: the crossings in the frame, and where every axis is held in the world, the
// triangles that cross or have no area as the export writes them.
struct Findings {
    std::vector<FacePair> pairs;
    std::vector<Face> in_world;
};

Settled check(Rounded& r, double exact_volume, Findings& found) {
    const Settled shape = shape_fault(r, exact_volume);
    found = Findings{};
    if (shape != Settled::Ok) return shape;
    const IMesh& m = r.mesh;
    if (!r.held()) {
        found.pairs = r.recheck.find(m, &r.moved, nullptr).here;
    } else {
        // One search for both: the pairs with a corner off its exact position are tested in the frame,
        // those with a corner the export writes elsewhere also there. The others are the same triangles
        // moved exactly, so what holds of them in the frame holds in the world.
        std::vector<Point> placed;
        std::vector<char> differs;
        place_in_world(r, placed, differs);
        const Placement world{&placed, &differs};
        Crossings crossings = r.recheck.find(m, &r.moved, &world);
        found.pairs = std::move(crossings.here);
        for (const auto& [f, g] : crossings.there) found.in_world.insert(found.in_world.end(), {f, g});
        for (auto f : m.faces()) {
            const auto h = m.halfedge(f);
            const Vertex a = m.source(h), b = m.target(h), c = m.target(m.next(h));
            if (!differs[a.idx()] && !differs[b.idx()] && !differs[c.idx()]) continue;
            if (!(normal_of(placed[a.idx()], placed[b.idx()], placed[c.idx()]).squared_length() > kDegenerateArea))
                found.in_world.push_back(f);
        }
        std::sort(found.in_world.begin(), found.in_world.end());
        found.in_world.erase(std::unique(found.in_world.begin(), found.in_world.end()), found.in_world.end());
    }
    return found.pairs.empty() ? Settled::Ok : Settled::SelfIntersection;
}

// The corners of triangles that fail only as the export writes them move to the nearest points that
// are floats in the world as well: those triangles are then their own in the frame, moved exactly.
void hold_in_world(Rounded& r, const std::vector<Face>& faces) {
    IMesh& m = r.mesh;
    for (auto f : faces) {
        for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
            const Point q = r.snap_world(m.point(v));
            if (q == m.point(v) || !within_bounds(q) || !within_reach(r, v, q)) continue;
            m.point(v) = q;
            r.moved[v.idx()] = r.repaired[v.idx()] = 1;
        }
    }
}

// The search (see the top of this file): rounds of repairs, each followed by the check; it ends at the
// first round that passes, or after the last. A mesh that holds in its frame but not as the export
// writes it, and cannot be made to, is still the solid: it stands, and only its export may not close
// (`in_world` then reports false).
Settled mend(Rounded& r, double exact_volume, bool* in_world) {
    constexpr int kRounds = 16;
    IMesh& m = r.mesh;
    Findings found;
    Settled fault = check(r, exact_volume, found);
    // Small moves first; where they do not mend it, the edges up to 4, 8, then 16 steps long around the
    // fault collapse, where the surface stays within kBound of the exact one; from the fourth collapse
    // on, edges of any length, where the surface lies along them: the thin end of a wedge two sheets
    // make at a grazing angle is a float step thick over edges far longer than a step, and only
    // closing it there mends the crossings rounding leaves in it.
    for (int round = 0; round < kRounds && (fault != Settled::Ok || !found.in_world.empty()); ++round) {
        const bool collapse = round % 2 == 1;
        const double limit = round >= 7 ? HUGE_VAL : std::min(kLongEdge, std::ldexp(4.0, round / 2));
        if (fault == Settled::Ok) {
            hold_in_world(r, found.in_world);
        } else if (fault == Settled::Degenerate) {
            if (collapse) {
                std::vector<Face> thin;
                for (auto f : m.faces()) {
                    if (too_thin(m, f)) thin.push_back(f);
                }
                collapse_around(r, thin, limit);
                if (cut_necks(r, thin, std::min(limit, kLongEdge))) part_touching(r);
            }
            clear_degenerate(r);
        } else if (fault == Settled::SelfIntersection) {
            if (collapse) {
                const std::vector<Face> faces = faces_of(found.pairs);
                collapse_around(r, faces, limit);
                if (cut_necks(r, faces, std::min(limit, kLongEdge))) part_touching(r);
            } else {
                untangle(r, found.pairs);
            }
        } else {
            return fault;  // a volume off by more than the moves explain: nothing local mends it
        }
        fault = check(r, exact_volume, found);
    }
    if (in_world) *in_world = r.held() && found.in_world.empty();
    return fault;
}

// Where an axis is not held in the world (a result far from the origin for its size), the export
// still writes floats there: a needle whose corners meet there collapses, by at most two world steps
// (its edge is below what the world resolves). Not where the world does not resolve the solid (under
// 10^4 of its steps across, a millimetre part at 100 m; world_resolves): that would collapse the solid
// itself, which then keeps the precision of its own floats, and its export may not close.
Settled settle_for_world(Rounded& r, double exact_volume) {
    double coarsest = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        if (!r.world[k]) coarsest = std::max(coarsest, r.world_step[k]);
    }
    if (!(coarsest > 0) || !world_resolves(coarsest, 2 * r.largest)) return Settled::Ok;
    Settled fault = Settled::Ok;
    for (int round = 0; round < 4 && fault == Settled::Ok; ++round) {
        const std::vector<Edge> needles = world_needles(r);
        if (needles.empty()) break;
        r.collapsing_for_world = true;
        for (auto e : needles) try_collapse(r, e, 2, r.world_step, HUGE_VAL);
        r.collapsing_for_world = false;
        fault = mend(r, exact_volume, nullptr);
    }
    return fault;
}

MeshData read_out(const IMesh& im) {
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
    return out;
}

// One attempt: rounded to floats (`coarser` 1) or to a grid that many float steps coarse, then mended.
Settled settle_on(MeshData& mesh, double exact_volume, const Frame& frame, double coarser, bool* in_world, bool thin) {
    Rounded r;
    if (!build_rounded(mesh, frame, coarser, r)) return Settled::Degenerate;
    // Most results survive rounding untouched; repairs run only on what rounding broke.
    collapse_short_edges(r, 2);
    cut_short_necks(r, 2);
    part_touching(r);
    Settled fault = mend(r, exact_volume, in_world);
    if (fault == Settled::Ok && !r.held()) fault = settle_for_world(r, exact_volume);
    if (fault != Settled::Ok) return fault;
    if (thin && r.mesh.number_of_faces() <= kThinMostFaces) {
        // Thinner only where that is proved as well; otherwise the mesh as it settled.
        Rounded settled;
        const bool was_in_world = in_world && *in_world;
        if (thin_flat(r, settled)) {
            fault = mend(r, exact_volume, in_world);
            if (fault == Settled::Ok && !r.held()) fault = settle_for_world(r, exact_volume);
            if (fault != Settled::Ok) {
                r = std::move(settled);
                if (in_world) *in_world = was_in_world;
            }
        }
    }
    mesh = read_out(r.mesh);
    return Settled::Ok;
}

}  // namespace

Settled settle(MeshData& mesh, double exact_volume, const Frame& frame, bool* in_world, Thinning thinning) {
    if (mesh.property_count != 3 || mesh.properties.size() % 3 != 0 || mesh.triangles.size() % 3 != 0)
        return Settled::Degenerate;
    try {
        const std::size_t given = mesh.properties.size() / 3;
        for (std::uint64_t i : mesh.triangles) {
            if (i >= given) return Settled::Degenerate;
        }
        // Where the search does not end in a proof from the nearest floats, it starts again from a grid
        // of twice, then four times the coarsest float step, whose rounding itself merges or parts what
        // lies closer than that (sheets tangent along a curve); the bounds are the same.
        Settled fault = Settled::Degenerate;
        for (double coarser : {1.0, 2.0, 4.0}) {
            fault = settle_on(mesh, exact_volume, frame, coarser, in_world, thinning == Thinning::Flat);
            if (fault == Settled::Ok) break;
        }
        return fault;
    } catch (...) {
        return Settled::Degenerate;
    }
}

}  // namespace vx::solid
