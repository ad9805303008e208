// The sketch tool's pointer handler: one drag step of a point of a full smooth contour, with the
// refresh of the sketch panel it ends in, and the same with the contour lines the next frame builds.
#include <cmath>

#include <QApplication>

#include <benchmark/benchmark.h>

#include "main/selection.hpp"
#include "sketch_ui/sketch_ui.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::sketch_ui;

namespace {

struct SketchBench {
    AppWindow app{nullptr};
    Cell<Scene> scene = make_cell(Scene());
    Cell<std::optional<ObjectId>> selected = make_cell(std::optional<ObjectId>());
    Cell<bool> scene_changed = make_cell(false);
    Cell<Camera> camera = make_cell(Camera());
    Cell<bool> view_changed = make_cell(false);
    Cell<Draft> draft;
    PointerView view{1400, 1000, 1.f, 1000.f};

    SketchBench() {
        app.set_home_visible(false);
        Options options;
        options.view = [this](AppWindow&) { return std::optional<PointerView>(view); };
        draft = install(app, scene, selected, scene_changed, camera, view_changed, update_selection_text, options);
        app.invoke_begin_sketch();
        // A round contour of 128 points, radius 150 mm, closed, smooth, its last point held.
        for (int i = 0; i < 128; ++i) {
            const float a = 6.2831853f * float(i) / 128.f;
            draft->sketch.points.push_back({std::round(150.f * std::cos(a)), std::round(150.f * std::sin(a))});
        }
        draft->closed = true;
        draft->grab = MovePoint{127};
    }
};

void sketch_pointer_move_128_points(benchmark::State& state) {
    SketchBench b;
    float x = 500;
    for (auto _ : state) {
        x = x > 900 ? 500 : x + 3;
        b.app.invoke_sketch_pointer(Motion, x, 400);
        benchmark::DoNotOptimize(b.draft->sketch.points.back());
    }
}
BENCHMARK(sketch_pointer_move_128_points)->Unit(benchmark::kMicrosecond);

void sketch_pointer_move_128_points_with_contour(benchmark::State& state) {
    SketchBench b;
    float x = 500;
    for (auto _ : state) {
        x = x > 900 ? 500 : x + 3;
        b.app.invoke_sketch_pointer(Motion, x, 400);
        const auto lines = sketch_vertices(view_of(*b.draft), sketch_handle_radius(b.camera->distance, 1000));
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(sketch_pointer_move_128_points_with_contour)->Unit(benchmark::kMicrosecond);

}  // namespace
