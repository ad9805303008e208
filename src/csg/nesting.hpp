// Patches stage and the polygon filling (README.md). Which faces of a constrained triangulation lie
// inside the polygons its constraints bound.
#pragma once

#include <vector>

namespace vx::solid {

// Sets each face's info to its nesting depth: the number of constraints crossed on the way from the
// infinite face. Faces of odd depth lie inside the polygons (holes are even). The face info must be
// an integer.
template <class Cdt>
void mark_nesting_depth(Cdt& cdt) {
    using Face_handle = typename Cdt::Face_handle;
    for (auto f : cdt.all_face_handles()) f->info() = -1;
    std::vector<Face_handle> current{cdt.infinite_face()}, next_level, stack;
    for (int depth = 0; !current.empty(); ++depth) {
        for (auto f : current) {
            if (f->info() != -1) continue;
            f->info() = depth;
            stack.push_back(f);
        }
        next_level.clear();
        while (!stack.empty()) {
            const Face_handle f = stack.back();
            stack.pop_back();
            for (int i = 0; i < 3; ++i) {
                const Face_handle g = f->neighbor(i);
                if (g->info() != -1) continue;
                if (cdt.is_constrained(typename Cdt::Edge(f, i))) {
                    next_level.push_back(g);
                } else {
                    g->info() = depth;
                    stack.push_back(g);
                }
            }
        }
        current.swap(next_level);
    }
}

}  // namespace vx::solid
