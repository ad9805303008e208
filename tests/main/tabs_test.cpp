// Projects in tabs, the pages, saving, the close request, the new-project page, the library cards and
// the grid settings, driven through the window interface with a temporary home folder and scripted
// dialogs.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTest>

#include "../base/file_faults.hpp"
#include "home_fixture.hpp"
#include "main/library.hpp"
#include "main/main.hpp"
#include "main/tabs.hpp"
#include "project/project.hpp"
#include "test_main.hpp"
#include "workspace/workspace.hpp"

using namespace vx;
using namespace vx::app;
using vx::app::testing_support::EditorAtHome;
namespace fs = std::filesystem;

namespace {

const QString kWait = QStringLiteral("Дождитесь завершения вычисления");

Object cube(const std::string& name, float x = 0) {
    Object o;
    o.name = name;
    o.primitive = Cube{};
    o.transform.translation_mm = {x, 0, 0};
    return o;
}

// Names of the objects in a project file, in order.
std::vector<std::string> names_in(const fs::path& file) {
    auto scene = project::load(file);
    if (!scene) return {"<unreadable: " + project::message(scene.error()) + ">"};
    std::vector<std::string> names;
    for (const Object& o : scene->objects()) names.push_back(o.name);
    return names;
}

std::vector<std::string> names_in(const Scene& scene) {
    std::vector<std::string> names;
    for (const Object& o : scene.objects()) names.push_back(o.name);
    return names;
}

using Names = std::vector<std::string>;

// The started editor over a temporary home folder, its library work run at once.
struct TabsFixture : EditorAtHome {
    void start() override {
        EditorAtHome::start();
        if (HasFatalFailure()) return;
        // The cards and the recent list change at once here; listing_test runs them on workers.
        LibraryWork work = default_library_work();
        work.start = [](std::function<void()> job) {
            job();
            return true;
        };
        install_library_work(*app, std::move(work));
    }

    AppState& s() { return editor->state; }
    WorkspaceUi ui() {
        return WorkspaceUi{s().tabs, s().active_tab, s().scene, s().current_path,
                           s().selected, s().camera, s().scene_changed, s().view_changed};
    }

    // A project file in the projects folder holding cubes of these names.
    fs::path make_project(const std::string& stem, const Names& objects, fs::path dir = {}) {
        if (dir.empty()) dir = folder;
        fs::create_directories(dir);
        Scene scene;
        float x = 0;
        for (const std::string& n : objects) {
            Object o = cube(n, x);
            x += 130;
            EXPECT_TRUE(scene.apply(cmd::AddObject{o.name, o.primitive, o.transform, o.color, false}).ok());
        }
        const fs::path file = dir / (stem + ".vxn");
        EXPECT_TRUE(project::save(file, scene).ok());
        return fs::canonical(file);
    }
    // What an editing handler does: one undo step on the live scene and the unsaved flag.
    void add_live(const std::string& name) {
        Object o = cube(name, 500);
        ASSERT_TRUE(s().scene->apply(cmd::AddObject{o.name, o.primitive, o.transform, o.color, false}).ok());
        app->set_unsaved(true);
    }
    void open(const fs::path& p) { app->invoke_open_library_project(path_text(p)); }
    Names live() { return names_in(*s().scene); }
    std::vector<QString> tab_names() {
        std::vector<QString> out;
        for (const TabRow& r : app->get_open_tabs()->rows()) out.push_back(r.name);
        return out;
    }
    std::optional<std::size_t> active() { return *s().active_tab; }
    bool editor_shown() {
        return !app->get_home_visible() && !app->get_new_project_visible() && !app->get_settings_visible();
    }
    std::vector<fs::path> recent() { return workspace::read_recent(); }
};

}  // namespace

// ---- opening ----

TEST_F(TabsFixture, OpeningTwiceKeepsOneTabAndLeavesTheRecentListAlone) {
    const fs::path a = make_project("Альфа", {"a1", "a2"});
    open(a);
    ASSERT_EQ(s().tabs->size(), 1u);
    EXPECT_TRUE(editor_shown());
    EXPECT_EQ(live(), (Names{"a1", "a2"}));
    EXPECT_EQ(*s().current_path, a);
    EXPECT_FALSE(app->get_unsaved());
    EXPECT_EQ(recent(), std::vector<fs::path>{a});
    EXPECT_EQ(tab_names(), std::vector<QString>{"Альфа"});
    EXPECT_FALSE(app->get_tab_transition()) << "opening from the home page starts no transition";
    ASSERT_EQ(app->get_projects()->rows().size(), 1u);
    EXPECT_EQ(app->get_projects()->rows()[0].name, "Альфа");
    EXPECT_EQ(app->get_projects()->rows()[0].folder, path_text(folder));

    // Again while its tab shows in the editor: nothing at all (the status line stays as it was).
    ASSERT_TRUE(workspace::write_recent({}).ok());
    show_status(*app, "метка");
    *s().scene_changed = false;
    open(folder / "." / "Альфа.vxn");  // another spelling of the same file
    EXPECT_EQ(s().tabs->size(), 1u);
    EXPECT_EQ(app->get_status_text(), "метка");
    EXPECT_FALSE(*s().scene_changed);
    EXPECT_TRUE(recent().empty()) << "the recent list is not touched";

    // From the home page: the tab shows again, still one tab, the live edits kept.
    add_live("a3");
    app->invoke_show_home();
    open(a);
    EXPECT_EQ(s().tabs->size(), 1u);
    EXPECT_TRUE(editor_shown());
    EXPECT_EQ(live(), (Names{"a1", "a2", "a3"}));
    EXPECT_TRUE(app->get_unsaved());
    EXPECT_TRUE(recent().empty());
}

TEST_F(TabsFixture, OpenFailuresAndTheOpenDialog) {
    std::ofstream(folder / "битый.vxn") << "not a zip";
    struct Case {
        const char* what;
        fs::path file;
        QString status;  // the whole text, or its start when `prefix`
        bool prefix;
    };
    const Case cases[] = {
        {"a missing file", folder / "нет.vxn", "Не удалось открыть проект: ", true},
        {"not a project", folder / "битый.vxn", "Повреждённый или некорректный файл проекта", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show_status(*app, "");
        open(c.file);
        const QString status = app->get_status_text();
        EXPECT_TRUE(c.prefix ? status.startsWith(c.status) && status != c.status : status == c.status)
            << status.toStdString();
        EXPECT_TRUE(s().tabs->empty());
        EXPECT_TRUE(app->get_home_visible());
        EXPECT_TRUE(recent().empty());
    }

    const fs::path a = make_project("A", {"a1"});
    fake->open_answers = {std::nullopt, a};
    app->invoke_open_project();  // cancelled
    EXPECT_TRUE(s().tabs->empty());
    app->invoke_open_project();
    EXPECT_EQ(s().tabs->size(), 1u);
    ASSERT_EQ(fake->open_requests.size(), 2u);
    const OpenFileRequest& r = fake->open_requests[0];
    EXPECT_EQ(r.filter.label, "Проект Vexorin");
    EXPECT_EQ(r.filter.extensions, QStringList{"vxn"});
    EXPECT_TRUE(r.title.isEmpty());
    EXPECT_EQ(r.start_folder, std::optional<fs::path>(folder));
}

TEST_F(TabsFixture, OpeningAFifoOrAFolderAnswersAtOnce) {
    test::FifoWatchdog fifo(folder / "x.vxn");
    ASSERT_TRUE(fifo.made());
    fs::create_directory(folder / "папка.vxn");
    const std::pair<fs::path, QString> cases[] = {
        {folder / "x.vxn", "Ошибка файла: Это не обычный файл"},
        {folder / "папка.vxn", "Ошибка файла: " + QString::fromStdString(IoError::from_errno(EISDIR).text)},
    };
    for (const auto& [path, text] : cases) {
        SCOPED_TRACE(path.string());
        show_status(*app, "");
        fake->open_answers = {path};
        app->invoke_open_project();
        EXPECT_EQ(app->get_status_text(), text);
        EXPECT_TRUE(s().tabs->empty());
        EXPECT_TRUE(app->get_home_visible());
        EXPECT_TRUE(recent().empty());
    }
    EXPECT_FALSE(fifo.rescued()) << "opening waited on the FIFO";
}

TEST_F(TabsFixture, BusyRefusesPageTabAndProjectChanges) {
    const fs::path a = make_project("A", {"a1"});
    const fs::path b = make_project("B", {"b1"});
    open(a);
    app->set_busy(true);
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"open", [&] { open(b); }},
        {"open dialog", [&] { fake->open_answers = {b}; app->invoke_open_project(); }},
        {"home", [&] { app->invoke_show_home(); }},
        {"settings", [&] { app->invoke_show_settings(); }},
        {"new project", [&] { app->invoke_begin_new_project(); }},
        {"close tab", [&] { app->invoke_close_tab(path_text(a)); }},
    };
    for (const auto& [what, act] : actions) {
        SCOPED_TRACE(what);
        show_status(*app, "");
        act();
        EXPECT_EQ(app->get_status_text(), kWait);
        EXPECT_EQ(s().tabs->size(), 1u);
        EXPECT_TRUE(editor_shown());
        EXPECT_EQ(live(), Names{"a1"});
    }
    EXPECT_FALSE(app->get_new_project_open());
    // The window stays open.
    show_status(*app, "");
    EXPECT_FALSE(answer_close_request(*app, ui(), fake.dialogs()));
    EXPECT_EQ(app->get_status_text(), kWait);
    EXPECT_TRUE(fake->questions.empty());
}

