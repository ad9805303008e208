// Merge and extrusion timings on the shapes users build most, and on what they do next with a merged
// result: merge it again with a kept piece, with turned copies, with its own STL.
//
// With VEXORIN_BENCH_MESH_DIR naming a folder, the merge rows also write there the world meshes of
// the merges they time and the steps that combine them, one folder per row, so that another library
// can run the same operations on the same triangles (bench/manifold_compare.mjs).
//
// With VEXORIN_BENCH_HASH naming a file, every result mesh and translation (each row's, each step of a
// chain, each set-up merge) is written there as one line of a hash, the first time it is made, so that
// a change meant to keep behaviour can be checked against the same run before it. VEXORIN_BENCH_ONCE=1
// runs each row once, for hashing only; VEXORIN_BENCH_THREADS caps the task scheduler's threads.
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "../tests/csg/fine_sphere.hpp"
#include "../tests/csg/world_mesh.hpp"
#include "csg/csg.hpp"
#include "export/export.hpp"
#include "import/import.hpp"
#include "sketch/sketch.hpp"

namespace {

using namespace vx;

Object body(Primitive p, glm::vec3 at, bool hole = false) {
    Object o;
    o.id = 1;
    o.name.assign(5, 'b');
    o.primitive = std::move(p);
    o.transform.translation_mm = at;
    o.is_hole = hole;
    return o;
}

// ---- result hashes ---------------------------------------------------------------------------------

// FNV-1a over the bits of the floats and indices: any change of a coordinate's last bit shows.
struct Fnv {
    std::uint64_t h = 14695981039346656037ull;
    void add(std::uint64_t word) {
        for (int i = 0; i < 8; ++i) {
            h ^= (word >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    }
};

std::FILE* hash_file() {
    static std::FILE* file = [] {
        const char* path = ::getenv("VEXORIN_BENCH_HASH");
        return path == nullptr || *path == '\0' ? nullptr : std::fopen(path, "w");
    }();
    return file;
}

// Rows run many times; only the first result of each row and step is written.
bool first_time(const std::string& key) {
    static std::set<std::string> written;
    return written.insert(key).second;
}

void hash_result(const std::string& row, const std::string& step, const Result<Combined, CsgError>& r) {
    std::FILE* file = hash_file();
    if (file == nullptr || !first_time(row + " " + step)) return;
    if (!r.ok()) {
        std::fprintf(file, "%s %s error %s\n", row.c_str(), step.c_str(), message(r.error()).c_str());
        std::fflush(file);
        return;
    }
    const Mesh& m = *r->mesh;
    Fnv f;
    for (const glm::vec3& v : m.vertices) {
        f.add(std::bit_cast<std::uint32_t>(v.x) | std::uint64_t{std::bit_cast<std::uint32_t>(v.y)} << 32);
        f.add(std::bit_cast<std::uint32_t>(v.z));
    }
    for (std::uint32_t i : m.indices) f.add(i);
    const glm::vec3 t = r->transform.translation_mm;
    f.add(std::bit_cast<std::uint32_t>(t.x) | std::uint64_t{std::bit_cast<std::uint32_t>(t.y)} << 32);
    f.add(std::bit_cast<std::uint32_t>(t.z));
    f.add(std::bit_cast<std::uint64_t>(m.grain));
    std::fprintf(file, "%s %s %016llx %zu %zu\n", row.c_str(), step.c_str(), static_cast<unsigned long long>(f.h),
                 m.vertices.size(), m.indices.size() / 3);
    std::fflush(file);
}

void run_combine(benchmark::State& state, const char* row, const std::vector<Object>& objects, bool intersect = false) {
    for (auto _ : state) {
        auto r = intersect ? csg::intersect(objects) : csg::combine(objects);
        hash_result(row, "result", r);
        if (!r.ok()) {
            state.SkipWithError(message(r.error()).c_str());
            break;
        }
        state.counters["triangles"] = static_cast<double>(r->mesh->indices.size() / 3);
        benchmark::DoNotOptimize(r);
    }
}

// The world meshes of the timed merges and their steps, written when VEXORIN_BENCH_MESH_DIR is set:
// <dir>/<row>/mesh_<n>.bin (vertex count, triangle count as 32-bit; x, y, z as 64-bit floats per
// vertex; three 32-bit indices per triangle; little-endian) and <dir>/<row>/steps.json. A step unites
// its bodies and subtracts its holes, or intersects its bodies; "previous" is the last step's result.
struct Recording {
    std::filesystem::path folder;
    int meshes = 0;
    std::string steps;
};

std::optional<Recording> recording(const char* row) {
    const char* dir = ::getenv("VEXORIN_BENCH_MESH_DIR");
    if (dir == nullptr || *dir == '\0') return std::nullopt;
    Recording r{std::filesystem::path(dir) / row, 0, {}};
    std::filesystem::create_directories(r.folder);
    return r;
}

std::string recorded(Recording& r, const Object& o) {
    const test::WorldMesh w = test::world_mesh(o);
    const std::string name = "mesh_" + std::to_string(r.meshes++) + ".bin";
    std::ofstream f(r.folder / name, std::ios::binary);
    const std::uint32_t counts[2] = {static_cast<std::uint32_t>(w.points.size()),
                                     static_cast<std::uint32_t>(w.indices.size() / 3)};
    f.write(reinterpret_cast<const char*>(counts), sizeof counts);
    f.write(reinterpret_cast<const char*>(w.points.data()), static_cast<std::streamsize>(w.points.size() * sizeof(glm::dvec3)));
    f.write(reinterpret_cast<const char*>(w.indices.data()), static_cast<std::streamsize>(w.indices.size() * 4));
    if (!f) throw std::runtime_error("cannot write " + (r.folder / name).string());
    return name;
}

// One step: each operand is an object (written as a mesh) or the previous step's result.
struct Operand {
    const Object* object = nullptr;  // null: the previous result
    bool hole = false;
};

// {"previous": …, "turn": [row-major 3 × 3]}: the previous result turned about its centre by the
// rotation world_mesh applies for that quaternion.
std::string turned_previous(const Quat& q) {
    const glm::dmat3 m = glm::mat3_cast(glm::dquat(q.w, q.x, q.y, q.z));
    std::string out = "{\"previous\": true, \"turn\": [";
    char number[32];
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            std::snprintf(number, sizeof number, "%.17g", m[col][row]);
            out += std::string(row + col > 0 ? ", " : "") + number;
        }
    }
    return out + "]}";
}

void record_step(std::optional<Recording>& r, const std::vector<Operand>& operands, bool intersect = false) {
    if (!r) return;
    std::string bodies, holes;
    for (const Operand& o : operands) {
        std::string& list = o.hole ? holes : bodies;
        if (!list.empty()) list += ", ";
        list += "\"" + (o.object ? recorded(*r, *o.object) : std::string("previous")) + "\"";
    }
    if (!r->steps.empty()) r->steps += ",\n";
    r->steps += "  {\"intersect\": " + std::string(intersect ? "true" : "false") + ", \"bodies\": [" + bodies +
                "], \"holes\": [" + holes + "]}";
}

// The intersection of the previous result and that result turned by q about its centre.
void record_turned_step(std::optional<Recording>& r, const Quat& q) {
    if (!r) return;
    if (!r->steps.empty()) r->steps += ",\n";
    r->steps += "  {\"intersect\": true, \"bodies\": [\"previous\", " + turned_previous(q) + "], \"holes\": []}";
}

void finish_recording(std::optional<Recording>& r) {
    if (!r) return;
    std::ofstream(r->folder / "steps.json") << "[\n" << r->steps << "\n]\n";
}

// One merge of objects, recorded as one step.
void run_recorded(benchmark::State& state, const char* row, const std::vector<Object>& objects, bool intersect = false) {
    std::optional<Recording> r = recording(row);
    std::vector<Operand> operands;
    for (const Object& o : objects) operands.push_back({&o, o.is_hole});
    record_step(r, operands, intersect);
    finish_recording(r);
    run_combine(state, row, objects, intersect);
}

void csg_union_two_spheres(benchmark::State& state) {
    run_recorded(state, "csg_union_two_spheres", {body(Sphere{50}, {0, 0, 0}), body(Sphere{50}, {50, 0, 0})});
}

void csg_cube_minus_cylinder(benchmark::State& state) {
    run_recorded(state, "csg_cube_minus_cylinder", {body(Cube{{100, 100, 100}}, {0, 0, 0}), body(Cylinder{25, 200}, {0, 0, 0}, true)});
}

void csg_union_20_primitives(benchmark::State& state) {
    const std::vector<Primitive> palette = {Cube{}, Sphere{}, Cylinder{}, Cone{}, Pyramid{}, Torus{}};
    std::vector<Object> objects;
    for (int i = 0; i < 20; ++i) objects.push_back(body(palette[i % palette.size()], {70.0f * i, 0, 0}));
    run_recorded(state, "csg_union_20_primitives", objects);
}

void csg_intersect_three_spheres(benchmark::State& state) {
    run_recorded(state, "csg_intersect_three_spheres", {body(Sphere{50}, {0, 0, 0}), body(Sphere{50}, {40, 0, 0}), body(Sphere{50}, {20, 0, 34.64f})},
                true);
}

void csg_union_200k_spheres(benchmark::State& state) {
    const MeshPtr sphere = test::fine_sphere(50, 251, 400);  // 200,000 triangles
    run_recorded(state, "csg_union_200k_spheres", {body(MeshPrimitive{sphere}, {0, 0, 0}), body(MeshPrimitive{sphere}, {50, 0, 0})});
}

// One fixed chain of 30 unions and differences, each fed the previous result, as a user builds a part.
void csg_chain_30_steps(benchmark::State& state) {
    const std::vector<Primitive> palette = {Cube{}, Sphere{}, Cylinder{}, Cone{}, Pyramid{}, Torus{}};
    std::optional<Recording> record = recording("csg_chain_30_steps");
    for (auto _ : state) {
        std::mt19937 rng(7);
        auto uniform = [&](double lo, double hi) { return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng)); };
        auto shape = [&](float spread) {
            Object o = body(palette[std::uniform_int_distribution<std::size_t>(0, palette.size() - 1)(rng)],
                            {uniform(-spread, spread), uniform(-spread, spread), uniform(-spread, spread)});
            const glm::vec3 axis = glm::normalize(glm::vec3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1) + 1e-3f));
            const float half = uniform(0, static_cast<float>(std::numbers::pi));
            o.transform.rotation = Quat{axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half)};
            o.transform.scale = {uniform(0.5, 1.5), uniform(0.5, 1.5), uniform(0.5, 1.5)};
            return o;
        };
        Object current = shape(0);
        const Object first = current;
        bool any = false;
        std::size_t triangles = 0;
        for (int step = 0; step < 30; ++step) {
            Object tool = shape(40);
            tool.is_hole = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
            auto r = csg::combine(std::vector<Object>{current, tool});
            hash_result("csg_chain_30_steps", "step" + std::to_string(step + 1), r);
            if (!r.ok()) continue;  // a hole that removed everything: go on with the part as it was
            // The steps that gave a solid, as they were merged (the first run only, untimed).
            if (record) {
                state.PauseTiming();
                record_step(record, {any ? Operand{} : Operand{&first}, Operand{&tool, tool.is_hole}});
                state.ResumeTiming();
            }
            any = true;
            current = body(MeshPrimitive{r->mesh}, r->transform.translation_mm);
            triangles = r->mesh->indices.size() / 3;
        }
        state.counters["triangles"] = static_cast<double>(triangles);
        benchmark::DoNotOptimize(current);
        if (record) {
            state.PauseTiming();
            finish_recording(record);
            record.reset();
            state.ResumeTiming();
        }
    }
}

