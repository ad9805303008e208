#include <cmath>
#include <unordered_map>

#include "geometry/geometry.hpp"

namespace vx {
namespace {

struct EdgeUse {
    std::uint32_t count = 0;
    std::int32_t balance = 0;
};

bool length_ok(float v) { return std::isfinite(v) && v > 0.0f && v <= 1'000'000.0f; }

}  // namespace

bool Mesh::is_valid() const {
    const std::size_t nv = vertices.size();
    if (nv < 4 || nv > 1'000'000) return false;
    const std::size_t ni = indices.size();
    if (ni < 12 || ni > 6'000'000 || ni % 3 != 0) return false;
    for (const glm::vec3& v : vertices) {
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(v[k]) || std::fabs(v[k]) > 1'000'000.0f) return false;
        }
    }
    // One entry per undirected edge, keyed by (smaller << 32 | larger).
    std::unordered_map<std::uint64_t, EdgeUse> edges;
    edges.reserve(ni);
    double volume = 0;
    auto enter = [&](std::uint32_t from, std::uint32_t to) {
        const bool forward = from < to;
        const std::uint64_t lo = forward ? from : to;
        const std::uint64_t hi = forward ? to : from;
        EdgeUse& e = edges[(lo << 32) | hi];
        e.count += 1;
        e.balance += forward ? 1 : -1;
    };
    for (std::size_t t = 0; t < ni; t += 3) {
        const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        if (a >= nv || b >= nv || c >= nv) return false;
        if (a == b || b == c || a == c) return false;
        const glm::dvec3 A(vertices[a]), B(vertices[b]), C(vertices[c]);
        const glm::dvec3 ab = B - A, ac = C - A;
        const glm::dvec3 cr(ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x);
        if (!(cr.x * cr.x + cr.y * cr.y + cr.z * cr.z > 1e-24)) return false;
        const glm::dvec3 bc(B.y * C.z - B.z * C.y, B.z * C.x - B.x * C.z, B.x * C.y - B.y * C.x);
        volume += (A.x * bc.x + A.y * bc.y + A.z * bc.z) / 6.0;
        enter(a, b);
        enter(b, c);
        enter(c, a);
    }
    if (!(volume > 0)) return false;
    for (const auto& [key, e] : edges) {
        if (e.count != 2 || e.balance != 0) return false;
    }
    return true;
}

bool operator==(const Mesh& a, const Mesh& b) {
    if (a.vertices.size() != b.vertices.size() || a.indices != b.indices) return false;
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        const glm::vec3 &p = a.vertices[i], &q = b.vertices[i];
        if (!(p.x == q.x && p.y == q.y && p.z == q.z)) return false;
    }
    return true;
}

bool Primitive::is_valid() const {
    struct Check {
        bool operator()(const Cube& c) const {
            return length_ok(c.size_mm.x) && length_ok(c.size_mm.y) && length_ok(c.size_mm.z);
        }
        bool operator()(const Pyramid& p) const {
            return length_ok(p.size_mm.x) && length_ok(p.size_mm.y) && length_ok(p.size_mm.z);
        }
        bool operator()(const Sphere& s) const { return length_ok(s.radius_mm); }
        bool operator()(const Cylinder& c) const { return length_ok(c.radius_mm) && length_ok(c.height_mm); }
        bool operator()(const Cone& c) const { return length_ok(c.radius_mm) && length_ok(c.height_mm); }
        bool operator()(const Torus& t) const {
            if (!length_ok(t.tube_radius_mm)) return false;
            if (!(t.major_radius_mm > t.tube_radius_mm)) return false;
            const float sum = t.major_radius_mm + t.tube_radius_mm;
            return length_ok(sum);
        }
        bool operator()(const MeshPrimitive& m) const { return m.mesh && m.mesh->is_valid(); }
    };
    return std::visit(Check{}, shape);
}

const MeshPtr* Primitive::mesh() const {
    const auto* m = std::get_if<MeshPrimitive>(&shape);
    return m ? &m->mesh : nullptr;
}

bool operator==(const Primitive& a, const Primitive& b) {
    if (a.shape.index() != b.shape.index()) return false;
    struct Eq {
        const Primitive& other;
        bool operator()(const Cube& x) const {
            const auto& y = std::get<Cube>(other.shape);
            return x.size_mm.x == y.size_mm.x && x.size_mm.y == y.size_mm.y && x.size_mm.z == y.size_mm.z;
        }
        bool operator()(const Pyramid& x) const {
            const auto& y = std::get<Pyramid>(other.shape);
            return x.size_mm.x == y.size_mm.x && x.size_mm.y == y.size_mm.y && x.size_mm.z == y.size_mm.z;
        }
        bool operator()(const Sphere& x) const { return x.radius_mm == std::get<Sphere>(other.shape).radius_mm; }
        bool operator()(const Cylinder& x) const {
            const auto& y = std::get<Cylinder>(other.shape);
            return x.radius_mm == y.radius_mm && x.height_mm == y.height_mm;
        }
        bool operator()(const Cone& x) const {
            const auto& y = std::get<Cone>(other.shape);
            return x.radius_mm == y.radius_mm && x.height_mm == y.height_mm;
        }
        bool operator()(const Torus& x) const {
            const auto& y = std::get<Torus>(other.shape);
            return x.major_radius_mm == y.major_radius_mm && x.tube_radius_mm == y.tube_radius_mm;
        }
        bool operator()(const MeshPrimitive& x) const {
            const auto& y = std::get<MeshPrimitive>(other.shape);
            if (x.mesh == y.mesh) return true;
            if (!x.mesh || !y.mesh) return false;
            return *x.mesh == *y.mesh;
        }
    };
    return std::visit(Eq{b}, a.shape);
}

}  // namespace vx