// While a contour is drawn the tool hides the status line: each page, tab and close request it turns
// down says why in the sketch panel, and leaves nothing in the status line to show up after Esc.
TEST_F(TabsFixture, RefusalsWhileTheSketchToolIsOpenAreToldInItsPanel) {
    const QString finish = QStringLiteral("Сначала завершите или отмените контур (Esc)");
    const fs::path a = make_project("A", {"a1"});
    const fs::path b = make_project("B", {"b1"});
    open(a);
    open(b);
    show_status(*app, "");
    app->invoke_begin_sketch();
    ASSERT_TRUE(app->get_sketch_open());
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"other tab", [&] { app->invoke_switch_tab(path_text(a)); }},
        {"home", [&] { app->invoke_show_home(); }},
        {"settings", [&] { app->invoke_show_settings(); }},
        {"new project", [&] { app->invoke_begin_new_project(); }},
        {"close tab", [&] { app->invoke_close_tab(path_text(b)); }},
        {"open", [&] { open(a); }},
        {"close request", [&] { EXPECT_FALSE(answer_close_request(*app, ui(), fake.dialogs())); }},
    };
    for (const auto& [what, act] : actions) {
        SCOPED_TRACE(what);
        app->set_sketch_status("");
        act();
        EXPECT_EQ(app->get_sketch_status(), finish);
        EXPECT_EQ(app->get_status_text(), QString()) << "the status line is hidden by the tool";
        EXPECT_TRUE(app->get_sketch_open());
        EXPECT_TRUE(editor_shown());
        EXPECT_EQ(active(), 1u);
        EXPECT_EQ(s().tabs->size(), 2u);
    }
    EXPECT_TRUE(fake->questions.empty());

    // An extrusion being computed cannot be cancelled: the panel asks to wait for it.
    app->set_sketch_calculating(true);
    app->invoke_show_home();
    EXPECT_EQ(app->get_sketch_status(), QStringLiteral("Дождитесь завершения построения"));
    app->set_sketch_calculating(false);

    // Esc leaves no message behind, and the pages answer again.
    app->invoke_cancel_sketch();
    EXPECT_FALSE(app->get_busy());
    EXPECT_EQ(app->get_status_text(), QString());
    app->invoke_switch_tab(path_text(a));
    EXPECT_EQ(active(), 0u);
}

// ---- switching ----

TEST_F(TabsFixture, SwitchingKeepsEachTabsSceneHistoryCameraAndFlag) {
    const fs::path a = make_project("A", {"a1"});
    const fs::path b = make_project("B", {"b1"});
    open(a);
    add_live("a2");  // one undo step in A
    s().camera->yaw = 1.5f;
    s().camera->distance = 900.f;
    open(b);
    EXPECT_EQ(live(), Names{"b1"});
    EXPECT_FALSE(app->get_unsaved());
    EXPECT_EQ(s().camera->yaw, 0.7f);
    EXPECT_EQ(s().camera->distance, 380.f);
    EXPECT_TRUE(s().scene->undo_stack().empty());
    *s().selected = 1;

    // Switching inside the editor: A comes back with its history and camera, selection cleared.
    *s().scene_changed = false;
    *s().view_changed = false;
    app->invoke_switch_tab(path_text(a));
    EXPECT_EQ(active(), std::optional<std::size_t>(0));
    EXPECT_EQ(live(), (Names{"a1", "a2"}));
    EXPECT_TRUE(app->get_unsaved());
    EXPECT_EQ(s().camera->yaw, 1.5f);
    EXPECT_EQ(s().camera->distance, 900.f);
    EXPECT_EQ(*s().current_path, a);
    EXPECT_EQ(*s().selected, std::nullopt);
    EXPECT_TRUE(*s().scene_changed && *s().view_changed);
    EXPECT_TRUE(app->get_tab_transition());
    ASSERT_EQ(app->get_open_tabs()->rows().size(), 2u);
    EXPECT_TRUE(app->get_open_tabs()->rows()[0].active);
    EXPECT_FALSE(app->get_open_tabs()->rows()[1].active);
    EXPECT_FALSE(app->get_open_tabs()->rows()[1].unsaved);
    EXPECT_TRUE(s().scene->undo());
    EXPECT_EQ(live(), Names{"a1"});
    // It falls 110 ms of event loop after the switch; a loaded machine drawing the window's first
    // frames in software holds the loop for seconds, so the ceiling is generous.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->get_tab_transition(); }, kPatienceMs));

    // B's stored state stayed B's; A keeps the undone state and its redo step.
    app->invoke_switch_tab(path_text(b));
    EXPECT_EQ(live(), Names{"b1"});
    EXPECT_FALSE(app->get_unsaved());
    app->invoke_switch_tab(path_text(a));
    EXPECT_EQ(live(), Names{"a1"});
    EXPECT_EQ(s().scene->redo_stack().size(), 1u);

    // A path no tab has does nothing; nor does switching to the tab that shows.
    show_status(*app, "метка");
    app->invoke_switch_tab(path_text(folder / "C.vxn"));
    app->invoke_switch_tab(path_text(a));
    EXPECT_EQ(app->get_status_text(), "метка");
}

// The dimming lasts from the latest switch: a second switch soon after the first keeps the flag up
// for its own 110 ms instead of the first switch's timer taking it down early.
TEST_F(TabsFixture, TabTransitionLastsFromTheLatestSwitch) {
    const fs::path a = make_project("A", {"a1"});
    const fs::path b = make_project("B", {"b1"});
    open(a);
    open(b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->get_tab_transition(); }, kPatienceMs));
    app->invoke_switch_tab(path_text(a));
    ASSERT_TRUE(app->get_tab_transition());
    QTest::qWait(kTabTransitionMs / 2);
    app->invoke_switch_tab(path_text(b));
    QElapsedTimer since_second;
    since_second.start();
    EXPECT_TRUE(app->get_tab_transition());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->get_tab_transition(); }, kPatienceMs));
    EXPECT_GE(since_second.elapsed(), kTabTransitionMs) << "the first switch's time ended the second's dimming";
}