// ---- re-merges ----------------------------------------------------------------------------------------

Quat turned(glm::dvec3 axis, double radians) {
    axis = glm::normalize(axis);
    const double s = std::sin(radians / 2);
    return Quat{static_cast<float>(axis.x * s), static_cast<float>(axis.y * s), static_cast<float>(axis.z * s),
                static_cast<float>(std::cos(radians / 2))};
}

Object turned_body(Primitive p, glm::vec3 at, Quat q, bool hole = false) {
    Object o = body(std::move(p), at, hole);
    o.transform.rotation = q;
    return o;
}

Object mesh_body(const Combined& c) { return body(MeshPrimitive{c.mesh}, c.transform.translation_mm); }

// The merge of the set-up; an error when it does not give a solid.
std::optional<Object> prepared(benchmark::State& state, const char* row, const std::vector<Object>& objects) {
    auto r = csg::combine(objects);
    hash_result(row, "set-up", r);
    if (!r.ok()) {
        state.SkipWithError(("set-up: " + message(r.error())).c_str());
        return std::nullopt;
    }
    return mesh_body(*r);
}

const Object kCube = body(Cube{{100, 100, 100}}, {0, 0, 0});
const Object kRod = turned_body(Cylinder{25, 200}, {10, 0, 5}, turned({1, 2, 3}, 0.7));

