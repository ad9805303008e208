// The settle stage of the pipeline (README.md): a merge result's exact mesh recentred on its frame and
// rounded to floats, mended only where rounding broke it.
#pragma once

#include <array>

#include "csg/solid.hpp"

namespace vx::solid {

// The centre of the mesh's box (NaN coordinates skipped).
std::array<double, 3> box_centre(const MeshData& mesh);
// Moves the mesh by −centre in doubles; `exact` is kept only where the subtraction was exact (and made
// all 0 when it was unknown).
void recentre(MeshData& mesh, const std::array<double, 3>& centre);
// The signed volume the triangles enclose, summed about the origin of the mesh's coordinates (after
// recentring, its own centre).
double enclosed_volume(const MeshData& mesh);

// Where a settled mesh goes: `translation` puts it in the world. An axis marked `world` is held there:
// the translation is a multiple of `world_step` (the float step at the largest world coordinate on it),
// and where every axis is held, settling proves the mesh also as STL export writes it (each float
// coordinate plus the float translation, added in floats), moving the few corners that fail only there
// onto points that are floats in both.
struct Frame {
    std::array<double, 3> translation{0, 0, 0};
    std::array<bool, 3> world{false, false, false};
    std::array<double, 3> world_step{0, 0, 0};
};
// The frame of a merge result given in world coordinates: the centre of its box as a float, held in
// the world on each axis where the world's float step is at most kWorldHeldSteps (rounded.hpp) of the
// mesh's own.
Frame frame_for(const MeshData& mesh);

// Rounds a result (recentred on the frame's translation, in doubles; `exact` kept only where the
// recentring was exact) to 32-bit floats so that it is still the solid of volume `exact_volume`: closed
// with no degenerate triangle, not self-intersecting, its volume within 1e-6 relative or what the moves
// explain. Only what rounding broke is mended (edges shorter than floats resolve collapsed, caps
// flipped within one plane, corners of crossing triangles moved, sheets that touch parted), and no
// point of the surface moves more than a few float steps (kBound and kMostParting in rounded.hpp).
// Otherwise the first check that still fails; the mesh is then left as it was. With `in_world`, also
// whether the one final check proved the mesh as the export writes it (every axis held in the world).
// With Thinning::Flat, a settled mesh is then made smaller where its faces are flat to within a few
// float steps (thin_flat in rounded.hpp), where that is proved too, so that a result merged again does
// not grow with each merge.
enum class Settled { Ok, Degenerate, Volume, SelfIntersection };
enum class Thinning { Keep, Flat };
Settled settle(MeshData& mesh, double exact_volume, const Frame& frame = {}, bool* in_world = nullptr,
               Thinning thinning = Thinning::Keep);

}  // namespace vx::solid
