// Line lists and object vertices in world space, built on the CPU so each frame needs only the matrix.
#include <algorithm>
#include <cmath>
#include <limits>

#include "viewport/viewport.hpp"

namespace vx {
namespace {

// Turns grid settings, scene objects and sketches into flat lists of coloured world-space
// vertices. Line shapes are emitted as pairs of vertices, while solid objects keep the vertex
// order of their mesh so the mesh's index list still fits them. The builders keep no state between
// calls and return a new vector each time. Gizmo lines come from the same geometry functions that
// pointer picking uses, so what is drawn and what can be grabbed stay aligned.
glm::vec3 grey(float g) { return {g, g, g}; }

void segment(std::vector<Vertex>& out, glm::vec3 a, glm::vec3 b, glm::vec3 color) {
    out.push_back({a, color});
    out.push_back({b, color});
}

glm::vec3 transformed(const glm::mat4& m, glm::vec3 v) { return glm::vec3(m * glm::vec4(v, 1.f)); }

// floor(half / step) as a saturated 32-bit count; NaN gives 0.
std::int64_t half_line_count(float half, float step) {
    return saturating_cast<std::int32_t>(std::floor(static_cast<double>(half / step)));
}

}  // namespace

// Lines sit at whole multiples of the step on both sides of the origin: a width of 200 with step
// 10 gives a = 100, n = 10 and 21 lines. A step that is zero, negative or not finite, or a line
// count over the limit in either direction, drops the inner lines but keeps the border and axes.
std::vector<Vertex> grid_vertices(float width_mm, float length_mm, float step_mm) {
    const float a = width_mm / 2.f;
    const float b = length_mm / 2.f;
    std::int64_t n = 0, m = 0;
    bool lines = std::isfinite(step_mm) && step_mm > 0.f;
    if (lines) {
        // A negative size ends at -1, which makes the loop below run from 1 to -1, so not at all.
        n = std::max<std::int64_t>(half_line_count(a, step_mm), -1);
        m = std::max<std::int64_t>(half_line_count(b, step_mm), -1);
        lines = 2 * n + 1 <= kMaxGridLinesPerDirection && 2 * m + 1 <= kMaxGridLinesPerDirection;
    }
    std::vector<Vertex> out;
    if (lines) {
        // Two vertices per line, plus 14 for the seven fixed segments: four borders and three
        // axes.
        out.reserve(static_cast<std::size_t>(2 * std::max<std::int64_t>(2 * n + 1, 0) +
                                             2 * std::max<std::int64_t>(2 * m + 1, 0) + 14));
    }
    const float y = kGridPlaneY;
    if (lines) {
        for (std::int64_t i = -n; i <= n; ++i) {
            const float x = static_cast<float>(i) * step_mm;
            segment(out, {x, y, -b}, {x, y, b}, grey(i % 10 == 0 ? 0.42f : 0.25f));
        }
        for (std::int64_t k = -m; k <= m; ++k) {
            const float z = static_cast<float>(k) * step_mm;
            segment(out, {-a, y, z}, {a, y, z}, grey(k % 10 == 0 ? 0.42f : 0.25f));
        }
    }
    segment(out, {-a, y, -b}, {-a, y, b}, grey(0.5f));
    segment(out, {a, y, -b}, {a, y, b}, grey(0.5f));
    segment(out, {-a, y, -b}, {a, y, -b}, grey(0.5f));
    segment(out, {-a, y, b}, {a, y, b}, grey(0.5f));
    segment(out, {-a, y, 0}, {a, y, 0}, {0.92f, 0.28f, 0.27f});
    segment(out, {0, y, -b}, {0, y, b}, {0.28f, 0.51f, 0.96f});
    segment(out, {0, y, 0}, {0, 150.f, 0}, {0.35f, 0.85f, 0.43f});
    return out;
}

std::vector<Vertex> object_vertices(const Object& object) {
    return object_vertices(object, *geometry::mesh_for(object.primitive));
}

// Vertex i of the result is vertex i of the mesh, so the mesh indices can be used unchanged. Holes
// take a fixed colour in place of their own.
std::vector<Vertex> object_vertices(const Object& object, const Mesh& mesh) {
    const glm::mat4 m = object.transform.matrix();
    const glm::vec3 color = object.is_hole ? kHoleColor : glm::vec3(object.color);
    std::vector<Vertex> out;
    out.reserve(mesh.vertices.size());
    for (const glm::vec3& v : mesh.vertices) out.push_back({transformed(m, v), color});
    return out;
}

// The bounds are taken in the mesh's own space and the corners are transformed afterwards, so the
// box turns and scales with the object.
std::vector<Vertex> outline_vertices(const Object& object) {
    const MeshPtr mesh = geometry::mesh_for(object.primitive);
    if (mesh->vertices.empty()) return {};
    glm::vec3 lo = mesh->vertices.front();
    glm::vec3 hi = lo;
    for (const glm::vec3& v : mesh->vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    const glm::mat4 m = object.transform.matrix();
    // Corners 0 to 3 go round the lo.z face and 4 to 7 round the hi.z face in the same order; the
    // edge table relies on this.
    const std::array<glm::vec3, 8> c{
        transformed(m, {lo.x, lo.y, lo.z}), transformed(m, {hi.x, lo.y, lo.z}), transformed(m, {hi.x, hi.y, lo.z}),
        transformed(m, {lo.x, hi.y, lo.z}), transformed(m, {lo.x, lo.y, hi.z}), transformed(m, {hi.x, lo.y, hi.z}),
        transformed(m, {hi.x, hi.y, hi.z}), transformed(m, {lo.x, hi.y, hi.z}),
    };
    constexpr int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    std::vector<Vertex> out;
    out.reserve(24);
    for (const auto& e : edges) segment(out, c[e[0]], c[e[1]], kOutlineColor);
    return out;
}

std::vector<Vertex> gizmo_vertices(const Object& object, int edit_mode) {
    std::vector<Vertex> out;
    if (edit_mode != kEditMove && edit_mode != kEditRotate && edit_mode != kEditSize) return out;
    const GizmoGeometry g = gizmo_geometry(object);
    if (edit_mode == kEditRotate) {
        // Three rings of 32 segments with two vertices each.
        out.reserve(192);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 32; ++j) {
                segment(out, gizmo_ring_point(g, i, j), gizmo_ring_point(g, i, j + 1), kAxisColors[i]);
            }
        }
        return out;
    }
    out.reserve(18);
    for (int i = 0; i < 3; ++i) {
        glm::vec3 e{0, 0, 0};
        e[i] = 1.f;
        // The arrowhead needs a sideways offset that is not along its own axis, so the y arrow
        // spreads along x and the others along y. With the centre at 0 and length 100, the x tip
        // is (100, 0, 0) and its barbs end at (88, 6, 0) and (88, -6, 0).
        const glm::vec3 o = i == 1 ? glm::vec3(6, 0, 0) : glm::vec3(0, 6, 0);
        const glm::vec3 t = g.center + g.length * e;
        segment(out, g.center, t, kAxisColors[i]);
        segment(out, t, t - 12.f * e + o, kAxisColors[i]);
        segment(out, t, t - 12.f * e - o, kAxisColors[i]);
    }
    return out;
}