Object as_hole(Object o) {
    o.is_hole = true;
    return o;
}

// (cube − turned rod) ∪ the same rod: the hole filled again by the piece that made it.
void csg_reapply_hole(benchmark::State& state) {
    const auto drilled = prepared(state, "csg_reapply_hole", {kCube, as_hole(kRod)});
    if (!drilled) return;
    run_recorded(state, "csg_reapply_hole", {*drilled, kRod});
}

// Two turned spheres united, then the second taken away again.
void csg_union_then_remove(benchmark::State& state) {
    const Object first = turned_body(Sphere{50}, {0, 0, 0}, turned({1, 2, 3}, 0.7));
    const Object second = turned_body(Sphere{50}, {30, 10, 0}, turned({0, 1, 0}, 0.3));
    const auto united = prepared(state, "csg_union_then_remove", {first, second});
    if (!united) return;
    run_recorded(state, "csg_union_then_remove", {*united, as_hole(second)});
}

// A sphere united with its copy turned 23° about (1, 2, 3), whose facets cross all over, minus the
// copy again: nearly every corner of the union lies on a face of the copy.
void csg_crossed_copies_less_copy(benchmark::State& state) {
    const Object sphere = turned_body(Sphere{50}, {0, 0, 0}, turned({1, 0, 0}, 0));
    const Object copy = turned_body(Sphere{50}, {0, 0, 0}, turned({1, 2, 3}, 23 * std::numbers::pi / 180));
    const auto united = prepared(state, "csg_crossed_copies_less_copy", {sphere, copy});
    if (!united) return;
    run_recorded(state, "csg_crossed_copies_less_copy", {*united, as_hole(copy)});
}

