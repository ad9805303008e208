// Check and settle stages (README.md). Self-intersection search on a uniform grid of hashed cells, the
// cells shared out among the cores. The library's box intersection spends most of a large mesh's check
// sorting boxes; a grid suits surfaces whose triangles are of similar size, as tessellated solids are,
// and falls back to the library where it would not. A pair that doubles show apart, with room for
// their rounding, is not given to the library's exact test: on flat, turned faces nearly every pair
// would need its exact arithmetic.
#include "csg/crossings.hpp"
#include "csg/box_grid.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>

#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

namespace PMP = CGAL::Polygon_mesh_processing;

namespace vx::solid {
namespace {

using Face = IMesh::Face_index;

using Cell = std::array<std::int32_t, 3>;

// Large meshes fill the grid on all cores: every step is a count or a set per box, so the threads
// change the order of boxes within a bucket at most, and the pairs are sorted in the end.
constexpr std::size_t kParallelBoxes = 16384;

template <class F>
void for_each_box(std::size_t count, F&& f) {
    if (count < kParallelBoxes) {
        for (std::size_t i = 0; i < count; ++i) f(i);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 2048), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) f(i);
    });
}

// How many cells the box covers.
std::size_t cells_of(const CellGrid& grid, const CGAL::Bbox_3& b) {
    std::size_t n = 1;
    for (int a = 0; a < 3; ++a) n *= static_cast<std::size_t>(grid.cell(b.max(a), a) - grid.cell(b.min(a), a) + 1);
    return n;
}

// Cells about twice as large as the triangles (fewer cells per triangle to fill, a few more pairs to
// test), grown while the boxes would fill more than a few cells each.
bool choose_cells(const std::vector<CGAL::Bbox_3>& boxes, CellGrid& grid) {
    CGAL::Bbox_3 all;
    double mean = 0;
    for (const CGAL::Bbox_3& b : boxes) {
        all += b;
        mean += std::max({b.xmax() - b.xmin(), b.ymax() - b.ymin(), b.zmax() - b.zmin()});
    }
    mean /= static_cast<double>(boxes.size());
    double span = 0;
    for (int a = 0; a < 3; ++a) {
        grid.origin[a] = all.min(a);
        grid.last[a] = kMostCells - 1;
        span = std::max(span, all.max(a) - all.min(a));
    }
    if (!std::isfinite(span) || !std::isfinite(mean)) return false;
    double size = std::max({2 * mean, span / static_cast<double>(kMostCells), 1e-300});
    grid.per_unit = 1 / size;
    const std::size_t budget = 8 * boxes.size() + 1024;
    // Sums held at budget + 1, so that no count overflows.
    auto capped = [&](std::size_t a, std::size_t b) { return std::min(a + b, budget + 1); };
    auto cells_in = [&](std::size_t from, std::size_t to, std::size_t total) {
        for (std::size_t i = from; i < to && total <= budget; ++i) total = capped(total, std::min(cells_of(grid, boxes[i]), budget + 1));
        return total;
    };
    for (int round = 0; round < 64; ++round) {
        const std::size_t total =
            boxes.size() < kParallelBoxes
                ? cells_in(0, boxes.size(), 0)
                : tbb::parallel_reduce(
                      tbb::blocked_range<std::size_t>(0, boxes.size(), 2048), std::size_t{0},
                      [&](const tbb::blocked_range<std::size_t>& r, std::size_t t) { return cells_in(r.begin(), r.end(), t); },
                      capped);
        if (total <= budget) return true;
        size *= 2;
        grid.per_unit = 1 / size;
    }
    return false;
}

bool has_moved_corner(const IMesh& m, Face f, const std::vector<char>& moved) {
    for (auto v : CGAL::vertices_around_face(m.halfedge(f), m)) {
        if (moved[v.idx()]) return true;
    }
    return false;
}

std::vector<FacePair> library_pairs(const IMesh& m, bool first_only, const std::vector<char>* moved) {
    std::vector<FacePair> pairs;
    PMP::self_intersections<CGAL::Parallel_if_available_tag>(m, std::back_inserter(pairs));
    if (moved) {
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                   [&](const FacePair& p) {
                                       return p.first != p.second && !has_moved_corner(m, p.first, *moved) &&
                                              !has_moved_corner(m, p.second, *moved);
                                   }),
                    pairs.end());
    }
    if (first_only && pairs.size() > 1) pairs.resize(1);
    return pairs;
}

