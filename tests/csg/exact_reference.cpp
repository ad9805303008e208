#include "exact_reference.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include <CGAL/Boolean_set_operations_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Nef_polyhedron_3.h>
#include <CGAL/Polygon_set_2.h>
#include <CGAL/Surface_mesh.h>

namespace vx::test::reference {
namespace {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using Exact = K::FT::Exact_type;
using Nef = CGAL::Nef_polyhedron_3<K>;
using Surface = CGAL::Surface_mesh<K::Point_3>;
using Polygon = CGAL::Polygon_2<K>;
using Section = CGAL::Polygon_set_2<K>;

std::vector<WorldMesh> worlds_of(const std::vector<Object>& objects, bool holes) {
    std::vector<WorldMesh> out;
    for (const Object& o : objects) {
        if (o.is_hole == holes) out.push_back(world_mesh(o));
    }
    return out;
}

// ---- Nef polyhedra ----------------------------------------------------------------------------------

Nef nef_of(const WorldMesh& m) {
    Surface s;
    std::vector<Surface::Vertex_index> v;
    v.reserve(m.points.size());
    for (const glm::dvec3& p : m.points) v.push_back(s.add_vertex(K::Point_3(p.x, p.y, p.z)));
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        if (s.add_face(v[m.indices[t]], v[m.indices[t + 1]], v[m.indices[t + 2]]) == Surface::null_face())
            throw std::invalid_argument("a world mesh that is not a closed surface");
    }
    return Nef(s);
}

// Twice the area vector of a halffacet's cycles, dotted with a point of its plane: six times the
// signed volume of the cone from the origin over the facet.
Exact cone_volume_6(Nef::Halffacet_const_handle f) {
    Exact x = 0, y = 0, z = 0;
    const K::Point_3 on_plane = f->plane().point();
    for (auto cycle = f->facet_cycles_begin(); cycle != f->facet_cycles_end(); ++cycle) {
        if (!cycle.is_shalfedge()) throw std::logic_error("a facet cycle without vertices");
        Nef::SHalfedge_around_facet_const_circulator it(cycle), end(it);
        CGAL_For_all(it, end) {
            const auto& a = CGAL::exact(it->source()->center_vertex()->point());
            const auto& b = CGAL::exact(it->next()->source()->center_vertex()->point());
            x += a.y() * b.z() - a.z() * b.y();
            y += a.z() * b.x() - a.x() * b.z();
            z += a.x() * b.y() - a.y() * b.x();
        }
    }
    const auto& q = CGAL::exact(on_plane);
    return q.x() * x + q.y() * y + q.z() * z;
}

// Facets between a marked and an unmarked volume bound the solid; sheets and films inside or outside
// it have the same mark on both sides and add nothing.
double volume_of(const Nef& n) {
    Exact sum = 0;
    for (auto f = n.halffacets_begin(); f != n.halffacets_end(); ++f) {
        if (f->incident_volume()->mark() && !f->twin()->incident_volume()->mark()) sum += cone_volume_6(f);
    }
    // Nef orients a halffacet's cycles clockwise seen from the volume it bounds.
    return -CGAL::to_double(sum) / 6.0;
}

Nef union_of(const std::vector<WorldMesh>& meshes) {
    Nef acc(Nef::EMPTY);
    for (const WorldMesh& m : meshes) acc += nef_of(m);
    return acc;
}

// ---- prisms along Y ---------------------------------------------------------------------------------

struct Heights {
    double low, high;
    double tilted = 0;  // the area of the shadows of walls that rounding tilted
};

K::Point_2 seen_from_above(const glm::dvec3& p) { return K::Point_2(p.x, p.z); }

// One float step at the triangle's largest coordinate.
double float_step_at(const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& c) {
    double largest = 0;
    for (const glm::dvec3* p : {&a, &b, &c}) largest = std::max({largest, std::abs(p->x), std::abs(p->z)});
    int e = 0;
    std::frexp(largest, &e);
    return std::ldexp(1.0, e - 24);
}

// A closed mesh is a prism along Y when every triangle lies in its floor, in its roof, or upright (its
// shadow from above has no area): then every section between them is the floor's. A merged result's
// walls are upright only up to the rounding of their points to floats, so a wall whose shadow is at
// most 8 float steps wide still counts; the sections then differ from the floor's by at most the
// shadows' area.
std::optional<Heights> heights_of(const WorldMesh& m) {
    Heights h{m.points.at(0).y, m.points.at(0).y};
    for (const glm::dvec3& p : m.points) {
        h.low = std::min(h.low, p.y);
        h.high = std::max(h.high, p.y);
    }
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const glm::dvec3 &a = m.points[m.indices[t]], &b = m.points[m.indices[t + 1]], &c = m.points[m.indices[t + 2]];
        const bool floor = a.y == h.low && b.y == h.low && c.y == h.low;
        const bool roof = a.y == h.high && b.y == h.high && c.y == h.high;
        if (floor || roof) continue;
        if (CGAL::orientation(seen_from_above(a), seen_from_above(b), seen_from_above(c)) == CGAL::COLLINEAR) continue;
        const glm::dvec2 pa(a.x, a.z), pb(b.x, b.z), pc(c.x, c.z);
        const double twice_area = std::abs((pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x));
        const double longest = std::max({glm::length(pb - pa), glm::length(pc - pb), glm::length(pa - pc)});
        if (twice_area > 8 * float_step_at(a, b, c) * longest) return std::nullopt;
        h.tilted += twice_area / 2;
    }
    return h;
}

