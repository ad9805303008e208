// An object's triangles in world coordinates, mapped as a merge maps them: p = R·(s ⊙ v) + t in
// doubles, R from the stored quaternion, every product and sum in the order of that formula. Shared by
// the merge tests' exact references and the benchmark that hands the same triangles to another library.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "geometry/geometry.hpp"
#include "scene/scene.hpp"

namespace vx::test {

struct WorldMesh {
    std::vector<glm::dvec3> points;
    std::vector<std::uint32_t> indices;
};

inline WorldMesh world_mesh(const Object& object) {
    const Mesh mesh = geometry::primitive_mesh(object.primitive);
    const Transform& tf = object.transform;
    const double x = tf.rotation.x, y = tf.rotation.y, z = tf.rotation.z, w = tf.rotation.w;
    const double r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
        {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
        {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)},
    };
    const glm::dvec3 s(tf.scale), t(tf.translation_mm);
    WorldMesh out;
    out.indices = mesh.indices;
    out.points.reserve(mesh.vertices.size());
    for (const glm::vec3& v : mesh.vertices) {
        const glm::dvec3 sv = s * glm::dvec3(v);
        glm::dvec3 p;
        for (int row = 0; row < 3; ++row) p[row] = r[row][0] * sv[0] + r[row][1] * sv[1] + r[row][2] * sv[2] + t[row];
        out.points.push_back(p);
    }
    return out;
}

}  // namespace vx::test