void sort_pairs(std::vector<FacePair>& pairs) {
    for (auto& [f, g] : pairs) {
        if (g < f) std::swap(f, g);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

// ---- Pairs lying in one axis-aligned plane ----------------------------------------------------------
// Rounding keeps flat axis-aligned faces exactly flat, and in space the library's filters cannot prove
// exact coplanarity: every such pair falls back to exact arithmetic. Where all corners of a pair have
// one coordinate in common, the library's answer is found in that plane with exact 2D orientations.

using P2 = IK::Point_2;

struct Flat {
    int u, w;  // the two axes that remain
    P2 operator()(const IK::Point_3& p) const { return {p[u], p[w]}; }
};

// The axis on which all the points have one coordinate, or −1.
int common_axis(std::initializer_list<const IK::Point_3*> points) {
    for (int k = 0; k < 3; ++k) {
        const double c = (*points.begin())->operator[](k);
        bool all = true;
        for (const IK::Point_3* p : points) all = all && (*p)[k] == c;
        if (all) return k;
    }
    return -1;
}

// c lies on the closed segment ab, given that the three are collinear.
bool within(const P2& a, const P2& b, const P2& c) {
    return std::min(a.x(), b.x()) <= c.x() && c.x() <= std::max(a.x(), b.x()) && std::min(a.y(), b.y()) <= c.y() &&
           c.y() <= std::max(a.y(), b.y());
}

bool segments_meet(const P2& a, const P2& b, const P2& c, const P2& d) {
    const auto o1 = CGAL::orientation(a, b, c), o2 = CGAL::orientation(a, b, d);
    const auto o3 = CGAL::orientation(c, d, a), o4 = CGAL::orientation(c, d, b);
    if (o1 != o2 && o3 != o4 && o1 != CGAL::COLLINEAR && o2 != CGAL::COLLINEAR && o3 != CGAL::COLLINEAR &&
        o4 != CGAL::COLLINEAR)
        return true;
    return (o1 == CGAL::COLLINEAR && within(a, b, c)) || (o2 == CGAL::COLLINEAR && within(a, b, d)) ||
           (o3 == CGAL::COLLINEAR && within(c, d, a)) || (o4 == CGAL::COLLINEAR && within(c, d, b));
}

// t is a triangle with corners not collinear; inside or on its boundary.
bool in_triangle(const P2 (&t)[3], const P2& x) {
    const auto turn = CGAL::orientation(t[0], t[1], t[2]);
    for (int i = 0; i < 3; ++i) {
        const auto o = CGAL::orientation(t[i], t[(i + 1) % 3], x);
        if (o != CGAL::COLLINEAR && o != turn) return false;
    }
    return true;
}

// Closed triangle and closed segment: an end inside, or the segment across an edge.
bool triangle_meets_segment(const P2 (&t)[3], const P2& a, const P2& b) {
    if (in_triangle(t, a) || in_triangle(t, b)) return true;
    for (int i = 0; i < 3; ++i) {
        if (segments_meet(t[i], t[(i + 1) % 3], a, b)) return true;
    }
    return false;
}

// Closed triangles: a corner of one inside the other, or two edges crossing.
bool triangles_meet(const P2 (&s)[3], const P2 (&t)[3]) {
    for (int i = 0; i < 3; ++i) {
        if (in_triangle(t, s[i]) || in_triangle(s, t[i])) return true;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (segments_meet(s[i], s[(i + 1) % 3], t[j], t[(j + 1) % 3])) return true;
        }
    }
    return false;
}

using Corners = std::array<IMesh::Vertex_index, 3>;

// The corners in the library's order: the target of the halfedge, the next target, the source.
Corners library_corners(const IMesh& m, Face f) {
    const auto h = m.halfedge(f);
    return {m.target(h), m.target(m.next(h)), m.source(h)};
}

// The library's test for one pair (triangles sharing an edge meet iff the far corners lie on the same
// side of it; sharing a corner, iff the far edge of either meets the other; else iff they meet), where
// the pair is flat; nothing where it is not.
template <class Points>
std::optional<bool> flat_pair_meet(const IMesh& m, const Points& at, Face f, Face g) {
    auto h = m.halfedge(f);
    for (int i = 0; i < 3; ++i, h = m.next(h)) {
        if (m.face(m.opposite(h)) != g) continue;
        const IK::Point_3& p = get(at, m.source(h));
        const IK::Point_3& q = get(at, m.target(h));
        const IK::Point_3& r = get(at, m.target(m.next(h)));
        const IK::Point_3& s = get(at, m.target(m.next(m.opposite(h))));
        const int k = common_axis({&p, &q, &r, &s});
        if (k < 0) return std::nullopt;
        const Flat flat{(k + 1) % 3, (k + 2) % 3};
        const auto side_r = CGAL::orientation(flat(p), flat(q), flat(r));
        const auto side_s = CGAL::orientation(flat(p), flat(q), flat(s));
        if (side_r == CGAL::COLLINEAR) return std::nullopt;
        return side_s == side_r;
    }
    const Corners fv = library_corners(m, f), gv = library_corners(m, g);
    const IK::Point_3 *fp[3], *gp[3];
    for (int i = 0; i < 3; ++i) {
        fp[i] = &get(at, fv[i]);
        gp[i] = &get(at, gv[i]);
    }
    const int k = common_axis({fp[0], fp[1], fp[2], gp[0], gp[1], gp[2]});
    if (k < 0) return std::nullopt;
    const Flat flat{(k + 1) % 3, (k + 2) % 3};
    const P2 s[3] = {flat(*fp[0]), flat(*fp[1]), flat(*fp[2])};
    const P2 t[3] = {flat(*gp[0]), flat(*gp[1]), flat(*gp[2])};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (fv[i] != gv[j]) continue;
            return triangle_meets_segment(s, t[(j + 1) % 3], t[(j + 2) % 3]) ||
                   triangle_meets_segment(t, s[(i + 1) % 3], s[(i + 2) % 3]);
        }
    }
    return triangles_meet(s, t);
}


