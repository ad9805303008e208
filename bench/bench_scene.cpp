/*
 * Times two costs of the scene model: checking a large closed mesh for validity, and stepping
 * through the edit history of 1,000 objects. Both build their input before the timed loop from the
 * same torus generator. The history run is done once with large meshes and once with tiny ones, so
 * a gap between the two results would mean that a step's cost depends on mesh size. Its steps go
 * in cycles of four that end where they began, so the scene does not drift however many iterations
 * run.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "scene/scene.hpp"

using namespace vx;

namespace {

// A closed torus-shaped grid of n × m quads: n·m vertices, 2·n·m triangles.
Mesh grid_torus(std::uint32_t n, std::uint32_t m) {
    Mesh out;
    // Widening to size_t first keeps the product from wrapping at 32 bits.
    out.vertices.reserve(std::size_t{n} * m);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double phi = 2 * std::numbers::pi * i / n;
        for (std::uint32_t j = 0; j < m; ++j) {
            const double psi = 2 * std::numbers::pi * j / m;
            const double ring = 1000 + 300 * std::cos(psi);
            out.vertices.push_back(glm::vec3(std::cos(phi) * ring, 300 * std::sin(psi), std::sin(phi) * ring));
        }
    }
    out.indices.reserve(std::size_t{n} * m * 6);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The last ring joins the first (with n = 1000, i = 999 gives i2 = 0), and j2 does the
        // same around the tube. The surface closes without duplicate vertices along a seam.
        const std::uint32_t i2 = (i + 1) % n;
        for (std::uint32_t j = 0; j < m; ++j) {
            const std::uint32_t j2 = (j + 1) % m;
            // Vertex (i, j) was stored at i * m + j. On a 4 × 4 grid, i = j = 3 gives a = 15, b =
            // 12, c = 3, d = 0. The two triangles run along the shared edge b-c in opposite
            // directions, which keeps the winding consistent, here outward.
            const std::uint32_t a = i * m + j, b = i * m + j2, c = i2 * m + j, d = i2 * m + j2;
            out.indices.insert(out.indices.end(), {a, b, c, b, d, c});
        }
    }
    return out;
}

void mesh_is_valid_2m_triangles(benchmark::State& state) {
    const Mesh mesh = grid_torus(1000, 1000);  // 1,000,000 vertices, 2,000,000 triangles
    for (auto _ : state) {
        const bool valid = mesh.is_valid();
        benchmark::DoNotOptimize(valid);
        if (!valid) state.SkipWithError("the benchmark mesh should be valid");
    }
    state.SetItemsProcessed(state.iterations() * 2'000'000);
}
BENCHMARK(mesh_is_valid_2m_triangles)->Unit(benchmark::kMillisecond);

// 1,000 objects, every 25th sharing one of three meshes of `quads` × `quads` × 2 triangles; one iteration
// is 10,000 history steps (apply, undo, redo, undo, ...), so the stacks stay small.
void apply_undo_redo(benchmark::State& state, std::uint32_t quads) {
    const MeshPtr meshes[3] = {std::make_shared<const Mesh>(grid_torus(quads, quads)),
                               std::make_shared<const Mesh>(grid_torus(quads, quads + 1)),
                               std::make_shared<const Mesh>(grid_torus(quads + 1, quads))};
    ObjectList objects;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        Object o;
        o.id = i + 1;
        o.name = "Объект " + std::to_string(i + 1);
        if (i % 25 == 0) {
            // Objects 0, 25 and 50 take meshes 0, 1 and 2, object 75 takes mesh 0 again, and so on
            // for 40 mesh objects.
            o.primitive = MeshPrimitive{meshes[(i / 25) % 3]};
        } else {
            o.primitive = Sphere{10};
        }
        o.transform.translation_mm = {static_cast<float>(i), 0, 0};
        objects.push_back(std::move(o));
    }
    auto made = Scene::from_objects(std::move(objects));
    if (!made) {
        state.SkipWithError("scene rejected");
        return;
    }
    Scene scene = std::move(made).value();
    std::uint64_t step = 0;
    for (auto _ : state) {
        // 10,000 is a multiple of 4, so each iteration starts with an apply and ends with an undo.
        for (int k = 0; k < 10'000; ++k, ++step) {
            switch (step % 4) {
                case 0: {
                    Transform t;
                    t.translation_mm = {static_cast<float>(step % 997), 1, 2};
                    // step is a multiple of 4 here, so the ids are 1, 5, ..., 997, and ten of them
                    // (1, 101, ..., 901) are mesh objects. The preceding undo restored y = 0, so
                    // setting y = 1 is a real change each time.
                    auto r = scene.apply(cmd::SetTransform{step % 1000 + 1, t});
                    benchmark::DoNotOptimize(r);
                    break;
                }
                case 2:
                    benchmark::DoNotOptimize(scene.redo());
                    break;
                default:
                    benchmark::DoNotOptimize(scene.undo());
                    break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}

// 400 gives meshes of at least 320,000 triangles; the variant with 4 starts at 32.
void scene_apply_undo_redo_1000_objects(benchmark::State& state) { apply_undo_redo(state, 400); }
BENCHMARK(scene_apply_undo_redo_1000_objects)->Unit(benchmark::kMillisecond);

// The same with tiny meshes: the figures should match (meshes are shared, never copied).
void scene_apply_undo_redo_1000_objects_small_meshes(benchmark::State& state) { apply_undo_redo(state, 4); }
BENCHMARK(scene_apply_undo_redo_1000_objects_small_meshes)->Unit(benchmark::kMillisecond);

}  // namespace
