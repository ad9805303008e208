// Settle stage (README.md). Sheets of an exact result that touch (solids meeting along an edge or at a
// point, a surface passing closer to another than floats resolve): each sheet gets its own vertices
// there, and they are parted by a few steps so that the float mesh is a manifold. Inexact kernel only.
#include "csg/rounded.hpp"
#include "csg/box_grid.hpp"
#include "csg/corner_table.hpp"
#include "csg/disjoint_sets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace vx::solid {
namespace {

IK::Vector_3 fan_normal(const IMesh& m, Vertex v) {
    IK::Vector_3 n(0, 0, 0);
    for (auto f : CGAL::faces_around_target(m.halfedge(v), m)) {
        if (f == IMesh::null_face()) continue;
        const auto h = m.halfedge(f);
        n = n + normal_of(m.point(m.source(h)), m.point(m.target(h)), m.point(m.target(m.next(h))));
    }
    return n;
}

// Per vertex index, the touching group it is in (touching_groups), or kNoGroup.
constexpr std::uint32_t kNoGroup = UINT32_MAX;

// Whether the edge from `v` to `w`, both touching, is one that another sheet has too: some other vertex
// of v's group is joined to some other vertex of w's. Sheets that touch along a line (holes side by
// side, a hole tangent to a wall) share such edges, and a copy of one end parted alone leaves its
// triangles meeting the other sheet at the other end.
bool contact_edge(const Rounded& r, Vertex v, Vertex w, const std::vector<std::uint32_t>& group_of,
                  const std::vector<std::vector<Vertex>>& groups) {
    const std::uint32_t gv = group_of[v.idx()], gw = group_of[w.idx()];
    if (gv == kNoGroup || gw == kNoGroup || gv == gw) return false;
    for (auto a : groups[gv]) {
        if (a == v) continue;
        for (auto b : groups[gw]) {
            if (b != w && r.mesh.halfedge(a, b) != IMesh::null_halfedge()) return true;
        }
    }
    return false;
}

// The vertices joined to `v` by edges at most `reach` parting steps long: the fine structure the exact
// solid has right at a touching point, which moves with it; and along a line where sheets touch, the
// other touching vertices of this sheet on it, with theirs.
std::vector<Vertex> cluster_of(const Rounded& r, Vertex v, double reach, const std::vector<std::uint32_t>& group_of,
                               const std::vector<std::vector<Vertex>>& groups) {
    const IMesh& m = r.mesh;
    std::vector<Vertex> cluster = {v};
    for (std::size_t i = 0; i < cluster.size() && cluster.size() < 64; ++i) {
        const Vertex u = cluster[i];
        const bool on_contact = r.touching[u.idx()] && group_of[u.idx()] != kNoGroup;
        for (auto w : CGAL::vertices_around_target(m.halfedge(u), m)) {
            if (std::find(cluster.begin(), cluster.end(), w) != cluster.end()) continue;
            if (r.touching[w.idx()]) {
                // another sheet's copy stays with its sheet, unless this sheet touches it along the edge
                if (on_contact && contact_edge(r, u, w, group_of, groups)) cluster.push_back(w);
                continue;
            }
            if (!(distance(r.exact[w.idx()], r.exact[u.idx()]) <= reach * r.part_unit)) continue;
            cluster.push_back(w);
        }
    }
    return cluster;
}

// Groups of vertices closer than `radius` that no edge joins: sheets touching at one point (copies of
// it) or passing closer than floats resolve. Sorted, and each group sorted.
std::vector<std::vector<Vertex>> touching_groups(Rounded& r, double radius) {
    const IMesh& m = r.mesh;
    // Every vertex in a grid of cells eight times `radius` wide, so that the ball around a point mostly
    // lies in one; only the vertices rounding moved look around them: two that both sit where the exact
    // solid has them stay as far apart as they are there.
    std::vector<Box> points;
    points.reserve(m.number_of_vertices());
    for (auto v : m.vertices()) points.push_back({r.exact[v.idx()].bbox(), v.idx()});
    const Cells cells = file_boxes(points, 8 * radius);
    DisjointSets clusters(m.num_vertices());
    std::vector<char> grouped(m.num_vertices(), 0);
    for (auto v : m.vertices()) {
        if (!r.moved[v.idx()]) continue;
        const Point& p = r.exact[v.idx()];
        // Rounded outwards, so that no point within `radius` is left out.
        const CGAL::Bbox_3 around(std::nextafter(p.x() - radius, -HUGE_VAL), std::nextafter(p.y() - radius, -HUGE_VAL),
                                  std::nextafter(p.z() - radius, -HUGE_VAL), std::nextafter(p.x() + radius, HUGE_VAL),
                                  std::nextafter(p.y() + radius, HUGE_VAL), std::nextafter(p.z() + radius, HUGE_VAL));
        for_each_filed(cells, around, [&](std::uint32_t k) {
            const Vertex w(static_cast<IMesh::size_type>(points[k].index));
            if (w == v || (r.moved[w.idx()] && w < v) || m.halfedge(v, w) != IMesh::null_halfedge()) return;
            if (!(distance(r.exact[v.idx()], r.exact[w.idx()]) <= radius)) return;
            clusters.unite(v.idx(), w.idx());
            grouped[v.idx()] = grouped[w.idx()] = 1;
        });
    }
    // Copies made of one exact point belong together even when they are not close to anything else.
    for (auto v : m.vertices()) grouped[v.idx()] = grouped[v.idx()] || r.touching[v.idx()];
    std::vector<std::vector<Vertex>> groups;
    std::vector<std::size_t> slot(m.num_vertices(), SIZE_MAX);
    for (auto v : m.vertices()) {
        if (!grouped[v.idx()]) continue;
        const std::size_t g = clusters.root(v.idx());
        if (slot[g] == SIZE_MAX) {
            slot[g] = groups.size();
            groups.emplace_back();
        }
        groups[slot[g]].push_back(v);
        r.touching[v.idx()] = 1;
    }
    return groups;
}

// Moves the cluster by `steps` parting steps along `dir` (scaled so that its largest axis, in those
// steps, is one):
// false, with the cluster put back, when a corner would leave its reach or the bounds, a triangle
// would turn over or thin to nothing, or the moved triangles still cross the others.
bool shift_cluster(Rounded& r, const std::vector<Vertex>& cluster, const std::vector<Point>& start,
                   const IK::Vector_3& dir, double steps, const std::vector<Face>& star, const std::vector<Face>& near) {
    IMesh& m = r.mesh;
    bool sound = true;
    for (std::size_t k = 0; k < cluster.size() && sound; ++k) {
        // The touching vertices themselves start from their exact points, the fine structure from where
        // it is.
        const Point& p = k == 0 || r.touching[cluster[k].idx()] ? r.exact[cluster[k].idx()] : start[k];
        // On the grid of parting steps (its points are floats), so that the parted copies stay apart
        // by whole steps.
        const double g = r.part_unit;
        const Point to = p + dir * (steps * g);
        const Point q = r.snap_world(Point(std::round(to.x() / g) * g, std::round(to.y() / g) * g, std::round(to.z() / g) * g));
        sound = within_bounds(q) && within_reach(r, cluster[k], q);
        m.point(cluster[k]) = q;
    }
    for (std::size_t k = 0; k < cluster.size() && sound; ++k) sound = star_is_sound(r, cluster[k]);
    if (sound && crossings_with(star, near, m, 1) == 0) {
        for (auto w : cluster) r.moved[w.idx()] = r.repaired[w.idx()] = r.parted[w.idx()] = 1;
        return true;
    }
    for (std::size_t k = 0; k < cluster.size(); ++k) m.point(cluster[k]) = start[k];
    return false;
}

}  // namespace

