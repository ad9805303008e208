// Triangle meshes, the parametric shapes and their fixed tessellations.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

namespace vx {

// Every coordinate and length of a mesh or shape lies within ±kCoordinateLimit mm.
inline constexpr double kCoordinateLimit = 1'000'000.0;
// A triangle is degenerate where its doubled area vector's squared length (|ab × ac|², in mm⁴) is at
// most kDegenerateArea: Mesh::is_valid refuses it, and merges never make one.
inline constexpr double kDegenerateArea = 1e-24;

// A closed solid: three indices per triangle, counter-clockwise seen from outside. Immutable once built
// and shared by reference count (scene, undo snapshots, tabs, jobs, renderer).
struct Mesh {
    std::vector<glm::vec3> vertices;
    std::vector<std::uint32_t> indices;

    bool is_valid() const;

    Mesh() = default;
    Mesh(std::vector<glm::vec3> v, std::vector<std::uint32_t> i) : vertices(std::move(v)), indices(std::move(i)) {}
    // A copy may be changed before it is shared, so it starts unproved; a moved mesh keeps its proof.
    Mesh(const Mesh& other) : vertices(other.vertices), indices(other.indices), grain(other.grain) {}
    Mesh(Mesh&& other) noexcept
        : vertices(std::move(other.vertices)), indices(std::move(other.indices)), grain(other.grain),
          proved(other.proved.load()) {}
    Mesh& operator=(const Mesh& other) {
        vertices = other.vertices;
        indices = other.indices;
        grain = other.grain;
        proved = false;
        return *this;
    }
    Mesh& operator=(Mesh&& other) noexcept {
        vertices = std::move(other.vertices);
        indices = std::move(other.indices);
        grain = other.grain;
        proved = other.proved.load();
        return *this;
    }

    // Set on a merge's result that keeps the surface of a mesh read from world floats (an STL far from
    // the origin): how coarse those points are (csg). Project files do not keep it.
    double grain = 0;

    // Set by the solid checks (csg) once these lists are known to bound a solid without crossing
    // themselves, so that a mesh that is shared and never changed is checked once, not by every merge.
    mutable std::atomic<bool> proved{false};
};
using MeshPtr = std::shared_ptr<const Mesh>;

// Shapes, all lengths in millimetres, centred on the origin with their height along Y.
struct Cube {
    glm::vec3 size_mm{100, 100, 100};  // full extents along X, Y, Z
};
struct Sphere {
    float radius_mm = 50;
};
struct Cylinder {
    float radius_mm = 50;
    float height_mm = 100;
};
struct Cone {
    float radius_mm = 50;
    float height_mm = 100;
};
struct Pyramid {
    glm::vec3 size_mm{100, 100, 100};  // base X and Z, height Y
};
struct Torus {
    float major_radius_mm = 40;
    float tube_radius_mm = 10;
};
struct MeshPrimitive {
    MeshPtr mesh;
};

// The variant order is the tag order of the model (0 Cube … 6 Mesh).
struct Primitive {
    std::variant<Cube, Sphere, Cylinder, Cone, Pyramid, Torus, MeshPrimitive> shape;

    Primitive() = default;
    template <class S>
    Primitive(S s) : shape(std::move(s)) {}

    std::size_t tag() const { return shape.index(); }
    bool is_valid() const;
    // Non-null only for a mesh primitive.
    const MeshPtr* mesh() const;
};

// Float fields compared with ==; mesh primitives equal when they share a mesh or their lists are equal.
bool operator==(const Primitive& a, const Primitive& b);
bool operator==(const Mesh& a, const Mesh& b);

namespace geometry {

// A new mesh of the primitive (a copy of the lists for a mesh primitive).
Mesh primitive_mesh(const Primitive& primitive);
// The shared mesh itself for a mesh primitive (no copy); a newly built one otherwise.
MeshPtr mesh_for(const Primitive& primitive);

}  // namespace geometry
}  // namespace vx
