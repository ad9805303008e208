// The selection and undo handlers on a scene of 1,000 objects, each with every refresh it ends in:
// group_ids, the object rows, the caption and combine flags, the colour and the numeric fields.
#include <string>

#include <QApplication>

#include <benchmark/benchmark.h>

#include "main/editing.hpp"
#include "main/selection.hpp"
#include "main/wiring.hpp"

using namespace vx;
using namespace vx::app;

namespace {

AppState bench_state() {
    AppState s;
    s.current_path = make_cell(std::optional<std::filesystem::path>());
    s.scene = make_cell(Scene());
    s.scene_changed = make_cell(false);
    s.selected = make_cell(std::optional<ObjectId>());
    s.camera = make_cell(Camera());
    s.view_changed = make_cell(false);
    s.grid = make_cell(GridSettings());
    s.clipboard = make_cell(std::vector<Object>());
    s.paste_offset = make_cell(kPasteOffsetMm);
    return s;
}

// 1,000 objects as a loaded project has them (one step of history each would only add memory).
Scene scene_of(int count) {
    ObjectList objects;
    objects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Object o;
        o.id = static_cast<ObjectId>(i + 1);
        o.name = "Куб " + std::to_string(i + 1);
        o.primitive = Cube{{100, 100, 100}};
        o.transform.translation_mm = {static_cast<float>(i % 40) * 130.f, 0, static_cast<float>(i / 40) * 130.f};
        o.is_hole = i % 10 == 9;
        objects.push_back(std::move(o));
    }
    auto scene = Scene::from_objects(std::move(objects));
    return scene ? std::move(scene.value()) : Scene();
}

struct EditorBench {
    AppWindow app{nullptr};
    AppState state = bench_state();

    explicit EditorBench(int count) {
        app.set_home_visible(false);
        *state.scene = scene_of(count);
        install_object_handlers(app, state);
        update_selection_text(app, *state.scene, std::nullopt);
    }
};

// From nothing selected to all 1,000 (the deselect that resets it is not timed).
void select_all_1000_objects(benchmark::State& st) {
    EditorBench b(1000);
    for (auto _ : st) {
        st.PauseTiming();
        b.app.invoke_deselect();
        st.ResumeTiming();
        b.app.invoke_select_all();
        benchmark::DoNotOptimize(b.app.get_group_ids()->count());
    }
    if (b.app.get_group_ids()->count() != 1000) st.SkipWithError("select_all did not select every object");
}
BENCHMARK(select_all_1000_objects)->Unit(benchmark::kMillisecond);

// One undo and one redo of a move of the primary object, with the object selected throughout.
void undo_redo_1000_objects(benchmark::State& st) {
    EditorBench b(1000);
    const ObjectId id = b.state.scene->objects()[500].id;
    b.app.invoke_select_object(QString::number(id), false);
    b.app.invoke_apply_values(1, QStringLiteral("12,5"), QStringLiteral("0"), QStringLiteral("40"));
    if (b.state.scene->undo_stack().size() != 1) st.SkipWithError("the move made no undo step");
    for (auto _ : st) {
        b.app.invoke_undo();
        b.app.invoke_redo();
        benchmark::DoNotOptimize(b.app.get_position_x());
    }
    if (b.app.get_position_x() != "12.5") st.SkipWithError("redo did not bring the move back");
}
BENCHMARK(undo_redo_1000_objects)->Unit(benchmark::kMillisecond);

}  // namespace