// A 200,000-triangle sphere with a turned cube united, then the cube taken away again: the merge
// again should cost what the cube's corner of the sphere costs, not the whole sphere.
void csg_large_less_kept_piece(benchmark::State& state) {
    const Object ball = body(MeshPrimitive{test::fine_sphere(50, 251, 400)}, {0, 0, 0});
    const Object cube = turned_body(Cube{{30, 30, 30}}, {45, 5, 3}, turned({1, 2, 3}, 0.7));
    const auto united = prepared(state, "csg_large_less_kept_piece", {ball, cube});
    if (!united) return;
    run_recorded(state, "csg_large_less_kept_piece", {*united, as_hole(cube)});
}

// 32 cubes turned j·7° about Y in one merge: a prism of 256 corners.
void csg_turned_cubes_32(benchmark::State& state) {
    std::vector<Object> cubes;
    for (int j = 0; j < 32; ++j) cubes.push_back(turned_body(Cube{{100, 100, 100}}, {0, 0, 0}, turned({0, 1, 0}, j * 7 * std::numbers::pi / 180)));
    run_recorded(state, "csg_turned_cubes_32", cubes);
}

// From cube − rod, each step i = 1…8 unites a Sphere{20} at (−40 + 20i, 40, 0) turned 0.1·i rad about
// (1, 1, 0) and subtracts the rod again, each step fed the last one's result.
void csg_reapply_chain_8(benchmark::State& state) {
    const auto start = prepared(state, "csg_reapply_chain_8", {kCube, as_hole(kRod)});
    if (!start) return;
    std::vector<Object> spheres;
    for (int i = 1; i <= 8; ++i) spheres.push_back(turned_body(Sphere{20}, {-40.0f + 20.0f * i, 40, 0}, turned({1, 1, 0}, 0.1 * i)));
    std::optional<Recording> r = recording("csg_reapply_chain_8");
    const Object hole = as_hole(kRod);
    for (std::size_t i = 0; i < spheres.size(); ++i) {
        record_step(r, {i == 0 ? Operand{&*start} : Operand{}, {&spheres[i]}, {&hole, true}});
    }
    finish_recording(r);
    for (auto _ : state) {
        Object current = *start;
        for (std::size_t i = 0; i < spheres.size(); ++i) {
            auto step = csg::combine(std::vector<Object>{current, spheres[i], hole});
            hash_result("csg_reapply_chain_8", "step" + std::to_string(i + 1), step);
            if (!step.ok()) {
                state.SkipWithError(("step " + std::to_string(i + 1) + ": " + message(step.error())).c_str());
                return;
            }
            current = mesh_body(*step);
        }
        state.counters["triangles"] = static_cast<double>((*current.primitive.mesh())->indices.size() / 3);
    }
}

