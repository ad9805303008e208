// Settle stage (README.md). Two sheets of the exact solid joined by a neck thinner than floats resolve.
// Where two surfaces meet at a grazing angle, or a shape meets its copy turned about an axis through its
// own edges, the exact result can hold a thin tetrahedron: an edge uv a fraction of a float step long,
// and across from it an edge cd whose two triangles are (u, d, c) and (v, c, d). Collapsing uv would
// fold those two onto each other, so the collapse is refused (u and v share more neighbours than the two
// triangles on uv), and every rounding of the points leaves them crossing or flat. The neck is cut
// instead: the triangles on uv and on cd go, u and v become one point, and where that point then joins
// two fans (the sheets the neck joined), each fan keeps a vertex of its own, parted later like any other
// touching sheets. A fold, the same two triangles on cd with u and v not joined, goes the same way. The
// surface moves by the neck's width, a float step or two, which the bounds check as for any repair.
// Inexact kernel only.
#include "csg/rounded.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <utility>

#include <CGAL/boost/graph/Euler_operations.h>

#include "csg/surface_builder.hpp"

namespace vx::solid {
namespace {

using CornerIds = std::array<std::size_t, 3>;

CornerIds corner_ids(const IMesh& m, Face f) {
    const auto c = corners_of(m, f);
    return {c[0].idx(), c[1].idx(), c[2].idx()};
}

// The triangle turned so that `v` is its first corner.
CornerIds from(const CornerIds& t, std::size_t v) {
    if (t[1] == v) return {t[1], t[2], t[0]};
    if (t[2] == v) return {t[2], t[0], t[1]};
    return t;
}

struct Star {
    std::vector<Face> faces;     // around u or v, sorted
    std::vector<CornerIds> after;  // per face, its corners once the neck is cut; all equal where it goes
};

// The triangles around the vertices of `group` with all of them made its first, less those left
// without area and the pairs that become one triangle both ways round; nullopt where two would become
// one triangle the same way round.
std::optional<Star> merged_star(const IMesh& m, const std::vector<Vertex>& group) {
    Star s;
    for (Vertex w : group) add_faces_around(m, w, s.faces);
    std::sort(s.faces.begin(), s.faces.end());
    s.faces.erase(std::unique(s.faces.begin(), s.faces.end()), s.faces.end());
    const std::size_t u = group.front().idx();
    auto in_group = [&](std::size_t c) {
        return std::any_of(group.begin(), group.end(), [&](Vertex w) { return w.idx() == c; });
    };
    constexpr CornerIds gone{0, 0, 0};
    for (Face f : s.faces) {
        CornerIds t = corner_ids(m, f);
        for (auto& c : t) c = in_group(c) ? u : c;
        s.after.push_back(t[0] == t[1] || t[1] == t[2] || t[2] == t[0] ? gone : t);
    }
    for (std::size_t i = 0; i < s.after.size(); ++i) {
        if (s.after[i] == gone) continue;
        for (std::size_t j = i + 1; j < s.after.size(); ++j) {
            if (s.after[j] == gone) continue;
            CornerIds a = s.after[i], b = s.after[j];
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            if (a != b) continue;
            const CornerIds turned = from(s.after[j], s.after[i][0]);
            if (turned == s.after[i]) return std::nullopt;  // the same way round: no surface
            s.after[i] = s.after[j] = gone;
            break;
        }
    }
    return s;
}

// The fans around u among the triangles left: each triangle (u, x, y) steps from x to y. Per
// triangle of the star that keeps u, the fan it lies in; nullopt where the steps do not close into at
// most `most` fans.
std::optional<std::vector<int>> fans_around(const Star& s, std::size_t u, std::size_t most) {
    std::map<std::size_t, std::size_t> step;  // x → the index of the triangle stepping from it
    std::vector<int> fan(s.after.size(), -1);
    auto at_u = [&](std::size_t i) {
        const CornerIds& t = s.after[i];
        return t[0] != t[1] && std::find(t.begin(), t.end(), u) != t.end();
    };
    for (std::size_t i = 0; i < s.after.size(); ++i) {
        if (at_u(i) && !step.emplace(from(s.after[i], u)[1], i).second) return std::nullopt;
    }
    int fans = 0;
    for (std::size_t i = 0; i < s.after.size(); ++i) {
        if (!at_u(i) || fan[i] != -1) continue;
        if (static_cast<std::size_t>(fans) == most) return std::nullopt;
        for (std::size_t k = i; fan[k] == -1;) {
            fan[k] = fans;
            const auto next = step.find(from(s.after[k], u)[2]);
            if (next == step.end()) return std::nullopt;  // the fan does not close
            k = next->second;
        }
        ++fans;
    }
    return fan;
}

// Whether every vertex the star's triangles touch, once it is cut, is one single fan of triangles: each
// triangle (x, a, b) around x steps from a to b, every step from a corner of its own, and all of them
// one cycle. Only the star's triangles change, so the other vertices keep their fans.
bool fans_stay_single(const IMesh& m, const Star& s) {
    std::vector<std::size_t> touched;
    for (std::size_t i = 0; i < s.faces.size(); ++i) {
        // The corners a triangle had: those it has after are among them, or in the group.
        const CornerIds was = corner_ids(m, s.faces[i]);
        touched.insert(touched.end(), was.begin(), was.end());
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    std::vector<CornerIds> around;
    for (std::size_t x : touched) {
        around.clear();
        const Vertex vx(static_cast<IMesh::size_type>(x));
        for (auto f : CGAL::faces_around_target(m.halfedge(vx), m)) {
            if (f != IMesh::null_face() && !std::binary_search(s.faces.begin(), s.faces.end(), f)) around.push_back(corner_ids(m, f));
        }
        for (const CornerIds& t : s.after) {
            if (t[0] != t[1] && std::find(t.begin(), t.end(), x) != t.end()) around.push_back(t);
        }
        if (around.empty()) continue;  // merged into another vertex of the group
        std::map<std::size_t, std::size_t> step;
        for (const CornerIds& t : around) {
            const CornerIds r = from(t, x);
            if (!step.emplace(r[1], r[2]).second) return false;
        }
        std::size_t walked = 0;
        std::size_t at = step.begin()->first;
        do {
            const auto next = step.find(at);
            if (next == step.end()) return false;
            at = next->second;
            ++walked;
        } while (at != step.begin()->first && walked <= step.size());
        if (walked != step.size()) return false;
    }
    return true;
}

// Whether the triangles of the star that change keep facing the way they faced, and none thins to
// nothing that was not so thin already. A cut moves no point.
bool star_keeps_facing(const IMesh& m, const Star& s) {
    auto at = [&](std::size_t v) { return m.point(Vertex(static_cast<IMesh::size_type>(v))); };
    for (std::size_t i = 0; i < s.faces.size(); ++i) {
        const CornerIds& t = s.after[i];
        if (t[0] == t[1]) continue;
        const CornerIds was = corner_ids(m, s.faces[i]);
        if (!keeps_facing(normal_of(at(was[0]), at(was[1]), at(was[2])), normal_of(at(t[0]), at(t[1]), at(t[2])))) return false;
    }
    return true;
}

// The far corners of the two triangles on edge `e`.
std::pair<Vertex, Vertex> far_corners(const IMesh& m, Edge e) {
    const auto h = m.halfedge(e);
    return {m.target(m.next(h)), m.target(m.next(m.opposite(h)))};
}

// Whether u and v are the far corners of the two triangles on one edge.
bool folded(const IMesh& m, Vertex u, Vertex v) {
    for (auto h : CGAL::halfedges_around_target(m.halfedge(u), m)) {
        // h ends at u, so the edge before it in its triangle is the one opposite u.
        if (m.is_border(h)) continue;
        const auto across = m.prev(h);
        if (m.target(m.next(m.opposite(across))) == v) return true;
    }
    return false;
}

// The vertices within `rings` rings of those in `ring`, sorted.
std::vector<Vertex> rings_around(const IMesh& m, std::vector<Vertex> ring, int rings) {
    std::sort(ring.begin(), ring.end());
    for (int step = 0; step < rings; ++step) {
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            for (auto w : CGAL::vertices_around_target(m.halfedge(ring[i]), m)) ring.push_back(w);
        }
        std::sort(ring.begin(), ring.end());
        ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
    }
    return ring;
}

// Where the merged point joins several fans, each fan keeps a vertex of the group of its own: the fans
// in turn, largest first, take the vertex with most of its own triangles there. Returns the vertices
// left, sorted.
std::vector<Vertex> give_fans(const IMesh& m, Star& s, const std::vector<int>& fan, const std::vector<Vertex>& group) {
    const int fans = fan.empty() ? 0 : *std::max_element(fan.begin(), fan.end()) + 1;
    // own[f][g]: how many triangles of fan f group vertex g had.
    std::vector<std::vector<int>> own(static_cast<std::size_t>(fans), std::vector<int>(group.size(), 0));
    std::vector<int> size(static_cast<std::size_t>(fans), 0);
    for (std::size_t i = 0; i < s.faces.size(); ++i) {
        if (fan[i] < 0) continue;
        ++size[static_cast<std::size_t>(fan[i])];
        const CornerIds was = corner_ids(m, s.faces[i]);
        for (std::size_t g = 0; g < group.size(); ++g) {
            if (std::find(was.begin(), was.end(), group[g].idx()) != was.end()) ++own[static_cast<std::size_t>(fan[i])][g];
        }
    }
    std::vector<int> order(static_cast<std::size_t>(fans));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return size[static_cast<std::size_t>(a)] > size[static_cast<std::size_t>(b)]; });
    std::vector<Vertex> taker(static_cast<std::size_t>(fans));
    std::vector<char> taken(group.size(), 0);
    for (int f : order) {
        std::size_t best = group.size();
        for (std::size_t g = 0; g < group.size(); ++g) {
            if (!taken[g] && (best == group.size() || own[static_cast<std::size_t>(f)][g] > own[static_cast<std::size_t>(f)][best])) best = g;
        }
        taken[best] = 1;
        taker[static_cast<std::size_t>(f)] = group[best];
    }
    const std::size_t u = group.front().idx();
    for (std::size_t i = 0; i < s.faces.size(); ++i) {
        if (fan[i] < 0) continue;
        for (auto& c : s.after[i]) c = c == u ? taker[static_cast<std::size_t>(fan[i])].idx() : c;
    }
    std::sort(taker.begin(), taker.end());
    return taker;
}