TEST_F(TabsFixture, TabRowsMarkTheStoredUnsavedFlag) {
    const fs::path a = make_project("A", {"a1"});
    const fs::path b = make_project("B", {"b1"});
    open(a);
    add_live("a2");
    open(b);
    const auto& rows = app->get_open_tabs()->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (TabRow{"A", path_text(a), false, true}));
    EXPECT_EQ(rows[1], (TabRow{"B", path_text(b), true, false}));
}

// ---- closing ----

TEST_F(TabsFixture, ClosingTheActiveTabHandsOverToTheNeighbourWithItsOwnScene) {
    const fs::path a = make_project("A", {"a1"});
    const fs::path b = make_project("B", {"b1"});
    const fs::path c = make_project("C", {"c1"});
    open(a);
    open(b);
    open(c);
    app->invoke_switch_tab(path_text(b));
    add_live("b-unsaved");
    fake->yes_no_answers = {true};
    app->invoke_close_tab(path_text(b));
    ASSERT_EQ(fake->questions.size(), 1u);
    EXPECT_EQ(fake->questions[0], std::make_pair(QString("Несохранённые изменения"),
                                                 QString("Закрыть проект без сохранения изменений?")));
    ASSERT_EQ(s().tabs->size(), 2u);
    EXPECT_EQ(active(), std::optional<std::size_t>(1)) << "the tab now at the removed position";
    EXPECT_EQ(live(), Names{"c1"});
    EXPECT_EQ(*s().current_path, c);
    EXPECT_FALSE(app->get_unsaved());
    EXPECT_EQ(tab_names(), (std::vector<QString>{"A", "C"}));
    // Neither tab took the closed project's scene.
    EXPECT_EQ(names_in((*s().tabs)[0].scene), Names{"a1"});
    EXPECT_EQ(names_in((*s().tabs)[1].scene), Names{"c1"});
    app->invoke_save_project();
    EXPECT_EQ(names_in(c), Names{"c1"});

    // The last tab closed: its left neighbour.
    app->invoke_close_tab(path_text(c));
    EXPECT_EQ(active(), std::optional<std::size_t>(0));
    EXPECT_EQ(live(), Names{"a1"});
    EXPECT_EQ(names_in(b), Names{"b1"}) << "closing never saves";
}

TEST_F(TabsFixture, ClosingOtherTabsKeepsTheActiveProject) {
    const fs::path a = make_project("A", {"a1"});
    const fs::path b = make_project("B", {"b1"});
    const fs::path c = make_project("C", {"c1"});
    open(a);
    open(b);
    open(c);
    app->invoke_switch_tab(path_text(b));
    add_live("b2");
    app->invoke_close_tab(path_text(a));  // before the active one
    EXPECT_EQ(active(), std::optional<std::size_t>(0));
    EXPECT_EQ(live(), (Names{"b1", "b2"}));
    EXPECT_TRUE(app->get_unsaved());
    app->invoke_close_tab(path_text(c));  // after it
    EXPECT_EQ(active(), std::optional<std::size_t>(0));
    EXPECT_EQ(live(), (Names{"b1", "b2"}));
    EXPECT_TRUE(fake->questions.empty()) << "clean tabs close without a question";
    app->invoke_close_tab(path_text(folder / "нет.vxn"));
    EXPECT_EQ(s().tabs->size(), 1u);
}

TEST_F(TabsFixture, DirtyTabAnsweredNoKeepsItsSceneAndHistory) {
    const fs::path a = make_project("A", {"a1"});
    open(a);
    add_live("a2");
    fake->yes_no_answers = {false};
    app->invoke_close_tab(path_text(a));
    EXPECT_EQ(s().tabs->size(), 1u);
    EXPECT_EQ(live(), (Names{"a1", "a2"}));
    EXPECT_EQ(s().scene->undo_stack().size(), 1u);
    EXPECT_TRUE(app->get_unsaved());
    EXPECT_TRUE(editor_shown());
}

TEST_F(TabsFixture, ClosingTheLastTabShowsTheHomeSideWithAnEmptyScene) {
    const fs::path a = make_project("A", {"a1"});
    open(a);
    add_live("a2");
    s().camera->yaw = 2.f;
    fake->yes_no_answers = {true};
    app->invoke_close_tab(path_text(a));
    EXPECT_TRUE(s().tabs->empty());
    EXPECT_EQ(active(), std::nullopt);
    EXPECT_TRUE(s().scene->objects().empty());
    EXPECT_TRUE(s().scene->undo_stack().empty());
    EXPECT_EQ(s().scene->next_id(), 1u);
    EXPECT_EQ(*s().current_path, std::nullopt);
    EXPECT_FALSE(app->get_unsaved());
    EXPECT_TRUE(app->get_home_visible());
    EXPECT_FALSE(app->get_settings_visible());
    EXPECT_EQ(s().camera->yaw, 2.f) << "the camera stays";
    EXPECT_TRUE(app->get_open_tabs()->rows().empty());

    // From the settings page: the neighbour becomes active behind it, the page stays.
    const fs::path b = make_project("B", {"b1"});
    open(a);
    open(b);
    app->invoke_show_settings();
    app->invoke_close_tab(path_text(b));
    EXPECT_TRUE(app->get_home_visible());
    EXPECT_TRUE(app->get_settings_visible());
    EXPECT_EQ(active(), std::optional<std::size_t>(0));
    EXPECT_EQ(live(), Names{"a1"});
    app->invoke_close_tab(path_text(a));
    EXPECT_TRUE(app->get_settings_visible()) << "the last tab closed from the settings page";
}

// Whatever the order of edits, switches, closes and saves, every file holds only its own project.
TEST_F(TabsFixture, NoProjectsContentEverEndsUpInAnothersFile) {
    const fs::path a = make_project("A", {"a1"});
    const fs::path b = make_project("B", {"b1"});
    const fs::path c = make_project("C", {"c1"});
    open(a);
    add_live("a-edit");
    open(b);
    add_live("b-edit");
    open(c);
    add_live("c-edit");
    app->invoke_switch_tab(path_text(b));
    fake->yes_no_answers = {true};
    app->invoke_close_tab(path_text(b));  // active, dirty: C is shown
    app->invoke_save_project();
    app->invoke_switch_tab(path_text(a));
    app->invoke_show_home();
    fake->yes_no_answers = {true};
    app->invoke_close_tab(path_text(a));  // active, from the home page: C behind it
    open(c);
    app->invoke_save_project();
    EXPECT_EQ(names_in(a), Names{"a1"});
    EXPECT_EQ(names_in(b), Names{"b1"});
    EXPECT_EQ(names_in(c), (Names{"c1", "c-edit"}));
    for (const OpenTab& t : *s().tabs) {
        EXPECT_EQ(names_in(t.scene), names_in(t.path)) << t.path;
    }
}

// ---- pages ----

TEST_F(TabsFixture, PagesAndTheirFlags) {
    const fs::path a = make_project("A", {"a1"});
    open(a);
    show_status(*app, "x");
    app->invoke_show_settings();
    EXPECT_TRUE(app->get_home_visible() && app->get_settings_visible() && !app->get_new_project_visible());
    EXPECT_EQ(app->get_status_text(), "");
    app->invoke_begin_new_project();
    EXPECT_TRUE(app->get_home_visible() && !app->get_settings_visible() && app->get_new_project_visible());
    app->invoke_show_home();
    EXPECT_TRUE(app->get_home_visible() && !app->get_settings_visible() && !app->get_new_project_visible());
    EXPECT_TRUE(app->get_new_project_open()) << "the pseudo-tab stays";
    EXPECT_EQ(active(), std::optional<std::size_t>(0)) << "the tab can be shown again";
    app->invoke_switch_tab(path_text(a));
    EXPECT_TRUE(editor_shown());
    EXPECT_FALSE(app->get_tab_transition());
    EXPECT_TRUE(app->get_new_project_open());
}

// ---- saving ----