// Where one vertex joins separate fans of triangles (sheets of the exact solid that touch at one
// point), each further fan gets its own copy of the vertex: the float mesh must be a manifold, and the
// copies are then moved apart by float steps like any other crossing. Appends to `origin` the vertex
// each copy came from. False when a directed edge occurs twice or has no reverse.
bool split_shared_vertices(std::vector<std::uint64_t>& triangles, std::size_t n, std::vector<std::size_t>& origin) {
    const std::size_t count = triangles.size() / 3;
    OutEdges edges;
    if (!out_edges(n, count, [&](std::size_t t, std::size_t k) { return static_cast<std::size_t>(triangles[3 * t + k]); }, edges))
        return false;
    std::vector<std::size_t> twin(triangles.size()), order(triangles.size());
    for (std::size_t s = 0; s < triangles.size(); ++s) {
        const OutEdges::Edge* back = edges.find(edges.out[s].to, static_cast<std::size_t>(triangles[edges.out[s].slot]));
        if (!back) return false;
        twin[edges.out[s].slot] = back->slot;
        order[s] = edges.out[s].slot;  // vertex by vertex, each vertex's corners by the vertex their edge leads to
    }
    split_fans(n, twin, order, [&](std::size_t s) -> std::uint64_t& { return triangles[s]; }, [&](std::size_t v) {
        origin.push_back(v);
        return n + origin.size() - 1;
    });
    return true;
}