// A cut planned on the mesh as it stands: the star's new triangles, the vertices left, and what each
// of them then stands for.
struct Cut {
    Star star;
    std::vector<Vertex> left;
    std::vector<Point> hanging;  // the exact points of the whole group
    CGAL::Bbox_3 span;
    double drift = 0;
};

// The cut of the neck `group` makes, where it leaves a manifold, turns no triangle over and keeps the
// group's exact points within kBound of the triangles around each vertex left.
std::optional<Cut> planned(const Rounded& r, const std::vector<Vertex>& group) {
    const IMesh& m = r.mesh;
    if (group.size() < 2) return std::nullopt;
    for (Vertex w : group) {
        if (m.is_removed(w)) return std::nullopt;
    }
    std::optional<Star> s = merged_star(m, group);
    if (!s) return std::nullopt;
    const std::optional<std::vector<int>> fan = fans_around(*s, group.front().idx(), group.size());
    if (!fan) return std::nullopt;
    Cut cut;
    cut.left = give_fans(m, *s, *fan, group);
    if (!fans_stay_single(m, *s) || !star_keeps_facing(m, *s)) return std::nullopt;
    for (Vertex w : group) {
        cut.hanging.insert(cut.hanging.end(), r.absorbed[w.idx()].begin(), r.absorbed[w.idx()].end());
        cut.hanging.push_back(r.exact[w.idx()]);
        cut.span += r.span[w.idx()];
        cut.drift = std::max(cut.drift, r.drift[w.idx()]);
    }
    for (Vertex w : cut.left) {
        std::vector<Triangle> star;
        for (const CornerIds& t : s->after) {
            if (t[0] == t[1] || std::find(t.begin(), t.end(), w.idx()) == t.end()) continue;
            star.push_back({m.point(Vertex(static_cast<IMesh::size_type>(t[0]))), m.point(Vertex(static_cast<IMesh::size_type>(t[1]))),
                            m.point(Vertex(static_cast<IMesh::size_type>(t[2])))});
        }
        for (const Point& p : cut.hanging) {
            if (!(steps_off(r, p, star) <= kBound)) return std::nullopt;
        }
    }
    cut.star = std::move(*s);
    return cut;
}

