// Special files picked in the real window: a FIFO or a folder named like a project, opened from the home
// screen's "Открыть файл…", and a FIFO named like an STL file, imported from the menu, answer at once in
// the status line; the window stays free (the import clears `busy`, the home button works). Screenshots
// go to build/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>

#include "../base/file_faults.hpp"
#include "main/listing.hpp"
#include "project/project.hpp"
#include "workspace/workspace.hpp"
#include "window_driver.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;
namespace fs = std::filesystem;

namespace {

TEST(StorageWindow, SpecialFilesAnswerAtOnceAndLeaveTheWindowFree) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
    WindowDriver w;
    ASSERT_TRUE(w.start());
    test::FifoWatchdog project_fifo(w.folder / "Канал.vxn");
    test::FifoWatchdog stl_fifo(w.folder / "Канал.stl");
    ASSERT_TRUE(project_fifo.made() && stl_fifo.made());
    fs::create_directory(w.folder / "Папка.vxn");

    // "Открыть файл…" with a FIFO, then a folder: the message, and the home screen stays.
    const std::pair<fs::path, QString> refused[] = {
        {w.folder / "Канал.vxn", QStringLiteral("Ошибка файла: Это не обычный файл")},
        {w.folder / "Папка.vxn", QStringLiteral("Ошибка файла: ") + QString::fromStdString(IoError::from_errno(EISDIR).text)},
    };
    for (const auto& [path, text] : refused) {
        SCOPED_TRACE(path.string());
        w.fake->open_answers = {path};
        ASSERT_TRUE(w.click(QStringLiteral("openFileButton")));
        EXPECT_EQ(w.app->get_status_text(), text);
        EXPECT_TRUE(w.app->get_home_visible());
        EXPECT_TRUE(w.state().tabs->empty());
    }
    w.shot("storage", "home_after_fifo_and_folder");

    // A real project opens; the menu's import of the FIFO ends at once and clears `busy`.
    ASSERT_FALSE(w.open_saved_project("Деталь.vxn").empty());
    w.fake->open_answers = {w.folder / "Канал.stl"};
    ASSERT_TRUE(w.choose_menu(QStringLiteral("Файл"), QStringLiteral("Импорт STL…")));
    ASSERT_TRUE(wait_for([&] { return !w.app->get_busy(); }));
    EXPECT_EQ(w.text_of(QStringLiteral("statusToastText")), QStringLiteral("Не удалось прочитать STL: Это не обычный файл"));
    w.shot("storage", "import_of_a_fifo");
    ASSERT_TRUE(w.click(QStringLiteral("homeButton")));
    EXPECT_TRUE(w.app->get_home_visible()) << "the home button was refused";
    EXPECT_FALSE(project_fifo.rescued() || stl_fifo.rescued()) << "a read waited on a FIFO";
    join_workers();
}

// A save from the menu whose recent list cannot be read: the project is saved and the toast says the list
// was not updated and why, and the list keeps its 150 entries byte for byte. A save whose folder flush
// fails after the rename is a save too: the toast tells the caveat, and the tab carries no unsaved mark.
TEST(StorageWindow, ASaveIsToldForWhatHappenedToTheFileAndTheList) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
    WindowDriver w;
    ASSERT_TRUE(w.start());
    const fs::path project = w.open_saved_project("Деталь.vxn");
    ASSERT_FALSE(project.empty());
    std::vector<fs::path> many;
    for (int i = 0; i < 150; ++i) many.emplace_back("/elsewhere/p" + std::to_string(i) + ".vxn");
    ASSERT_TRUE(workspace::write_recent(many).ok());
    const fs::path list = w.folder / "projects.json";
    const std::string stored = *read_file_bounded(list, 1 << 20);
    const auto system_text = [](int err) { return QString::fromStdString(IoError::from_errno(err).text); };

    const struct {
        const char* what;
        FileCallHook hook;
        QString toast;
        bool list_kept;
    } saves[] = {
        {"save_with_unreadable_list", test::fail_every(FileCall::Open, EACCES),
         "Проект сохранён, но список не обновлён: " + system_text(EACCES), true},
        {"save_with_unflushed_folder", test::fail_first(FileCall::SyncFolder, EIO),
         "Проект сохранён, но неизвестно, переживёт ли файл сбой питания: " + system_text(EIO), false},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.what);
        ASSERT_TRUE(w.click(QStringLiteral("shapeCube")));
        ASSERT_TRUE(w.app->get_unsaved());
        {
            test::ScopedFileHook failing(save.hook);
            ASSERT_TRUE(w.choose_menu(QStringLiteral("Файл"), QStringLiteral("Сохранить")));
            // The recent list changes on a worker, under the same faults.
            ASSERT_TRUE(wait_for([&] { return library_idle(*w.app); }));
        }
        w.settle();
        EXPECT_EQ(w.text_of(QStringLiteral("statusToastText")), save.toast);
        EXPECT_FALSE(w.app->get_unsaved());
        EXPECT_FALSE(w.text_of(QStringLiteral("tabTitle")).endsWith(QStringLiteral(" *")));
        if (save.list_kept) {
            EXPECT_EQ(*read_file_bounded(list, 1 << 20), stored);
        }
        w.shot("storage", save.what);
    }
    auto saved = project::load(project);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->objects().size(), 2u);
    const auto now = workspace::read_recent();
    ASSERT_EQ(now.size(), 151u) << "the unreadable list was kept, the second save put the project first";
    EXPECT_EQ(now.front(), fs::canonical(project));
    EXPECT_EQ(std::vector<fs::path>(now.begin() + 1, now.end()), many);
    join_workers();
}

}  // namespace

int main(int argc, char** argv) { return run_window_tests(argc, argv); }