// Sheets of the exact solid that touch at a point have a copy each of that point. Each copy, with the
// fine structure around it, moves away from the other sheets there (into its own solid where two
// solids touch, out of it where a solid thins to nothing), by the fewest parting steps (1, 2, 4, 8, 16)
// that leave its triangles clear of theirs and its surface within reach. Moving towards the neighbours instead can slide a copy along a
// tangent sheet. Where sheets touch along a line, a sheet's copies of the points on it move as one,
// since a copy moved alone would leave its triangles meeting the other sheet at the next point. On an
// axis held in the world, a parting step is the world's too and the parted points are floats there, so
// the parting survives the export.
void part_touching(Rounded& r) {
    IMesh& m = r.mesh;
    const std::vector<std::vector<Vertex>> groups = touching_groups(r, 2 * r.unit);
    std::vector<std::uint32_t> group_of(m.num_vertices(), kNoGroup);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].size() < 2) continue;
        for (auto v : groups[g]) group_of[v.idx()] = static_cast<std::uint32_t>(g);
    }
    for (const auto& group : groups) {
        for (std::size_t c = 0; group.size() > 1 && c < group.size(); ++c) {
            const auto v = group[c];
            const Point e = r.exact[v.idx()];
            const std::vector<Vertex> cluster = cluster_of(r, v, 4, group_of, groups);
            IK::Vector_3 n(0, 0, 0);
            std::vector<Face> near;
            for (auto w : cluster) {
                n = n + fan_normal(m, w);
                add_faces_around(m, w, near);
            }
            // Away from the other sheets: from the vertices around theirs to those around this one,
            // or else along this sheet's normal, to the side they are not on. Along a line of contact
            // the other sheets are those at each touching vertex of the cluster.
            IK::Vector_3 others(0, 0, 0);
            double side = 0;
            int count = 0;
            std::vector<Vertex> visited;
            for (auto u : cluster) {
                const std::uint32_t g = group_of[u.idx()];
                if (g == kNoGroup) continue;
                for (auto o : groups[g]) {
                    if (std::find(cluster.begin(), cluster.end(), o) != cluster.end() ||
                        std::find(visited.begin(), visited.end(), o) != visited.end())
                        continue;
                    visited.push_back(o);
                    const auto theirs = cluster_of(r, o, 4, group_of, groups);
                    for (auto w : theirs) {
                        if (r.touching[w.idx()]) visited.push_back(w);
                        add_faces_around(m, w, near);
                        for (auto x : CGAL::vertices_around_target(m.halfedge(w), m)) side += (m.point(x) - e) * n;
                    }
                    Point mean;
                    if (ring_mean(m, theirs, mean)) others = others + (mean - CGAL::ORIGIN);
                    ++count;
                }
            }
            if (count == 0) continue;
            std::sort(near.begin(), near.end());
            near.erase(std::unique(near.begin(), near.end()), near.end());
            std::vector<Face> star;
            for (auto w : cluster) add_faces_around(m, w, star);
            std::sort(star.begin(), star.end());
            star.erase(std::unique(star.begin(), star.end()), star.end());
            if (crossings_with(star, near, m, 1) == 0) continue;
            Point mean;
            const IK::Vector_3 own = ring_mean(m, cluster, mean) ? mean - CGAL::ORIGIN : IK::Vector_3(0, 0, 0);
            const IK::Vector_3 ways[2] = {own - others / count, n * (side > 0 ? -1.0 : 1.0)};
            std::vector<Point> start;
            for (auto w : cluster) start.push_back(m.point(w));
            bool done = false;
            for (const IK::Vector_3& way : ways) {
                const double largest = std::max({std::abs(way.x()), std::abs(way.y()), std::abs(way.z())});
                if (!(largest > 0)) continue;
                const IK::Vector_3 dir = way / largest;
                for (double steps : {1.0, 2.0, 4.0, 8.0, 16.0}) {
                    done = shift_cluster(r, cluster, start, dir, steps, star, near);
                    if (done) break;
                }
                if (done) break;
            }
        }
    }
}

}  // namespace vx::solid
