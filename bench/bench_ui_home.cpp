// The project library: from filling the projects list to the cards drawn on screen.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTest>

#include <benchmark/benchmark.h>

#include "window/window.hpp"

namespace {

std::vector<vx::ProjectRow> library(int n) {
    std::vector<vx::ProjectRow> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("Проект %1").arg(i);
        rows.push_back({QStringLiteral("/home/u/Documents/Vexorin"), name,
                        QStringLiteral("/home/u/Documents/Vexorin/") + name + QStringLiteral(".vxn")});
    }
    return rows;
}

// Spins the event loop until the window has drawn one more frame.
void wait_for_frame(QQuickWindow* window) {
    bool swapped = false;
    auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window->update();
    QElapsedTimer t;
    t.start();
    while (!swapped && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(c);
}

// Filling the projects list of the shown home page until the cards are drawn, and emptying it again
// outside the timing.
void home_screen(benchmark::State& state, int projects) {
    auto made = vx::create_main_window();
    if (!made.ok()) {
        state.SkipWithError("no window");
        return;
    }
    auto main = std::move(made).value();
    main->app->set_workspace_top(56);
    main->window->resize(1300, 760);
    main->window->show();
    if (!QTest::qWaitForWindowExposed(main->window)) {
        state.SkipWithError("window not exposed");
        return;
    }
    wait_for_frame(main->window);
    const auto rows = library(projects);
    for (auto _ : state) {
        main->app->set_projects(rows);
        wait_for_frame(main->window);
        state.PauseTiming();
        main->app->set_projects({});
        wait_for_frame(main->window);
        state.ResumeTiming();
    }
}
void home_screen_500_projects(benchmark::State& state) { home_screen(state, 500); }
void home_screen_5000_projects(benchmark::State& state) { home_screen(state, 5000); }
BENCHMARK(home_screen_500_projects)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(home_screen_5000_projects)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