// A triangle's plane in doubles: its first corner, u × v for the edges u, v from there, and per axis
// |u_j v_k| + |u_k v_j|, so that a side test costs a dot product. Where the rounding of that product
// cannot change its sign (stage A of Shewchuk's orient3d: within (7 + 56ε)ε of the permanent, plus what
// underflow could lose), the sign is the library's exact orientation; otherwise the library decides.
struct Plane {
    double o[3], n[3], a[3];
};

Plane plane_of(const IK::Point_3& p, const IK::Point_3& q, const IK::Point_3& r) {
    const double u[3] = {q.x() - p.x(), q.y() - p.y(), q.z() - p.z()};
    const double v[3] = {r.x() - p.x(), r.y() - p.y(), r.z() - p.z()};
    Plane t;
    for (int k = 0; k < 3; ++k) {
        const int j = (k + 1) % 3, l = (k + 2) % 3;
        t.o[k] = p[k];
        t.n[k] = u[j] * v[l] - u[l] * v[j];
        t.a[k] = std::abs(u[j] * v[l]) + std::abs(u[l] * v[j]);
    }
    return t;
}

// The orientation of (p, q, r, s) for the triangle pqr of `t`, where doubles decide it; COPLANAR
// where they cannot (not an answer: ask the library).
CGAL::Orientation filtered_side(const Plane& t, const IK::Point_3& s, bool& decided) {
    const double w[3] = {s.x() - t.o[0], s.y() - t.o[1], s.z() - t.o[2]};
    const double det = w[0] * t.n[0] + w[1] * t.n[1] + w[2] * t.n[2];
    const double bound =
        1e-15 * (std::abs(w[0]) * t.a[0] + std::abs(w[1]) * t.a[1] + std::abs(w[2]) * t.a[2]) + 1e-280;
    decided = true;
    if (det > bound) return CGAL::POSITIVE;
    if (-det > bound) return CGAL::NEGATIVE;
    decided = false;
    return CGAL::COPLANAR;
}

// The library's orientation of the corners `c` of a triangle with plane `t` and a point s.
template <class Points>
CGAL::Orientation side_of(const Plane* t, const Points& at, const Corners& c, const IK::Point_3& s) {
    if (t) {
        bool decided = false;
        const CGAL::Orientation o = filtered_side(*t, s, decided);
        if (decided) return o;
    }
    return CGAL::orientation(get(at, c[0]), get(at, c[1]), get(at, c[2]), s);
}

// Triangles that share one corner and nothing else meet elsewhere only when the far edge of one reaches
// the plane of the other: where neither does (both far corners strictly on one side), the library's
// test would say no, and its segment and triangle tests are spared. Nothing where they share more or
// nothing. `pf`, `pg`: the triangles' planes where known.
template <class Points>
bool apart_at_shared_corner(const Points& at, const Corners& f, const Corners& g, const Plane* pf = nullptr,
                            const Plane* pg = nullptr) {
    int shared = 0, i = -1, j = -1;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            if (f[static_cast<std::size_t>(a)] != g[static_cast<std::size_t>(b)]) continue;
            ++shared;
            i = a;
            j = b;
        }
    }
    if (shared != 1) return false;
    auto far_edge_misses = [&](const Corners& t, const Plane* plane, const Corners& other, int k) {
        const auto s1 = side_of(plane, at, t, get(at, other[static_cast<std::size_t>((k + 1) % 3)]));
        if (s1 == CGAL::COPLANAR) return false;
        const auto s2 = side_of(plane, at, t, get(at, other[static_cast<std::size_t>((k + 2) % 3)]));
        return s1 == s2;
    };
    return far_edge_misses(f, pf, g, j) && far_edge_misses(g, pg, f, i);
}