// The mesh with every cut's star replaced, each vertex keeping its index; false where the triangles do
// not close into a manifold.
bool rebuilt(const IMesh& m, const std::vector<Cut>& cuts, IMesh& out) {
    std::vector<const CornerIds*> replaced(m.num_faces(), nullptr);
    for (const Cut& c : cuts) {
        for (std::size_t i = 0; i < c.star.faces.size(); ++i) replaced[c.star.faces[i].idx()] = &c.star.after[i];
    }
    std::vector<CornerIds> triangles;
    triangles.reserve(m.number_of_faces());
    for (Face f : m.faces()) {
        const CornerIds* t = replaced[f.idx()];
        if (!t) triangles.push_back(corner_ids(m, f));
        else if ((*t)[0] != (*t)[1]) triangles.push_back(*t);
    }
    out.reserve(m.num_vertices(), 3 * triangles.size() / 2, triangles.size());
    for (std::size_t v = 0; v < m.num_vertices(); ++v) out.add_vertex(m.point(Vertex(static_cast<IMesh::size_type>(v))));
    if (!add_closed_triangles(out, triangles.size(), [&](std::size_t t, int k) { return triangles[t][static_cast<std::size_t>(k)]; },
                              true))
        return false;
    for (std::size_t v = 0; v < m.num_vertices(); ++v) {
        const Vertex w(static_cast<IMesh::size_type>(v));
        if (out.halfedge(w) == IMesh::null_halfedge()) out.remove_vertex(w);
    }
    return true;
}

