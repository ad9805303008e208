// The home page's listing and the recent-list changes on workers: opening and saving never wait on
// them, they run in the order asked, an older listing never shows over a newer one, and their failures
// reach the status line. The library's calls are stand-ins held by a gate the test opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <QAbstractItemModel>
#include <QApplication>
#include <QTest>

#include "home_fixture.hpp"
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


// Holds the workers' calls until opened; opens itself when the test ends.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int waiting = 0;  // calls held now
    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        --waiting;
    }
    int held() {
        std::lock_guard lock(mutex);
        return waiting;
    }
};

// What the stand-ins were asked, in order, across threads.
struct Calls {
    std::mutex mutex;
    std::vector<std::string> log;
    void add(std::string s) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(s));
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return log;
    }
};

struct ListingFixture : EditorAtHome {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();

    void TearDown() override {
        gate->release();
        join_workers();
        EditorAtHome::TearDown();
    }

    // The real calls behind the gate, each logged before it runs.
    LibraryWork gated_work() {
        LibraryWork work = default_library_work();
        auto real = work;
        work.list = [real, g = gate, c = calls] {
            c->add("list");
            g->pass();
            return real.list();
        };
        work.remember = [real, g = gate, c = calls](const fs::path& p) {
            c->add("remember " + p.filename().string());
            g->pass();
            return real.remember(p);
        };
        work.forget = [real, g = gate, c = calls](const fs::path& p) {
            c->add("forget " + p.filename().string());
            g->pass();
            return real.forget(p);
        };
        return work;
    }

    fs::path make_project(const std::string& stem) {
        const fs::path file = folder / (stem + ".vxn");
        EXPECT_TRUE(project::save(file, Scene()).ok());
        return fs::canonical(file);
    }
    std::vector<QString> card_names() {
        std::vector<QString> out;
        for (const ProjectRow& r : app->get_projects()->rows()) out.push_back(r.name);
        return out;
    }
};

}  // namespace

// The listing and the recent list held on their worker: the project opens, edits, saves and the open
// dialog comes up again before either is done; then both land, in the order asked.
TEST_F(ListingFixture, OpeningAndSavingNeverWaitOnTheFolder) {
    const fs::path a = make_project("Альфа");
    const fs::path b = make_project("Бета");
    install_library_work(*app, gated_work());
    gate->close();

    fake->open_answers = {a};
    app->invoke_open_project();
    ASSERT_EQ(editor->state.tabs->size(), 1u);
    EXPECT_FALSE(app->get_home_visible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held() == 1; }, kPatienceMs));
    EXPECT_FALSE(library_idle(*app));

    // Edit, save and ask for another file, all while the worker is still held.
    ASSERT_TRUE(editor->state.scene->apply(cmd::AddObject{"куб", Cube{}, {}, Color(1, 1, 1, 1), false}).ok());
    app->set_unsaved(true);
    app->invoke_save_project();
    EXPECT_EQ(app->get_status_text(), "Проект сохранён");
    EXPECT_FALSE(app->get_unsaved());
    EXPECT_EQ(project::load(a).value().objects().size(), 1u) << "the save landed";
    fake->open_answers = {b};
    app->invoke_open_project();
    EXPECT_EQ(fake->open_requests.size(), 2u) << "the open dialog came up with the listing still held";
    EXPECT_EQ(editor->state.tabs->size(), 2u);
    EXPECT_TRUE(card_names().empty()) << "no listing has finished yet";

    gate->release();
    ASSERT_TRUE(library_settled());
    // One batch at a time, each change in the order asked, the listing after its changes.
    EXPECT_EQ(calls->taken(), (std::vector<std::string>{"remember Альфа.vxn", "list", "remember Альфа.vxn",
                                                         "remember Бета.vxn", "list"}));
    EXPECT_EQ(workspace::read_recent(), (std::vector<fs::path>{b, a}));
    std::vector<QString> names = card_names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<QString>{"Альфа", "Бета"}));
    EXPECT_EQ(listed_projects(*app).size(), 2u);
}