// Whether all corners `c` lie strictly on one side of the plane `t`, as doubles decide it: then the
// triangles cannot meet. False where doubles cannot tell.
template <class Points>
bool strictly_beside(const Plane& t, const Points& at, const Corners& c) {
    bool decided = false;
    const CGAL::Orientation first = filtered_side(t, get(at, c[0]), decided);
    if (!decided) return false;
    for (std::size_t k = 1; k < 3; ++k) {
        if (filtered_side(t, get(at, c[k]), decided) != first || !decided) return false;
    }
    return true;
}

// The points of one placement of the mesh, as the library's tests read them.
struct PointsMap {
    using key_type = IMesh::Vertex_index;
    using value_type = IK::Point_3;
    using reference = const IK::Point_3&;
    using category = boost::readable_property_map_tag;
    const IK::Point_3* points;
    friend reference get(const PointsMap& map, key_type v) { return map.points[v.idx()]; }
};

PointsMap points_of(const IMesh& m) { return PointsMap{&m.point(IMesh::Vertex_index(0))}; }

// A point's offset along axis `m` from `o`, widened by what rounding could add: the exact offset lies
// in [lo, hi]. The axis itself need not be exact; only its use is.
struct Offset {
    double lo, hi;
};

Offset offset_along(const double (&m)[3], const IK::Point_3& o, const IK::Point_3& x) {
    const double w[3] = {x.x() - o.x(), x.y() - o.y(), x.z() - o.z()};
    const double d = w[0] * m[0] + w[1] * m[1] + w[2] * m[2];
    const double e = 2e-15 * (std::abs(w[0] * m[0]) + std::abs(w[1] * m[1]) + std::abs(w[2] * m[2])) + 1e-280;
    return {d - e, d + e};
}

// Triangles that share no corner are apart where some axis has all of one's corners strictly below
// all of the other's (a plane between them): tried along the line between their centres and across
// each edge within its triangle's plane, which finds the gap between neighbours on one surface.
template <class Points>
bool apart_along_an_axis(const Points& at, const Corners& cf, const Corners& cg, const Plane& pf, const Plane& pg) {
    const IK::Point_3* p[2][3] = {{&get(at, cf[0]), &get(at, cf[1]), &get(at, cf[2])},
                                  {&get(at, cg[0]), &get(at, cg[1]), &get(at, cg[2])}};
    const IK::Point_3& o = *p[0][0];
    auto apart_on = [&](const double (&m)[3]) {
        double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
        for (int s = 0; s < 2; ++s) {
            for (int k = 0; k < 3; ++k) {
                const Offset d = offset_along(m, o, *p[s][k]);
                if (!(d.lo <= d.hi)) return false;  // not a number: no answer
                lo[s] = std::min(lo[s], d.lo);
                hi[s] = std::max(hi[s], d.hi);
            }
        }
        return hi[0] < lo[1] || hi[1] < lo[0];
    };
    double m[3];
    for (int k = 0; k < 3; ++k)
        m[k] = ((*p[1][0])[k] + (*p[1][1])[k] + (*p[1][2])[k]) - ((*p[0][0])[k] + (*p[0][1])[k] + (*p[0][2])[k]);
    if (apart_on(m)) return true;
    const Plane* plane[2] = {&pf, &pg};
    for (int s = 0; s < 2; ++s) {
        const double* n = plane[s]->n;
        for (int k = 0; k < 3; ++k) {
            const IK::Point_3 &a = *p[s][k], &b = *p[s][(k + 1) % 3];
            const double e[3] = {b.x() - a.x(), b.y() - a.y(), b.z() - a.z()};
            const double across[3] = {e[1] * n[2] - e[2] * n[1], e[2] * n[0] - e[0] * n[2], e[0] * n[1] - e[1] * n[0]};
            if (apart_on(across)) return true;
        }
    }
    return false;
}

