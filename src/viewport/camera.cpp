// Orbit camera, unprojection, picking and the gizmo geometry the pickers and the renderer share.
#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "viewport/viewport.hpp"

namespace vx {
namespace {

// Maps between world space and target pixels for an orbiting camera, and answers pointer questions
// on top of that mapping. Camera changes return a modified copy and leave the original as it was.
// Picking a scene point turns a pixel into a world ray, while gizmo picking and dragging go the
// other way and compare projected points in pixels. Both directions start from the same
// view-projection matrix, so they agree with each other for a given target size.
constexpr float kCotHalfFov = 2.4142134f;  // cot 22.5 degrees
// Reciprocal of kCotHalfFov. The projection uses one and grid_step the other, so they must change
// together.
constexpr float kTanHalfFov = 0.41421357f;
// The zoom limit of 5000 stays well inside the far plane, which leaves room for geometry behind
// the target.
constexpr float kNear = 1.f;
constexpr float kFar = 10000.f;
// In pixels, as it is compared with distances between projected points.
constexpr float kGizmoPickRadius = 18.f;

glm::vec3 transformed(const glm::mat4& m, glm::vec3 v) { return glm::vec3(m * glm::vec4(v, 1.f)); }

// Pixel y grows downwards while ndc y grows upwards, hence 1 - ndc.y. In an 800 by 600 target, ndc
// (0, 0) lands on (400, 300).
glm::vec2 to_pixels(const glm::mat4& vp, glm::vec3 p, std::uint32_t width, std::uint32_t height) {
    const glm::vec4 clip = vp * glm::vec4(p, 1.f);
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    return {static_cast<float>(width) * (ndc.x + 1.f) * 0.5f, static_cast<float>(height) * (1.f - ndc.y) * 0.5f};
}

struct Ray {
    glm::vec3 near_point;
    glm::vec3 far_point;
};

// Reverses to_pixels at depth 0 and depth 1, the near and far ends of the projection's range.
// Width and height must not be zero; the callers here return early in that case.
Ray unproject(const Camera& camera, float x, float y, std::uint32_t width, std::uint32_t height) {
    const glm::mat4 inv = glm::inverse(camera.matrix(width, height));
    const glm::vec2 ndc{2.f * x / static_cast<float>(width) - 1.f, 1.f - 2.f * y / static_cast<float>(height)};
    const glm::vec4 n = inv * glm::vec4(ndc, 0.f, 1.f);
    const glm::vec4 f = inv * glm::vec4(ndc, 1.f, 1.f);
    return {glm::vec3(n) / n.w, glm::vec3(f) / f.w};
}

float segment_distance(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
    const glm::vec2 d = b - a;
    const float len2 = glm::dot(d, d);
    // A segment shorter than one pixel is treated as the point a, which also keeps len2 from being
    // a zero divisor.
    if (len2 < 1.f) return glm::length(p - a);
    // Clamping u limits the nearest point to the segment itself. For a = (0, 0), b = (10, 0) and p
    // = (13, 4), u is 1.3 before and 1 after, so the distance is 5, measured from b.
    const float u = std::clamp(glm::dot(p - a, d) / len2, 0.f, 1.f);
    return glm::length(p - (a + u * d));
}

glm::vec3 axis(int i) {
    glm::vec3 e{0, 0, 0};
    e[i] = 1.f;
    return e;
}

}  // namespace

glm::vec3 Camera::eye() const {
    const float cp = std::cos(pitch);
    return target + distance * glm::vec3(std::sin(yaw) * cp, std::sin(pitch), std::cos(yaw) * cp);
}

// Right-handed view looking down -z, with depth running from 0 at the near plane to 1 at the far
// plane. The renderer and unproject both depend on that range. Height and width must be non-zero
// because of the aspect ratio.
glm::mat4 Camera::matrix(std::uint32_t width, std::uint32_t height) const {
    // Looking straight up or down makes the y axis parallel to the view direction, and lookAt
    // could not build a basis from it. orbit stops at 1.4 radians, so this covers a pitch set by
    // other means.
    const glm::vec3 up = std::fabs(std::cos(pitch)) < 0.001f ? glm::vec3(0, 0, -1) : glm::vec3(0, 1, 0);
    const glm::mat4 view = glm::lookAtRH(eye(), target, up);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    glm::mat4 proj(0.f);
    proj[0][0] = kCotHalfFov / aspect;
    proj[1][1] = kCotHalfFov;
    proj[2][2] = kFar / (kNear - kFar);
    proj[2][3] = -1.f;
    proj[3][2] = -(kFar * kNear) / (kFar - kNear);
    return proj * view;
}

glm::vec2 Camera::project(glm::vec3 world, std::uint32_t width, std::uint32_t height) const {
    return to_pixels(matrix(width, height), world, width, height);
}

// A drag of 100 pixels turns the camera by one radian. The pitch limit keeps it short of the
// poles, where the view would flip over.
Camera Camera::orbit(float dx, float dy) const {
    Camera c = *this;
    c.yaw -= 0.01f * dx;
    c.pitch = std::clamp(pitch - 0.01f * dy, -1.4f, 1.4f);
    return c;
}

Camera Camera::zoom(float delta) const {
    Camera c = *this;
    // A NaN step would poison the distance for good.
    const float d = std::isnan(delta) ? 0.f : std::clamp(delta, -120.f, 120.f);
    // The exponential makes each step a ratio, so equal steps in and out cancel unless a limit is
    // hit. A delta of 120 takes a distance of 500 to about 443.
    c.distance = std::clamp(distance * std::exp(-0.001f * d), 40.f, 5000.f);
    return c;
}

// Bounds are gathered from transformed vertices, so rotation and scale count. With an id given,
// other objects are ignored. Yaw and pitch are kept.
Camera Camera::fit_scene(const Scene& scene, std::optional<ObjectId> only) const {
    constexpr float inf = std::numeric_limits<float>::infinity();
    glm::vec3 lo{inf, inf, inf};
    glm::vec3 hi{-inf, -inf, -inf};
    for (const Object& object : scene.objects()) {
        if (only && object.id != *only) continue;
        const MeshPtr mesh = geometry::mesh_for(object.primitive);
        const glm::mat4 m = object.transform.matrix();
        for (const glm::vec3& v : mesh->vertices) {
            const glm::vec3 p = transformed(m, v);
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
    }
    // The bounds are still infinite when no vertex was seen, for example with an empty scene or an
    // unknown id; the camera then stays as it is.
    if (!std::isfinite(lo.x) || !std::isfinite(lo.y) || !std::isfinite(lo.z)) return *this;
    Camera c = *this;
    c.target = (lo + hi) / 2.f;
    // Twice the box diagonal: a cube of side 100 has a diagonal of about 173, so the distance
    // becomes about 346.
    c.distance = std::clamp(2.f * glm::length(hi - lo), 200.f, 5000.f);
    return c;
}

float Camera::grid_step(float view_height) const {
    const float h = std::isnan(view_height) ? 1.f : std::max(view_height, 1.f);
    // World size of 12 pixels at the target's distance. Distance 500 and height 800 give about
    // 6.2, so the step chosen below is 10.
    const float size = distance * 2.f * kTanHalfFov / h * 12.f;
    for (float step : {1.f, 2.f, 5.f, 10.f, 20.f, 50.f}) {
        if (step >= size) return step;
    }
    return 100.f;
}

std::optional<glm::vec3> Camera::point_on_grid(float x, float y, std::uint32_t width, std::uint32_t height) const {
    if (width == 0 || height == 0) return std::nullopt;
    const Ray ray = unproject(*this, x, y, width, height);
    const glm::vec3 d = ray.far_point - ray.near_point;
    // A ray nearly parallel to the grid has no usable crossing point.
    if (std::fabs(d.y) < 0.00001f) return std::nullopt;
    const float t = (kGridPlaneY - ray.near_point.y) / d.y;
    // Rejects crossings behind the near point, and NaN as well because the test is negated. There
    // is no upper limit, so a point beyond the far plane is accepted.
    if (!(t >= 0.f)) return std::nullopt;
    const glm::vec3 p = ray.near_point + t * d;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
    return glm::vec3(p.x, kGridPlaneY, p.z);
}

// Tests the ray against each valid triangle in world space and keeps the nearest hit. Facing is
// not considered, so back faces count too. On an exact tie the earlier object wins.
std::optional<ObjectId> Camera::pick_scene(float x, float y, std::uint32_t width, std::uint32_t height,
                                           const Scene& scene) const {
    if (width == 0 || height == 0 || scene.objects().empty()) return std::nullopt;
    const Ray ray = unproject(*this, x, y, width, height);
    const glm::vec3 o = ray.near_point;
    // With a unit direction, t is a world-space distance and can be compared across objects.
    const glm::vec3 r = glm::normalize(ray.far_point - ray.near_point);
    float best = std::numeric_limits<float>::infinity();
    std::optional<ObjectId> hit;
    for (const Object& object : scene.objects()) {
        const MeshPtr mesh = geometry::mesh_for(object.primitive);
        if (mesh->indices.size() <= 2) continue;
        const glm::mat4 m = object.transform.matrix();
        const auto& vs = mesh->vertices;
        const auto& is = mesh->indices;
        for (std::size_t k = 0; k + 2 < is.size(); k += 3) {
            // Triangles with an index past the vertex list are skipped instead of being read out
            // of bounds.
            if (is[k] >= vs.size() || is[k + 1] >= vs.size() || is[k + 2] >= vs.size()) continue;
            const glm::vec3 t0 = transformed(m, vs[is[k]]);
            const glm::vec3 t1 = transformed(m, vs[is[k + 1]]);
            const glm::vec3 t2 = transformed(m, vs[is[k + 2]]);
            const glm::vec3 e1 = t1 - t0;
            const glm::vec3 e2 = t2 - t0;
            const glm::vec3 p = glm::cross(r, e2);
            const float det = glm::dot(e1, p);
            // A determinant near zero means the ray runs along the triangle's plane; dividing by
            // it would give meaningless u, v and t.
            if (std::fabs(det) < 0.000001f) continue;
            const glm::vec3 s = o - t0;
            // u and v are barycentric coordinates: the hit is inside when both are at least 0 and
            // their sum is at most 1. Testing u first saves the second cross product for most
            // misses.
            const float u = glm::dot(s, p) / det;
            if (!(u >= 0.f && u <= 1.f)) continue;
            const glm::vec3 q = glm::cross(s, e1);
            const float v = glm::dot(r, q) / det;
            if (v < 0.f || u + v > 1.f) continue;
            const float t = glm::dot(e2, q) / det;
            if (t >= 0.f && t < best) {
                best = t;
                hit = object.id;
            }
        }
    }
    return hit;
}

std::optional<int> Camera::pick_gizmo(float x, float y, std::uint32_t width, std::uint32_t height,
                                      const Object& object, int edit_mode) const {
    if (edit_mode != kEditMove && edit_mode != kEditRotate && edit_mode != kEditSize) return std::nullopt;
    const GizmoGeometry g = gizmo_geometry(object);
    const glm::mat4 vp = matrix(width, height);
    const glm::vec2 pointer{x, y};
    // Starting at the pick radius means an axis must come closer than 18 pixels to win, and each
    // later one must beat the best so far.
    float best = kGizmoPickRadius;
    std::optional<int> result;
    for (int i = 0; i < 3; ++i) {
        float dist = std::numeric_limits<float>::infinity();
        if (edit_mode == kEditRotate) {
            glm::vec2 a = to_pixels(vp, gizmo_ring_point(g, i, 0), width, height);
            for (int j = 0; j < 32; ++j) {
                const glm::vec2 b = to_pixels(vp, gizmo_ring_point(g, i, j + 1), width, height);
                const float d = segment_distance(pointer, a, b);
                if (!std::isnan(d)) dist = std::min(dist, d);
                // Reusing the end point as the next start projects each ring point once.
                a = b;
            }
        } else {
            // The first 35 percent of each arm is not pickable, since the three arms meet at the
            // centre and a click there would be ambiguous.
            const glm::vec2 a = to_pixels(vp, g.center + 0.35f * g.length * axis(i), width, height);
            const glm::vec2 b = to_pixels(vp, g.center + g.length * axis(i), width, height);
            dist = segment_distance(pointer, a, b);
        }
        if (dist < best) {
            best = dist;
            result = i;
        }
    }
    return result;
}

// Projects the pointer movement onto the axis as seen on screen and converts it back to world
// length. If an arm of length 100 covers 200 pixels horizontally, dx = 10 gives 100 * 2000 / 40000
// = 5.
float Camera::drag_on_axis(const Object& object, int axis_index, float dx, float dy, std::uint32_t width,
                           std::uint32_t height) const {
    if (axis_index < 0 || axis_index > 2) return 0.f;
    const GizmoGeometry g = gizmo_geometry(object);
    const glm::mat4 vp = matrix(width, height);
    const glm::vec2 v = to_pixels(vp, g.center + g.length * axis(axis_index), width, height) -
                        to_pixels(vp, g.center, width, height);
    const float len2 = glm::dot(v, v);
    // NaN (a degenerate projection) counts as end-on too.
    if (!(len2 >= 1.f)) return 0.f;
    return g.length * glm::dot(glm::vec2(dx, dy), v) / len2;
}

// The arm reaches 35 percent past the farthest vertex from the translation point, within 65 to
// 250. A farthest distance of 100 gives 135, and an empty mesh gives the minimum of 65.
GizmoGeometry gizmo_geometry(const Object& object) {
    GizmoGeometry g;
    g.center = object.transform.translation_mm;
    const MeshPtr mesh = geometry::mesh_for(object.primitive);
    const glm::mat4 m = object.transform.matrix();
    float far = 0.f;
    for (const glm::vec3& v : mesh->vertices) {
        const float d = glm::length(transformed(m, v) - g.center);
        if (!std::isnan(d)) far = std::max(far, d);
    }
    g.length = std::clamp(1.35f * far, 65.f, 250.f);
    return g;
}

// Ring i lies in the plane perpendicular to axis i. 32 steps make a full turn, so j = 32 comes
// back to the start and closes the ring.
glm::vec3 gizmo_ring_point(const GizmoGeometry& g, int ring, int j) {
    const float a = static_cast<float>(j) * 6.2831855f * 0.03125f;
    const float c = g.length * std::cos(a);
    const float s = g.length * std::sin(a);
    switch (ring) {
        case 0: return g.center + glm::vec3(0, c, s);
        case 1: return g.center + glm::vec3(c, 0, s);
        default: return g.center + glm::vec3(c, s, 0);
    }
}

}  // namespace vx