// A listing that finishes while a newer one waits is never shown, not even for a frame.
TEST_F(ListingFixture, AnOlderListingNeverShowsOverANewerOne) {
    LibraryWork work = gated_work();
    auto count = std::make_shared<std::atomic<int>>(0);
    work.list = [g = gate, count]() -> Result<std::vector<fs::path>, IoError> {
        const int n = ++*count;
        g->pass();
        return std::vector<fs::path>{n == 1 ? "/старый/Старый.vxn" : "/новый/Новый.vxn"};
    };
    install_library_work(*app, work);
    std::vector<QString> seen;
    QAbstractItemModel* model = app->get_projects();
    auto look = [&] {
        for (const ProjectRow& r : app->get_projects()->rows()) seen.push_back(r.name);
    };
    const auto c1 = QObject::connect(model, &QAbstractItemModel::rowsInserted, look);
    const auto c2 = QObject::connect(model, &QAbstractItemModel::dataChanged, look);
    const auto c3 = QObject::connect(model, &QAbstractItemModel::modelReset, look);

    gate->close();
    refresh_projects(*app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held() == 1; }, kPatienceMs));
    refresh_projects(*app);
    refresh_projects(*app);  // asked twice while the first runs: one more listing, not two
    gate->release();
    ASSERT_TRUE(library_settled());
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    EXPECT_EQ(count->load(), 2);
    EXPECT_EQ(card_names(), std::vector<QString>{"Новый"});
    EXPECT_EQ(std::count(seen.begin(), seen.end(), QStringLiteral("Старый")), 0) << "the older listing showed";
}

// What the worker could not do is told in the status line once it is done; a failed listing keeps the
// cards shown.
TEST_F(ListingFixture, FailuresOfTheWorkerAreToldAndKeepTheCards) {
    const fs::path a = make_project("Альфа");
    refresh_projects(*app);
    ASSERT_TRUE(library_settled());
    ASSERT_EQ(card_names(), std::vector<QString>{"Альфа"});
    app->invoke_open_library_project(path_text(a));  // the project a save writes

    LibraryWork work = gated_work();
    const std::string busy = "список занят другим окном (" + (folder / ".projects.json.lock").string() + ")";
    work.remember = [busy](const fs::path&) -> Result<Replaced, IoError> { return Err{IoError{IoErrorKind::Other, busy}}; };
    work.forget = work.remember;
    work.list = []() -> Result<std::vector<fs::path>, IoError> { return Err{IoError{IoErrorKind::Other, "нет доступа"}}; };
    install_library_work(*app, work);

    struct Case {
        const char* what;
        std::function<void()> act;
        QString told;
    };
    const QString why = QString::fromStdString(busy);
    int opened = 0;
    const Case cases[] = {
        {"open", [&] {
             // A project not open yet: a tab that shows again leaves the recent list alone.
             app->invoke_show_home();
             app->invoke_open_library_project(path_text(make_project("Проект " + std::to_string(++opened))));
         },
         QStringLiteral("Проект открыт, но список не обновлён: ") + why},
        {"save", [&] {
             app->set_unsaved(true);
             app->invoke_save_project();
         },
         QStringLiteral("Проект сохранён, но список не обновлён: ") + why},
        {"copy", [&] { app->invoke_duplicate_library_project(path_text(a)); },
         QStringLiteral("Копия создана, но список не обновлён: ") + why},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        ASSERT_TRUE(library_settled());
        // The change's failure first, then the listing's, which keeps the cards.
        EXPECT_EQ(app->get_status_text(), QStringLiteral("Не удалось прочитать список проектов: нет доступа"));
        EXPECT_EQ(card_names(), std::vector<QString>{"Альфа"});
    }
    // With the listing sound again, each change's failure is what stays.
    work.list = [] { return workspace::list(); };
    install_library_work(*app, work);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        ASSERT_TRUE(library_settled());
        EXPECT_EQ(app->get_status_text(), c.told);
    }
}

// Without a thread to be had the work is done at once; a window that goes while its worker runs takes
// the late outcome nowhere.
TEST_F(ListingFixture, NoThreadListsAtOnceAndAClosedWindowIgnoresItsWorker) {
    make_project("Альфа");
    LibraryWork work = gated_work();
    work.start = [](std::function<void()>) { return false; };
    install_library_work(*app, work);
    refresh_projects(*app);
    EXPECT_TRUE(library_idle(*app));
    EXPECT_EQ(card_names(), std::vector<QString>{"Альфа"});

    install_library_work(*app, gated_work());
    gate->close();
    refresh_projects(*app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held() == 1; }, kPatienceMs));
    editor.reset();
    gate->release();
    join_workers();
    QTest::qWait(3 * kPollMs);  // the poll's timer went with the window: nothing runs
    EXPECT_EQ(calls->taken(), (std::vector<std::string>{"list", "list"}));
}

int main(int argc, char** argv) { return vx::app::testing_support::run_controller_tests(argc, argv); }
