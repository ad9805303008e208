// Switching between two open projects of 1,000 objects each through the switch_tab handler, with every
// refresh it ends in (stored state written back, live state loaded, selection rows, tab rows).
#include <string>

#include <QApplication>

#include <benchmark/benchmark.h>

#include "main/selection.hpp"
#include "main/tabs.hpp"

using namespace vx;
using namespace vx::app;

namespace {

// A project as a user leaves it: `count` objects loaded from its file, then `edits` moves, each one
// undo step holding the whole object list.
Scene project_scene(int count, int edits) {
    ObjectList objects;
    objects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Object o;
        o.id = static_cast<ObjectId>(i + 1);
        o.name = "Деталь " + std::to_string(i + 1);
        o.primitive = i % 2 ? Primitive(Sphere{50}) : Primitive(Cube{{100, 100, 100}});
        o.transform.translation_mm = {static_cast<float>(i % 40) * 130.f, 0, static_cast<float>(i / 40) * 130.f};
        objects.push_back(std::move(o));
    }
    auto loaded = Scene::from_objects(std::move(objects));
    Scene scene = loaded ? std::move(loaded.value()) : Scene();
    for (int e = 0; e < edits; ++e) {
        Transform moved = scene.objects()[static_cast<std::size_t>(e % count)].transform;
        moved.translation_mm.y += 10.f;
        (void)scene.apply(cmd::SetTransform{scene.objects()[static_cast<std::size_t>(e % count)].id, moved});
    }
    return scene;
}

struct TabsBench {
    AppWindow app{nullptr};
    WorkspaceUi ui{make_cell(std::vector<OpenTab>()),
                   make_cell(std::optional<std::size_t>()),
                   make_cell(Scene()),
                   make_cell(std::optional<std::filesystem::path>()),
                   make_cell(std::optional<ObjectId>()),
                   make_cell(start_camera()),
                   make_cell(false),
                   make_cell(false)};
    QString paths[2] = {QStringLiteral("/проекты/Первый.vxn"), QStringLiteral("/проекты/Второй.vxn")};

    explicit TabsBench(int edits) {
        for (const QString& p : paths) ui.tabs->push_back(OpenTab{path_from_text(p), project_scene(1000, edits), start_camera(), false, {}});
        install_page_and_tab_handlers(app, ui, Dialogs{});
        ui.activate(app, 0);
    }
};

// One switch per iteration, alternating between the two tabs.
void run_switches(benchmark::State& st, int edits) {
    TabsBench b(edits);
    std::size_t next = 1;
    for (auto _ : st) {
        b.app.invoke_switch_tab(b.paths[next]);
        next = 1 - next;
        benchmark::DoNotOptimize(b.app.get_scene_objects()->count());
    }
    if (*b.ui.active_tab != std::optional<std::size_t>(1 - next) || b.app.get_scene_objects()->count() != 1000)
        st.SkipWithError("the switch did not show the other project");
}

// Each project with a short history of 20 edits.
void switch_tab_1000_objects(benchmark::State& st) { run_switches(st, 20); }
BENCHMARK(switch_tab_1000_objects)->Unit(benchmark::kMillisecond);

// The same after 500 edits in each project: the switch must not copy the histories step by step.
void switch_tab_1000_objects_500_edits(benchmark::State& st) { run_switches(st, 500); }
BENCHMARK(switch_tab_1000_objects_500_edits)->Unit(benchmark::kMillisecond);

}  // namespace
