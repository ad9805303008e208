/*
 * Turns drawn control points into a polyline, and a closed polyline into a centred triangle mesh
 * wrapped in an add-object command. The stages of the extrusion rely on each other in order:
 * ranges are checked, the path is sampled, folds and crossings are refused, the contour is
 * oriented, and only then are the caps and walls built. The solid is made in the flat contour
 * frame first and turned into world axes afterwards. No state is kept between calls, and a refusal
 * returns one of the fixed messages.
 */
#include "sketch/sketch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "csg/triangulation.hpp"

namespace vx {
namespace {

constexpr SketchError kBadHeight{"Высота должна быть от 0,1 до 2000 мм"};
constexpr SketchError kBadPoints{"Контур должен содержать от 3 до 128 точек в пределах ±1000 мм"};
constexpr SketchError kCoincident{"Точки совпадают или контур идёт назад по тому же отрезку. Разнесите точки"};
constexpr SketchError kSelfCrossing{"Контур пересекает сам себя. Переместите точки или отключите сплайн"};
constexpr SketchError kNarrow{"Контур слишком узкий. Разнесите точки"};
constexpr SketchError kBuildFailed{"Не удалось построить тело. Измените контур"};
constexpr SketchError kNoVolume{"Контур не образует объём. Разнесите точки"};
constexpr SketchError kEmptySurface{"Пустая поверхность тела"};
constexpr SketchError kTooComplex{"Слишком сложный контур"};
constexpr SketchError kNotClosed{"Не удалось получить замкнутое тело. Измените контур"};

// One tolerance used in three units: a squared length for coincident points (so 0.0001 mm apart),
// a cross product for collinearity, and plain millimetres in in_box.
constexpr double kEps = 1e-8;

// Double precision matters for the cross products: near 1000 mm a product reaches a million, where
// a float moves in steps of 0.0625 and would swamp kEps.
struct P2 {
    double x, y;
};
P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }
double cross(P2 u, P2 v) { return u.x * v.y - u.y * v.x; }
double dot(P2 u, P2 v) { return u.x * v.x + u.y * v.y; }

// Inclusive test against the bounding box of a and b widened by kEps.
bool in_box(P2 p, P2 a, P2 b) {
    return p.x >= std::min(a.x, b.x) - kEps && p.x <= std::max(a.x, b.x) + kEps &&
           p.y >= std::min(a.y, b.y) - kEps && p.y <= std::max(a.y, b.y) + kEps;
}

// The signs tell on which side of one edge the ends of the other lie; opposite signs both ways
// mean a real crossing. For (0,0)-(10,0) against (5,-5)-(5,5) they are -50, 50 and 50, -50. The
// four later tests catch an end resting on the other edge and collinear overlap, where a product
// is zero and the first test fails.
bool edges_touch(P2 a, P2 b, P2 c, P2 d) {
    const double d1 = cross(b - a, c - a);
    const double d2 = cross(b - a, d - a);
    const double d3 = cross(d - c, a - c);
    const double d4 = cross(d - c, b - c);
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    if (std::abs(d1) <= kEps && in_box(c, a, b)) return true;
    if (std::abs(d2) <= kEps && in_box(d, a, b)) return true;
    if (std::abs(d3) <= kEps && in_box(a, c, d)) return true;
    if (std::abs(d4) <= kEps && in_box(b, c, d)) return true;
    return false;
}

// Gives p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the tangents, so the curve passes
// through its control points.
glm::vec2 catmull_rom(glm::vec2 p0, glm::vec2 p1, glm::vec2 p2, glm::vec2 p3, float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    const glm::vec2 a = 2.0f * p1;
    const glm::vec2 b = (p2 - p0) * t;
    const glm::vec2 c = (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2;
    const glm::vec2 d = (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3;
    return 0.5f * (a + b + c + d);
}

}  // namespace

std::vector<glm::vec2> Sketch::path(bool closed) const {
    const std::size_t n = points.size();
    if (n < 3 || !smooth) return points;
    constexpr int kSamples = 16;
    // A closed path has one more segment, from the last point back to the first: 4 points give 64
    // samples closed, but 3 * 16 + 1 = 49 open.
    const std::size_t segments = closed ? n : n - 1;
    std::vector<glm::vec2> out;
    out.reserve(segments * kSamples + (closed ? 0 : 1));
    for (std::size_t i = 0; i < segments; ++i) {
        glm::vec2 p0, p1, p2, p3;
        if (closed) {
            p0 = points[(i + n - 1) % n];
            p1 = points[i];
            p2 = points[(i + 1) % n];
            p3 = points[(i + 2) % n];
        } else {
            // An open path has no neighbour beyond its ends, so the end point stands in for it.
            p0 = points[i == 0 ? 0 : i - 1];
            p1 = points[i];
            p2 = points[i + 1];
            p3 = points[std::min(i + 2, n - 1)];
        }
        // t runs from 0 to 15/16. The value at t = 1 is the next segment's first sample, and
        // adding it here would create coincident points that extrude refuses.
        for (int k = 0; k < kSamples; ++k) out.push_back(catmull_rom(p0, p1, p2, p3, static_cast<float>(k) * 0.0625f));
    }
    if (!closed) out.push_back(points[n - 1]);
    return out;
}

Result<cmd::AddObject, SketchError> Sketch::extrude(float height_mm) const {
    if (!std::isfinite(height_mm) || !(height_mm >= 0.1f) || !(height_mm <= 2000.0f)) return Err{kBadHeight};
    if (points.size() < 3 || points.size() > 128) return Err{kBadPoints};
    for (const glm::vec2& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return Err{kBadPoints};
        if (std::max(std::abs(p.x), std::abs(p.y)) > 1000.0f) return Err{kBadPoints};
    }

    const std::vector<glm::vec2> path32 = path(true);
    const std::size_t m = path32.size();
    std::vector<P2> c(m);
    for (std::size_t i = 0; i < m; ++i) c[i] = {path32[i].x, path32[i].y};

    double twice_area = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const P2 a = c[i];
        const P2 b = c[(i + 1) % m];
        const P2 ab = b - a;
        if (dot(ab, ab) < kEps) return Err{kCoincident};
        const P2 q = c[(i + 2) % m];
        // The next point q is collinear with the edge and lies on a's side of b, so the contour
        // folds back. With a = (0,0), b = (10,0), q = (4,0) the dot product is 60 and is refused;
        // q = (15,0) gives -50 and simply continues straight.
        if (std::abs(cross(ab, q - a)) <= kEps && dot(a - b, q - b) > 0) return Err{kCoincident};
        if (i + 3 <= m) {
            const std::size_t last = (i == 0) ? m - 1 : m;  // the closing edge shares a point with edge 0
            // Starts two edges on, because neighbouring edges share a point and would count as
            // touching. Earlier pairs were already compared from the other side.
            for (std::size_t k = i + 2; k < last; ++k) {
                if (edges_touch(a, b, c[k], c[(k + 1) % m])) return Err{kSelfCrossing};
            }
        }
        twice_area += a.x * b.y - a.y * b.x;
    }
    // The sum is twice the signed area, positive for a counter-clockwise contour, so this refuses
    // areas under 0.005 mm².
    if (std::abs(twice_area) < 0.01) return Err{kNarrow};

    // The prism in the extrusion's own frame: contour in the XY plane, rising along +Z. The fill of a
    // simple contour is its interior, so orienting it counter-clockwise is all the even-odd rule asks.
    if (twice_area < 0) std::reverse(c.begin(), c.end());
    std::vector<std::array<double, 2>> ring(m);
    for (std::size_t i = 0; i < m; ++i) ring[i] = {c[i].x, c[i].y};
    const auto cap = solid::triangulate_polygon(ring);
    if (!cap) return Err{kBuildFailed};

    const double h = static_cast<double>(height_mm);
    // Three coordinates per vertex, three vertex indices per triangle.
    struct {
        std::vector<double> properties;
        std::vector<std::uint64_t> triangles;
    } prism;
    prism.properties.reserve(6 * m);
    for (int level = 0; level < 2; ++level) {
        for (std::size_t i = 0; i < m; ++i) {
            prism.properties.push_back(c[i].x);
            prism.properties.push_back(c[i].y);
            prism.properties.push_back(level == 0 ? 0.0 : h);
        }
    }
    const std::uint64_t mm = m;
    prism.triangles.reserve(6 * cap->size() + 6 * m);
    for (const auto& t : *cap) {  // bottom faces down, top faces up
        // Swapping two indices turns the bottom cap over. Both caps and the walls use the same 2 *
        // m vertices, the top ones offset by m, so their edges meet without gaps.
        prism.triangles.insert(prism.triangles.end(), {t[0], t[2], t[1]});
        prism.triangles.insert(prism.triangles.end(), {t[0] + mm, t[1] + mm, t[2] + mm});
    }
    for (std::uint64_t i = 0; i < mm; ++i) {
        const std::uint64_t j = (i + 1) % mm;
        // Two triangles per wall, facing outwards only because the contour is counter-clockwise by
        // now: the edge (0,0)-(10,0) of a square above it gets a normal along -Y.
        prism.triangles.insert(prism.triangles.end(), {i, j, j + mm});
        prism.triangles.insert(prism.triangles.end(), {i, j + mm, i + mm});
    }

    // The prism is built directly rather than through a Boolean solid: its contour is proven simple
    // above, so it is closed and bounds the contour's interior by construction.
    if (prism.triangles.empty()) return Err{kNoVolume};
    const auto& out = prism;

    auto mesh = std::make_shared<Mesh>();
    const std::size_t vertex_count = out.properties.size() / 3;
    if (vertex_count == 0) return Err{kEmptySurface};
    mesh->vertices.resize(vertex_count);
    for (std::size_t v = 0; v < vertex_count; ++v) {
        const double x = out.properties[3 * v], y = out.properties[3 * v + 1], z = out.properties[3 * v + 2];
        // A quarter turn about X, giving world height on Y and z = -y as in Sketch. It is a
        // rotation, not a mirror, so the triangles keep their facing.
        mesh->vertices[v] = glm::vec3(static_cast<float>(x), static_cast<float>(z), static_cast<float>(-y));
    }
    glm::vec3 lo = mesh->vertices[0], hi = mesh->vertices[0];
    for (const glm::vec3& v : mesh->vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    // The vertices become relative to the box centre and the transform carries the centre back. A
    // 10 mm solid spans -5 to 5 in y with a translation of 5.
    const glm::vec3 centre = (lo + hi) * 0.5f;
    for (glm::vec3& v : mesh->vertices) v -= centre;

    mesh->indices.resize(out.triangles.size());
    for (std::size_t i = 0; i < out.triangles.size(); ++i) {
        if (out.triangles[i] > std::numeric_limits<std::uint32_t>::max()) return Err{kTooComplex};
        mesh->indices[i] = static_cast<std::uint32_t>(out.triangles[i]);
    }
    if (!mesh->is_valid()) return Err{kNotClosed};

    cmd::AddObject add;
    add.name = "Выдавленный контур";
    add.primitive = MeshPrimitive{std::move(mesh)};
    add.transform.translation_mm = centre;
    add.transform.rotation = Quat{0, 0, 0, 1};
    add.transform.scale = glm::vec3(1, 1, 1);
    add.color = Color(0.3f, 0.65f, 0.85f, 1.0f);
    add.is_hole = false;
    return add;
}

}  // namespace vx
