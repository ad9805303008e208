// Objects, volumes and exact references shared by the merge tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csg/csg.hpp"
#include "csg/settle.hpp"

namespace vx::test {

inline Object make(Primitive p, glm::vec3 at = {0, 0, 0}, bool hole = false, Quat rot = {},
                   glm::vec3 scale = {1, 1, 1}) {
    Object o;
    o.id = 1;
    o.name = "obj";
    o.primitive = std::move(p);
    o.transform.translation_mm = at;
    o.transform.rotation = rot;
    o.transform.scale = scale;
    o.is_hole = hole;
    return o;
}

inline Object as_hole(Object o) {
    o.is_hole = true;
    return o;
}

inline Quat axis_angle(glm::dvec3 axis, double degrees) {
    axis = glm::normalize(axis);
    const double half = degrees * std::numbers::pi / 360.0;
    const double s = std::sin(half);
    return Quat{static_cast<float>(axis.x * s), static_cast<float>(axis.y * s), static_cast<float>(axis.z * s),
                static_cast<float>(std::cos(half))};
}

inline double mesh_volume(const Mesh& m, glm::dvec3 offset = {0, 0, 0}) {
    double sum = 0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const glm::dvec3 a = glm::dvec3(m.vertices[m.indices[t]]) + offset;
        const glm::dvec3 b = glm::dvec3(m.vertices[m.indices[t + 1]]) + offset;
        const glm::dvec3 c = glm::dvec3(m.vertices[m.indices[t + 2]]) + offset;
        sum += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    return sum;
}

inline double volume_of(const Primitive& p) { return mesh_volume(geometry::primitive_mesh(p)); }

inline Object as_mesh_object(const Combined& c) { return make(MeshPrimitive{c.mesh}, c.transform.translation_mm); }

// A result is sound when its mesh is valid and the next merge takes it as input.
inline void expect_mergeable(const Combined& c) {
    ASSERT_TRUE(c.mesh);
    EXPECT_TRUE(c.mesh->is_valid());
    auto again = csg::transformed_manifold(as_mesh_object(c));
    EXPECT_TRUE(again.ok()) << (again.ok() ? "" : message(again.error()));
}

enum class Way { Union, Difference, Intersection };

inline const char* way_name(Way w) {
    return w == Way::Union ? "union" : w == Way::Difference ? "difference" : "intersection";
}

inline Result<Combined, CsgError> merge(const Object& a, const Object& b, Way way) {
    switch (way) {
        case Way::Union: return csg::combine(std::vector<Object>{a, b});
        case Way::Difference: return csg::combine(std::vector<Object>{a, as_hole(b)});
        case Way::Intersection: return csg::intersect(std::vector<Object>{a, b});
    }
    return Err{CsgError{}};
}

inline csg::Solid exact_solid(const Object& a, const Object& b, Way way) {
    auto sa = csg::transformed_manifold(a);
    auto sb = csg::transformed_manifold(b);
    if (!sa.ok() || !sb.ok()) return csg::Solid{nullptr, csg::Status::InvalidConstruction};
    switch (way) {
        case Way::Union: return solid::unite(*sa, *sb);
        case Way::Difference: return solid::subtract(*sa, *sb);
        case Way::Intersection: return solid::intersect(*sa, *sb);
    }
    return csg::Solid{nullptr, csg::Status::InvalidConstruction};
}

// The union of exact solids in the grouping the merge uses: pairs, level by level.
inline csg::Solid united(std::vector<csg::Solid> parts) {
    while (parts.size() > 1) {
        std::vector<csg::Solid> next;
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(solid::unite(parts[i], parts[i + 1]));
        if (parts.size() % 2 == 1) next.push_back(parts.back());
        parts = std::move(next);
    }
    return parts.front();
}

// The volume of the exact-kernel result, before anything is rounded to floats.
inline double exact_volume(const Object& a, const Object& b, Way way) {
    const csg::Solid r = exact_solid(a, b, way);
    if (r.status != csg::Status::NoError) return std::nan("");
    return solid::volume(r);
}

// Why the rounded result of an exact Boolean is refused, for failure messages.
inline std::string refusal_of(const csg::Solid& r) {
    if (r.status != csg::Status::NoError) return std::string("status ") + csg::status_name(r.status);
    if (solid::is_empty(r)) return "empty";
    solid::MeshData data = solid::to_mesh(r);
    solid::recentre(data, solid::box_centre(data));
    switch (solid::settle(data, solid::enclosed_volume(data))) {
        case solid::Settled::Ok: return "settled";
        case solid::Settled::Degenerate: return "degenerate triangles";
        case solid::Settled::Volume: return "volume";
        case solid::Settled::SelfIntersection: return "self-intersection";
    }
    return "?";
}

inline std::string refusal(const Object& a, const Object& b, Way way) { return refusal_of(exact_solid(a, b, way)); }

// What rounding a mesh's coordinates to floats can change in its volume, to first order: per triangle
// its area times the normal component of half a float step at its largest coordinate on each axis.
template <class Points>
double rounding_bound(const Points& points, const std::vector<std::uint32_t>& indices) {
    double bound = 0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const glm::dvec3 a = points[indices[t]], b = points[indices[t + 1]], c = points[indices[t + 2]];
        const glm::dvec3 n = glm::cross(b - a, c - a) * 0.5;  // area times the unit normal
        for (int k = 0; k < 3; ++k) {
            const double largest = std::max({std::abs(a[k]), std::abs(b[k]), std::abs(c[k])});
            int e = 0;
            std::frexp(largest, &e);
            bound += std::abs(n[k]) * std::ldexp(1.0, e - 25);
        }
    }
    return bound;
}
inline double rounding_bound(const Mesh& m) { return rounding_bound(m.vertices, m.indices); }

// The rounded result against the exact volume: 1e-6 relative plus what rounding to floats explains.
inline void expect_volume_near(const Combined& c, double exact) {
    EXPECT_NEAR(mesh_volume(*c.mesh), exact, 1e-6 * std::abs(exact) + rounding_bound(*c.mesh));
}

}  // namespace vx::test
