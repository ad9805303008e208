// The object list under a display: what a rename costs in a large scene, from the controller's
// rewrite of the whole row list until the row shows the new name.
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <benchmark/benchmark.h>

#include "window/window.hpp"

namespace {

QQuickItem* find_named(QQuickItem* root, const QString& name, const QString& object_id = {}) {
    std::vector<QQuickItem*> queue{root};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        QQuickItem* it = queue[i];
        if (it->objectName() == name && (object_id.isEmpty() || it->property("objectId").toString() == object_id))
            return it;
        for (QQuickItem* c : it->childItems()) queue.push_back(c);
    }
    return nullptr;
}

struct ListWindow {
    std::unique_ptr<vx::MainWindow> main;
    std::vector<vx::SceneRow> rows;
    QQuickItem* label = nullptr;  // the first row's text
};

std::unique_ptr<ListWindow> open_list_window(benchmark::State& state, int count) {
    auto out = std::make_unique<ListWindow>();
    auto made = vx::create_main_window();
    if (!made.ok()) {
        state.SkipWithError(made.error().toUtf8().constData());
        return nullptr;
    }
    out->main = std::move(made).value();
    vx::AppWindow& app = *out->main->app;
    app.set_workspace_top(56);
    app.set_panel_top(56);
    app.set_home_visible(false);
    for (int i = 1; i <= count; ++i)
        out->rows.push_back({QString::number(i), QStringLiteral("Куб ") + QString::number(i), false, i == 1});
    app.set_scene_objects(out->rows);
    out->main->window->resize(1300, 760);
    out->main->window->show();
    if (!QTest::qWaitForWindowExposed(out->main->window)) {
        state.SkipWithError("the window was not shown (no display?)");
        return nullptr;
    }
    QTest::qWait(100);
    QQuickItem* row = find_named(out->main->window->contentItem(), QStringLiteral("objectRow"), QStringLiteral("1"));
    out->label = row ? find_named(row, QStringLiteral("rowLabel")) : nullptr;
    if (!out->label) state.SkipWithError("no row for the first object");
    return out;
}

// Renames the first (visible) object: a new full row list, as the controller writes it, then the
// event loop until the label reads the new name.
void object_list_rename_1000_rows(benchmark::State& state) {
    auto w = open_list_window(state, 1000);
    if (!w) return;
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("Переименованный ") + QString::number(++n);
        w->rows[0].name = name;
        w->main->app->set_scene_objects(w->rows);
        while (w->label->property("text").toString() != name) QCoreApplication::processEvents();
    }
}
BENCHMARK(object_list_rename_1000_rows)->Unit(benchmark::kMillisecond);

// The same, until a frame with the new name has been drawn (includes software GL and the swap).
void object_list_rename_1000_rows_drawn(benchmark::State& state) {
    auto w = open_list_window(state, 1000);
    if (!w) return;
    int swapped = 0;
    QObject::connect(w->main->window, &QQuickWindow::frameSwapped, [&] { ++swapped; });
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("Переименованный ") + QString::number(++n);
        w->rows[0].name = name;
        w->main->app->set_scene_objects(w->rows);
        const int before = swapped;
        while (w->label->property("text").toString() != name || swapped == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}
BENCHMARK(object_list_rename_1000_rows_drawn)->Unit(benchmark::kMillisecond);

}  // namespace