// The five objects of a small part united with the scene's own STL export read back.
void csg_scene_with_own_reimport(benchmark::State& state) {
    const Quat q = turned({1, 2, 3}, 0.7);
    std::vector<Object> scene = {kCube, body(Sphere{50}, {60, 0, 0}), turned_body(Cylinder{50, 100}, {0, 60, 0}, q),
                                 turned_body(Cone{50, 100}, {0, 0, 60}, q, true),
                                 turned_body(Torus{40, 10}, {-40, 0, 0}, turned({0, 1, 1}, 1.1))};
    std::string folder = (std::filesystem::temp_directory_path() / "vexorin-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("set-up: no temporary folder");
        return;
    }
    const std::filesystem::path stl = std::filesystem::path(folder) / "scene.stl";
    Scene s;
    for (const Object& o : scene) (void)s.apply(cmd::AddObject{o.name, o.primitive, o.transform, o.color, o.is_hole});
    auto saved = stl_export::save_stl(stl, s);
    if (!saved) {
        std::filesystem::remove_all(folder);
        state.SkipWithError(("set-up: " + stl_export::message(saved.error())).c_str());
        return;
    }
    auto loaded = stl_import::load_stl(stl);
    std::filesystem::remove_all(folder);
    if (!loaded) {
        state.SkipWithError(("set-up: " + stl_import::message(loaded.error())).c_str());
        return;
    }
    scene.push_back(body(loaded->primitive, loaded->transform.translation_mm));
    run_recorded(state, "csg_scene_with_own_reimport", scene);
}

// A 200 × 5 × 200 plate less a 10 × 10 grid of Cylinder{5, 20} on a 10 mm pitch, in one merge:
// each hole touches its neighbours.
void csg_plate_minus_touching_holes_100(benchmark::State& state) {
    std::vector<Object> objects = {body(Cube{{200, 5, 200}}, {0, 0, 0})};
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j) objects.push_back(body(Cylinder{5, 20}, {-45.0f + 10.0f * i, 0, -45.0f + 10.0f * j}, true));
    }
    run_recorded(state, "csg_plate_minus_touching_holes_100", objects);
}

