// Merge and extrusion timings on the shapes users build most.
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "csg/csg.hpp"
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

// A latitude-longitude sphere with 2 · lon · (lat − 1) triangles.
MeshPtr fine_sphere(float r, int lat, int lon) {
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
    if (!m->is_valid()) throw std::runtime_error("sphere mesh is not valid");
    return m;
}

void run_combine(benchmark::State& state, const std::vector<Object>& objects, bool intersect = false) {
    for (auto _ : state) {
        auto r = intersect ? csg::intersect(objects) : csg::combine(objects);
        if (!r.ok()) {
            state.SkipWithError(message(r.error()).c_str());
            break;
        }
        state.counters["triangles"] = static_cast<double>(r->mesh->indices.size() / 3);
        benchmark::DoNotOptimize(r);
    }
}

void csg_union_two_spheres(benchmark::State& state) {
    run_combine(state, {body(Sphere{50}, {0, 0, 0}), body(Sphere{50}, {50, 0, 0})});
}

void csg_cube_minus_cylinder(benchmark::State& state) {
    run_combine(state, {body(Cube{{100, 100, 100}}, {0, 0, 0}), body(Cylinder{25, 200}, {0, 0, 0}, true)});
}

void csg_union_20_primitives(benchmark::State& state) {
    const std::vector<Primitive> palette = {Cube{}, Sphere{}, Cylinder{}, Cone{}, Pyramid{}, Torus{}};
    std::vector<Object> objects;
    for (int i = 0; i < 20; ++i) objects.push_back(body(palette[i % palette.size()], {70.0f * i, 0, 0}));
    run_combine(state, objects);
}

void csg_intersect_three_spheres(benchmark::State& state) {
    run_combine(state, {body(Sphere{50}, {0, 0, 0}), body(Sphere{50}, {40, 0, 0}), body(Sphere{50}, {20, 0, 34.64f})},
                true);
}

void csg_union_200k_spheres(benchmark::State& state) {
    const MeshPtr sphere = fine_sphere(50, 251, 400);  // 200,000 triangles
    run_combine(state, {body(MeshPrimitive{sphere}, {0, 0, 0}), body(MeshPrimitive{sphere}, {50, 0, 0})});
}

// One fixed chain of 30 unions and differences, each fed the previous result, as a user builds a part.
void csg_chain_30_steps(benchmark::State& state) {
    const std::vector<Primitive> palette = {Cube{}, Sphere{}, Cylinder{}, Cone{}, Pyramid{}, Torus{}};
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
        std::size_t triangles = 0;
        for (int step = 0; step < 30; ++step) {
            Object tool = shape(40);
            tool.is_hole = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
            auto r = csg::combine(std::vector<Object>{current, tool});
            if (!r.ok()) continue;  // a hole that removed everything: go on with the part as it was
            current = body(MeshPrimitive{r->mesh}, r->transform.translation_mm);
            triangles = r->mesh->indices.size() / 3;
        }
        state.counters["triangles"] = static_cast<double>(triangles);
        benchmark::DoNotOptimize(current);
    }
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

BENCHMARK(csg_union_two_spheres)->Unit(benchmark::kMillisecond);
BENCHMARK(csg_cube_minus_cylinder)->Unit(benchmark::kMillisecond);
BENCHMARK(csg_union_20_primitives)->Unit(benchmark::kMillisecond);
BENCHMARK(csg_intersect_three_spheres)->Unit(benchmark::kMillisecond);
BENCHMARK(csg_union_200k_spheres)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(csg_chain_30_steps)->Unit(benchmark::kMillisecond);
BENCHMARK(sketch_extrude_2048_points)->Unit(benchmark::kMillisecond);

}  // namespace
