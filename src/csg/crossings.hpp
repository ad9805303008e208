// Check and settle stages (README.md). The self-intersection test of a float or double surface, shared
// by the input checks and the rounding of results. Inexact kernel only.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

namespace vx::solid {

using IK = CGAL::Exact_predicates_inexact_constructions_kernel;
using IMesh = CGAL::Surface_mesh<IK::Point_3>;
using FacePair = std::pair<IMesh::Face_index, IMesh::Face_index>;

// Every pair of triangles of a triangle mesh that meet other than in the corners or edge they share
// (the library's test for one pair), and every triangle whose corners are collinear as (f, f). Pairs
// are (lower, higher) and sorted, whatever the threads did. With `first_only` the search stops at the
// first pair found, which is then the only one returned (not necessarily the lowest). With `moved`
// (a flag per vertex index), pairs of triangles none of whose corners is flagged are taken to be apart
// and not tested.
std::vector<FacePair> crossing_pairs(const IMesh& mesh, bool first_only = false,
                                     const std::vector<char>* moved = nullptr);

// The library's answer for one pair of triangles of a triangle mesh, as crossing_pairs tests them;
// triangles that share one corner, with the far edge of each strictly off the other's plane, are
// apart without the library's segment tests, and a pair with a flat triangle (collinear corners)
// crosses.
bool triangles_cross(const IMesh& mesh, IMesh::Face_index f, IMesh::Face_index g);

// A second placement of the same triangles, in the mesh's own coordinates: `points` per vertex index,
// `differs` 1 where that point is not the mesh's own.
struct Placement {
    const std::vector<IK::Point_3>* points;
    const std::vector<char>* differs;
};
struct Crossings {
    std::vector<FacePair> here;   // in the mesh's own placement, as crossing_pairs
    std::vector<FacePair> there;  // in the second placement, among triangles with a corner that differs
};
// One search for both placements: every candidate pair is found once and tested in each placement
// where one of its corners needs it.
Crossings crossing_pairs(const IMesh& mesh, const std::vector<char>* moved, const Placement& also);

// The crossings of a mesh that changes in a few places between searches, as settling's checks see it:
// the pairs of the last search are kept where both triangles are as they were (the same corners at the
// same points with the same flags, the same triangles across their edges), and only pairs with a
// triangle that changed are tested again. A pair's answer depends on nothing else, so the answer is
// exactly the full search's.
class Recheck {
public:
    Crossings find(const IMesh& mesh, const std::vector<char>* moved, const Placement* also);

private:
    using Record = std::array<std::uint32_t, 9>;  // halfedges from the face's own, their targets, faces across
    static Record record_of(const IMesh& mesh, IMesh::Face_index f);

    bool kept_ = false;
    bool had_also_ = false;
    std::vector<IK::Point_3> point_, placed_;  // per vertex index, at the last search
    std::vector<char> flags_;                  // per vertex index: moved, and differs in the second placement
    std::vector<Record> faces_;                // per face index; all ones where there was none
    Crossings last_;
};

inline bool self_intersects(const IMesh& mesh) { return !crossing_pairs(mesh, true).empty(); }

}  // namespace vx::solid