// R(k + 1) = R(k) ∩ R(k) turned 1e-3 rad about (1, 2, 3) about its centre, from the 100 mm cube: the
// eight steps, each fed the last one's result.
void csg_turned_chain_slanted_8(benchmark::State& state) {
    const char* row = "csg_turned_chain_slanted_8";
    const Quat q = turned({1, 2, 3}, 1e-3);
    const Object first_copy = turned_body(Cube{{100, 100, 100}}, {0, 0, 0}, q);
    std::optional<Recording> r = recording(row);
    record_step(r, {Operand{&kCube}, Operand{&first_copy}}, true);
    for (int k = 2; k <= 8; ++k) record_turned_step(r, q);
    finish_recording(r);
    for (auto _ : state) {
        Object current = kCube;
        for (int k = 1; k <= 8; ++k) {
            Object copy = current;
            copy.transform.rotation = q;
            auto step = csg::intersect(std::vector<Object>{current, copy});
            hash_result(row, "step" + std::to_string(k), step);
            if (!step.ok()) {
                state.SkipWithError(("step " + std::to_string(k) + ": " + message(step.error())).c_str());
                return;
            }
            current = mesh_body(*step);
        }
        state.counters["triangles"] = static_cast<double>((*current.primitive.mesh())->indices.size() / 3);
    }
}

// The object a contour extrudes to; nullopt (and the row's error) when it does not.
std::optional<Object> sketched(benchmark::State& state, const std::vector<glm::vec2>& points, float height,
                               bool smooth = false) {
    Sketch s;
    s.points = points;
    s.smooth = smooth;
    auto add = s.extrude(height);
    if (!add.ok()) {
        state.SkipWithError((std::string("set-up: ") + message(add.error())).c_str());
        return std::nullopt;
    }
    Object o = body(add->primitive, add->transform.translation_mm);
    o.transform.rotation = add->transform.rotation;
    o.transform.scale = add->transform.scale;
    return o;
}

// A triangle 100 wide and 0.01 high whose base holds 126 collinear points, 5 mm high, united with its
// copy turned 1e-6 rad about Y.
void csg_thin_fan_turned_copy(benchmark::State& state) {
    std::vector<glm::vec2> points;
    for (int i = 0; i < 126; ++i) points.push_back({-50.0f + 100.0f * i / 125, 0});
    points.push_back({0, 0.01f});
    const auto fan = sketched(state, points, 5);
    if (!fan) return;
    Object copy = *fan;
    copy.transform.rotation = turned({0, 1, 0}, 1e-6);
    run_recorded(state, "csg_thin_fan_turned_copy", {*fan, copy});
}

// A smooth sketch circle of radius 50 through 125 points, sampled 16 times a segment (2,000 points),
// 20 mm high, and its copy turned 0.1° about its axis; nothing where the sketch fails.
std::optional<std::pair<Object, Object>> fine_circle_and_turned_copy(benchmark::State& state) {
    std::vector<glm::vec2> points;
    for (int i = 0; i < 125; ++i) {
        const double a = 2 * std::numbers::pi * i / 125;
        points.push_back({static_cast<float>(50 * std::cos(a)), static_cast<float>(50 * std::sin(a))});
    }
    const auto circle = sketched(state, points, 20, true);
    if (!circle) return std::nullopt;
    Object copy = *circle;
    copy.transform.rotation = turned({0, 1, 0}, 0.1 * std::numbers::pi / 180);
    return std::pair{*circle, copy};
}

// The fine circle united with its turned copy.
void csg_fine_circle_turned_copy(benchmark::State& state) {
    const auto shapes = fine_circle_and_turned_copy(state);
    if (!shapes) return;
    const auto& [circle, copy] = *shapes;
    run_recorded(state, "csg_fine_circle_turned_copy", {circle, copy});
}