// Triangles that share one corner v and nothing else meet only there where an axis has the other
// corners of one strictly below v and those of the other strictly above (a plane through v between
// them): tried along the line from the middle of one's angle at v to the other's, which parts the
// triangles of a fan, flat or not, and from each far edge of one to each of the other's, which parts
// wide ones.
template <class Points>
bool apart_around_corner(const Points& at, const Corners& f, const Corners& g) {
    int i = -1, j = -1;
    for (int a = 0; a < 3 && i < 0; ++a) {
        for (int b = 0; b < 3; ++b) {
            if (f[static_cast<std::size_t>(a)] != g[static_cast<std::size_t>(b)]) continue;
            i = a;
            j = b;
            break;
        }
    }
    if (i < 0) return false;
    const IK::Point_3& v = get(at, f[static_cast<std::size_t>(i)]);
    const IK::Point_3* far[2][2] = {{&get(at, f[static_cast<std::size_t>((i + 1) % 3)]), &get(at, f[static_cast<std::size_t>((i + 2) % 3)])},
                                    {&get(at, g[static_cast<std::size_t>((j + 1) % 3)]), &get(at, g[static_cast<std::size_t>((j + 2) % 3)])}};
    double unit[2][2][3];
    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 2; ++k) {
            const double d[3] = {(*far[s][k]).x() - v.x(), (*far[s][k]).y() - v.y(), (*far[s][k]).z() - v.z()};
            const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int c = 0; c < 3; ++c) unit[s][k][c] = d[c] / length;
        }
    }
    auto apart_on = [&](const double (&m)[3]) {
        for (int k = 0; k < 2; ++k) {
            if (!(offset_along(m, v, *far[0][k]).hi < 0) || !(offset_along(m, v, *far[1][k]).lo > 0)) return false;
        }
        return true;
    };
    double m[3];
    for (int c = 0; c < 3; ++c) m[c] = (unit[1][0][c] + unit[1][1][c]) - (unit[0][0][c] + unit[0][1][c]);
    if (apart_on(m)) return true;
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 2; ++y) {
            for (int c = 0; c < 3; ++c) m[c] = unit[1][y][c] - unit[0][x][c];
            if (apart_on(m)) return true;
        }
    }
    return false;
}

// The library's test for one pair of triangles of `m` with its points at `at`. Where doubles decide
// that the triangles are apart (the far corner of one that shares an edge off the other's plane, a
// shared corner's far edges beside the planes or a plane through it between them, one triangle beside
// the other's plane or a plane between them), the library's answer is known to be no.
template <class Points>
bool pair_meets(const IMesh& m, const Points& at, Face f, Face g, const Corners& cf, const Corners& cg, int flat_f,
                int flat_g) {
    static const IK gt;
    static const auto segment = gt.construct_segment_3_object();
    static const auto triangle = gt.construct_triangle_3_object();
    static const auto do_intersect = gt.do_intersect_3_object();
    const auto flat = flat_f >= 0 && flat_f == flat_g ? flat_pair_meet(m, at, f, g) : std::nullopt;
    if (flat) return *flat;
    int shared = 0;
    for (auto v : cf) shared += v == cg[0] || v == cg[1] || v == cg[2] ? 1 : 0;
    const Plane pf = plane_of(get(at, cf[0]), get(at, cf[1]), get(at, cf[2]));
    if (shared == 0) {
        if (strictly_beside(pf, at, cg)) return false;
        const Plane pg = plane_of(get(at, cg[0]), get(at, cg[1]), get(at, cg[2]));
        if (strictly_beside(pg, at, cf) || apart_along_an_axis(at, cf, cg, pf, pg)) return false;
    } else if (shared == 1) {
        const Plane pg = plane_of(get(at, cg[0]), get(at, cg[1]), get(at, cg[2]));
        if (apart_at_shared_corner(at, cf, cg, &pf, &pg) || apart_around_corner(at, cf, cg)) return false;
    } else if (shared == 2) {
        // As the library: sharing an edge, they meet only where the four corners lie in one plane.
        auto h = m.halfedge(f);
        for (int k = 0; k < 3; ++k, h = m.next(h)) {
            if (m.face(m.opposite(h)) != g) continue;
            bool decided = false;
            (void)filtered_side(pf, get(at, m.target(m.next(m.opposite(h)))), decided);
            if (decided) return false;
            break;
        }
    }
    return PMP::internal::do_faces_intersect<IK>(m.halfedge(f), m.halfedge(g), m, at, segment, triangle, do_intersect);
}

bool has_flagged_corner(const Corners& c, const std::vector<char>& flags) {
    return flags[c[0].idx()] || flags[c[1].idx()] || flags[c[2].idx()];
}

// Per face of the search: its box (over both placements), corners and what needs testing.
struct Faces {
    std::vector<Face> face;
    std::vector<CGAL::Bbox_3> box;
    std::vector<Corners> corners;  // in the library's order
    std::vector<char> here, there;  // a corner moved in the mesh's own placement; one differs in the other
    std::vector<std::int8_t> flat_here, flat_there;  // the axis its corners share a coordinate on, or −1
    std::vector<char> fresh;  // its pairs are to be tested (see Recheck)
};

