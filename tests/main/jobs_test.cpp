// Merge, STL import and STL export as background jobs: real and stand-in workers, the poll, the
// stale-merge refusal, interrupted jobs, guards and the export file name rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "../base/file_faults.hpp"
#include "main/jobs.hpp"
#include "main/selection.hpp"
#include "app_fixture.hpp"

using namespace vx;
using namespace vx::app;

namespace {

using testing_support::wait_for;

Object cube(ObjectId id, std::string name, glm::vec3 at, bool hole = false) {
    Object o;
    o.id = id;
    o.name = std::move(name);
    o.primitive = Cube{glm::vec3(20, 20, 20)};
    o.transform.translation_mm = at;
    o.color = Color(0.2f, 0.4f, 0.6f, 1);
    o.is_hole = hole;
    return o;
}

// The list must be one that from_objects accepts: EXPECT_TRUE records a refusal but does not stop,
// and the value is taken in either case.
Scene scene_of(std::vector<Object> objects) {
    auto s = Scene::from_objects(std::move(objects));
    EXPECT_TRUE(s.ok());
    return std::move(s.value());
}

// A worker that holds its computation until the test opens the gate.
struct Gate {
    // Shared, so the copy of the Gate captured by a worker's lambda and the one in the test look
    // at the same flag. A plain atomic member could not be copied into the lambda at all.
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
    void wait() const {
        while (!*open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

struct JobsFixture : testing::Test {
    // Declared first and so destroyed last, after the cells, the work and the dialogs.
    AppWindow app{nullptr};
    // Filled by position: the scene, the selected object, the scene-changed flag and the path of
    // the current project.
    JobCells cells{make_cell(Scene()), make_cell(std::optional<ObjectId>()), make_cell(false),
                   make_cell(std::optional<std::filesystem::path>())};
    // Starts as the real work; a test replaces just the step it wants to control (start, merge,
    // load or save) and leaves the others real.
    JobWork work = default_job_work();
    // One entry for each fit-view call, holding its flag, so a test can check both how often the
    // view was framed and with which value.
    std::vector<bool> fit_calls;
    std::vector<OpenFileRequest> opened;
    std::vector<SaveFileRequest> saved;
    // An empty answer stands for a dialog the user cancelled.
    std::optional<std::filesystem::path> open_answer, save_answer;
    Dialogs dialogs;

    JobsFixture() {
        // Merge and import do nothing while the home page is shown, so it has to be hidden before
        // they can be tested.
        app.set_home_visible(false);
        app.on_fit_view([this](bool selected) { fit_calls.push_back(selected); });
        // Captures this and reads the answer when called, so a test may set open_answer after the
        // handlers are installed, even anew for each pass of a loop.
        dialogs.open_file = [this](const OpenFileRequest& r) {
            opened.push_back(r);
            return open_answer;
        };
        dialogs.save_file = [this](const SaveFileRequest& r) {
            saved.push_back(r);
            return save_answer;
        };
    }
    ~JobsFixture() override {
        // The destructor body runs before any member is destroyed, so the workers are joined while
        // the window and the cells still exist.
        join_workers();
        show_status(app, "");
    }
    // Two 20 mm cubes with centres 10 mm apart: along X they span -10..10 and 0..20, so they share
    // 0..10 and both a union and an intersection have a body.
    void two_cubes() {
        *cells.scene = scene_of({cube(1, "Куб", {0, 0, 0}), cube(2, "Куб 2", {10, 0, 0})});
    }
    // Takes the window's text ids and not ObjectIds, which lets a test pass one that is no number,
    // such as "x".
    void select(std::vector<QString> ids) { app.set_group_ids(std::move(ids)); }
    void install_all() {
        install_job_handlers(app, cells, work, dialogs);
    }
    // Fits merge and import only. Export leaves busy unset, so export tests wait for the status
    // text to move on instead.
    bool settle_busy() { return wait_for([&] { return !app.get_busy(); }); }
};

// ---- merge ----

TEST_F(JobsFixture, UnionOfTwoOverlappingCubesReplacesThemAndIsSelected) {
    *cells.scene = scene_of({cube(7, "Сфера", {-100, 0, 0}), cube(1, "Куб", {0, 0, 0}), cube(2, "Куб 2", {10, 0, 0})});
    // Object 7 is left out and stands first in the list, so the test also shows that a union of
    // two selected objects spares the others and keeps their order.
    select({"1", "2"});
    install_all();
    app.invoke_combine_scene(false);
    // Busy and the progress text are set before the handler returns; the result cannot have
    // arrived yet, as the event loop has not run since.
    EXPECT_TRUE(app.get_busy());
    EXPECT_EQ(app.get_status_text(), "Объединение объектов…");
    ASSERT_TRUE(settle_busy());
    EXPECT_EQ(app.get_status_text(), "Объекты объединены");
    const auto& objects = cells.scene->objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].id, 7u);
    const Object& merged = objects[1];  // where the first source stood
    EXPECT_EQ(merged.name, "Куб");
    EXPECT_NE(merged.primitive.mesh(), nullptr);
    // The union spans -10..20 along X, and its middle is 5: the merged object is placed at the
    // centre of its new bounds, not where the first source was.
    EXPECT_NEAR(merged.transform.translation_mm.x, 5.f, 1e-3);
    EXPECT_EQ(*cells.selected, std::optional<ObjectId>(merged.id));
    EXPECT_EQ(app.get_group_ids()->to_list(), QStringList{QString::number(merged.id)});
    EXPECT_TRUE(app.get_unsaved());
    EXPECT_TRUE(*cells.scene_changed);
    // One undo step brings both sources back.
    ASSERT_TRUE(cells.scene->undo());
    EXPECT_EQ(cells.scene->objects().size(), 3u);
}

// A union with fewer than two objects selected takes the whole scene. With only "2" selected, one
// object left out of two shows that object 1 was merged as well.
TEST_F(JobsFixture, IntersectionOfTheSelectionAndUnionOfAllWithOneSelected) {
    struct Case {
        bool intersect;
        std::vector<QString> selection;
        const char* done;
    };
    for (const Case& c : {Case{true, {"1", "2"}, "Пересечение создано"}, Case{false, {"2"}, "Объекты объединены"},
                          Case{false, {}, "Объекты объединены"}}) {
        // Each pass needs a new pair, since the pass before left a single merged object.
        two_cubes();
        select(c.selection);
        install_all();
        app.invoke_combine_scene(c.intersect);
        EXPECT_EQ(app.get_status_text(), c.intersect ? "Пересечение тел…" : "Объединение объектов…");
        ASSERT_TRUE(settle_busy());
        EXPECT_EQ(app.get_status_text(), c.done);
        EXPECT_EQ(cells.scene->objects().size(), 1u);
    }
}

TEST_F(JobsFixture, MergesWithoutEnoughSourcesStartNothing) {
    struct Case {
        std::vector<Object> objects;
        std::vector<QString> selection;
        bool intersect;
        const char* message;
    };
    const char* need_two = "Нужны хотя бы два объекта, включая одно тело";
    const char* need_bodies = "Выберите хотя бы два тела без отверстий";
    // In order: a lone object; two holes with no body; an intersection of a body and a hole; an
    // intersection with one object selected, which does not fall back to the whole scene as a
    // union does; and a selection where "x" is no number and 99 no object, leaving just object 1.
    const std::vector<Case> cases{
        {{cube(1, "a", {})}, {}, false, need_two},
        {{cube(1, "a", {}, true), cube(2, "b", {}, true)}, {}, false, need_two},
        {{cube(1, "a", {}), cube(2, "b", {}, true)}, {"1", "2"}, true, need_bodies},
        {{cube(1, "a", {}), cube(2, "b", {})}, {"1"}, true, need_bodies},
        {{cube(1, "a", {}), cube(2, "b", {})}, {"1", "x", "99"}, true, need_bodies},
    };
    int started = 0;
    // Counts requests for a thread. The count must stay 0, which shows that the sources are
    // checked before a worker is asked for and not after a failed start.
    work.start = [&](std::function<void()>) {
        ++started;
        return false;
    };
    install_all();
    for (const Case& c : cases) {
        *cells.scene = scene_of(c.objects);
        select(c.selection);
        app.invoke_combine_scene(c.intersect);
        EXPECT_EQ(app.get_status_text(), c.message);
        EXPECT_FALSE(app.get_busy());
        EXPECT_EQ(cells.scene->objects().size(), c.objects.size());
    }
    EXPECT_EQ(started, 0);
}

// What the user does to the scene while the merge runs, and whether the result is still taken.
TEST_F(JobsFixture, ResultOfSourcesChangedMeanwhileIsRefused) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> meanwhile;
        bool accepted;
    };
    // The result is taken if both sources are at the end what they were at the start, whatever
    // happened in between. A rename that was undone passes, as does a new object that is no
    // source; a new name, a new colour or a missing source does not.
    const std::vector<Case> cases{
        {"rename", [](Scene& s) { (void)s.apply(cmd::Rename{1, "Другое"}); }, false},
        {"recolour", [](Scene& s) { (void)s.apply(cmd::SetColor{2, Color(1, 0, 0, 1)}); }, false},
        {"delete", [](Scene& s) { (void)s.apply(cmd::DeleteObject{2}); }, false},
        {"rename then undo", [](Scene& s) { (void)s.apply(cmd::Rename{1, "Другое"}); s.undo(); }, true},
        {"undo and redo", [](Scene& s) { s.undo(); s.redo(); }, true},
        {"add another", [](Scene& s) { (void)s.apply(cmd::AddObject{"Новый", Cube{}, {}, {1, 1, 1, 1}, false}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *cells.scene = Scene();
        (void)cells.scene->apply(cmd::AddObject{"Куб", Cube{glm::vec3(20)}, {}, {1, 1, 1, 1}, false});
        // The cubes are added by commands and not through scene_of, so that the history has a step
        // for the undo-and-redo case: undo takes the second cube away and redo brings it back.
        Transform moved;
        moved.translation_mm = {10, 0, 0};
        (void)cells.scene->apply(cmd::AddObject{"Куб 2", Cube{glm::vec3(20)}, moved, {1, 1, 1, 1}, false});
        // The edits made during the merge go straight to the scene and do not touch this flag, so
        // afterwards it tells whether the merge result was taken.
        app.set_unsaved(false);
        Gate gate;
        work.merge = [gate](std::span<const Object> objects, bool intersect) {
            gate.wait();
            return intersect ? csg::intersect(objects) : csg::combine(objects);
        };
        install_all();
        select({"1", "2"});
        app.invoke_combine_scene(false);
        ASSERT_TRUE(app.get_busy());
        // Runs on the UI thread while the worker is still held at the gate, so the edit falls
        // between the start of the merge and its result.
        c.meanwhile(*cells.scene);
        // A copy of the list after the edit: a refused merge must leave exactly this, with the
        // user's change kept.
        const ObjectList during = cells.scene->objects();
        *gate.open = true;
        ASSERT_TRUE(settle_busy());
        if (c.accepted) {
            EXPECT_EQ(app.get_status_text(), "Объекты объединены");
            EXPECT_TRUE(app.get_unsaved());
        } else {
            EXPECT_EQ(app.get_status_text(), "Объекты изменились во время вычисления; попробуйте снова");
            EXPECT_EQ(cells.scene->objects(), during);
            EXPECT_FALSE(app.get_unsaved());
        }
    }
}

TEST_F(JobsFixture, InterruptedOrUnstartableJobsClearBusyAndSayWhy) {
    struct Case {
        const char* name;
        bool no_thread;
    };
    // Nothing is read or written here, since load and save are both replaced; the dialogs only
    // need some path ending in .stl to get past the name check.
    std::filesystem::path file = "/tmp/x.stl";
    open_answer = file;
    save_answer = file;
    for (const Case& c : {Case{"throwing worker", false}, Case{"no thread", true}}) {
        SCOPED_TRACE(c.name);
        two_cubes();
        if (c.no_thread) work.start = [](std::function<void()>) { return false; };
        // Thrown inside the worker. The job must turn the exception into a status message, the
        // same one shown when no thread could be started.
        work.merge = [](std::span<const Object>, bool) -> Result<Combined, CsgError> { throw std::bad_alloc(); };
        work.load = [](const std::filesystem::path&) -> Result<cmd::AddObject, stl_import::ImportError> {
            throw std::runtime_error("boom");
        };
        work.save = [](const std::filesystem::path&, const Scene&) -> Result<Replaced, stl_export::ExportError> {
            throw std::runtime_error("boom");
        };
        install_all();
        app.invoke_combine_scene(false);
        ASSERT_TRUE(settle_busy());
        EXPECT_EQ(app.get_status_text(), "Вычисление CSG прервано");
        app.invoke_import_stl();
        ASSERT_TRUE(settle_busy());
        EXPECT_EQ(app.get_status_text(), "Импорт STL прерван. Попробуйте снова.");
        app.invoke_export_stl();
        ASSERT_TRUE(wait_for([&] { return app.get_status_text() != "Подготовка STL…"; }));
        EXPECT_EQ(app.get_status_text(), "Экспорт STL прерван");
        EXPECT_EQ(cells.scene->objects().size(), 2u);
        EXPECT_FALSE(app.get_unsaved());
    }
}

// The UI thread keeps running its event loop while the merge computes: timers fire, nothing waits.
TEST_F(JobsFixture, EventLoopRunsWhileASlowMergeComputes) {
    two_cubes();
    Gate gate;
    work.merge = [gate](std::span<const Object> objects, bool) {
        gate.wait();
        return csg::combine(objects);
    };
    install_all();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    QElapsedTimer t;
    t.start();
    app.invoke_combine_scene(false);
    // The merge waits at its gate, so a handler that waited for it would never return at all.
    EXPECT_LT(t.elapsed(), 5000) << "the handler returned only after the merge";
    EXPECT_TRUE(wait_for([&] { return ticks > 20; }, 30000)) << "the timer stopped while the merge computed";
    // Still busy after more than 20 ticks, so those ticks fired during the merge and not after it.
    EXPECT_TRUE(app.get_busy());
    *gate.open = true;
    ASSERT_TRUE(settle_busy());
    EXPECT_EQ(app.get_status_text(), "Объекты объединены");
}

// Does without the fixture because the window has to be destroyed in the middle of a job, while
// the cells live on to be checked.
TEST(Jobs, WindowGoneDropsTheLateResult) {
    auto app = std::make_unique<AppWindow>(nullptr);
    app->set_home_visible(false);
    JobCells cells{make_cell(scene_of({cube(1, "a", {}), cube(2, "b", {10, 0, 0})})),
                   make_cell(std::optional<ObjectId>()), make_cell(false),
                   make_cell(std::optional<std::filesystem::path>())};
    Gate gate;
    JobWork work = default_job_work();
    work.merge = [gate](std::span<const Object> objects, bool) {
        gate.wait();
        return csg::combine(objects);
    };
    install_combine_handler(*app, cells, work);
    app->invoke_combine_scene(false);
    // The worker is still at its gate here, so its result is certain to come after the window is
    // gone.
    app.reset();
    *gate.open = true;
    join_workers();
    // A poll armed now on a live window comes due after any the gone window had armed.
    AppWindow witness(nullptr);
    bool polled = false;
    arm_poll(WeakWindow(&witness), start_job<int>([] { return 1; }), [&](AppWindow&, auto&&) { polled = true; });
    ASSERT_TRUE(wait_for([&] { return polled; }));
    join_workers();
    // Both sources are still there: the finished union was dropped and not applied to the scene.
    EXPECT_EQ(cells.scene->objects().size(), 2u);
}

// ---- guards ----

TEST_F(JobsFixture, MergeAndImportWaitForBusyAndTheEditorExportDoesNot) {
    two_cubes();
    open_answer = std::nullopt;
    save_answer = std::nullopt;
    int started = 0;
    work.start = [&](std::function<void()>) {
        ++started;
        return false;
    };
    install_all();
    // Tries each guard alone: the first pass is busy with home hidden, the second is idle with
    // home shown.
    for (int guard = 0; guard < 2; ++guard) {
        app.set_busy(guard == 0);
        app.set_home_visible(guard == 1);
        show_status(app, "");
        app.invoke_combine_scene(false);
        app.invoke_import_stl();
        EXPECT_EQ(app.get_status_text(), "");
        EXPECT_TRUE(opened.empty());
        app.invoke_export_stl();  // reaches its dialog, which is cancelled here
        // One more save request per pass, 1 and then 2, shows that export passed both guards.
        EXPECT_EQ(saved.size(), std::size_t(guard + 1));
    }
    EXPECT_EQ(started, 0);
    // A cancelled import dialog leaves busy and the status line alone.
    app.set_busy(false);
    app.set_home_visible(false);
    show_status(app, "Прежнее");
    app.invoke_import_stl();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(app.get_busy());
    EXPECT_EQ(app.get_status_text(), "Прежнее");
}

// ---- import ----

TEST_F(JobsFixture, ImportOfASmallAsciiStlSelectsAndFramesIt) {
    QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "Пирамидка.stl";
    {
        // The enclosing block closes the stream, so the buffered text is written out before the
        // import opens the file.
        std::ofstream out(file);
        out << "solid t\n";
        const float v[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
        // Each row picks three vertices: {0, 2, 1} writes (0,0,0), (0,10,0), (10,0,0), whose
        // normal points down and out of the solid. All four rows wind outwards, which matters
        // because the facet normals are written as zero.
        const int f[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
        for (const auto& tri : f) {
            out << "facet normal 0 0 0\nouter loop\n";
            for (int k : tri) out << "vertex " << v[k][0] << " " << v[k][1] << " " << v[k][2] << "\n";
            out << "endloop\nendfacet\n";
        }
        out << "endsolid t\n";
    }
    *cells.scene = scene_of({cube(1, "Куб", {})});
    open_answer = file;
    install_all();
    app.invoke_import_stl();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].title, "Импорт STL — миллиметры, Y вверх");
    EXPECT_EQ(opened[0].filter.label, "Модель STL");
    EXPECT_EQ(opened[0].filter.extensions, QStringList{"stl"});
    EXPECT_TRUE(app.get_busy());
    EXPECT_EQ(app.get_status_text(), "Импорт STL… Координаты в миллиметрах, Y вверх.");
    ASSERT_TRUE(settle_busy());
    EXPECT_EQ(app.get_status_text(),
              "STL импортирован в миллиметрах (Y вверх). Отмена удалит импортированный объект.");
    ASSERT_EQ(cells.scene->objects().size(), 2u);
    const Object& imported = cells.scene->objects()[1];
    EXPECT_EQ(imported.name, "Пирамидка");
    EXPECT_EQ(*cells.selected, std::optional<ObjectId>(imported.id));
    EXPECT_EQ(app.get_group_ids()->to_list(), QStringList{QString::number(imported.id)});
    // Framed exactly once, and with the flag for the selection rather than for the whole scene.
    EXPECT_EQ(fit_calls, std::vector<bool>{true});
    EXPECT_TRUE(app.get_unsaved());
    ASSERT_TRUE(cells.scene->undo());
    EXPECT_EQ(cells.scene->objects().size(), 1u);
}

TEST_F(JobsFixture, ImportErrorsAreShownAndChangeNothing) {
    QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "broken.stl";
    std::ofstream(file) << "not an stl";
    open_answer = file;
    install_all();
    app.invoke_import_stl();
    ASSERT_TRUE(settle_busy());
    // Loads the same file directly to get the expected text, so the test does not depend on the
    // wording of the error.
    EXPECT_EQ(app.get_status_text().toStdString(), stl_import::message(stl_import::load_stl(file).error()));
    EXPECT_TRUE(cells.scene->objects().empty());
    EXPECT_FALSE(app.get_unsaved());
    EXPECT_TRUE(fit_calls.empty());
}

// Opening a FIFO for reading normally blocks until a writer appears, which would leave the window
// busy. A folder fails in another way, with EISDIR.
TEST_F(JobsFixture, ImportingAFifoOrAFolderEndsAtOnceAndClearsBusy) {
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    test::FifoWatchdog fifo(root / "x.stl");
    ASSERT_TRUE(fifo.made());
    std::filesystem::create_directory(root / "папка.stl");
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {root / "x.stl", "Не удалось прочитать STL: Это не обычный файл"},
        {root / "папка.stl", "Не удалось прочитать STL: " + IoError::from_errno(EISDIR).text},
    };
    install_all();
    for (const auto& [path, text] : cases) {
        SCOPED_TRACE(path.string());
        open_answer = path;
        app.invoke_import_stl();
        EXPECT_TRUE(app.get_busy());
        ASSERT_TRUE(settle_busy());
        EXPECT_EQ(app.get_status_text().toStdString(), text);
        EXPECT_TRUE(cells.scene->objects().empty());
    }
    // The job did not wait for a writer of the FIFO; home, tabs and closing are free again.
    EXPECT_FALSE(fifo.rescued());
    EXPECT_TRUE(wait_for([] { return running_workers() == 0; }));
}

// ---- export ----

TEST(Jobs, ExportTargetTakesOnlyStl) {
    struct Case {
        const char* chosen;
        const char* target;  // null: refused
    };
    // A missing extension gets .stl; an existing one must be stl in any letter case and is kept as
    // typed. "model." counts as having an extension, a lone dot, so it is refused and not
    // completed. Only the last extension matters, so "a.stl.txt" is refused too.
    for (const Case& c : {Case{"/d/model", "/d/model.stl"}, Case{"/d/model.STL", "/d/model.STL"},
                          Case{"/d/model.stl", "/d/model.stl"}, Case{"/d/Модель.sTl", "/d/Модель.sTl"},
                          Case{"/d/model.txt", nullptr}, Case{"/d/model.", nullptr}, Case{"/d/model.stlx", nullptr},
                          Case{"/d/model.st", nullptr}, Case{"/d/a.stl.txt", nullptr}}) {
        const auto target = export_target(c.chosen);
        if (c.target) EXPECT_EQ(target, std::optional<std::filesystem::path>(c.target)) << c.chosen;
        else EXPECT_EQ(target, std::nullopt) << c.chosen;
    }
    EXPECT_EQ(proposed_stl_name(std::nullopt), "Модель.stl");
    EXPECT_EQ(proposed_stl_name(std::filesystem::path("/p/Дом.vxn")), "Дом.stl");
    // The byte 0xFF is never valid in UTF-8, so it turns into the replacement character. The
    // literal is split because "\xffb" would be read as one hex escape that takes in the b.
    EXPECT_EQ(proposed_stl_name(std::filesystem::path("/p/a\xff" "b.vxn")), "a\uFFFDb.stl");
}

TEST_F(JobsFixture, ExportWritesTheChosenFileWithItsExtension) {
    QTemporaryDir dir;
    const std::filesystem::path base(dir.path().toStdString());
    *cells.scene = scene_of({cube(1, "Куб", {}), cube(2, "Дыра", {5, 0, 0}, true)});
    *cells.current_path = base / "Проект.vxn";
    install_all();
    struct Case {
        const char* chosen;
        const char* written;  // null: refused
    };
    for (const Case& c : {Case{"out", "out.stl"}, Case{"OUT.STL", "OUT.STL"}, Case{"out.txt", nullptr}}) {
        save_answer = base / c.chosen;
        // Clears the message of the pass before, which could otherwise pass for this one's.
        show_status(app, "");
        app.invoke_export_stl();
        if (!c.written) {
            EXPECT_EQ(app.get_status_text(), "Выберите файл с расширением .stl");
            EXPECT_FALSE(std::filesystem::exists(base / c.chosen));
            continue;
        }
        EXPECT_EQ(app.get_status_text(), "Подготовка STL…");
        EXPECT_FALSE(app.get_busy());
        ASSERT_TRUE(wait_for([&] { return app.get_status_text() != "Подготовка STL…"; }));
        EXPECT_EQ(app.get_status_text(), "STL экспортирован");
        // A binary STL opens with an 80-byte header and a 4-byte triangle count, 84 bytes
        // together, so a larger file has facets as well.
        EXPECT_GT(std::filesystem::file_size(base / c.written), 84u);
    }
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved[0].proposed_name, "Проект.stl");
    EXPECT_EQ(saved[0].filter.label, "Модель STL");
    EXPECT_EQ(saved[0].default_suffix, "stl");
    EXPECT_TRUE(saved[0].title.isEmpty());
}

// A file whose folder could not be flushed after the rename is exported, and the message says so.
TEST_F(JobsFixture, AnExportWhoseFolderIsNotFlushedIsExportedAndSaysSo) {
    two_cubes();
    save_answer = std::filesystem::path("/p/out.stl");
    work.save = [](const std::filesystem::path&, const Scene&) -> Result<Replaced, stl_export::ExportError> {
        // A value and not an error: the file was replaced, and the IoError inside only reports the
        // failed flush.
        return Replaced{IoError::from_errno(EIO)};
    };
    install_all();
    app.invoke_export_stl();
    ASSERT_TRUE(wait_for([&] { return app.get_status_text() != "Подготовка STL…"; }));
    EXPECT_EQ(app.get_status_text(), "STL экспортирован, но неизвестно, переживёт ли файл сбой питания: " +
                                         QString::fromStdString(IoError::from_errno(EIO).text));
}

TEST_F(JobsFixture, ExportOfNoBodyOpensNoDialog) {
    // An empty scene and a scene with just a hole: neither has a body, and the check must come
    // before the dialog opens.
    for (auto objects : {std::vector<Object>{}, std::vector<Object>{cube(1, "Дыра", {}, true)}}) {
        *cells.scene = scene_of(objects);
        install_all();
        app.invoke_export_stl();
        EXPECT_EQ(app.get_status_text(), "Добавьте хотя бы одно тело для экспорта");
        EXPECT_TRUE(saved.empty());
    }
}

TEST_F(JobsFixture, ExportErrorIsShownAndTheSceneCopyIsTheOneAtTheStart) {
    two_cubes();
    save_answer = std::filesystem::path("/nonexistent-folder-vx/out.stl");
    Gate gate;
    // Shared between the test and the lambda, which is copied into work and runs on the worker's
    // thread.
    auto seen = std::make_shared<std::size_t>(0);
    work.save = [gate, seen](const std::filesystem::path& p, const Scene& s) {
        gate.wait();
        *seen = s.objects().size();
        return stl_export::save_stl(p, s);
    };
    install_all();
    app.invoke_export_stl();
    (void)cells.scene->apply(cmd::DeleteObject{2});  // editing goes on while the file is written
    *gate.open = true;
    ASSERT_TRUE(wait_for([&] { return app.get_status_text() != "Подготовка STL…"; }));
    // The count is a plain number written by the worker, so the thread is joined before the test
    // reads it.
    join_workers();
    // Two, although object 2 was deleted before the gate opened: the worker had its own copy of
    // the scene from the moment export was invoked.
    EXPECT_EQ(*seen, 2u);
    auto direct = stl_export::save_stl(*save_answer, *cells.scene);
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(app.get_status_text().toStdString(), stl_export::message(direct.error()));
}

}  // namespace

int main(int argc, char** argv) { return testing_support::run_controller_tests(argc, argv); }
