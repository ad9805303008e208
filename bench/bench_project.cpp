// Save and load of a 1,000-primitive project and of a project with one 1,000,000-vertex mesh, the load
// of a hostile 16 MiB document whose values lie under an ignored key, and the home screen's listing of a
// projects folder of 10,000 projects, alone and after a save.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "project/project.hpp"
#include "workspace/workspace.hpp"

namespace {

namespace fs = std::filesystem;

struct BenchDir {
    fs::path path = fs::temp_directory_path() / ("vexorin-bench-project-" + std::to_string(::getpid()));
    BenchDir() { fs::create_directories(path); }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& bench_dir() {
    static const BenchDir dir;
    return dir.path;
}

vx::Scene thousand_objects() {
    const vx::Primitive shapes[] = {vx::Cube{{100, 100, 100}}, vx::Sphere{50}, vx::Cylinder{40, 100},
                                    vx::Cone{40, 100},         vx::Pyramid{{100, 100, 100}}, vx::Torus{40, 10}};
    vx::ObjectList objects;
    for (int i = 0; i < 1000; ++i) {
        vx::Object o;
        o.id = static_cast<vx::ObjectId>(i + 1);
        o.name = "Объект " + std::to_string(i + 1);
        o.primitive = shapes[i % 6];
        o.transform.translation_mm = {static_cast<float>(i) * 130.0f - 65000.0f, 0.3f * static_cast<float>(i), 0.1f};
        o.transform.rotation = {0, 0.38268343f, 0, 0.9238795f};
        o.color = {0.25f, 0.6f, 0.9f, 1.0f};
        o.is_hole = i % 7 == 0;
        objects.push_back(std::move(o));
    }
    return std::move(*vx::Scene::from_objects(std::move(objects)));
}

// 1,000,000 vertices on a 100 x 100 x 100 grid (1 mm apart); the closed surface of the grid's cube uses
// the outer ones. A closed mesh whose every vertex is used would need about 2,000,000 triangles, which
// do not fit the 24 MiB limit of a mesh entry.
vx::Scene million_vertex_mesh() {
    constexpr int n = 100;
    auto mesh = std::make_shared<vx::Mesh>();
    mesh->vertices.reserve(n * n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                mesh->vertices.emplace_back(static_cast<float>(i) - 49.5f, static_cast<float>(j) - 49.5f,
                                            static_cast<float>(k) - 49.5f);
    auto at = [](int i, int j, int k) { return static_cast<std::uint32_t>((i * n + j) * n + k); };
    auto quad = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        mesh->indices.insert(mesh->indices.end(), {a, b, c, a, c, d});
    };
    const int m = n - 1;
    for (int u = 0; u < m; ++u) {
        for (int v = 0; v < m; ++v) {
            // Each face's corners run counter-clockwise seen from outside.
            quad(at(0, u, v), at(0, u, v + 1), at(0, u + 1, v + 1), at(0, u + 1, v));   // x = min
            quad(at(m, u, v), at(m, u + 1, v), at(m, u + 1, v + 1), at(m, u, v + 1));   // x = max
            quad(at(u, 0, v), at(u + 1, 0, v), at(u + 1, 0, v + 1), at(u, 0, v + 1));   // y = min
            quad(at(u, m, v), at(u, m, v + 1), at(u + 1, m, v + 1), at(u + 1, m, v));   // y = max
            quad(at(u, v, 0), at(u, v + 1, 0), at(u + 1, v + 1, 0), at(u + 1, v, 0));   // z = min
            quad(at(u, v, m), at(u + 1, v, m), at(u + 1, v + 1, m), at(u, v + 1, m));   // z = max
        }
    }
    if (!mesh->is_valid()) {
        std::fputs("the benchmark mesh is not valid\n", stderr);
        std::abort();
    }
    vx::Object o;
    o.id = 1;
    o.name = "Сетка";
    o.primitive = vx::MeshPrimitive{mesh};
    return std::move(*vx::Scene::from_objects({o}));
}

// The process's peak resident memory since the last reset, in MiB (Linux).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

void save_bench(benchmark::State& state, const vx::Scene& scene, const char* name) {
    const auto path = bench_dir() / name;
    for (auto _ : state) {
        auto r = vx::project::save(path, scene);
        if (!r) state.SkipWithError(vx::project::message(r.error()).c_str());
    }
    state.counters["file_mb"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

void measure_load(benchmark::State& state, const fs::path& path) {
    double peak = 0;
    for (auto _ : state) {
        reset_peak();
        auto loaded = vx::project::load(path);
        if (!loaded) state.SkipWithError(vx::project::message(loaded.error()).c_str());
        benchmark::DoNotOptimize(loaded);
        state.PauseTiming();
        peak = std::max(peak, peak_mib());
        state.ResumeTiming();
    }
    state.counters["peak_rss_mib"] = peak;
    state.counters["file_mb"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

void load_bench(benchmark::State& state, const vx::Scene& scene, const char* name) {
    const auto path = bench_dir() / name;
    if (!vx::project::save(path, scene)) state.SkipWithError("save failed");
    measure_load(state, path);
}

// A project whose "project.json" is 16 MiB: one cube whose ignored key "ignored" holds millions of
// empty arrays.
fs::path document_with_ignored_values() {
    const auto path = bench_dir() / "ignored.vxn";
    std::string doc =
        R"({"version":1,"units":"mm","objects":[{"color":[1,0,0,1],"id":1,"is_hole":false,"name":"Куб",)"
        R"("primitive":{"Cube":{"size_mm":[10,10,10]}},"transform":{"rotation":[0,0,0,1],"scale":[1,1,1],)"
        R"("translation_mm":[0,0,0]},"ignored":[)";
    const std::string tail = "[]]}]}";
    while (doc.size() + 3 + tail.size() <= vx::project::kMaxDocumentBytes) doc += "[],";
    doc += tail;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    zip_source_t* source = zip_source_buffer(archive, doc.data(), doc.size(), 0);
    const zip_int64_t index = zip_file_add(archive, "project.json", source, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    zip_close(archive);
    return path;
}

void project_save_1000_objects(benchmark::State& state) {
    static const vx::Scene scene = thousand_objects();
    save_bench(state, scene, "objects.vxn");
}
void project_load_1000_objects(benchmark::State& state) {
    static const vx::Scene scene = thousand_objects();
    load_bench(state, scene, "objects.vxn");
}
void project_save_1m_vertex_mesh(benchmark::State& state) {
    const vx::Scene scene = million_vertex_mesh();
    save_bench(state, scene, "mesh.vxn");
}
void project_load_1m_vertex_mesh(benchmark::State& state) {
    vx::Scene scene = million_vertex_mesh();
    load_bench(state, scene, "mesh.vxn");
}

void project_load_ignored_values(benchmark::State& state) {
    static const fs::path path = document_with_ignored_values();
    measure_load(state, path);
}

// A profile whose projects folder holds 10,000 small projects (copies of one), with a recent list.
const fs::path& crowded_projects_folder() {
    static const fs::path folder = [] {
        const fs::path profile = bench_dir() / "profile";
        const fs::path projects = profile / "Documents" / "Vexorin";
        fs::create_directories(projects);
        ::unsetenv("USERPROFILE");
        ::setenv("HOME", profile.c_str(), 1);
        const fs::path first = projects / "Проект 0.vxn";
        vx::Scene scene = thousand_objects();
        if (!vx::project::save(first, *vx::Scene::from_objects(vx::ObjectList(scene.objects().begin(), scene.objects().begin() + 3)))) std::abort();
        for (int i = 1; i < 10000; ++i) fs::copy_file(first, projects / ("Проект " + std::to_string(i) + ".vxn"));
        for (int i = 0; i < 200; ++i) (void)vx::workspace::remember(projects / ("Проект " + std::to_string(i * 50) + ".vxn"));
        return projects;
    }();
    return folder;
}

void workspace_list_10000_projects(benchmark::State& state) {
    crowded_projects_folder();
    for (auto _ : state) {
        auto listed = vx::workspace::list();
        if (!listed || listed->size() != 10000) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(listed);
    }
}

// What a save of an open project costs the window: the file, the recent list and the listing it shows.
void save_with_10000_projects(benchmark::State& state) {
    const fs::path path = crowded_projects_folder() / "Проект 777.vxn";
    static const vx::Scene scene = *vx::project::load(path);
    for (auto _ : state) {
        if (!vx::project::save(path, scene) || !vx::workspace::remember(path)) state.SkipWithError("save failed");
        auto listed = vx::workspace::list();
        if (!listed || listed->front() != path) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(listed);
    }
}

}  // namespace

BENCHMARK(workspace_list_10000_projects)->Unit(benchmark::kMillisecond);
BENCHMARK(save_with_10000_projects)->Unit(benchmark::kMillisecond);
BENCHMARK(project_save_1000_objects)->Unit(benchmark::kMillisecond);
BENCHMARK(project_load_1000_objects)->Unit(benchmark::kMillisecond);
BENCHMARK(project_save_1m_vertex_mesh)->Unit(benchmark::kMillisecond);
BENCHMARK(project_load_1m_vertex_mesh)->Unit(benchmark::kMillisecond);
BENCHMARK(project_load_ignored_values)->Unit(benchmark::kMillisecond);
