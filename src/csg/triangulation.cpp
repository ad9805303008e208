// Polygon filling by a constrained Delaunay triangulation of the ring alone (no added points).
#include "csg/triangulation.hpp"
#include "csg/nesting.hpp"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

namespace vx::solid {

using IK = CGAL::Exact_predicates_inexact_constructions_kernel;

// Triangulates the ring's whole convex hull with the ring's sides forced in as edges, then keeps
// the faces whose nesting depth is odd. Each vertex carries its ring index, so the kept faces
// translate straight back into indices.
std::optional<std::vector<std::array<std::uint32_t, 3>>> triangulate_polygon(
    const std::vector<std::array<double, 2>>& ring) {
    using Vb = CGAL::Triangulation_vertex_base_with_info_2<std::uint32_t, IK>;
    using Fbb = CGAL::Triangulation_face_base_with_info_2<int, IK>;
    using Fb = CGAL::Constrained_triangulation_face_base_2<IK, Fbb>;
    using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
    // A crossing constraint must fail, not gain a new vertex at the crossing.
    using Cdt = CGAL::Constrained_Delaunay_triangulation_2<IK, Tds, CGAL::No_constraint_intersection_tag>;

    // The lower bound also keeps size() - 2 below from wrapping round; the upper one lets every
    // ring index fit the 32-bit vertex info.
    if (ring.size() < 3 || ring.size() > UINT32_MAX) return std::nullopt;
    try {
        Cdt cdt;
        std::vector<Cdt::Vertex_handle> handles;
        handles.reserve(ring.size());
        for (std::size_t i = 0; i < ring.size(); ++i) {
            auto h = cdt.insert(IK::Point_2(ring[i][0], ring[i][1]));
            h->info() = static_cast<std::uint32_t>(i);
            handles.push_back(h);
        }
        // Inserting a point that is already there returns the existing vertex, so a repeated ring
        // point shows as a short count, after its info was overwritten by the later index.
        if (cdt.number_of_vertices() != ring.size()) return std::nullopt;
        // The modulo closes the ring: with 4 points the last side runs from 3 back to 0.
        for (std::size_t i = 0; i < ring.size(); ++i) cdt.insert_constraint(handles[i], handles[(i + 1) % ring.size()]);
        if (cdt.number_of_vertices() != ring.size()) return std::nullopt;

        mark_nesting_depth(cdt);
        std::vector<std::array<std::uint32_t, 3>> out;
        out.reserve(ring.size() - 2);
        for (auto f : cdt.finite_face_handles()) {
            // Going in from outside across one side gives depth 1, so odd depths lie inside the
            // ring.
            if (f->info() % 2 != 1) continue;
            out.push_back({f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()});
        }
        // A simple polygon of n corners always splits into n - 2 triangles, a square into 2.
        // Another count means that the ring did not bound one simple region.
        if (out.size() != ring.size() - 2) return std::nullopt;
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vx::solid