// The union of the fine circle and its copy turned 0.1° (as in csg_fine_circle_turned_copy) united
// again with the copy: the stored result's caps lie on the copy's.
void csg_fine_circle_remerge(benchmark::State& state) {
    const auto shapes = fine_circle_and_turned_copy(state);
    if (!shapes) return;
    const auto& [circle, copy] = *shapes;
    const auto united = prepared(state, "csg_fine_circle_remerge", {circle, copy});
    if (!united) return;
    run_recorded(state, "csg_fine_circle_remerge", {*united, copy});
}

// A smooth concave flower r = 40 + 12 sin 8θ through 124 points (1,984 samples), 20 mm high, united
// with its copy turned 1.45° about its height.
void csg_fine_flower_turned_copy(benchmark::State& state) {
    std::vector<glm::vec2> points;
    for (int i = 0; i < 124; ++i) {
        const double a = 2 * std::numbers::pi * i / 124, r = 40 + 12 * std::sin(8 * a);
        points.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
    }
    const auto flower = sketched(state, points, 20, true);
    if (!flower) return;
    Object copy = *flower;
    copy.transform.rotation = turned({0, 1, 0}, 1.45 * std::numbers::pi / 180);
    run_recorded(state, "csg_fine_flower_turned_copy", {*flower, copy});
}

void sketch_extrude_2048_points(benchmark::State& state) {
    Sketch s;
    s.smooth = true;
    for (int i = 0; i < 128; ++i) {
        const double a = 2 * std::numbers::pi * i / 128;
        s.points.push_back({static_cast<float>(500 * std::cos(a)), static_cast<float>(300 * std::sin(a))});
    }
    for (auto _ : state) {
        auto r = s.extrude(10);
        if (!r.ok()) {
            state.SkipWithError(message(r.error()));
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* threads = ::getenv("VEXORIN_BENCH_THREADS");
    std::optional<tbb::global_control> cap;
    if (threads != nullptr && std::atoi(threads) > 0) {
        cap.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(std::atoi(threads)));
    }
    const char* once_env = ::getenv("VEXORIN_BENCH_ONCE");
    const bool once = once_env != nullptr && std::string(once_env) == "1";
    const auto add = [&](const char* name, void (*row)(benchmark::State&), int iterations = 0) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, row)->Unit(benchmark::kMillisecond);
        if (once) b->Iterations(1);
        else if (iterations > 0) b->Iterations(iterations);
    };
    add("csg_union_two_spheres", csg_union_two_spheres);
    add("csg_cube_minus_cylinder", csg_cube_minus_cylinder);
    add("csg_union_20_primitives", csg_union_20_primitives);
    add("csg_intersect_three_spheres", csg_intersect_three_spheres);
    // One run of a 200,000-triangle row takes seconds: two are enough.
    add("csg_union_200k_spheres", csg_union_200k_spheres, 2);
    add("csg_chain_30_steps", csg_chain_30_steps);
    add("sketch_extrude_2048_points", sketch_extrude_2048_points);
    add("csg_reapply_hole", csg_reapply_hole);
    add("csg_union_then_remove", csg_union_then_remove);
    add("csg_turned_cubes_32", csg_turned_cubes_32);
    add("csg_reapply_chain_8", csg_reapply_chain_8);
    add("csg_scene_with_own_reimport", csg_scene_with_own_reimport);
    add("csg_crossed_copies_less_copy", csg_crossed_copies_less_copy);
    add("csg_large_less_kept_piece", csg_large_less_kept_piece, 2);
    add("csg_plate_minus_touching_holes_100", csg_plate_minus_touching_holes_100);
    add("csg_turned_chain_slanted_8", csg_turned_chain_slanted_8);
    add("csg_thin_fan_turned_copy", csg_thin_fan_turned_copy);
    add("csg_fine_circle_turned_copy", csg_fine_circle_turned_copy);
    add("csg_fine_flower_turned_copy", csg_fine_flower_turned_copy);
    add("csg_fine_circle_remerge", csg_fine_circle_remerge);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