// The radius grows with distance and shrinks with height, so handles keep about the same size in
// pixels. Distance 400 and height 800 give 1.5.
float sketch_handle_radius(float camera_distance, std::uint32_t target_height) {
    return 3.f * camera_distance / static_cast<float>(std::max<std::uint32_t>(target_height, 1));
}

std::vector<Vertex> sketch_vertices(const SketchView& view, float r) {
    std::vector<Vertex> out;
    const float y = kSketchLineY;
    // Sketch y maps to world -z; the handle positions below use the same flip.
    const auto world = [y](glm::vec2 p) { return glm::vec3(p.x, y, -p.y); };
    const std::vector<glm::vec2> path = view.sketch.path(view.closed);
    // Writing i + 1 < size() avoids the wrap-around that size() - 1 would give for an empty path.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) segment(out, world(path[i]), world(path[i + 1]), kContourColor);
    if (view.closed && !path.empty()) segment(out, world(path.back()), world(path.front()), kContourColor);

    const auto& points = view.sketch.points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const glm::vec3 color = i == 0 ? kFirstHandleColor : kHandleColor;
        const float x = points[i].x;
        const float z = -points[i].y;
        const auto ring = [&](int k) {
            const float a = static_cast<float>(k) * 6.2831855f / 16.f;
            return glm::vec3(x + r * std::cos(a), y, z + r * std::sin(a));
        };
        for (int k = 0; k < 16; ++k) segment(out, ring(k), ring(k + 1), color);
    }

    if (view.preview) {
        const glm::vec3 t = view.preview->transform.translation_mm;
        // A translation height of 20 puts the cross at 90. Its arms scale with r, so they keep
        // pace with the handles.
        const float top = 2.f * t.y + 50.f;
        segment(out, {t.x, kGridPlaneY, t.z}, {t.x, top, t.z}, kPreviewMarkerColor);
        segment(out, {t.x - 2.f * r, top, t.z}, {t.x + 2.f * r, top, t.z}, kPreviewMarkerColor);
        segment(out, {t.x, top, t.z - 2.f * r}, {t.x, top, t.z + 2.f * r}, kPreviewMarkerColor);
    }
    return out;
}

}  // namespace vx