TEST_F(TabsFixture, SaveWritesTheCurrentFileAndSaveAsMovesTheTab) {
    const fs::path a = make_project("A", {"a1"});
    const fs::path b = make_project("B", {"b1"});
    open(a);
    add_live("a2");
    app->invoke_save_project();
    EXPECT_TRUE(fake->save_requests.empty()) << "the current file needs no dialog";
    EXPECT_EQ(names_in(a), (Names{"a1", "a2"}));
    EXPECT_FALSE(app->get_unsaved());
    EXPECT_FALSE((*s().tabs)[0].dirty);
    EXPECT_EQ(app->get_status_text(), "Проект сохранён");
    EXPECT_EQ(recent().front(), a);

    // Save as under a name without extension: ".vxn" is added; the tab moves to the new file.
    open(b);
    app->invoke_switch_tab(path_text(a));
    add_live("a3");
    fake->save_answers = {folder / "Новое"};
    app->invoke_save_project_as();
    ASSERT_EQ(fake->save_requests.size(), 1u);
    const SaveFileRequest& r = fake->save_requests[0];
    EXPECT_EQ(r.filter.label, "Проект Vexorin");
    EXPECT_EQ(r.filter.extensions, QStringList{"vxn"});
    EXPECT_EQ(r.proposed_name, "A.vxn");
    EXPECT_EQ(r.start_folder, std::optional<fs::path>(folder));
    EXPECT_EQ(r.default_suffix, "vxn");
    EXPECT_TRUE(r.title.isEmpty());
    const fs::path moved = fs::canonical(folder / "Новое.vxn");
    EXPECT_EQ(names_in(moved), (Names{"a1", "a2", "a3"}));
    EXPECT_EQ(names_in(a), (Names{"a1", "a2"}));
    EXPECT_EQ(*s().current_path, moved);
    EXPECT_EQ((*s().tabs)[0].path, moved);
    EXPECT_EQ(tab_names(), (std::vector<QString>{"Новое", "B"}));
    EXPECT_EQ(recent().front(), moved);

    struct Case {
        const char* what;
        fs::path chosen;
        const char* status;
    };
    const Case cases[] = {
        {"a file open in another tab", b, "Проект уже открыт в другой вкладке"},
        {"another tab's file spelt differently", folder / "." / "B.vxn", "Проект уже открыт в другой вкладке"},
        {"wrong extension", folder / "Новое.txt", "Сохраните проект с расширением .vxn"},
        {"a name ending in a dot", folder / "Новое.", "Сохраните проект с расширением .vxn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        add_live("x");
        fake->save_answers = {c.chosen};
        app->invoke_save_project_as();
        EXPECT_EQ(app->get_status_text(), c.status);
        EXPECT_TRUE(app->get_unsaved());
        EXPECT_EQ(*s().current_path, moved);
    }
    EXPECT_EQ(names_in(b), Names{"b1"});
    EXPECT_FALSE(fs::exists(folder / "Новое.txt"));

    // The project's own file again, and capitals in the extension.
    fake->save_answers = {moved};
    app->invoke_save_project_as();
    EXPECT_EQ(app->get_status_text(), "Проект сохранён");
    fake->save_answers = {folder / "Заглавные.VXN"};
    app->invoke_save_project_as();
    EXPECT_EQ(app->get_status_text(), "Проект сохранён");
    EXPECT_TRUE(fs::exists(folder / "Заглавные.VXN"));
    fake->save_answers = {std::nullopt};
    app->invoke_save_project_as();  // cancelled
    EXPECT_EQ(*s().current_path, fs::canonical(folder / "Заглавные.VXN"));
}

// ---- a file changed on disk since the tab read or wrote it ----

// Another window's save, an in-place rewrite of the same size or a deletion since the tab opened the
// file: the save asks first and writes nothing until answered. Yes replaces the file, and the next save
// asks nothing; No keeps the other version and leaves the tab unsaved, so closing it asks. The tab's
// own saves, and a file merely touched by nothing, never ask.
TEST_F(TabsFixture, ASaveAsksBeforeReplacingAFileChangedOnDisk) {
    const fs::path other = make_project("Другое", {"w1", "w2"});  // what another window wrote
    struct Case {
        const char* what;
        bool edited;  // the tab has unsaved changes of its own
        std::function<void(const fs::path&)> disturb;
        const char* title;  // none: no question
        bool answer;
    };
    const auto by_another_window = [&](const fs::path& a) {
        Scene theirs = *project::load(other);
        ASSERT_TRUE(project::save(a, theirs).ok());
    };
    const auto in_place_same_size = [&](const fs::path& a) {
        // Two bytes rewritten in the same inode, a moment later: only the time tells.
        const auto before = fs::last_write_time(a);
        const std::string bytes = *read_file_bounded(a, 1 << 20);
        const auto at = bytes.find("a1");
        ASSERT_NE(at, std::string::npos);
        std::fstream(a, std::ios::in | std::ios::out | std::ios::binary).seekp(static_cast<std::streamoff>(at)).write("b1", 2);
        fs::last_write_time(a, before + std::chrono::milliseconds(1));
    };
    const auto deleted = [](const fs::path& a) { ASSERT_TRUE(fs::remove(a)); };
    const Case cases[] = {
        {"nothing changed", true, [](const fs::path&) {}, nullptr, false},
        {"another window saved, answered No", false, by_another_window, "Файл изменён на диске", false},
        {"another window saved, answered Yes", true, by_another_window, "Файл изменён на диске", true},
        {"rewritten in place, answered No", true, in_place_same_size, "Файл изменён на диске", false},
        {"deleted, answered No", true, deleted, "Файл удалён с диска", false},
        {"deleted, answered Yes", false, deleted, "Файл удалён с диска", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path a = make_project("A" + std::to_string(++n), {"a1"});
        open(a);
        if (c.edited) add_live("mine");
        const Names mine = live();
        c.disturb(a);
        const bool existed = fs::exists(a);
        const std::string on_disk = existed ? *read_file_bounded(a, 1 << 20) : std::string();
        fake->questions.clear();
        fake->yes_no_answers = {c.answer};
        app->invoke_save_project();
        if (!c.title) {
            EXPECT_TRUE(fake->questions.empty());
            EXPECT_EQ(names_in(a), mine);
        } else {
            ASSERT_EQ(fake->questions.size(), 1u);
            EXPECT_EQ(fake->questions[0].first, QString::fromUtf8(c.title));
            EXPECT_TRUE(fake->questions[0].second.contains(QStringLiteral("«") + QString::fromStdString(a.filename().string()) + QStringLiteral("»")))
                << fake->questions[0].second.toStdString();
        }
        if (!c.title || c.answer) {
            EXPECT_EQ(names_in(a), mine);
            EXPECT_FALSE(app->get_unsaved());
            EXPECT_EQ(app->get_status_text(), "Проект сохранён");
            // The tab's own file now: saved again without a question.
            add_live("again");
            fake->questions.clear();
            app->invoke_save_project();
            EXPECT_TRUE(fake->questions.empty());
            EXPECT_FALSE(app->get_unsaved());
        } else {
            EXPECT_EQ(existed, fs::exists(a));
            if (existed) EXPECT_EQ(*read_file_bounded(a, 1 << 20), on_disk) << "the other version was replaced";
            EXPECT_EQ(live(), mine);
            EXPECT_TRUE(app->get_unsaved()) << "the tab no longer matches the disk";
            EXPECT_TRUE(app->get_open_tabs()->rows()[*active()].unsaved);
            EXPECT_EQ(app->get_status_text(), "Проект не сохранён: на диске осталась другая версия файла");
            fake->questions.clear();
            fake->yes_no_answers = {false};
            app->invoke_close_tab(path_text(a));
            ASSERT_EQ(fake->questions.size(), 1u);
            EXPECT_EQ(fake->questions[0].first, "Несохранённые изменения");
        }
        EXPECT_TRUE(test::temporaries_in(folder).empty());
    }
}

// A writer that replaces the file while the save writes its temporary file is caught before the rename:
// the question comes then, and No leaves that writer's file. A folder put in the file's place is not
// asked about: the writer refuses it, and nothing is written. Save as onto the tab's own changed file
// asks as a save does; onto another file it does not.
TEST_F(TabsFixture, ChangesDuringTheSaveAndUnderSaveAsAreCaughtToo) {
    const fs::path theirs = make_project("Чужое", {"t1"});
    const fs::path a = make_project("A", {"a1"});
    open(a);
    add_live("a2");
    {
        auto done = std::make_shared<bool>(false);
        test::ScopedFileHook meanwhile([&, done](FileCall call, std::size_t&) {
            if (call == FileCall::SyncFile && !*done) {
                *done = true;
                fs::copy_file(theirs, a, fs::copy_options::overwrite_existing);
            }
            return 0;
        });
        fake->yes_no_answers = {false};
        app->invoke_save_project();
    }
    ASSERT_EQ(fake->questions.size(), 1u);
    EXPECT_EQ(fake->questions[0].first, "Файл изменён на диске");
    EXPECT_EQ(names_in(a), Names{"t1"});
    EXPECT_TRUE(app->get_unsaved());
    EXPECT_TRUE(test::temporaries_in(folder).empty());

    // Save as onto its own file, still changed: asked; Yes writes it.
    fake->questions.clear();
    fake->save_answers = {a};
    fake->yes_no_answers = {true};
    app->invoke_save_project_as();
    ASSERT_EQ(fake->questions.size(), 1u);
    EXPECT_EQ(names_in(a), (Names{"a1", "a2"}));
    EXPECT_FALSE(app->get_unsaved());

    // Changed again, and saved as another file: the dialog asked about that one; nothing more is asked.
    fs::copy_file(theirs, a, fs::copy_options::overwrite_existing);
    add_live("a3");
    fake->questions.clear();
    fake->save_answers = {folder / "Б.vxn"};
    app->invoke_save_project_as();
    EXPECT_TRUE(fake->questions.empty());
    EXPECT_EQ(names_in(folder / "Б.vxn"), (Names{"a1", "a2", "a3"}));
    EXPECT_EQ(names_in(a), Names{"t1"});

    // A folder where the file was: the writer's own refusal, no question.
    const fs::path b = fs::canonical(folder / "Б.vxn");
    ASSERT_TRUE(fs::remove(b));
    ASSERT_TRUE(fs::create_directory(b));
    add_live("a4");
    app->invoke_save_project();
    EXPECT_TRUE(fake->questions.empty());
    EXPECT_EQ(app->get_status_text(), "Ошибка файла: " + QString::fromStdString(IoError::from_errno(EISDIR).text));
    EXPECT_TRUE(fs::is_directory(b));
    EXPECT_TRUE(app->get_unsaved());
    EXPECT_TRUE(test::temporaries_in(folder).empty());
}

TEST_F(TabsFixture, SavingOverAReadOnlyProjectIsRefused) {
    const fs::path a = make_project("A", {"a1"});
    const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(a, read_only);
    open(a);
    add_live("a2");
    app->invoke_save_project();
    EXPECT_EQ(app->get_status_text(), "Ошибка файла: Файл доступен только для чтения");
    EXPECT_TRUE(app->get_unsaved());
    EXPECT_EQ(names_in(a), Names{"a1"});
    EXPECT_EQ(fs::status(a).permissions(), read_only);
    EXPECT_TRUE(test::temporaries_in(folder).empty());
}

TEST_F(TabsFixture, SaveDoesNothingOnTheHomeSideAndFinishesADragFirst) {
    const fs::path a = make_project("A", {"a1"});
    open(a);
    add_live("a2");
    const std::function<void()> pages[] = {[&] { app->invoke_show_home(); }, [&] { app->invoke_show_settings(); },
                                           [&] { app->invoke_begin_new_project(); }};
    for (const auto& page : pages) {
        page();
        app->invoke_save_project();
        app->invoke_save_project_as();
        EXPECT_EQ(names_in(a), Names{"a1"});
    }
    EXPECT_TRUE(fake->save_requests.empty());
    app->invoke_switch_tab(path_text(a));

    // A drag in progress: finished first, one undo step, its result in the file.
    app->set_unsaved(false);
    const ObjectId id = s().scene->objects().front().id;
    ASSERT_TRUE(s().scene->begin_gesture(id).ok());
    Transform moved;
    moved.translation_mm = {40, 0, 0};
    ASSERT_TRUE(s().scene->preview_gesture(cmd::SetTransform{id, moved}).ok());
    const std::size_t steps = s().scene->undo_stack().size();
    app->invoke_save_project();
    EXPECT_FALSE(s().scene->gesture().has_value());
    EXPECT_EQ(s().scene->undo_stack().size(), steps + 1);
    auto saved = project::load(a);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->objects().front().transform.translation_mm.x, 40.f);
    EXPECT_FALSE(app->get_unsaved());
}

TEST_F(TabsFixture, SaveWithoutAFileAsksForOneInTheProjectsFolder) {
    // The editor shown without a project (nothing else leads here, but the save still must not guess).
    app->set_home_visible(false);
    add_live("n1");
    fake->save_answers = {std::nullopt};
    app->invoke_save_project();
    ASSERT_EQ(fake->save_requests.size(), 1u);
    EXPECT_EQ(fake->save_requests[0].proposed_name, "Модель.vxn");
    EXPECT_EQ(fake->save_requests[0].start_folder, std::optional<fs::path>(folder));
    EXPECT_TRUE(app->get_unsaved());

    // Without a profile folder there is nothing to propose: no dialog.
    qunsetenv("HOME");
    app->invoke_save_project();
    EXPECT_EQ(fake->save_requests.size(), 1u);
    home.use();
}

// ---- the window's close request ----

TEST_F(TabsFixture, CloseRequestAsksOnlyWhenATabIsUnsaved) {
    QQuickWindow& window = *editor->main->window;
    const fs::path a = make_project("A", {"a1"});
    const fs::path b = make_project("B", {"b1"});
    open(a);
    open(b);
    EXPECT_TRUE(answer_close_request(*app, ui(), fake.dialogs()));
    EXPECT_TRUE(fake->questions.empty());

    // Unsaved work in the live scene counts (the snapshot runs first).
    add_live("b2");
    fake->yes_no_answers = {false};
    EXPECT_FALSE(window.close());
    ASSERT_EQ(fake->questions.size(), 1u);
    EXPECT_EQ(fake->questions[0], std::make_pair(QString("Несохранённые проекты"),
                                                 QString("Закрыть Vexorin без сохранения изменений?")));
    EXPECT_EQ(live(), (Names{"b1", "b2"}));
    EXPECT_EQ(names_in(b), Names{"b1"}) << "nothing is saved automatically";

    // A request arriving while the question is open keeps the window open.
    bool still_open = false;
    fake->while_open = [&] {
        fake->while_open = nullptr;
        window.close();
        still_open = window.isVisible() && window.handle() != nullptr;
    };
    fake->yes_no_answers = {true};
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(still_open);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(fake->questions.size(), 2u);
}

TEST_F(TabsFixture, CloseRequestWhileBusyKeepsTheWindowOpen) {
    QQuickWindow& window = *editor->main->window;
    app->set_busy(true);
    EXPECT_FALSE(window.close());
    EXPECT_EQ(app->get_status_text(), kWait);
    app->set_busy(false);
    EXPECT_TRUE(window.close()) << "nothing unsaved: closes without a question";
    EXPECT_TRUE(fake->questions.empty());
}

// ---- new project ----

TEST_F(TabsFixture, NewProjectPageKeepsWhatWasTypedUntilCancelled) {
    const fs::path a = make_project("A", {"a1"});
    open(a);
    app->set_project_status("старое");
    app->invoke_begin_new_project();
    EXPECT_TRUE(app->get_new_project_open());
    EXPECT_EQ(app->get_project_name(), "");
    EXPECT_EQ(app->get_project_folder(), path_text(folder));
    EXPECT_EQ(app->get_project_status(), "");
    app->set_project_name("Черновик");
    app->invoke_switch_tab(path_text(a));
    EXPECT_TRUE(editor_shown());
    app->invoke_begin_new_project();
    EXPECT_EQ(app->get_project_name(), "Черновик") << "the pseudo-tab brings back what was typed";

    app->invoke_cancel_new_project();
    EXPECT_FALSE(app->get_new_project_open());
    EXPECT_FALSE(app->get_new_project_visible());
    EXPECT_TRUE(app->get_home_visible()) << "the home page";
    app->invoke_begin_new_project();
    EXPECT_EQ(app->get_project_name(), "");

    // Cancelled from the editor (the pseudo-tab's close mark): the page stays, the pseudo-tab goes.
    app->invoke_switch_tab(path_text(a));
    app->invoke_cancel_new_project();
    EXPECT_TRUE(editor_shown());
    EXPECT_FALSE(app->get_new_project_open());
}

TEST_F(TabsFixture, CreateProjectByTheNameRulesInTheChosenFolder) {
    app->invoke_begin_new_project();
    const fs::path elsewhere = home.path() / "Другая" / "папка";
    fake->folder_answers = {std::nullopt, elsewhere};
    app->invoke_choose_project_folder();  // cancelled
    EXPECT_EQ(app->get_project_folder(), path_text(folder));
    app->invoke_choose_project_folder();
    EXPECT_EQ(app->get_project_folder(), path_text(elsewhere));
    ASSERT_EQ(fake->folder_requests.size(), 2u);
    EXPECT_EQ(fake->folder_requests[0].second, std::optional<fs::path>(folder));
    EXPECT_TRUE(fake->folder_requests[0].first.isEmpty());

    const std::string bad =
        "Введите название без символов < > : \" / \\ | ? *";
    struct Case {
        const char* name;
        std::string status;
    };
    const Case refused[] = {{"", bad}, {"   ", bad}, {"a/b", bad}, {"что?", bad}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        app->set_project_name(QString::fromUtf8(c.name));
        app->invoke_create_project();
        EXPECT_EQ(app->get_project_status().toStdString(), c.status);
        EXPECT_TRUE(app->get_new_project_visible());
        EXPECT_TRUE(app->get_new_project_open());
        EXPECT_TRUE(s().tabs->empty());
    }

    app->set_project_name("  Мост  ");
    app->invoke_create_project();
    const fs::path made = fs::canonical(elsewhere / "Мост.vxn");
    ASSERT_EQ(s().tabs->size(), 1u);
    EXPECT_EQ((*s().tabs)[0].path, made);
    EXPECT_TRUE(editor_shown());
    EXPECT_FALSE(app->get_new_project_open());
    EXPECT_TRUE(s().scene->objects().empty());
    EXPECT_EQ(recent().front(), made);

    // The same name again.
    app->invoke_begin_new_project();
    app->set_project_folder(path_text(elsewhere));
    app->set_project_name("Мост");
    app->invoke_create_project();
    EXPECT_EQ(app->get_project_status(), "Проект с таким названием уже существует");
    EXPECT_EQ(s().tabs->size(), 1u);

    // Created but not opened (busy): stays on disk, the page stays, the pseudo-tab goes.
    app->set_project_name("Занято");
    app->set_busy(true);
    app->invoke_create_project();
    EXPECT_TRUE(fs::exists(elsewhere / "Занято.vxn"));
    EXPECT_EQ(app->get_status_text(), kWait);
    EXPECT_TRUE(app->get_new_project_visible());
    EXPECT_FALSE(app->get_new_project_open());
    EXPECT_EQ(s().tabs->size(), 1u);
}

// ---- library cards ----

TEST_F(TabsFixture, DuplicateALibraryProject) {
    const fs::path a = make_project("A", {"a1"});
    open(a);
    app->invoke_duplicate_library_project(path_text(a));
    EXPECT_EQ(app->get_status_text(), "Копия проекта создана");
    const fs::path copy = fs::canonical(folder / "A — копия.vxn");
    EXPECT_EQ(names_in(copy), Names{"a1"});
    EXPECT_EQ(recent().front(), copy);
    const auto& rows = app->get_projects()->rows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const ProjectRow& r) { return r.path == path_text(copy); }));


    app->invoke_duplicate_library_project(path_text(folder / "нет.vxn"));
    EXPECT_TRUE(app->get_status_text().startsWith("Ошибка файла: ")) << app->get_status_text().toStdString();
}

