// STL files made by the tests themselves: triangle lists, their binary and ASCII forms, temporary folders.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "base/base.hpp"
#include "geometry/geometry.hpp"

namespace vx::test {

using Triangle = std::array<glm::vec3, 3>;
using Triangles = std::vector<Triangle>;

// Undoes the indexing: each triangle gets its own copies of its corners, as STL stores them. Every
// index must lie within mesh.vertices, since none is checked here.
inline Triangles triangles_of(const Mesh& mesh, glm::vec3 offset = {0, 0, 0}) {
    Triangles out;
    // Writing i + 2 < size avoids the unsigned wrap that size - 2 would give for an empty mesh.
    // Left-over indices are skipped: with 7 of them the loop stops after two triangles.
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        out.push_back({mesh.vertices[mesh.indices[i]] + offset, mesh.vertices[mesh.indices[i + 1]] + offset,
                       mesh.vertices[mesh.indices[i + 2]] + offset});
    }
    return out;
}

// An axis-aligned box from `lo` to `hi`, 12 outward triangles with repeated corners.
inline Triangles box(glm::vec3 lo, glm::vec3 hi) {
    // The primitive receives the box's extents, and the midpoint is added as the offset. From (10,
    // -4, 100) to (30, 6, 101) that is a size of (20, 10, 1) moved by (20, 1, 100.5).
    Mesh cube = geometry::primitive_mesh(Primitive{Cube{hi - lo}});
    return triangles_of(cube, (lo + hi) * 0.5f);
}

// Swapping two corners flips a triangle's winding and with it the side it faces. The list is taken
// by value, so the caller's stays as it was.
inline Triangles reversed(Triangles t) {
    for (Triangle& tri : t) std::swap(tri[1], tri[2]);
    return t;
}

// Copies the bytes in the machine's own order, which is STL's order on little-endian machines. The
// explicit length keeps zero bytes.
inline void put_u32(std::string& out, std::uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}
// Works on the bit pattern, so NaN, infinities and the sign of -0 reach the file unchanged.
inline void put_f32(std::string& out, float v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

// Binary STL; `count` overrides the declared triangle count.
inline std::string binary_stl(const Triangles& tris, std::string header = {}, std::int64_t count = -1) {
    // Pads a short header with NULs and cuts a long one, so the count lands at byte 80.
    header.resize(80, '\0');
    std::string out = header;
    // A negative count means the real one; 0 is a valid override.
    put_u32(out, count >= 0 ? static_cast<std::uint32_t>(count) : static_cast<std::uint32_t>(tris.size()));
    for (const Triangle& t : tris) {
        for (int k = 0; k < 3; ++k) put_f32(out, 0.0f);  // normals are ignored on reading
        for (const glm::vec3& v : t) {
            put_f32(out, v.x);
            put_f32(out, v.y);
            put_f32(out, v.z);
        }
        // The attribute bytes end the record: 12 for the normal, 36 for the corners and these 2
        // make 50.
        out.append(2, '\0');
    }
    return out;
}

inline std::string ascii_number(float v) { return format_float(v); }

// Leaves out the solid and endsolid lines, so tests can put their own, including broken ones,
// around valid facets.
inline std::string ascii_facets(const Triangles& tris, const std::string& eol = "\n") {
    std::string out;
    for (const Triangle& t : tris) {
        out += "  facet normal 0 0 0" + eol + "    outer loop" + eol;
        for (const glm::vec3& v : t) {
            out += "      vertex " + ascii_number(v.x) + " " + ascii_number(v.y) + " " + ascii_number(v.z) + eol;
        }
        out += "    endloop" + eol + "  endfacet" + eol;
    }
    return out;
}

// An empty name still leaves the space after "solid".
inline std::string ascii_stl(const Triangles& tris, const std::string& name = "part", const std::string& eol = "\n") {
    return "solid " + name + eol + ascii_facets(tris, eol) + "endsolid " + name + eol;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp overwrites the X characters in place, so it needs a writable buffer and not a
        // temporary's c_str().
        std::string tmpl = (std::filesystem::temp_directory_path() / "vx-test-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        // A folder without owner rights could not be emptied, so they are restored first. The
        // error_code overloads keep the destructor from throwing.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    // A copy would delete the folder while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // The stream closes on return, so the bytes can be read back at once.
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Signed volume of a closed triangle mesh, in 64-bit.
inline double volume_of(const Mesh& mesh) {
    // Sums signed tetrahedra between the origin and each triangle, a · (b × c) / 6. Outward
    // winding gives a positive total and inward a negative one.
    double v = 0;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const glm::dvec3 a(mesh.vertices[mesh.indices[i]]), b(mesh.vertices[mesh.indices[i + 1]]),
            c(mesh.vertices[mesh.indices[i + 2]]);
        v += (a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) + a.z * (b.x * c.y - b.y * c.x)) / 6.0;
    }
    return v;
}

}  // namespace vx::test
