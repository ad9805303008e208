// Small builders shared by the scene tests.
#pragma once

#include <gtest/gtest.h>

#include "scene/scene.hpp"

namespace vx::testing {

inline Object object(ObjectId id, std::string name, Primitive primitive = Cube{}, bool hole = false,
                     Color color = {0.25f, 0.6f, 0.9f, 1}) {
    Object o;
    o.id = id;
    o.name = std::move(name);
    o.primitive = std::move(primitive);
    o.color = color;
    o.is_hole = hole;
    return o;
}

inline Transform at(float x, float y = 0, float z = 0) {
    Transform t;
    t.translation_mm = {x, y, z};
    return t;
}

// A refused list is reported as a test failure and replaced by an empty scene. ASSERT cannot be
// used, since it needs a function that returns void.
inline Scene scene_of(ObjectList objects) {
    auto r = Scene::from_objects(std::move(objects));
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(r).value() : Scene{};
}

// A body A (1), a hole B (2) and a body C (3).
inline Scene abc() {
    return scene_of({object(1, "A", Cube{}), object(2, "B", Sphere{20}, true), object(3, "C", Cylinder{10, 30})});
}

// Each call builds a new mesh, so a test that compares pointers must keep the result of one call.
inline MeshPtr cube_mesh(float side = 10) {
    return std::make_shared<const Mesh>(geometry::primitive_mesh(Cube{{side, side, side}}));
}

inline MeshPtr open_mesh() {
    Mesh m = geometry::primitive_mesh(Cube{});
    // A closed cube needs 12 triangles, 36 indices; keeping 30 leaves a hole.
    m.indices.resize(30);
    return std::make_shared<const Mesh>(std::move(m));
}

inline Transform bad_transform() {
    Transform t;
    // A zero scale on one axis is enough to be refused.
    t.scale = {0, 1, 1};
    return t;
}

// Counts copies, not bytes: 100 two-byte letters give 200 bytes.
inline std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace vx::testing