TEST_F(TabsFixture, DeleteALibraryProjectAfterTheQuestion) {
    const fs::path a = make_project("A", {"a1"});
    const fs::path b = make_project("B", {"b1"});
    const fs::path outside = make_project("Вне", {"x"}, home.path() / "elsewhere");
    open(a);
    open(b);
    ASSERT_TRUE(workspace::write_recent({a, b}).ok());

    app->invoke_delete_library_project(path_text(outside));
    EXPECT_EQ(app->get_status_text(), "Проект не найден в списке");
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fake->questions.empty());

    fake->yes_no_answers = {false};
    app->invoke_delete_library_project(path_text(a));
    ASSERT_EQ(fake->questions.size(), 1u);
    EXPECT_EQ(fake->questions[0].first, "Удалить проект?");
    EXPECT_EQ(fake->questions[0].second, "Файл «" + path_text(a) + "» будет удалён с диска.");
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(s().tabs->size(), 2u);

    add_live("b2");  // the active tab has unsaved work while another project is deleted

    // A clean open tab: the file goes, then the tab, then the recent entry.
    fake->yes_no_answers = {true};
    app->invoke_delete_library_project(path_text(a));
    EXPECT_EQ(app->get_status_text(), "Проект удалён");
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(tab_names(), std::vector<QString>{"B"});
    EXPECT_EQ(live(), (Names{"b1", "b2"})) << "the active tab B keeps its unsaved work";
    EXPECT_EQ(recent(), std::vector<fs::path>{b});
    for (const ProjectRow& r : app->get_projects()->rows()) EXPECT_NE(r.path, path_text(a));
}

