// A projects folder of 10,000 projects behind the save and open handlers: what Ctrl+S then Ctrl+O costs
// the UI thread before the open dialog is up, and how long the cards take to follow a save (the recent
// list and the listing on their worker, the rows applied by the poll).
#include <filesystem>
#include <string>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include "main/tabs.hpp"
#include "project/project.hpp"

using namespace vx;
using namespace vx::app;
namespace fs = std::filesystem;

namespace {

constexpr int kProjects = 10000;

struct LibraryBench {
    QTemporaryDir home;
    QByteArray old_home = qgetenv("HOME");
    AppWindow app{nullptr};
    WorkspaceUi ui{make_cell(std::vector<OpenTab>()),
                   make_cell(std::optional<std::size_t>()),
                   make_cell(Scene()),
                   make_cell(std::optional<fs::path>()),
                   make_cell(std::optional<ObjectId>()),
                   make_cell(start_camera()),
                   make_cell(false),
                   make_cell(false)};
    int dialogs_asked = 0;
    bool ready = false;

    LibraryBench() {
        if (!home.isValid()) return;
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("USERPROFILE");
        const fs::path folder = fs::path(home.path().toStdString()) / "Documents" / "Vexorin";
        fs::create_directories(folder);
        const fs::path first = folder / "Проект 0.vxn";
        if (!project::save(first, Scene()).ok()) return;
        for (int i = 1; i < kProjects; ++i) fs::copy_file(first, folder / ("Проект " + std::to_string(i) + ".vxn"));
        Dialogs dialogs;
        dialogs.open_file = [this](const OpenFileRequest&) -> std::optional<fs::path> {
            ++dialogs_asked;
            return std::nullopt;
        };
        install_page_and_tab_handlers(app, ui, dialogs);
        install_save_and_open_handlers(app, ui, dialogs);
        ui.open(app, first);
        ready = settle() && !app.get_home_visible();
    }
    ~LibraryBench() {
        settle();
        qputenv("HOME", old_home);
    }
    bool settle() { return QTest::qWaitFor([&] { return library_idle(app); }, 120000); }
    void edit() {
        (void)ui.scene->apply(cmd::AddObject{"Куб", Cube{}, {}, Color(1, 1, 1, 1), false});
        app.set_unsaved(true);
    }
    // Each iteration: an edit, untimed, then a save and `then`, timed. False as soon as `then` fails.
    template <class Then>
    bool time_saves(benchmark::State& st, Then then) {
        for (auto _ : st) {
            st.PauseTiming();
            edit();
            st.ResumeTiming();
            app.invoke_save_project();
            if (!then()) return false;
        }
        return true;
    }
};

// Ctrl+S then Ctrl+O on the UI thread: the save written and the open dialog asked for, the listing
// left to its worker.
void save_then_open_dialog_10000_projects(benchmark::State& st) {
    LibraryBench b;
    if (!b.ready) return st.SkipWithError("the folder could not be made");
    b.time_saves(st, [&] {
        b.app.invoke_open_project();
        return true;
    });
    if (b.app.get_unsaved() || b.dialogs_asked != static_cast<int>(st.iterations()))
        st.SkipWithError("the save or the open dialog did not happen");
}
BENCHMARK(save_then_open_dialog_10000_projects)->Unit(benchmark::kMillisecond);

// A save until its card shows the new time: the recent list and the listing on the worker, the rows
// applied on the UI thread.
void save_until_cards_follow_10000_projects(benchmark::State& st) {
    LibraryBench b;
    if (!b.ready) return st.SkipWithError("the folder could not be made");
    if (!b.time_saves(st, [&] { return b.settle(); })) return st.SkipWithError("the listing never ended");
    if (b.app.get_projects()->rows().size() != static_cast<std::size_t>(kProjects))
        st.SkipWithError("the cards do not list every project");
}
BENCHMARK(save_until_cards_follow_10000_projects)->Unit(benchmark::kMillisecond);

}  // namespace
