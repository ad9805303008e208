// A latitude-longitude sphere finer than the palette's, for merges of large meshes. Shared by the
// merge tests and the benchmark.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "geometry/geometry.hpp"

namespace vx::test {

// 2 · lon · (lat − 1) triangles about the origin.
inline MeshPtr fine_sphere(float r, int lat, int lon) {
    auto m = std::make_shared<Mesh>();
    m->vertices.push_back({0, r, 0});
    for (int i = 1; i < lat; ++i) {
        const double th = std::numbers::pi * i / lat;
        for (int j = 0; j < lon; ++j) {
            const double ph = 2 * std::numbers::pi * j / lon;
            m->vertices.push_back({static_cast<float>(r * std::sin(th) * std::cos(ph)), static_cast<float>(r * std::cos(th)),
                                   static_cast<float>(r * std::sin(th) * std::sin(ph))});
        }
    }
    const auto south = static_cast<std::uint32_t>(m->vertices.size());
    m->vertices.push_back({0, -r, 0});
    auto at = [&](int ring, int j) { return static_cast<std::uint32_t>(1 + (ring - 1) * lon + (j % lon)); };
    for (int j = 0; j < lon; ++j) {
        m->indices.insert(m->indices.end(), {0, at(1, j + 1), at(1, j)});
        for (int k = 1; k < lat - 1; ++k) {
            m->indices.insert(m->indices.end(), {at(k, j), at(k, j + 1), at(k + 1, j)});
            m->indices.insert(m->indices.end(), {at(k, j + 1), at(k + 1, j + 1), at(k + 1, j)});
        }
        m->indices.insert(m->indices.end(), {south, at(lat - 1, j), at(lat - 1, j + 1)});
    }
    return m;
}

}  // namespace vx::test
