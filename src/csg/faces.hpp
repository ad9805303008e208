// Shared by every stage (README.md). A triangle face's corners, points and box, for the exact and the
// inexact meshes alike.
#pragma once

#include <array>

#include <CGAL/Bbox_3.h>
#include <CGAL/Surface_mesh.h>

namespace vx::solid {

// The corners of triangle `f` in its turning order, from its halfedge's source.
template <class P>
std::array<typename CGAL::Surface_mesh<P>::Vertex_index, 3> corners_of(const CGAL::Surface_mesh<P>& m,
                                                                        typename CGAL::Surface_mesh<P>::Face_index f) {
    const auto h = m.halfedge(f);
    return {m.source(h), m.target(h), m.target(m.next(h))};
}

// Their points, in the same order.
template <class P>
std::array<P, 3> points_of(const CGAL::Surface_mesh<P>& m, typename CGAL::Surface_mesh<P>::Face_index f) {
    const auto c = corners_of(m, f);
    return {m.point(c[0]), m.point(c[1]), m.point(c[2])};
}

// The box of its points (of the kernel's intervals, for exact points).
template <class P>
CGAL::Bbox_3 face_box(const CGAL::Surface_mesh<P>& m, typename CGAL::Surface_mesh<P>::Face_index f) {
    const auto c = corners_of(m, f);
    return m.point(c[0]).bbox() + m.point(c[1]).bbox() + m.point(c[2]).bbox();
}

}  // namespace vx::solid
