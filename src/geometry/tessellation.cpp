/*
 * Builds indexed triangle meshes for primitive shapes; the generated ones are centred on the
 * origin, with y as the axis of the round solids. The entry points at the end pick a builder by
 * the shape held in the variant, and each builder lists positions, then index triples into them.
 * Seams and poles reuse one vertex, so neighbouring faces share indices and need no welding. Faces
 * wind counter-clockwise seen from outside, and any change to a vertex layout must be matched in
 * the index arithmetic.
 */
#include <cmath>
#include <numbers>

#include "geometry/geometry.hpp"

namespace vx::geometry {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

void tri(Mesh& m, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    m.indices.push_back(a);
    m.indices.push_back(b);
    m.indices.push_back(c);
}

Mesh cube_mesh(const glm::vec3& size) {
    const glm::vec3 h = size * 0.5f;
    Mesh m;
    m.vertices = {{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {-h.x, h.y, -h.z},
                  {-h.x, -h.y, h.z},  {h.x, -h.y, h.z},  {h.x, h.y, h.z},  {-h.x, h.y, h.z}};
    // Two triangles per face, in the order -z, +z, -y, +y, -x, +x. Corner order fixes the outward
    // normal: in 0, 2, 1 the edges (x, y, 0) and (x, 0, 0) have a cross product along -z.
    m.indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                 3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    return m;
}

Mesh pyramid_mesh(const glm::vec3& size) {
    const glm::vec3 h = size * 0.5f;
    Mesh m;
    m.vertices = {{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, -h.y, h.z}, {-h.x, -h.y, h.z}, {0.0f, h.y, 0.0f}};
    m.indices = {0, 1, 2, 0, 2, 3, 0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0};
    return m;
}

Mesh sphere_mesh(float r) {
    constexpr std::uint32_t rings = 32, seg = 48;
    Mesh m;
    // Two poles and 31 rings of 48 make 1490 vertices; 30 bands of 96 triangles plus 48 at each
    // pole make 2976.
    m.vertices.reserve(1490);
    m.indices.reserve(2976 * 3);
    m.vertices.push_back({0.0f, r, 0.0f});
    for (std::uint32_t i = 1; i < rings; ++i) {
        const float theta = (static_cast<float>(i) * kPi) * (1.0f / 32.0f);
        const float st = r * std::sin(theta);
        const float y = r * std::cos(theta);
        for (std::uint32_t t = 0; t < seg; ++t) {
            const float phi = (static_cast<float>(t) * kTau) / 48.0f;
            m.vertices.push_back({st * std::cos(phi), y, st * std::sin(phi)});
        }
    }
    m.vertices.push_back({0.0f, -r, 0.0f});
    for (std::uint32_t j = 0; j < seg; ++j) {
        const std::uint32_t n = j + 1 == seg ? 0 : j + 1;
        tri(m, 0, n + 1, j + 1);
        for (std::uint32_t k = 1; k < rings - 1; ++k) {
            // Ring k starts at 1 + 48 * (k - 1), after the top pole at 0. For k = 30 and j = 0, J
            // is 1393 and J + seg is 1441, the start of the last ring.
            const std::uint32_t J = 1 + seg * (k - 1) + j;
            const std::uint32_t N = 1 + seg * (k - 1) + n;
            tri(m, J, N, J + seg);
            tri(m, N, N + seg, J + seg);
        }
        tri(m, 1489, 1441 + j, 1441 + n);
    }
    return m;
}

Mesh cylinder_mesh(float r, float h) {
    Mesh m;
    m.vertices.reserve(66);
    m.indices.reserve(128 * 3);
    for (std::uint32_t i = 0; i < 32; ++i) {
        const float phi = (static_cast<float>(i) * kTau) * (1.0f / 32.0f);
        const float x = std::cos(phi) * r, z = std::sin(phi) * r;
        m.vertices.push_back({x, -0.5f * h, z});
        m.vertices.push_back({x, 0.5f * h, z});
    }
    m.vertices.push_back({0.0f, -0.5f * h, 0.0f});
    m.vertices.push_back({0.0f, 0.5f * h, 0.0f});
    // Even indices lie on the bottom rim and odd ones on the top, so j steps by two; 64 and 65 are
    // the bottom and top centres.
    for (std::uint32_t j = 0; j <= 62; j += 2) {
        const std::uint32_t w = j == 62 ? 0 : j + 2;
        tri(m, j, j + 1, w);
        tri(m, j + 1, w + 1, w);
        tri(m, 65, w + 1, j + 1);
        tri(m, 64, j, w);
    }
    return m;
}

Mesh cone_mesh(float r, float h) {
    Mesh m;
    m.vertices.reserve(34);
    m.indices.reserve(64 * 3);
    for (std::uint32_t i = 0; i < 32; ++i) {
        const float phi = (static_cast<float>(i) * kTau) * (1.0f / 32.0f);
        m.vertices.push_back({std::cos(phi) * r, -0.5f * h, std::sin(phi) * r});
    }
    m.vertices.push_back({0.0f, -0.5f * h, 0.0f});
    m.vertices.push_back({0.0f, 0.5f * h, 0.0f});
    for (std::uint32_t j = 0; j < 32; ++j) {
        const std::uint32_t n = j == 31 ? 0 : j + 1;
        // 33 is the apex, 32 the centre of the base.
        tri(m, j, 33, n);
        tri(m, 32, j, n);
    }
    return m;
}

Mesh torus_mesh(float R, float r) {
    Mesh m;
    m.vertices.reserve(1152);
    m.indices.reserve(2304 * 3);
    for (std::uint32_t j = 0; j < 48; ++j) {
        const float phi = (static_cast<float>(j) * kTau) / 48.0f;
        const std::uint32_t jn = j == 47 ? 0 : j + 1;
        for (std::uint32_t k = 0; k < 24; ++k) {
            const float psi = (static_cast<float>(k) * kTau) / 24.0f;
            const float ring = r * std::cos(psi) + R;
            m.vertices.push_back({std::cos(phi) * ring, r * std::sin(psi), ring * std::sin(phi)});
            const std::uint32_t kn = k == 23 ? 0 : k + 1;
            // Ring jn may not be pushed yet; that is fine, as indices are plain numbers and the
            // whole 48 * 24 grid exists once the loops end.
            tri(m, 24 * j + k, 24 * j + kn, 24 * jn + k);
            tri(m, 24 * j + kn, 24 * jn + kn, 24 * jn + k);
        }
    }
    return m;
}

}  // namespace

Mesh primitive_mesh(const Primitive& primitive) {
    struct Build {
        Mesh operator()(const Cube& c) const { return cube_mesh(c.size_mm); }
        Mesh operator()(const Pyramid& p) const { return pyramid_mesh(p.size_mm); }
        Mesh operator()(const Sphere& s) const { return sphere_mesh(s.radius_mm); }
        Mesh operator()(const Cylinder& c) const { return cylinder_mesh(c.radius_mm, c.height_mm); }
        Mesh operator()(const Cone& c) const { return cone_mesh(c.radius_mm, c.height_mm); }
        Mesh operator()(const Torus& t) const { return torus_mesh(t.major_radius_mm, t.tube_radius_mm); }
        Mesh operator()(const MeshPrimitive& m) const { return m.mesh ? *m.mesh : Mesh{}; }
    };
    return std::visit(Build{}, primitive.shape);
}

MeshPtr mesh_for(const Primitive& primitive) {
    // A stored mesh is shared by pointer, without copying vertices; a null one falls through and
    // yields an empty mesh, so callers get a non-null pointer.
    if (const MeshPtr* shared = primitive.mesh(); shared && *shared) return *shared;
    return std::make_shared<const Mesh>(primitive_mesh(primitive));
}

}  // namespace vx::geometry
