/*
 * Decides whether meshes and shapes are usable and whether two of them are equal. Both questions
 * about a Primitive are dispatched on the alternative it holds, and a mesh primitive passes them
 * on to Mesh. Mesh::is_valid goes from sizes to coordinates to single triangles and only then to
 * edges, because each step relies on what the earlier ones have ruled out. Nothing is cached here,
 * so each call scans the lists again.
 */
#include <algorithm>
#include <cmath>

#include "geometry/geometry.hpp"

namespace vx {
namespace {

// Zero, negative, infinite and NaN lengths are all refused; the limit itself is allowed.
bool length_ok(float v) { return std::isfinite(v) && v > 0.0f && v <= kCoordinateLimit; }

// Shifts larger entries right until each value fits. The cost is quadratic in the length, so
// edges_closed uses it only for short buckets.
void insertion_sort(std::uint32_t* first, std::uint32_t* last) {
    for (std::uint32_t* i = first + 1; i < last; ++i) {
        const std::uint32_t v = *i;
        std::uint32_t* j = i;
        for (; j > first && *(j - 1) > v; --j) *j = *(j - 1);
        *j = v;
    }
}

// Every undirected edge must be used exactly twice, once in each direction (use count 2, balance 0).
// The edge table is kept as buckets by the smaller end, each entry the larger end shifted left by one
// with the low bit set when the edge runs from the larger to the smaller index: a bucket sorted is
// valid when it splits into pairs (2k, 2k + 1). Linear, and far faster than a node-based hash map.
bool edges_closed(const std::vector<std::uint32_t>& indices, std::size_t vertex_count) {
    // The extra slot lets bucket v be counted at v + 1, so that the running sum leaves starts
    // rather than ends.
    std::vector<std::uint32_t> bucket_end(vertex_count + 1, 0);
    const std::size_t ni = indices.size();
    auto tri_edges = [&](std::size_t t, auto&& visit) {
        const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        visit(a, b);
        visit(b, c);
        visit(c, a);
    };
    for (std::size_t t = 0; t < ni; t += 3) {
        tri_edges(t, [&](std::uint32_t from, std::uint32_t to) { ++bucket_end[std::min(from, to) + 1]; });
    }
    // Bucket sizes 2 and 3 are stored as 0, 2, 3 and become 0, 2, 5: bucket 0 starts at 0, bucket
    // 1 at 2, and 5 is the total.
    for (std::size_t v = 0; v < vertex_count; ++v) bucket_end[v + 1] += bucket_end[v];
    // bucket_end[v] is now the start of bucket v; filling moves it to the end of bucket v.
    std::vector<std::uint32_t> entries(ni);
    for (std::size_t t = 0; t < ni; t += 3) {
        tri_edges(t, [&](std::uint32_t from, std::uint32_t to) {
            const bool forward = from < to;
            const std::uint32_t lo = forward ? from : to, hi = forward ? to : from;
            // Edge 3 to 7 goes into bucket 3 as 14, and 7 to 3 into the same bucket as 15. The
            // shift cannot overflow, since is_valid admits at most 1,000,000 vertices.
            entries[bucket_end[lo]++] = (hi << 1) | (forward ? 0u : 1u);
        });
    }
    std::uint32_t begin = 0;
    for (std::size_t v = 0; v < vertex_count; ++v) {
        const std::uint32_t end = bucket_end[v];
        // An odd bucket has an edge without a partner. Refusing it here also keeps p[1] below
        // inside the bucket.
        if ((end - begin) % 2 != 0) return false;
        std::uint32_t* first = entries.data() + begin;
        std::uint32_t* last = entries.data() + end;
        if (last - first <= 32) {
            insertion_sort(first, last);
        } else {
            std::sort(first, last);
        }
        // 14, 15 passes. 14, 14 is one direction used twice and fails, as does 14, 14, 15, 15, an
        // edge shared by four triangles.
        for (std::uint32_t* p = first; p < last; p += 2) {
            if ((p[0] & 1u) != 0 || p[1] != p[0] + 1) return false;
        }
        begin = end;
    }
    return true;
}

}  // namespace

bool Mesh::is_valid() const {
    const std::size_t nv = vertices.size();
    // Four vertices and twelve indices make a tetrahedron, the smallest closed triangle mesh.
    if (nv < 4 || nv > 1'000'000) return false;
    const std::size_t ni = indices.size();
    if (ni < 12 || ni > 6'000'000 || ni % 3 != 0) return false;
    for (const glm::vec3& v : vertices) {
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(v[k]) || std::fabs(v[k]) > kCoordinateLimit) return false;
        }
    }
    // Sums A · (B × C) / 6, the signed volume of the tetrahedron each triangle spans with the
    // origin. Over a closed surface this gives the enclosed volume wherever the origin lies,
    // negative when the triangles wind inwards, so an inside-out mesh is refused.
    double volume = 0;
    for (std::size_t t = 0; t < ni; t += 3) {
        const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        // Has to come before the vertices are read through these indices.
        if (a >= nv || b >= nv || c >= nv) return false;
        if (a == b || b == c || a == c) return false;
        const glm::dvec3 A(vertices[a]), B(vertices[b]), C(vertices[c]);
        const glm::dvec3 ab = B - A, ac = C - A;
        const glm::dvec3 cr(ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x);
        // Catches what the index comparison cannot: distinct indices at the same point, or three
        // corners in line. Legs of 0.001 mm at a right angle give 1e-12 and pass. Written negated
        // so that a NaN would fail too.
        if (!(cr.x * cr.x + cr.y * cr.y + cr.z * cr.z > kDegenerateArea)) return false;
        const glm::dvec3 bc(B.y * C.z - B.z * C.y, B.z * C.x - B.x * C.z, B.x * C.y - B.y * C.x);
        volume += (A.x * bc.x + A.y * bc.y + A.z * bc.z) / 6.0;
    }
    // Every failure gives the same answer, so the edge table is checked after the volume: it only ever
    // sees indices that passed the range test.
    if (!(volume > 0)) return false;
    return edges_closed(indices, nv);
}

