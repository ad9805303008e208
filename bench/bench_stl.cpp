// STL import and export of a 200,000-triangle closed mesh (a UV sphere of 400 × 251 segments).
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <benchmark/benchmark.h>

#include "export/export.hpp"
#include "import/import.hpp"

namespace {
namespace fs = std::filesystem;
using namespace vx;

// 2 × longitudes × (bands − 1) = 200,000 triangles, outward, no repeated corners.
Mesh sphere_200k() {
    constexpr int longitudes = 400, bands = 251;
    constexpr double r = 100.0, pi = 3.14159265358979323846;
    Mesh m;
    m.vertices.emplace_back(0.0f, static_cast<float>(r), 0.0f);
    // The poles are single vertices, so the rings run from 1 to 250 and theta never reaches 0 or
    // pi, where a ring would shrink to a point.
    for (int i = 1; i < bands; ++i) {
        const double theta = pi * i / bands;
        for (int j = 0; j < longitudes; ++j) {
            const double phi = 2 * pi * j / longitudes;
            m.vertices.emplace_back(static_cast<float>(r * std::sin(theta) * std::cos(phi)),
                                    static_cast<float>(r * std::cos(theta)),
                                    static_cast<float>(r * std::sin(theta) * std::sin(phi)));
        }
    }
    const auto south = static_cast<std::uint32_t>(m.vertices.size());
    m.vertices.emplace_back(0.0f, static_cast<float>(-r), 0.0f);
    // Index 0 is the north pole, hence the 1 + and the need for i >= 1. The modulo closes each
    // ring: ring(1, 400) is ring(1, 0) = 1. The last one, ring(250, 399), is 100,000, just below
    // south at 100,001.
    auto ring = [&](int i, int j) { return static_cast<std::uint32_t>(1 + (i - 1) * longitudes + j % longitudes); };
    for (int j = 0; j < longitudes; ++j) {
        // The caps are fans of 400 triangles each, and the 249 strips between rings add 2 × 400
        // each: 400 + 199,200 + 400 = 200,000. The north fan takes j + 1 before j and the south
        // fan the reverse, so that both face outward.
        m.indices.insert(m.indices.end(), {0u, ring(1, j + 1), ring(1, j)});
        for (int i = 1; i < bands - 1; ++i) {
            m.indices.insert(m.indices.end(), {ring(i, j), ring(i, j + 1), ring(i + 1, j)});
            m.indices.insert(m.indices.end(), {ring(i, j + 1), ring(i + 1, j + 1), ring(i + 1, j)});
        }
        m.indices.insert(m.indices.end(), {south, ring(bands - 1, j), ring(bands - 1, j + 1)});
    }
    return m;
}

// Appends the bytes as they lie in memory, so numbers keep the host's byte order; binary STL is
// little-endian.
void put(std::string& out, const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }

std::string binary_of(const Mesh& m) {
    // Binary STL begins with an 80-byte header and a 4-byte triangle count. The zero header cannot
    // be taken for the word "solid" that opens the ASCII form.
    std::string out(80, '\0');
    const auto n = static_cast<std::uint32_t>(m.indices.size() / 3);
    put(out, &n, 4);
    for (std::size_t t = 0; t < m.indices.size(); t += 3) {
        // With zero normals, the vertex order alone tells which side is outside.
        const float normal[3] = {0, 0, 0};
        put(out, normal, 12);
        for (int k = 0; k < 3; ++k) put(out, &m.vertices[m.indices[t + k]], 12);
        // Two attribute bytes end the record: 12 + 3 × 12 + 2 = 50 bytes per triangle.
        out.append(2, '\0');
    }
    return out;
}

std::string ascii_of(const Mesh& m) {
    std::string out = "solid sphere\n";
    for (std::size_t t = 0; t < m.indices.size(); t += 3) {
        out += "  facet normal 0 0 0\n    outer loop\n";
        for (int k = 0; k < 3; ++k) {
            const glm::vec3& v = m.vertices[m.indices[t + k]];
            out += "      vertex " + format_float(v.x) + " " + format_float(v.y) + " " + format_float(v.z) + "\n";
        }
        out += "    endloop\n  endfacet\n";
    }
    return out + "endsolid sphere\n";
}

// Members are initialised in declaration order, so mesh has to stay ahead of binary and ascii,
// which are built from it.
struct Fixture {
    fs::path dir;
    Mesh mesh;
    std::string binary, ascii;
    fs::path binary_file, ascii_file;

    Fixture() : mesh(sphere_200k()), binary(binary_of(mesh)), ascii(ascii_of(mesh)) {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string tmpl = (fs::temp_directory_path() / "vx-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        binary_file = dir / "sphere_binary.stl";
        ascii_file = dir / "sphere_ascii.stl";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a benchmark opens it.
        std::ofstream(binary_file, std::ios::binary).write(binary.data(), static_cast<std::streamsize>(binary.size()));
        std::ofstream(ascii_file, std::ios::binary).write(ascii.data(), static_cast<std::streamsize>(ascii.size()));
    }
    ~Fixture() {
        // With ec, a failed removal is not thrown out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built on the first call and shared by all four benchmarks, which call it before their timed
// loops. The directory is removed at normal program exit.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void stl_parse_binary_200k(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto mesh = stl_import::parse_stl(f.binary);
        // Parses from memory, without file access. 600,000 indices are 3 × 200,000, so a lost
        // triangle counts as a failure.
        if (!mesh || mesh->indices.size() != 600'000) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(mesh);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.binary.size()));
}

void import_file(benchmark::State& state, const fs::path& file, std::size_t bytes) {
    for (auto _ : state) {
        auto add = stl_import::load_stl(file);
        if (!add) state.SkipWithError(stl_import::message(add.error()).c_str());
        benchmark::DoNotOptimize(add);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void stl_import_binary_200k(benchmark::State& state) {
    import_file(state, fixture().binary_file, fixture().binary.size());
}

// The text form is longer for the same triangles, so compare it with the binary import by time
// rather than by bytes per second.
void stl_import_ascii_200k(benchmark::State& state) {
    import_file(state, fixture().ascii_file, fixture().ascii.size());
}

void stl_export_200k(benchmark::State& state) {
    Fixture& f = fixture();
    Scene scene;
    const auto added = scene.apply(cmd::AddObject{"Сфера", Primitive{MeshPrimitive{std::make_shared<const Mesh>(f.mesh)}},
                                                  Transform{}, Color{1, 1, 1, 1}, false});
    // A skip set before the loop makes the loop run zero times.
    if (!added) state.SkipWithError("scene refused the mesh");
    // Each iteration writes the same path, so all saves after the first meet an existing file.
    const fs::path target = f.dir / "export.stl";
    for (auto _ : state) {
        auto r = stl_export::save_stl(target, scene);
        if (!r) state.SkipWithError(stl_export::message(r.error()).c_str());
    }
    // Computed, not read from the file: 84 + 50 × 200,000 = 10,000,084 bytes, the size of a binary
    // STL with this many triangles.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (84 + 50 * 200'000)));
}

}  // namespace

BENCHMARK(stl_parse_binary_200k)->Unit(benchmark::kMillisecond);
BENCHMARK(stl_import_binary_200k)->Unit(benchmark::kMillisecond);
BENCHMARK(stl_import_ascii_200k)->Unit(benchmark::kMillisecond);
BENCHMARK(stl_export_200k)->Unit(benchmark::kMillisecond);
