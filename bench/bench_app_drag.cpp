// The drag handler: one pointer move of a gizmo move in a scene of 1,000 objects, all selected before the
// press, with the preview it writes into the scene and the position fields it refreshes; and the same
// with the renderer's sync of the next frame (on QRhi's Null backend, so only our own work is timed).
#include <memory>
#include <string>

#include <QApplication>
#include <QtGui/private/qrhinull_p.h>

#include <benchmark/benchmark.h>

#include "main/drag.hpp"
#include "main/selection.hpp"

using namespace vx;
using namespace vx::app;

namespace {

constexpr std::uint32_t kWidth = 1400, kHeight = 900;

struct DragBench {
    AppWindow app{nullptr};
    AppState state;
    DragCells cells;
    DragView view;
    ObjectId grabbed = 0;

    explicit DragBench(int count) {
        app.set_home_visible(false);
        state.scene = make_cell(Scene());
        state.selected = make_cell(std::optional<ObjectId>());
        state.scene_changed = make_cell(false);
        state.camera = make_cell(Camera());
        state.drag = make_cell(std::optional<Drag>());
        cells = DragCells{state.scene, state.selected, state.scene_changed, state.camera, state.drag};
        view.size = ViewSize{kWidth, kHeight, float(kHeight)};
        view.logical_height = float(kHeight);
        install_drag_handlers(app, cells, [this](AppWindow&) { return view; });

        cmd::AddObjects add;
        for (int i = 0; i < count; ++i) {
            Object o;
            o.name = "Фигура " + std::to_string(i + 1);
            switch (i % 6) {
                case 0: o.primitive = Cube{{40, 40, 40}}; break;
                case 1: o.primitive = Sphere{20}; break;
                case 2: o.primitive = Cylinder{20, 40}; break;
                case 3: o.primitive = Cone{20, 40}; break;
                case 4: o.primitive = Pyramid{{40, 40, 40}}; break;
                default: o.primitive = Torus{20, 5}; break;
            }
            o.transform.translation_mm = {float(i % 40) * 60 - 1200, 0, float(i / 40) * 60 - 750};
            o.color = {0.25f, 0.6f, 0.9f, 1};
            add.objects.push_back(std::move(o));
        }
        Scene& scene = *state.scene;
        (void)scene.apply(std::move(add));
        std::vector<Object> all = scene.objects();
        // The middle object, a sphere (the costliest gizmo to place), is grabbed by its X handle.
        grabbed = all[all.size() / 2 + 1].id;
        select_objects(app, scene, all, grabbed);
        *state.selected = grabbed;
        app.set_edit_mode(kEditMove);
        const Object& o = *scene.get(grabbed);
        const GizmoGeometry g = gizmo_geometry(o);
        const glm::vec2 handle = state.camera->project(g.center + glm::vec3(0.7f * g.length, 0, 0), kWidth, kHeight);
        if (!app.invoke_begin_drag(handle.x, handle.y) || !(*state.drag)->axis) std::abort();
    }
};

void drag_move_1000_objects(benchmark::State& state) {
    DragBench b(1000);
    float dx = 40;
    for (auto _ : state) {
        dx = -dx;  // back and forth over a grid line, so every step writes a new position
        b.app.invoke_edit_drag(dx, 0);
        benchmark::DoNotOptimize(b.state.scene->get(b.grabbed)->transform);
    }
    b.app.invoke_finish_drag();
}
BENCHMARK(drag_move_1000_objects)->Unit(benchmark::kMicrosecond);

void drag_move_1000_objects_with_sync(benchmark::State& state) {
    DragBench b(1000);
    QRhiNullInitParams params;
    std::unique_ptr<QRhi> rhi(QRhi::create(QRhi::Null, &params));
    if (!rhi) {
        state.SkipWithError("no Null QRhi");
        return;
    }
    auto renderer = std::make_unique<ViewportRenderer>(rhi.get());
    auto sync = [&] {
        QRhiCommandBuffer* cb = nullptr;
        rhi->beginOffscreenFrame(&cb);
        renderer->sync_scene(cb, *b.state.scene, *b.state.selected, kEditMove);
        rhi->endOffscreenFrame();
    };
    sync();
    float dx = 40;
    for (auto _ : state) {
        dx = -dx;
        b.app.invoke_edit_drag(dx, 0);
        sync();
    }
    b.app.invoke_finish_drag();
    state.counters["objects"] = static_cast<double>(renderer->objects().size());
}
BENCHMARK(drag_move_1000_objects_with_sync)->Unit(benchmark::kMicrosecond);

}  // namespace