// Order matters: the same surface with its vertices or triangles listed differently is unequal.
// Neither grain nor proved is compared.
bool operator==(const Mesh& a, const Mesh& b) {
    if (a.vertices.size() != b.vertices.size() || a.indices != b.indices) return false;
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        const glm::vec3 &p = a.vertices[i], &q = b.vertices[i];
        if (!(p.x == q.x && p.y == q.y && p.z == q.z)) return false;
    }
    return true;
}

// Check has one overload per alternative, so a shape added to the variant does not compile until
// it gets its own rule.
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
            // The tube must stay clear of the axis, so equal radii are refused. The major radius
            // needs no check of its own: a NaN fails this comparison, and the sum, the outer
            // radius (40 + 10 = 50 by default), bounds it from above.
            if (!(t.major_radius_mm > t.tube_radius_mm)) return false;
            const float sum = t.major_radius_mm + t.tube_radius_mm;
            return length_ok(sum);
        }
        bool operator()(const MeshPrimitive& m) const { return m.mesh && m.mesh->is_valid(); }
    };
    return std::visit(Check{}, shape);
}

// The pointer leads into this primitive's own variant, so it is good only while the primitive
// lives and keeps its shape. The MeshPtr it leads to may itself be null.
const MeshPtr* Primitive::mesh() const {
    const auto* m = std::get_if<MeshPrimitive>(&shape);
    return m ? &m->mesh : nullptr;
}

bool operator==(const Primitive& a, const Primitive& b) {
    // Equal indices are what allow Eq to call std::get on the other shape without it throwing.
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
            // A shared mesh is equal without a walk through its lists, and so are two null
            // pointers; one null alone is unequal.
            if (x.mesh == y.mesh) return true;
            if (!x.mesh || !y.mesh) return false;
            return *x.mesh == *y.mesh;
        }
    };
    return std::visit(Eq{b}, a.shape);
}

}  // namespace vx
