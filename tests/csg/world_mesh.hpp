// An object's triangles in world coordinates, mapped as a merge maps them: p = R·(s ⊙ v) + t in
// doubles, R the rotation matrix of the stored quaternion (unnormalised, as stored). Shared by
// the merge tests' exact references and the benchmark that hands the same triangles to another library.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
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
    const glm::dmat3 r = glm::mat3_cast(glm::dquat(tf.rotation.w, tf.rotation.x, tf.rotation.y, tf.rotation.z));
    const glm::dvec3 s(tf.scale), t(tf.translation_mm);
    WorldMesh out;
    out.indices = mesh.indices;
    out.points.reserve(mesh.vertices.size());
    for (const glm::vec3& v : mesh.vertices) out.points.push_back(r * (s * glm::dvec3(v)) + t);
    return out;
}

}  // namespace vx::test