// The library's answers through its own box search, for each placement; the way when the grid would
// not suit the boxes.
Crossings library_crossings(const IMesh& m, const std::vector<char>* moved, const Placement* also) {
    Crossings out;
    out.here = library_pairs(m, false, moved);
    if (also) {
        IMesh there = m;
        for (auto v : there.vertices()) there.point(v) = (*also->points)[v.idx()];
        out.there = library_pairs(there, false, also->differs);
    }
    return out;
}

// With `only` (a flag per face index), only pairs with a flagged triangle are tested.
Crossings search(const IMesh& m, bool first_only, const std::vector<char>* moved, const Placement* also,
                 const std::vector<char>* only = nullptr) {
    Crossings out;
    Faces fs;
    fs.face.reserve(m.number_of_faces());
    fs.box.reserve(m.number_of_faces());
    fs.corners.reserve(m.number_of_faces());
    const PointsMap here = points_of(m);
    const PointsMap there = also ? PointsMap{also->points->data()} : here;
    std::size_t tested = 0, fresh = 0;
    for (Face f : m.faces()) {
        const Corners c = library_corners(m, f);
        const IK::Point_3 &p = get(here, c[0]), &q = get(here, c[1]), &r = get(here, c[2]);
        const bool differs = also && has_flagged_corner(c, *also->differs);
        // As the library's test: a triangle with collinear corners crosses itself.
        bool degenerate = false;
        if (CGAL::collinear(p, q, r)) {
            out.here.push_back({f, f});
            degenerate = true;
        }
        if (differs && CGAL::collinear(get(there, c[0]), get(there, c[1]), get(there, c[2]))) {
            out.there.push_back({f, f});
            degenerate = true;
        }
        if (degenerate) {
            if (first_only) return out;
            continue;
        }
        CGAL::Bbox_3 b = p.bbox() + q.bbox() + r.bbox();
        const bool is_here = !moved || has_flagged_corner(c, *moved);
        if (differs) b += get(there, c[0]).bbox() + get(there, c[1]).bbox() + get(there, c[2]).bbox();
        fs.face.push_back(f);
        fs.corners.push_back(c);
        fs.box.push_back(b);
        fs.here.push_back(is_here ? 1 : 0);
        fs.there.push_back(differs ? 1 : 0);
        fs.flat_here.push_back(static_cast<std::int8_t>(common_axis({&p, &q, &r})));
        fs.flat_there.push_back(differs ? static_cast<std::int8_t>(common_axis({&get(there, c[0]), &get(there, c[1]),
                                                                                &get(there, c[2])}))
                                        : fs.flat_here.back());
        tested += is_here || differs ? 1 : 0;
        const bool is_fresh = !only || (*only)[f.idx()];
        fs.fresh.push_back(is_fresh ? 1 : 0);
        fresh += is_fresh ? 1 : 0;
    }
    const std::vector<CGAL::Bbox_3>& boxes = fs.box;
    if (boxes.size() < 2 || tested == 0 || fresh == 0) return out;

    CellGrid grid;
    if (!choose_cells(boxes, grid)) return library_crossings(m, moved, also);
    const std::size_t buckets = buckets_for(boxes.size());
    grid.mask = buckets - 1;
    // Each box is listed in the bucket of every cell it covers, with that cell, so that a pair is tested
    // only in the cell of the lowest corner the two boxes share: once, and without sorting buckets.
    // Boxes with nothing to test go only into buckets where one with something is: their pairs with
    // each other are known apart.
    // With `only`, a box is live where it is fresh: its pairs with unflagged boxes count too.
    auto needs_test = [&](std::size_t i) { return only ? fs.fresh[i] != 0 : fs.here[i] || fs.there[i]; };
    std::vector<std::array<std::int32_t, 3>> low(boxes.size());
    for_each_box(boxes.size(), [&](std::size_t i) {
        for (int a = 0; a < 3; ++a) low[i][static_cast<std::size_t>(a)] = static_cast<std::int32_t>(grid.cell(boxes[i].min(a), a));
    });
    const bool all_live = (only ? fresh : tested) == boxes.size();
    std::vector<std::atomic<char>> live(buckets);
    if (!all_live) {
        for_each_box(boxes.size(), [&](std::size_t i) {
            if (needs_test(i))
                grid.for_each_cell(boxes[i], [&](std::size_t k, std::int64_t, std::int64_t, std::int64_t) {
                    live[k].store(1, std::memory_order_relaxed);
                });
        });
    }
    auto is_live = [&](std::size_t k) { return all_live || live[k].load(std::memory_order_relaxed) != 0; };
    std::vector<std::uint32_t> start(buckets + 1, 0);
    {
        std::vector<std::atomic<std::uint32_t>> count(buckets);
        for_each_box(boxes.size(), [&](std::size_t i) {
            grid.for_each_cell(boxes[i], [&](std::size_t k, std::int64_t, std::int64_t, std::int64_t) {
                if (is_live(k)) count[k].fetch_add(1, std::memory_order_relaxed);
            });
        });
        for (std::size_t k = 0; k < buckets; ++k) start[k + 1] = start[k] + count[k].load(std::memory_order_relaxed);
    }
    // With each entry, what the scan asks of its box, so that it reads other boxes only for pairs it
    // tests: per axis whether the box starts in this cell (of two boxes that both cover a cell, the
    // lowest common corner is there iff one of them starts there on each axis), and its flags.
    enum : std::uint8_t { kStarts = 7, kHere = 8, kThere = 16, kFresh = 32 };
    struct Entry {
        std::uint32_t box;
        Cell cell;
        std::uint8_t info;
    };
    auto info_of = [&](std::size_t i, const Cell& c) {
        unsigned info = 0;
        for (std::size_t a = 0; a < 3; ++a) info |= low[i][a] == c[a] ? 1u << a : 0u;
        info |= (fs.here[i] ? kHere : 0) | (fs.there[i] ? kThere : 0) | (fs.fresh[i] ? kFresh : 0);
        return static_cast<std::uint8_t>(info);
    };
    std::vector<Entry> entries(start.back());
    {
        std::vector<std::atomic<std::uint32_t>> fill(buckets);
        for (std::size_t k = 0; k < buckets; ++k) fill[k].store(start[k], std::memory_order_relaxed);
        for_each_box(boxes.size(), [&](std::size_t i) {
            grid.for_each_cell(boxes[i], [&](std::size_t k, std::int64_t ci, std::int64_t cj, std::int64_t ck) {
                const Cell c = {static_cast<std::int32_t>(ci), static_cast<std::int32_t>(cj), static_cast<std::int32_t>(ck)};
                if (is_live(k))
                    entries[fill[k].fetch_add(1, std::memory_order_relaxed)] = {static_cast<std::uint32_t>(i), c, info_of(i, c)};
            });
        });
    }
    // Many triangles in one bucket make its pairs quadratic: the library's sweep is then the better way.
    std::size_t work = 0;
    for (std::size_t k = 0; k < buckets; ++k) {
        const std::size_t n = start[k + 1] - start[k];
        work += n * n;
    }
    if (work > 256 * boxes.size() + (std::size_t{1} << 22)) return library_crossings(m, moved, also);

    std::atomic<bool> stop{false};
    tbb::enumerable_thread_specific<Crossings> found;
    auto scan = [&](std::size_t from, std::size_t to) {
        Crossings& local = found.local();
        for (std::size_t k = from; k < to && !stop.load(std::memory_order_relaxed); ++k) {
            const std::uint32_t first = start[k], last = start[k + 1];
            for (std::uint32_t x = first; x + 1 < last; ++x) {
                const Entry& ex = entries[x];
                const std::uint32_t a = ex.box;
                for (std::uint32_t y = x + 1; y < last; ++y) {
                    const Entry& ey = entries[y];
                    if (ey.cell[0] != ex.cell[0] || ey.cell[1] != ex.cell[1] || ey.cell[2] != ex.cell[2]) continue;
                    const unsigned both = ex.info | ey.info;
                    // Only in the cell of the lowest common corner, and where one of the two needs it.
                    if ((both & kStarts) != kStarts || !(both & kFresh)) continue;
                    const bool test_here = (both & kHere) != 0, test_there = (both & kThere) != 0;
                    if (!(test_here || test_there)) continue;
                    const std::uint32_t b = ey.box;
                    if (!CGAL::do_overlap(boxes[a], boxes[b])) continue;
                    const Face f = fs.face[a], g = fs.face[b];
                    bool any = false;
                    if (test_here && pair_meets(m, here, f, g, fs.corners[a], fs.corners[b], fs.flat_here[a], fs.flat_here[b])) {
                        local.here.push_back({f, g});
                        any = true;
                    }
                    if (test_there &&
                        pair_meets(m, there, f, g, fs.corners[a], fs.corners[b], fs.flat_there[a], fs.flat_there[b])) {
                        local.there.push_back({f, g});
                        any = true;
                    }
                    if (any && first_only) {
                        stop = true;
                        return;
                    }
                }
            }
        }
    };
    constexpr std::size_t kParallelEntries = 4000;
    if (entries.size() < kParallelEntries) {
        scan(0, buckets);
    } else {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, buckets, 512),
                          [&](const tbb::blocked_range<std::size_t>& r) { scan(r.begin(), r.end()); });
    }
    for (auto& local : found) {
        out.here.insert(out.here.end(), local.here.begin(), local.here.end());
        out.there.insert(out.there.end(), local.there.begin(), local.there.end());
    }
    return out;
}

}  // namespace

