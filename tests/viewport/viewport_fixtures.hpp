// Small scene builders shared by the viewport tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewport/viewport.hpp"

namespace vx::viewport_testing {

inline Object cube(ObjectId id, glm::vec3 at = {0, 0, 0}, float size = 100, Color color = {0.25f, 0.6f, 0.9f, 1}) {
    Object o;
    o.id = id;
    o.name = "Куб " + std::to_string(id);
    o.primitive = Cube{{size, size, size}};
    o.transform.translation_mm = at;
    o.color = color;
    return o;
}

inline Scene scene_of(std::vector<Object> objects) {
    auto r = Scene::from_objects(std::move(objects));
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(r).value() : Scene{};
}

// Camera looking from +Z (yaw 0) horizontally (pitch 0) at `target`.
inline Camera front_camera(float distance = 380, glm::vec3 target = {0, 0, 0}) {
    Camera c;
    c.yaw = 0;
    c.pitch = 0;
    c.distance = distance;
    c.target = target;
    return c;
}

}  // namespace vx::viewport_testing