// What a cut changes of the vertices it leaves, to be put back where the cut is refused.
struct Before {
    Vertex v;
    CGAL::Bbox_3 span;
    std::vector<Point> absorbed;
    double drift;
    char moved, repaired, touching;
};

// Makes the cuts with one rebuild, then checks each as the final check will: every vertex a repair
// moved within two rings of a cut (whose triangles its bound is measured against) must stay within its
// bound. The cuts that fail are taken out (`cuts` keeps those made) and the rest made again. False,
// with nothing changed, where none is left.
bool make(Rounded& r, std::vector<Cut>& cuts) {
    while (!cuts.empty()) {
        IMesh out;
        if (!rebuilt(r.mesh, cuts, out)) return false;  // not expected after each cut's own check
        std::vector<Before> was;
        for (const Cut& c : cuts) {
            for (Vertex w : c.left) {
                const std::size_t i = w.idx();
                was.push_back({w, r.span[i], r.absorbed[i], r.drift[i], r.moved[i], r.repaired[i], r.touching[i]});
                r.span[i] = c.span;
                r.absorbed[i] = c.hanging;
                r.drift[i] = c.drift;
                r.moved[i] = r.repaired[i] = 1;
                // The sheets the neck joined now touch there, and are parted as touching sheets are.
                if (c.left.size() > 1) r.touching[i] = 1;
            }
        }
        std::swap(r.mesh, out);
        const std::size_t before = cuts.size();
        cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](const Cut& c) {
                       const std::vector<Vertex> near = rings_around(r.mesh, c.left, 2);
                       return !std::all_of(near.begin(), near.end(),
                                           [&](Vertex w) { return !r.repaired[w.idx()] || within_bound(r, w); });
                   }),
                   cuts.end());
        if (cuts.size() == before) {
            r.recheck = Recheck{};
            return true;
        }
        std::swap(r.mesh, out);
        for (auto b = was.rbegin(); b != was.rend(); ++b) {
            const std::size_t i = b->v.idx();
            r.span[i] = b->span;
            r.absorbed[i] = std::move(b->absorbed);
            r.drift[i] = b->drift;
            r.moved[i] = b->moved;
            r.repaired[i] = b->repaired;
            r.touching[i] = b->touching;
        }
    }
    return false;
}

// Within `limit` units on every axis, each axis in its own float steps: a thin solid's floats along its
// thin axis are finer, and a neck that they resolve there is no neck.
bool close(const Rounded& r, Vertex v, Vertex w, double limit) {
    const double coarser = r.unit / r.float_unit;
    for (int k = 0; k < 3; ++k) {
        if (!(std::abs(r.exact[v.idx()][k] - r.exact[w.idx()][k]) <= limit * coarser * r.step[static_cast<std::size_t>(k)]))
            return false;
    }
    return true;
}

