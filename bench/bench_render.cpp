// Renderer costs on a standalone OpenGL QRhi (llvmpipe under Xvfb in CI): building the buffers of 1,000
// palette objects, a sync with nothing changed, and one 1280 x 720 frame of them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QtGui/private/qrhigles2_p.h>

#include "viewport/viewport.hpp"

namespace {

using namespace vx;

// Members are destroyed from the last up, so the QRhi goes before its fallback surface, and the
// application goes last. A null rhi means that no GPU could be set up.
struct Gpu {
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QRhi> rhi;
};

// Builds the Gpu on the first call and returns the same pointer afterwards. It is never deleted,
// so none of its Qt objects is torn down during static destruction.
Gpu* gpu() {
    static Gpu* g = [] {
        auto* made = new Gpu;
        // QGuiApplication ends the process when it cannot reach a display. Returning early leaves
        // rhi null, and the benchmarks are skipped instead.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return made;
        // QGuiApplication refers to argc and argv for its whole life, so they have to outlive this
        // lambda.
        static int argc = 1;
        static char name[] = "bench_render";
        static char* argv[] = {name, nullptr};
        made->app = std::make_unique<QGuiApplication>(argc, argv);
        made->surface.reset(QRhiGles2InitParams::newFallbackSurface());
        QRhiGles2InitParams params;
        params.fallbackSurface = made->surface.get();
        made->rhi.reset(QRhi::create(QRhi::OpenGLES2, &params));
        return made;
    }();
    return g;
}

// The six palette shapes in turn, on a 40 x 25 layout; `grow` changes every size so that nothing matches.
Scene palette_scene(float grow) {
    ObjectList objects;
    for (int i = 0; i < 1000; ++i) {
        Object o;
        o.id = static_cast<ObjectId>(i + 1);
        o.name = "Фигура " + std::to_string(i + 1);
        const float s = 40 + grow;
        switch (i % 6) {
            case 0: o.primitive = Cube{{s, s, s}}; break;
            case 1: o.primitive = Sphere{s / 2}; break;
            case 2: o.primitive = Cylinder{s / 2, s}; break;
            case 3: o.primitive = Cone{s / 2, s}; break;
            case 4: o.primitive = Pyramid{{s, s, s}}; break;
            default: o.primitive = Torus{s / 2, s / 8}; break;
        }
        // i % 40 is the column and the integer i / 40 the row, 60 apart: object 0 lies at x -1200,
        // z -750 and object 999 (column 39, row 24) at x 1140, z 690.
        o.transform.translation_mm = {static_cast<float>(i % 40) * 60 - 1200, 0, static_cast<float>(i / 40) * 60 - 750};
        o.color = {0.25f, 0.6f, 0.9f, 1};
        objects.push_back(std::move(o));
    }
    auto scene = Scene::from_objects(std::move(objects));
    return scene.ok() ? std::move(scene).value() : Scene{};
}

// SkipWithError marks the run but does not leave the function, so a benchmark must return on false
// before it uses the null rhi.
bool ready(benchmark::State& state) {
    if (!gpu()->rhi) {
        state.SkipWithError("no OpenGL QRhi (needs a display)");
        return false;
    }
    return true;
}

void render_sync_scene_1000_objects(benchmark::State& state) {
    if (!ready(state)) return;
    QRhi* rhi = gpu()->rhi.get();
    ViewportRenderer renderer(rhi);
    // The two scenes agree in ids, colours and positions, so switching between them changes
    // nothing but the primitives' sizes.
    const Scene a = palette_scene(0);
    const Scene b = palette_scene(1);
    bool flip = false;
    for (auto _ : state) {
        // Every primitive differs from the last sync: all 2,000 buffers are made anew.
        QRhiCommandBuffer* cb = nullptr;
        rhi->beginOffscreenFrame(&cb);
        renderer.sync_scene(cb, flip ? b : a, ObjectId{1}, 1);
        rhi->endOffscreenFrame();
        flip = !flip;
    }
    state.counters["objects"] = static_cast<double>(renderer.objects().size());
}
BENCHMARK(render_sync_scene_1000_objects)->Unit(benchmark::kMillisecond);

void render_sync_scene_unchanged(benchmark::State& state) {
    if (!ready(state)) return;
    QRhi* rhi = gpu()->rhi.get();
    ViewportRenderer renderer(rhi);
    const Scene scene = palette_scene(0);
    QRhiCommandBuffer* cb = nullptr;
    // One frame stays open around the whole loop, which keeps its begin and end out of the timing.
    // The first sync fills the renderer and sets the buffer count that the repeated syncs must not
    // raise.
    rhi->beginOffscreenFrame(&cb);
    renderer.sync_scene(cb, scene, ObjectId{1}, 1);
    const std::uint64_t built = renderer.stats().buffers_created;
    for (auto _ : state) renderer.sync_scene(cb, scene, ObjectId{1}, 1);
    rhi->endOffscreenFrame();
    if (renderer.stats().buffers_created != built || renderer.stats().vertex_rewrites != 0) {
        state.SkipWithError("an unchanged scene rebuilt buffers");
    }
}
BENCHMARK(render_sync_scene_unchanged)->Unit(benchmark::kMicrosecond);

void render_draw_1280x720(benchmark::State& state) {
    if (!ready(state)) return;
    QRhi* rhi = gpu()->rhi.get();
    ViewportRenderer renderer(rhi);
    renderer.resize(1280, 720);
    QRhiCommandBuffer* cb = nullptr;
    rhi->beginOffscreenFrame(&cb);
    // The scene is a temporary that is gone before the first draw, so drawing relies on what the
    // renderer kept from this sync.
    renderer.sync_scene(cb, palette_scene(0), ObjectId{1}, 1);
    rhi->endOffscreenFrame();
    Camera camera;
    camera.distance = 2500;
    for (auto _ : state) {
        // Ending an offscreen frame waits for the GPU, so this is the whole frame's cost.
        rhi->beginOffscreenFrame(&cb);
        renderer.draw(cb, camera);
        rhi->endOffscreenFrame();
        // Turning the camera gives each frame a new view to draw.
        camera = camera.orbit(1, 0);
    }
}
BENCHMARK(render_draw_1280x720)->Unit(benchmark::kMillisecond);

}  // namespace