// The cross-section: the union of the floor's triangles seen from above (x, z).
Section section_of(const WorldMesh& m, double floor) {
    std::vector<Polygon> triangles;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        Polygon tri;
        for (std::size_t k = 0; k < 3; ++k) {
            const glm::dvec3& p = m.points[m.indices[t + k]];
            if (p.y != floor) break;
            tri.push_back(seen_from_above(p));
        }
        if (tri.size() != 3) continue;
        if (tri.is_collinear_oriented()) continue;
        if (tri.is_clockwise_oriented()) tri.reverse_orientation();
        triangles.push_back(std::move(tri));
    }
    Section s;
    s.join(triangles.begin(), triangles.end());
    return s;
}

struct Outline {
    Exact area = 0;
    std::size_t corners = 0;
};

template <class Boundary>
void add_boundary(const Boundary& b, Outline& out) {
    const std::size_t n = b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& prev = b[(i + n - 1) % n];
        const auto& next = b[(i + 1) % n];
        if (CGAL::orientation(prev, b[i], next) != CGAL::COLLINEAR) ++out.corners;
    }
    out.area += CGAL::exact(b.area());
}

}  // namespace

double nef_volume(const std::vector<Object>& objects, Merge how) {
    const std::vector<WorldMesh> bodies = worlds_of(objects, false);
    if (how == Merge::Intersect) {
        Nef acc = nef_of(bodies.at(0));
        for (std::size_t i = 1; i < bodies.size(); ++i) acc *= nef_of(bodies[i]);
        return volume_of(acc);
    }
    return volume_of(union_of(bodies) - union_of(worlds_of(objects, true)));
}

std::optional<Prism> prism(const std::vector<Object>& objects, Merge how) {
    std::optional<Heights> common;
    double tilted = 0;
    std::optional<Section> bodies, holes;
    std::vector<WorldMesh> worlds;
    std::vector<Heights> heights;
    for (const Object& o : objects) {
        worlds.push_back(world_mesh(o));
        const std::optional<Heights> h = heights_of(worlds.back());
        if (!h) return std::nullopt;
        heights.push_back(*h);
        if (o.is_hole) continue;
        if (common && (h->low != common->low || h->high != common->high)) return std::nullopt;
        common = h;
    }
    if (!common) return std::nullopt;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const Object& o = objects[i];
        const WorldMesh& m = worlds[i];
        const Heights* h = &heights[i];
        // A hole may reach beyond the bodies' heights: its section cuts through all of them.
        if (o.is_hole && (h->low > common->low || h->high < common->high)) return std::nullopt;
        tilted += h->tilted;
        Section s = section_of(m, h->low);
        std::optional<Section>& into = o.is_hole ? holes : bodies;
        if (!into) {
            into = std::move(s);
        } else if (how == Merge::Intersect) {
            into->intersection(s);
        } else {
            into->join(s);
        }
    }
    if (!bodies) return std::nullopt;
    if (holes) bodies->difference(*holes);

    std::vector<Section::Polygon_with_holes_2> pieces;
    bodies->polygons_with_holes(std::back_inserter(pieces));
    Outline outline;
    Prism out;
    for (const auto& piece : pieces) {
        add_boundary(piece.outer_boundary(), outline);
        for (auto hole = piece.holes_begin(); hole != piece.holes_end(); ++hole) {
            add_boundary(*hole, outline);  // clockwise: its area counts negative
            ++out.holes;
        }
    }
    out.pieces = pieces.size();
    out.corners = outline.corners;
    const Exact height = Exact(common->high) - Exact(common->low);
    out.volume = CGAL::to_double(outline.area * height);
    out.slack = tilted * (common->high - common->low);
    return out;
}

}  // namespace vx::test::reference
