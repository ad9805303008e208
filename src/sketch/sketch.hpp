// A closed contour drawn on the ground grid, its optional spline and its extrusion into a solid.
#pragma once

#include <vector>

#include <glm/vec2.hpp>

#include "base/base.hpp"
#include "scene/scene.hpp"

namespace vx {

// One fixed message; its text is what the sketch panel shows.
struct SketchError {
    const char* text = "";
};
inline const char* message(const SketchError& e) { return e.text; }

// Plane coordinates in millimetres: a point (x, y) lies at world x and world z = -y.
struct Sketch {
    std::vector<glm::vec2> points;  // control points in drawing order
    bool smooth = false;            // uniform Catmull-Rom spline through the points

    // The polyline that is drawn and extruded: a copy of the points (fewer than 3 or not smooth),
    // else 16 samples per segment; an open path ends with the last control point.
    std::vector<glm::vec2> path(bool closed) const;

    // Checks the contour (always closed) and builds a centred mesh object rising from 0 to `height_mm`.
    Result<cmd::AddObject, SketchError> extrude(float height_mm) const;
};

}  // namespace vx