bool triangles_cross(const IMesh& m, Face f, Face g) {
    const Corners cf = library_corners(m, f), cg = library_corners(m, g);
    const PointsMap at = points_of(m);
    // A triangle with collinear corners counts as crossing, as crossing_pairs counts it; the library's
    // segment tests assume triangles that are not.
    for (const Corners* c : {&cf, &cg}) {
        if (CGAL::collinear(get(at, (*c)[0]), get(at, (*c)[1]), get(at, (*c)[2]))) return true;
    }
    return pair_meets(m, at, f, g, cf, cg, -1, -1);
}

Recheck::Record Recheck::record_of(const IMesh& m, Face f) {
    Record r;
    auto h = m.halfedge(f);
    for (std::size_t i = 0; i < 3; ++i, h = m.next(h)) {
        r[i] = h.idx();
        r[3 + i] = m.target(h).idx();
        r[6 + i] = m.face(m.opposite(h)).idx();
    }
    return r;
}

Crossings Recheck::find(const IMesh& m, const std::vector<char>* moved, const Placement* also) {
    const std::size_t vertices = m.num_vertices(), faces = m.num_faces();
    auto flags_of = [&](std::size_t v) {
        return static_cast<char>((!moved || (*moved)[v] ? 1 : 0) | (also && (*also->differs)[v] ? 2 : 0));
    };
    const bool full = !kept_ || had_also_ != (also != nullptr);
    std::vector<char> fresh, clean;
    std::size_t count = 0;
    if (!full) {
        // A vertex changed where it is new, stands elsewhere (in either placement) or changed flags.
        std::vector<char> changed(vertices, 1);
        for (auto v : m.vertices()) {
            const std::size_t i = v.idx();
            changed[i] = i >= point_.size() || point_[i] != m.point(v) || flags_[i] != flags_of(i) ||
                         (also && placed_[i] != (*also->points)[i]);
        }
        fresh.assign(faces, 0);
        clean.assign(faces, 0);
        for (auto f : m.faces()) {
            const std::size_t i = f.idx();
            const Record rec = record_of(m, f);
            const bool same = i < faces_.size() && faces_[i] == rec && !changed[rec[3]] && !changed[rec[4]] && !changed[rec[5]];
            clean[i] = same ? 1 : 0;
            fresh[i] = same ? 0 : 1;
            count += same ? 0 : 1;
        }
    }
    Crossings found;
    if (full || count > 0) found = search(m, false, moved, also, full ? nullptr : &fresh);
    if (!full) {
        auto keep = [&](std::vector<FacePair>& into, const std::vector<FacePair>& before) {
            for (const auto& [f, g] : before) {
                if (f.idx() < faces && g.idx() < faces && clean[f.idx()] && clean[g.idx()]) into.push_back({f, g});
            }
        };
        keep(found.here, last_.here);
        keep(found.there, last_.there);
    }
    sort_pairs(found.here);
    sort_pairs(found.there);

    // A check that finds no crossing is usually the last one: the next, if any, searches in full rather
    // than every check paying for a snapshot of a large mesh.
    if (found.here.empty() && found.there.empty()) {
        kept_ = false;
        return found;
    }
    point_.resize(vertices);
    flags_.resize(vertices);
    placed_.resize(also ? vertices : 0);
    for (auto v : m.vertices()) {
        const std::size_t i = v.idx();
        point_[i] = m.point(v);
        flags_[i] = flags_of(i);
        if (also) placed_[i] = (*also->points)[i];
    }
    Record none;
    none.fill(~std::uint32_t{0});
    faces_.assign(faces, none);
    for (auto f : m.faces()) faces_[f.idx()] = record_of(m, f);
    last_ = found;
    kept_ = true;
    had_also_ = also != nullptr;
    return found;
}

std::vector<FacePair> crossing_pairs(const IMesh& m, bool first_only, const std::vector<char>* moved) {
    Crossings found = search(m, first_only, moved, nullptr);
    if (first_only && found.here.size() > 1) found.here.resize(1);
    sort_pairs(found.here);
    return found.here;
}

Crossings crossing_pairs(const IMesh& m, const std::vector<char>* moved, const Placement& also) {
    Crossings found = search(m, false, moved, &also);
    sort_pairs(found.here);
    sort_pairs(found.there);
    return found;
}

}  // namespace vx::solid