// Whether u and v still make a neck: joined by an edge that cannot collapse, or the far corners of a fold.
bool still_a_neck(const IMesh& m, Vertex u, Vertex v) {
    if (m.is_removed(u) || m.is_removed(v)) return false;
    const auto h = m.halfedge(u, v);
    return h != IMesh::null_halfedge() ? !CGAL::Euler::does_satisfy_link_condition(m.edge(h), m) : folded(m, u, v);
}

// u and v with the neighbours they share that lie as close to both: where three or more points closer
// than floats resolve make the neck, the pair alone cannot be merged.
std::vector<Vertex> with_close_neighbours(const Rounded& r, Vertex u, Vertex v, double limit) {
    const IMesh& m = r.mesh;
    std::vector<Vertex> group = {u, v};
    for (auto w : CGAL::vertices_around_target(m.halfedge(u), m)) {
        if (w != v && m.halfedge(w, v) != IMesh::null_halfedge() && close(r, w, u, limit) && close(r, w, v, limit))
            group.push_back(w);
    }
    return group;
}

// The necks in order, cut in rounds: a round plans a cut per neck on the mesh as it stands and makes
// those that lie apart (three rings, what a cut and its bounds reach) with one rebuild; a neck whose
// cut would reach one planned before waits for the next round.
bool cut_all(Rounded& r, std::vector<std::pair<Vertex, Vertex>> necks, double limit) {
    std::sort(necks.begin(), necks.end());
    necks.erase(std::unique(necks.begin(), necks.end()), necks.end());
    bool any = false;
    while (!necks.empty()) {
        std::vector<Cut> cuts;
        std::vector<std::pair<Vertex, Vertex>> waiting;
        std::vector<char> claimed(r.mesh.num_vertices(), 0);
        for (const auto& [u, v] : necks) {
            if (!still_a_neck(r.mesh, u, v)) continue;
            std::optional<Cut> cut = planned(r, {u, v});
            if (!cut) {
                const std::vector<Vertex> group = with_close_neighbours(r, u, v, limit);
                if (group.size() > 2) cut = planned(r, group);
            }
            if (!cut) continue;
            std::vector<Vertex> touched;
            for (Face f : cut->star.faces) {
                for (std::size_t c : corner_ids(r.mesh, f)) touched.push_back(Vertex(static_cast<IMesh::size_type>(c)));
            }
            const std::vector<Vertex> reach = rings_around(r.mesh, touched, 2);
            if (std::any_of(reach.begin(), reach.end(), [&](Vertex w) { return claimed[w.idx()] != 0; })) {
                waiting.emplace_back(u, v);
                continue;
            }
            for (Vertex w : reach) claimed[w.idx()] = 1;
            cuts.push_back(std::move(*cut));
        }
        if (cuts.empty() || !make(r, cuts)) break;
        any = true;
        necks = std::move(waiting);
    }
    return any;
}

// The necks and folds at edge `e`: the edge itself where it cannot collapse, and the far corners of
// its two triangles where they are not joined.
void add_necks(const Rounded& r, Edge e, double limit, std::vector<std::pair<Vertex, Vertex>>& necks) {
    const IMesh& m = r.mesh;
    const Vertex s = m.source(m.halfedge(e)), t = m.target(m.halfedge(e));
    if (close(r, s, t, limit) && !CGAL::Euler::does_satisfy_link_condition(e, m)) necks.emplace_back(std::min(s, t), std::max(s, t));
    const auto [u, v] = far_corners(m, e);
    if (u != v && close(r, u, v, limit) && m.halfedge(u, v) == IMesh::null_halfedge())
        necks.emplace_back(std::min(u, v), std::max(u, v));
}

}  // namespace

bool cut_necks(Rounded& r, const std::vector<Face>& faces, double limit) {
    const IMesh& m = r.mesh;
    std::vector<std::pair<Vertex, Vertex>> necks;
    for (Face f : faces) {
        if (m.is_removed(f)) continue;
        for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
            for (auto h : CGAL::halfedges_around_target(m.halfedge(v), m)) add_necks(r, m.edge(h), limit, necks);
        }
    }
    return cut_all(r, std::move(necks), limit);
}

bool cut_short_necks(Rounded& r, double limit) {
    const IMesh& m = r.mesh;
    std::vector<std::pair<Vertex, Vertex>> necks;
    for (auto e : m.edges()) add_necks(r, e, limit, necks);
    return cut_all(r, std::move(necks), limit);
}

}  // namespace vx::solid