// Unsaved work found by the snapshot (in the live scene or in a tab behind the home page) stops the
// card's copy and delete before anything is written or asked.
TEST_F(TabsFixture, LibraryCardsRefuseAProjectWithUnsavedChanges) {
    const fs::path a = make_project("A", {"a1"});
    const fs::path b = make_project("B", {"b1"});
    open(a);
    add_live("a2");
    open(b);
    add_live("b2");
    enum class Card { Copy, Delete };
    struct Case {
        const char* what;
        Card card;
        fs::path project;
        const char* status;
    };
    const Case cases[] = {
        {"copy, live scene", Card::Copy, b, "Сначала сохраните изменения проекта"},
        {"copy, stored tab", Card::Copy, a, "Сначала сохраните изменения проекта"},
        {"delete, live scene", Card::Delete, b,
         "Сначала сохраните или закройте проект с изменениями"},
        {"delete, stored tab", Card::Delete, a,
         "Сначала сохраните или закройте проект с изменениями"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show_status(*app, "");
        if (c.card == Card::Copy) app->invoke_duplicate_library_project(path_text(c.project));
        else app->invoke_delete_library_project(path_text(c.project));
        EXPECT_EQ(app->get_status_text(), c.status);
        EXPECT_TRUE(fs::exists(c.project));
        EXPECT_TRUE(fake->questions.empty());
        EXPECT_EQ(s().tabs->size(), 2u);
    }
    EXPECT_FALSE(fs::exists(folder / "A — копия.vxn"));
    EXPECT_FALSE(fs::exists(folder / "B — копия.vxn"));
    EXPECT_EQ(live(), (Names{"b1", "b2"}));
}

// ---- links, names in other encodings, read errors and unflushed folders ----

namespace {

// The row of the home page's list whose file is `path` (the row carries the path's very bytes).
const ProjectRow* row_of(AppWindow& app, const fs::path& path) {
    for (const ProjectRow& r : app.get_projects()->rows()) {
        if (path_from_text(r.path) == path) return &r;
    }
    return nullptr;
}

QString system_text(int err) { return QString::fromStdString(IoError::from_errno(err).text); }

}  // namespace

// A link in the projects folder that leads to no project (a text file elsewhere, nowhere, itself) gets
// no card, so it cannot be opened, copied or deleted from the library; the file it leads to stays.
TEST_F(TabsFixture, ALinkThatLeadsToNoProjectGetsNoCard) {
    const fs::path notes = home.path() / "notes";
    fs::create_directories(notes);
    std::ofstream(notes / "thesis.txt") << "четыре года работы";
    fs::create_symlink(notes / "thesis.txt", folder / "thesis.vxn");
    fs::create_symlink(notes / "missing.vxn", folder / "gone.vxn");
    fs::create_symlink("self.vxn", folder / "self.vxn");
    app->invoke_show_home();
    EXPECT_TRUE(app->get_projects()->rows().empty());

    fake->yes_no_answers = {true};
    app->invoke_delete_library_project(path_text(folder / "thesis.vxn"));
    EXPECT_EQ(app->get_status_text(), "Проект не найден в списке");
    EXPECT_TRUE(fake->questions.empty());
    EXPECT_TRUE(fs::is_symlink(folder / "thesis.vxn"));
    std::ifstream kept(notes / "thesis.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "четыре года работы");
}

// A project reached through a link in the folder: its tab, card and recent entry are the link's, a save
// writes the project the link leads to, the file itself opened another way is the same tab, a copy is
// made in the projects folder, and deleting the card leaves the project elsewhere as it is.
TEST_F(TabsFixture, AProjectOpenedThroughALinkIsSavedThroughItAndItsCardDeletesOnlyTheLink) {
    const fs::path target = make_project("Диплом", {"d1"}, home.path() / "elsewhere");
    const fs::path link = folder / "Диплом.vxn";
    fs::create_symlink(target, link);
    open(link);
    ASSERT_EQ(s().tabs->size(), 1u);
    EXPECT_EQ((*s().tabs)[0].path, link);
    EXPECT_EQ(recent(), std::vector<fs::path>{link});
    ASSERT_EQ(app->get_projects()->rows().size(), 1u) << "one card for the link";

    add_live("d2");
    app->invoke_save_project();
    EXPECT_EQ(app->get_status_text(), "Проект сохранён");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(names_in(target), (Names{"d1", "d2"}));

    fake->open_answers = {target};
    app->invoke_open_project();
    EXPECT_EQ(s().tabs->size(), 1u) << "the file the link leads to is the same project";

    app->invoke_duplicate_library_project(path_text(link));
    EXPECT_EQ(app->get_status_text(), "Копия проекта создана");
    EXPECT_EQ(names_in(folder / "Диплом — копия.vxn"), (Names{"d1", "d2"}));
    EXPECT_FALSE(fs::is_symlink(folder / "Диплом — копия.vxn"));

    fake->yes_no_answers = {true};
    app->invoke_delete_library_project(path_text(link));
    EXPECT_EQ(app->get_status_text(), "Проект удалён");
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(names_in(target), (Names{"d1", "d2"}));
    EXPECT_TRUE(s().tabs->empty()) << "the link's clean tab is closed";
    EXPECT_EQ(recent(), std::vector<fs::path>{folder / "Диплом — копия.vxn"});
}

// A recent list that cannot be read after a save: the project is saved, the message says the list was
// not updated and why, and the list keeps every entry.
TEST_F(TabsFixture, AListThatCannotBeReadIsReportedAndKept) {
    const fs::path a = make_project("A", {"a1"});
    open(a);
    std::vector<fs::path> many;
    for (int i = 0; i < 150; ++i) many.emplace_back("/elsewhere/p" + std::to_string(i) + ".vxn");
    ASSERT_TRUE(workspace::write_recent(many).ok());
    const std::pair<FileCall, int> cases[] = {
        {FileCall::Open, EACCES}, {FileCall::Open, EIO}, {FileCall::Read, EIO}, {FileCall::Read, ENOSPC}};
    for (const auto& [call, err] : cases) {
        SCOPED_TRACE(err);
        add_live("x");
        {
            test::ScopedFileHook failing(test::fail_first(call, err));
            app->invoke_save_project();
        }
        EXPECT_EQ(app->get_status_text(), "Проект сохранён, но список не обновлён: " + system_text(err));
        EXPECT_FALSE(app->get_unsaved());
        EXPECT_EQ(recent(), many);
    }
}

// The file is replaced when its rename succeeded: a folder flush that fails afterwards is told as
// such, and nothing calls the work unsaved or the new project missing.
TEST_F(TabsFixture, SavesWhoseFolderIsNotFlushedAreSavedAndSaySo) {
    const QString eio = system_text(EIO);
    const QString file_caveat = ", но неизвестно, переживёт ли файл сбой питания: " + eio;
    const fs::path a = make_project("A", {"a1"});
    open(a);
    struct Case {
        const char* what;
        FileCallHook hook;
        QString status;
    };
    const Case cases[] = {
        {"the project's folder", test::fail_first(FileCall::SyncFolder, EIO), "Проект сохранён" + file_caveat},
        {"the list's folder", test::fail_nth(FileCall::SyncFolder, 1, EIO),
         "Проект сохранён, но неизвестно, переживёт ли список проектов сбой питания: " + eio},
        {"both: the project's caveat", test::fail_every(FileCall::SyncFolder, EIO), "Проект сохранён" + file_caveat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        add_live(c.what);
        {
            test::ScopedFileHook failing(c.hook);
            app->invoke_save_project();
        }
        EXPECT_EQ(app->get_status_text(), c.status);
        EXPECT_FALSE(app->get_unsaved());
        EXPECT_EQ(names_in(a).back(), c.what);
        EXPECT_EQ(recent().front(), a);
        app->invoke_show_home();
        EXPECT_FALSE(app->get_open_tabs()->rows()[0].unsaved) << "the tab is clean";
        open(a);
    }

    // A new project: created and opened, with the caveat; the page is done with.
    app->invoke_show_home();
    app->invoke_begin_new_project();
    app->set_project_name("Новый");
    {
        test::ScopedFileHook failing(test::fail_first(FileCall::SyncFolder, EIO));
        app->invoke_create_project();
    }
    EXPECT_EQ(app->get_project_status(), "");
    EXPECT_FALSE(app->get_new_project_open());
    EXPECT_TRUE(editor_shown());
    EXPECT_EQ(app->get_status_text(), "Проект создан" + file_caveat);
    EXPECT_EQ(s().tabs->size(), 2u);

    // A copy, and the grid size.
    {
        test::ScopedFileHook failing(test::fail_first(FileCall::SyncFolder, EIO));
        app->invoke_duplicate_library_project(path_text(a));
    }
    EXPECT_EQ(app->get_status_text(), "Копия проекта создана" + file_caveat);
    EXPECT_TRUE(project::load(folder / "A — копия.vxn").ok());
    app->set_grid_width("250");
    app->set_grid_length("300");
    {
        test::ScopedFileHook failing(test::fail_first(FileCall::SyncFolder, EIO));
        app->invoke_apply_grid_settings();
    }
    EXPECT_EQ(app->get_grid_status(), "Размеры сетки сохранены" + file_caveat);
    EXPECT_EQ(s().grid->width_mm, 250.f);
}

// A file whose name is in another encoding (CP1251 "Проект"): listed with the bytes shown as U+FFFD,
// opened, saved, saved under another such name, copied, closed and deleted by its real bytes.
TEST_F(TabsFixture, ANameInAnotherEncodingIsListedOpenedSavedCopiedAndDeleted) {
    const std::string cp1251 = "\xCF\xF0\xEE\xE5\xEA\xF2";
    const fs::path odd = folder / (cp1251 + ".vxn");
    Scene scene;
    ASSERT_TRUE(scene.apply(cmd::AddObject{"o1", Primitive{Cube{}}, Transform{}, Color{}, false}).ok());
    ASSERT_TRUE(project::save(odd, scene).ok());
    const QString shown_name = QString(6, QChar(0xFFFD));

    app->invoke_show_home();
    const ProjectRow* row = row_of(*app, odd);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, shown_name);
    EXPECT_EQ(row->folder, shown_text(folder));

    app->invoke_open_library_project(row->path);
    ASSERT_EQ(s().tabs->size(), 1u);
    EXPECT_EQ((*s().tabs)[0].path, odd);
    EXPECT_EQ(live(), Names{"o1"});
    EXPECT_FALSE(app->get_status_text().contains("список не обновлён")) << app->get_status_text().toStdString();
    EXPECT_EQ(recent(), std::vector<fs::path>{odd});
    EXPECT_EQ(tab_names(), std::vector<QString>{shown_name});

    add_live("o2");
    app->invoke_save_project();
    EXPECT_EQ(app->get_status_text(), "Проект сохранён");
    EXPECT_EQ(names_in(odd), (Names{"o1", "o2"}));

    // Save as under another name of the same kind: the tab moves there, the first file stays.
    const fs::path renamed = folder / (cp1251 + "2.vxn");
    fake->save_answers = {renamed};
    app->invoke_save_project_as();
    EXPECT_EQ((*s().tabs)[0].path, renamed);
    EXPECT_EQ(names_in(renamed), (Names{"o1", "o2"}));
    EXPECT_FALSE(app->get_unsaved());

    app->invoke_duplicate_library_project(row_of(*app, odd)->path);
    EXPECT_EQ(app->get_status_text(), "Копия проекта создана");
    EXPECT_EQ(names_in(folder / (lossy_utf8(cp1251) + " — копия.vxn")), (Names{"o1", "o2"}));

    // The tab by its row's path, then both files by their cards.
    app->invoke_close_tab(app->get_open_tabs()->rows()[0].path);
    EXPECT_TRUE(s().tabs->empty());
    for (const fs::path& p : {odd, renamed}) {
        const ProjectRow* card = row_of(*app, p);
        ASSERT_NE(card, nullptr) << p;
        fake->yes_no_answers = {true};
        app->invoke_delete_library_project(card->path);
        EXPECT_EQ(fake->questions.back().second, "Файл «" + shown_text(p) + "» будет удалён с диска.");
        EXPECT_EQ(app->get_status_text(), "Проект удалён");
        EXPECT_FALSE(fs::exists(p));
    }
    EXPECT_EQ(app->get_projects()->rows().size(), 1u) << "the copy stays";
    EXPECT_EQ(recent(), std::vector<fs::path>{folder / (lossy_utf8(cp1251) + " — копия.vxn")});
}

// Such a project outside the projects folder, opened from the dialog: only the recent list brings it to
// the home page, and it stays there after a restart.
TEST_F(TabsFixture, ANameInAnotherEncodingElsewhereIsRememberedOnTheHomePage) {
    const fs::path elsewhere = home.path() / "\xC4\xE8\xEF\xEB\xEE\xEC";
    const fs::path odd = make_project("\xCF\xF0\xEE\xE5\xEA\xF2", {"o1"}, elsewhere);
    fake->open_answers = {odd};
    app->invoke_open_project();
    ASSERT_EQ(s().tabs->size(), 1u);
    EXPECT_FALSE(app->get_status_text().contains("список не обновлён")) << app->get_status_text().toStdString();
    EXPECT_EQ(recent(), std::vector<fs::path>{odd});

    start();
    const ProjectRow* row = row_of(*app, odd);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, QString(6, QChar(0xFFFD)));
    EXPECT_EQ(row->folder, shown_text(elsewhere));
    app->invoke_open_library_project(row->path);
    ASSERT_EQ(s().tabs->size(), 1u);
    EXPECT_EQ(live(), Names{"o1"});
}

// Texts built from errors of our own layers are Russian: a damaged settings file at start-up and a
// project entry whose checksum does not match.
TEST_F(TabsFixture, DamagedFilesAreToldInRussian) {
    std::ofstream(folder / "settings.json") << R"({"width_mm": 250)";
    start();
    EXPECT_EQ(app->get_grid_status(), "Не удалось прочитать настройки: Файл настроек повреждён (нужны числа width_mm и "
                                      "length_mm). Используется сетка 400 × 400 мм.");

    const fs::path a = make_project("Сумма", {"c1"});
    std::string bytes;
    {
        std::ifstream in(a, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A blank of the document turned into a tab: still JSON, but the entry's checksum no longer fits.
    const std::size_t at = bytes.find("\"version\": 1");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 10] = '\t';
    std::ofstream(a, std::ios::binary | std::ios::trunc) << bytes;
    open(a);
    EXPECT_EQ(app->get_status_text(), "Ошибка файла: Контрольная сумма данных не совпадает");
    EXPECT_TRUE(s().tabs->empty());
}

// ---- grid settings ----

TEST_F(TabsFixture, GridSettingsValidatedSavedAndApplied) {
    struct Case {
        const char* width;
        const char* length;
        const char* status;
    };
    const Case refused[] = {
        {"abc", "300", "Настройки не изменены: Ширина должна быть числом от 10 до 2000 мм"},
        {"", "", "Настройки не изменены: Ширина должна быть числом от 10 до 2000 мм"},
        {"300", "1.2.3", "Настройки не изменены: Длина должна быть числом от 10 до 2000 мм"},
        {"5", "300", "Настройки не изменены: Длина и ширина должны быть числами от 10 до 2000 мм"},
        {"300", "2000,5", "Настройки не изменены: Длина и ширина должны быть числами от 10 до 2000 мм"},
        {"1e40", "300", "Настройки не изменены: Длина и ширина должны быть числами от 10 до 2000 мм"},
        {"nan", "300", "Настройки не изменены: Длина и ширина должны быть числами от 10 до 2000 мм"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.width);
        app->set_grid_width(c.width);
        app->set_grid_length(c.length);
        *s().view_changed = false;
        app->invoke_apply_grid_settings();
        EXPECT_EQ(app->get_grid_status(), c.status);
        EXPECT_EQ(app->get_grid_width(), c.width) << "typed texts stay";
        EXPECT_EQ(s().grid->width_mm, 400.f);
        EXPECT_FALSE(*s().view_changed);
        EXPECT_FALSE(fs::exists(folder / "settings.json"));
    }

    app->set_grid_width(" 250,50 ");
    app->set_grid_length("\t400.0");
    app->invoke_apply_grid_settings();
    EXPECT_EQ(app->get_grid_status(), "Размеры сетки сохранены");
    EXPECT_EQ(app->get_grid_width(), "250.5");
    EXPECT_EQ(app->get_grid_length(), "400");
    EXPECT_EQ(s().grid->width_mm, 250.5f);
    EXPECT_EQ(s().grid->length_mm, 400.f);
    EXPECT_TRUE(*s().view_changed);
    auto stored = GridSettings::load(folder / "settings.json");
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->width_mm, 250.5f);
    EXPECT_EQ(app->get_status_text(), "") << "the status line is not used";

    // A restart reads the stored size.
    start();
    EXPECT_EQ(app->get_grid_width(), "250.5");
    EXPECT_EQ(s().grid->width_mm, 250.5f);
}

TEST_F(TabsFixture, GridSettingsWithoutAProjectsFolder) {
    qunsetenv("HOME");
    start();
    home.use();
    app->set_grid_width("300");
    app->set_grid_length("300");
    app->invoke_apply_grid_settings();
    EXPECT_EQ(app->get_grid_status(), "Настройки не изменены: Папка пользователя не найдена");
    EXPECT_EQ(s().grid->width_mm, 400.f);
    EXPECT_FALSE(fs::exists(folder / "settings.json"));
}

int main(int argc, char** argv) { return vx::app::testing_support::run_controller_tests(argc, argv); }
