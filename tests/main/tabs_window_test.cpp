// Projects and tabs through the real window under a display: a project made on the new-project page
// with its name typed by keys, a cube added, saved with Ctrl+S and from the menu, the tab closed and
// the project reopened from its library card; the files are read back through the storage API. Tabs
// switched and closed by clicks never put one project's objects into another's file, and closing the
// window with unsaved work asks first, only Yes closing it. Screenshots under build/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>

#include "main/jobs.hpp"
#include "main/tabs.hpp"
#include "project/project.hpp"
#include "window_driver.hpp"
#include "workspace/workspace.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;
namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// The objects stored in a project file, by name.
Names names_in(const fs::path& file) {
    auto scene = project::load(file);
    if (!scene) return {"<unreadable: " + project::message(scene.error()) + ">"};
    Names names;
    for (const Object& o : scene->objects()) names.push_back(o.name);
    return names;
}

struct TabsWindow : testing::Test {
    WindowDriver w;

    void SetUp() override {
        if (!has_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
        ASSERT_TRUE(w.start());
    }
    void TearDown() override { join_workers(); }

    // Tab titles as the strip shows them ("name *" while unsaved), left to right.
    std::vector<QString> tab_titles() {
        auto tabs = w.visible_items([](QQuickItem* i) { return i->objectName() == "tab"; });
        std::sort(tabs.begin(), tabs.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).x() < b->mapToScene({0, 0}).x(); });
        std::vector<QString> out;
        for (QQuickItem* t : tabs) out.push_back(w.text_of("tabTitle", t));
        return out;
    }
    QQuickItem* tab_titled(const QString& name) {
        for (QQuickItem* t : w.visible_items([](QQuickItem* i) { return i->objectName() == "tab"; })) {
            const QString title = w.text_of("tabTitle", t);
            if (title == name || title == name + " *") return t;
        }
        ADD_FAILURE() << "no tab " << name.toStdString();
        return nullptr;
    }
    void click_tab(const QString& name) {
        if (QQuickItem* t = tab_titled(name)) w.click(w.centre_of(w.item("tabSwitchArea", t)));
    }
    void close_tab(const QString& name) {
        if (QQuickItem* t = tab_titled(name)) w.click(w.centre_of(w.item("tabCloseArea", t)));
    }
    QQuickItem* card_named(const QString& name) {
        // The cards follow the files once the listing's worker is done and the list has laid them out.
        w.library_settled();
        for (QQuickItem* row : w.visible_items([](QQuickItem* i) { return i->objectName() == "projectRow"; })) {
            if (w.text_of("projectName", row) == name) return row;
        }
        return nullptr;
    }
    void open_card(const QString& name) {
        QQuickItem* card = card_named(name);
        ASSERT_NE(card, nullptr) << "no library card " << name.toStdString();
        w.click(w.centre_of(w.item("projectOpenButton", card)));
    }
    std::vector<QString> object_rows() {
        std::vector<QString> out;
        for (QQuickItem* r : w.object_row_items()) out.push_back(w.text_of("rowLabel", r));
        return out;
    }
    bool home_page_shown() { return w.item("newProjectButton") != nullptr; }
    QString status() {
        wait_for([&] { return w.item("statusToastText") != nullptr; });
        return w.text_of("statusToastText");
    }
    void save_with_keys() { w.key(x11::kS, Qt::Key_S, Qt::ControlModifier); }
    // A project written straight into the folder (with one cube when `cube` names it), as an earlier
    // session would have left it.
    void write_project(const char* name, const char* cube = nullptr) {
        Scene scene;
        if (cube) {
            ASSERT_TRUE(scene.apply(cmd::AddObject{cube, Cube{}, {}, {1, 1, 1, 1}, false}).ok());
        }
        ASSERT_TRUE(project::save(w.folder / (std::string(name) + ".vxn"), scene).ok());
    }
    // The library reads the folder again, so projects written meanwhile get their cards.
    void show_library() {
        w.app->invoke_show_home();
        w.settle();
    }
    // Clicks the selected object's width field and types over its text, leaving it uncommitted.
    void type_over_width(const QString& text) {
        QQuickItem* width = nullptr;
        for (QQuickItem* g : w.visible_items([](QQuickItem* i) { return i->objectName() == "sizeGroup"; }))
            width = w.item("fieldX", g);
        ASSERT_NE(width, nullptr);
        w.click(w.centre_of(width));
        w.key(x11::kA, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
        w.type(text);
    }
    // The window manager's close button.
    void request_close() {
        QWindowSystemInterface::handleCloseEvent(w.window);
        QWindowSystemInterface::flushWindowSystemEvents();
        QTest::qWait(30);
    }
};

}  // namespace

TEST_F(TabsWindow, CreateSaveCloseAndReopenAProject) {
    const char* prefix = "tabs_project";
    ASSERT_TRUE(home_page_shown());
    w.shot(prefix, "home");

    // The new-project page: the name typed by keys, the folder proposed by the program.
    ASSERT_TRUE(w.click(QStringLiteral("newProjectButton")));
    ASSERT_NE(w.item("newProjectCard"), nullptr);
    EXPECT_EQ(w.text_of("projectFolderText"), path_text(w.folder));
    EXPECT_EQ(tab_titles(), std::vector<QString>{});
    EXPECT_NE(w.item("newProjectTab"), nullptr) << "the pseudo-tab shows while a project is being made";
    QQuickItem* name_field = w.item("projectNameField");
    ASSERT_NE(name_field, nullptr);
    w.click(w.centre_of(name_field));
    w.type(QStringLiteral("Мост 2"));
    EXPECT_EQ(name_field->property("text").toString(), "Мост 2");
    w.shot(prefix, "name_typed");
    ASSERT_TRUE(w.click(QStringLiteral("createProjectButton")));
    const fs::path file = w.folder / "Мост 2.vxn";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(names_in(file), Names{});
    EXPECT_EQ(tab_titles(), std::vector<QString>{"Мост 2"});
    EXPECT_EQ(w.item("newProjectTab"), nullptr);
    EXPECT_FALSE(home_page_shown());
    w.shot(prefix, "created");

    // A cube: the tab shows the unsaved mark; Ctrl+S writes it and the mark goes.
    ASSERT_TRUE(w.click(QStringLiteral("shapeCube")));
    EXPECT_EQ(tab_titles(), std::vector<QString>{"Мост 2 *"});
    w.shot(prefix, "cube_unsaved");
    save_with_keys();
    EXPECT_EQ(status(), "Проект сохранён");
    EXPECT_EQ(tab_titles(), std::vector<QString>{"Мост 2"});
    EXPECT_EQ(names_in(file), Names{"Куб 1"});
    EXPECT_TRUE(w.fake->save_requests.empty()) << "the project has its file: no dialog";
    w.shot(prefix, "saved_by_keys");

    // A sphere, saved from the "Файл" menu.
    ASSERT_TRUE(w.click(QStringLiteral("shapeSphere")));
    ASSERT_TRUE(w.choose_menu("Файл", "Сохранить"));
    EXPECT_EQ(names_in(file), (Names{"Куб 1", "Сфера 2"}));
    EXPECT_EQ(tab_titles(), std::vector<QString>{"Мост 2"});
    auto stored = project::load(file);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->objects()[1].transform.translation_mm, glm::vec3(130, 0, 0));
    EXPECT_EQ(std::get<Sphere>(stored->objects()[1].primitive.shape).radius_mm, 50.f);
    w.shot(prefix, "saved_from_menu");

    // Closing the clean tab asks nothing and shows the library, which lists the project.
    close_tab("Мост 2");
    EXPECT_TRUE(w.fake->questions.empty());
    EXPECT_EQ(tab_titles(), std::vector<QString>{});
    ASSERT_TRUE(home_page_shown());
    ASSERT_NE(card_named("Мост 2"), nullptr);
    EXPECT_EQ(w.state().scene->objects().size(), 0u);
    w.shot(prefix, "closed_to_library");

    // Reopened from its card: the cube and the sphere are back, nothing selected, nothing unsaved.
    open_card("Мост 2");
    EXPECT_FALSE(home_page_shown());
    EXPECT_EQ(tab_titles(), std::vector<QString>{"Мост 2"});
    EXPECT_EQ(object_rows(), (std::vector<QString>{"Куб 1", "Сфера 2"}));
    EXPECT_NE(w.item("noSelectionHint"), nullptr) << "nothing selected";
    EXPECT_FALSE(w.app->get_unsaved());
    EXPECT_EQ(workspace::read_recent().front(), fs::canonical(file));
    w.shot(prefix, "reopened");
}

// Ctrl+S while a field still holds typed text: the field commits first, so the file has what the user
// sees; "Сохранить как…" then writes a second file and moves the tab to it.
TEST_F(TabsWindow, SavingCommitsTheFieldBeingTypedAndSaveAsMovesTheTab) {
    const char* prefix = "tabs_save_typed";
    write_project("Деталь");
    show_library();
    open_card("Деталь");
    ASSERT_TRUE(w.click(QStringLiteral("shapeCube")));
    type_over_width(QStringLiteral("240"));
    ASSERT_TRUE(w.app->get_text_editing());
    w.shot(prefix, "typed_not_committed");
    save_with_keys();
    EXPECT_FALSE(w.app->get_text_editing());
    auto stored = project::load(w.folder / "Деталь.vxn");
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->objects().size(), 1u);
    EXPECT_EQ(std::get<Cube>(stored->objects()[0].primitive.shape).size_mm, glm::vec3(240, 100, 100));
    EXPECT_EQ(tab_titles(), std::vector<QString>{"Деталь"});
    EXPECT_EQ(status(), "Проект сохранён");
    w.shot(prefix, "saved");

    // Save as a name typed without the extension.
    ASSERT_TRUE(w.click(QStringLiteral("shapeSphere")));
    w.fake->save_answers = {w.folder / "Деталь 2"};
    ASSERT_TRUE(w.choose_menu("Файл", "Сохранить как…"));
    ASSERT_EQ(w.fake->save_requests.size(), 1u);
    EXPECT_EQ(w.fake->save_requests[0].proposed_name, "Деталь.vxn");
    EXPECT_EQ(names_in(w.folder / "Деталь 2.vxn"), (Names{"Куб 1", "Сфера 2"}));
    EXPECT_EQ(names_in(w.folder / "Деталь.vxn"), Names{"Куб 1"});
    EXPECT_EQ(tab_titles(), std::vector<QString>{"Деталь 2"});
    w.shot(prefix, "saved_as");
}

TEST_F(TabsWindow, SwitchingAndClosingTabsNeverPutsOneProjectIntoAnothersFile) {
    const char* prefix = "tabs_switch";
    write_project("Первый", "Опора");
    write_project("Второй");
    const fs::path first = fs::canonical(w.folder / "Первый.vxn");
    const fs::path second = fs::canonical(w.folder / "Второй.vxn");
    show_library();

    open_card("Первый");
    ASSERT_TRUE(w.click(QStringLiteral("homeButton")));
    open_card("Второй");
    EXPECT_EQ(tab_titles(), (std::vector<QString>{"Первый", "Второй"}));
    EXPECT_EQ(object_rows(), std::vector<QString>{});

    // Edits in both tabs, switching by clicks on the tabs.
    ASSERT_TRUE(w.click(QStringLiteral("shapeSphere")));  // Сфера 1 in the second project
    click_tab("Первый");
    EXPECT_EQ(object_rows(), std::vector<QString>{"Опора"});
    ASSERT_TRUE(w.click(QStringLiteral("shapeTorus")));  // Тор 2 in the first
    EXPECT_EQ(object_rows(), (std::vector<QString>{"Опора", "Тор 2"}));
    EXPECT_EQ(tab_titles(), (std::vector<QString>{"Первый *", "Второй *"}));
    w.shot(prefix, "both_edited");
    click_tab("Второй");
    EXPECT_EQ(object_rows(), std::vector<QString>{"Сфера 1"});
    save_with_keys();
    EXPECT_EQ(names_in(second), Names{"Сфера 1"});
    EXPECT_EQ(names_in(first), Names{"Опора"});

    // Closing the dirty first tab from the second: asked, answered Yes, nothing written anywhere.
    w.fake->yes_no_answers = {true};
    close_tab("Первый");
    ASSERT_EQ(w.fake->questions.size(), 1u);
    EXPECT_EQ(w.fake->questions[0].first, "Несохранённые изменения");
    EXPECT_EQ(tab_titles(), std::vector<QString>{"Второй"});
    EXPECT_EQ(object_rows(), std::vector<QString>{"Сфера 1"});
    EXPECT_EQ(names_in(first), Names{"Опора"});

    // Now the first again, edited and its tab closed while it is the active one: the neighbour shows
    // its own objects, and saving it writes only those.
    ASSERT_TRUE(w.click(QStringLiteral("homeButton")));
    open_card("Первый");
    ASSERT_TRUE(w.click(QStringLiteral("shapeCone")));
    EXPECT_EQ(object_rows(), (std::vector<QString>{"Опора", "Конус 2"}));
    w.fake->yes_no_answers = {true};
    close_tab("Первый");
    EXPECT_EQ(tab_titles(), std::vector<QString>{"Второй"});
    EXPECT_EQ(object_rows(), std::vector<QString>{"Сфера 1"});
    w.shot(prefix, "neighbour_after_close");
    ASSERT_TRUE(w.click(QStringLiteral("shapeCube")));
    save_with_keys();
    EXPECT_EQ(names_in(second), (Names{"Сфера 1", "Куб 2"}));
    EXPECT_EQ(names_in(first), Names{"Опора"});
}

// A width typed but not committed when a tab is clicked belongs to the project it was typed in: a
// switch takes it along, and closing that tab asks because of it.
TEST_F(TabsWindow, ATabClickCommitsTheFieldBeingTypedToItsOwnProject) {
    const char* prefix = "tabs_typed_then_tab";
    write_project("Первый", "Балка");
    write_project("Второй");
    show_library();
    open_card("Второй");
    ASSERT_TRUE(w.click(QStringLiteral("homeButton")));
    open_card("Первый");
    auto type_width = [&](const QString& text) {
        auto rows = w.object_row_items();
        ASSERT_EQ(rows.size(), 1u);
        w.click(w.centre_of(rows[0]));
        type_over_width(text);
    };
    auto stored_width = [&](std::size_t tab) {
        return std::get<Cube>((*w.state().tabs)[tab].scene.objects()[0].primitive.shape).size_mm.x;
    };

    type_width("240");
    click_tab("Второй");
    EXPECT_EQ(tab_titles(), (std::vector<QString>{"Второй", "Первый *"}));
    EXPECT_EQ(stored_width(1), 240.f);
    EXPECT_EQ(object_rows(), std::vector<QString>{});
    w.shot(prefix, "switched");
    click_tab("Первый");
    EXPECT_EQ(w.state().scene->objects().size(), 1u);
    EXPECT_EQ(std::get<Cube>(w.state().scene->objects()[0].primitive.shape).size_mm.x, 240.f);

    // Saved, then a new width typed and the tab's × clicked: the question comes, No keeps it all.
    save_with_keys();
    type_width("260");
    w.fake->yes_no_answers = {false};
    close_tab("Первый");
    ASSERT_EQ(w.fake->questions.size(), 1u);
    EXPECT_EQ(w.fake->questions[0].first, "Несохранённые изменения");
    EXPECT_EQ(tab_titles(), (std::vector<QString>{"Второй", "Первый *"}));
    EXPECT_EQ(std::get<Cube>(w.state().scene->objects()[0].primitive.shape).size_mm.x, 260.f);
    EXPECT_EQ(names_in(w.folder / "Второй.vxn"), Names{});
    w.shot(prefix, "close_asked");
}

TEST_F(TabsWindow, ClosingTheWindowWithUnsavedWorkAsksAndOnlyYesCloses) {
    const char* prefix = "tabs_close_window";
    write_project("Черновик");
    show_library();
    open_card("Черновик");

    // A pyramid added and not saved: No keeps the window and the work.
    ASSERT_TRUE(w.click(QStringLiteral("shapePyramid")));
    w.fake->yes_no_answers = {false};
    request_close();
    ASSERT_EQ(w.fake->questions.size(), 1u);
    EXPECT_EQ(w.fake->questions[0],
              std::make_pair(QString("Несохранённые проекты"), QString("Закрыть Vexorin без сохранения изменений?")));
    EXPECT_TRUE(w.window->isVisible()) << "No keeps the window";
    EXPECT_EQ(object_rows(), std::vector<QString>{"Пирамида 1"});
    w.shot(prefix, "answered_no");

    // Unsaved work in a tab behind the home page still counts.
    ASSERT_TRUE(w.click(QStringLiteral("homeButton")));
    request_close();
    EXPECT_EQ(w.fake->questions.size(), 2u);
    EXPECT_TRUE(w.window->isVisible());

    w.fake->yes_no_answers = {true};
    request_close();
    EXPECT_EQ(w.fake->questions.size(), 3u);
    EXPECT_TRUE(wait_for([&] { return !w.window->isVisible(); })) << "Yes closes";
    EXPECT_EQ(names_in(w.folder / "Черновик.vxn"), Names{}) << "nothing is saved on the way out";
}

// Everything saved: no question. A width typed but not committed counts as unsaved work.
TEST_F(TabsWindow, ClosingTheWindowAsksNothingWhenSavedButCountsAFieldBeingTyped) {
    const char* prefix = "tabs_close_typed";
    write_project("Готово");
    show_library();
    open_card("Готово");
    ASSERT_TRUE(w.click(QStringLiteral("shapeCube")));
    save_with_keys();
    type_over_width(QStringLiteral("90"));
    w.fake->yes_no_answers = {false};
    request_close();
    EXPECT_EQ(w.fake->questions.size(), 1u) << "the typed width would have been lost without a question";
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_EQ(std::get<Cube>(w.state().scene->objects()[0].primitive.shape).size_mm.x, 90.f);
    w.shot(prefix, "asked");

    save_with_keys();
    request_close();
    EXPECT_EQ(w.fake->questions.size(), 1u);
    EXPECT_TRUE(wait_for([&] { return !w.window->isVisible(); }));
    EXPECT_EQ(names_in(w.folder / "Готово.vxn"), Names{"Куб 1"});
}

// The library's card buttons and the settings page, clicked and typed as a user does.
TEST_F(TabsWindow, LibraryCardsCopyAndDeleteAndTheGridSizeIsApplied) {
    const char* prefix = "tabs_library";
    write_project("Стол", "Рама");
    show_library();
    QQuickItem* card = card_named("Стол");
    ASSERT_NE(card, nullptr);
    w.click(w.centre_of(w.item("projectCopyButton", card)));
    EXPECT_EQ(w.text_of("homeFooter"), "Копия проекта создана");
    ASSERT_NE(card_named("Стол — копия"), nullptr);
    EXPECT_EQ(names_in(w.folder / "Стол — копия.vxn"), Names{"Рама"});
    w.shot(prefix, "copied");

    // Delete asks first; No keeps the file and the card, Yes removes both.
    card = card_named("Стол — копия");
    w.fake->yes_no_answers = {false};
    w.click(w.centre_of(w.item("projectDeleteButton", card)));
    ASSERT_EQ(w.fake->questions.size(), 1u);
    EXPECT_EQ(w.fake->questions[0].first, "Удалить проект?");
    EXPECT_TRUE(fs::exists(w.folder / "Стол — копия.vxn"));
    ASSERT_NE(card_named("Стол — копия"), nullptr);
    w.fake->yes_no_answers = {true};
    w.click(w.centre_of(w.item("projectDeleteButton", card_named("Стол — копия"))));
    EXPECT_EQ(w.text_of("homeFooter"), "Проект удалён");
    EXPECT_FALSE(fs::exists(w.folder / "Стол — копия.vxn"));
    EXPECT_EQ(card_named("Стол — копия"), nullptr);
    EXPECT_NE(card_named("Стол"), nullptr);
    w.shot(prefix, "deleted");

    // The settings page: a width typed with a decimal comma, applied, stored and drawn.
    ASSERT_TRUE(w.click(QStringLiteral("settingsButton")));
    QQuickItem* width = w.item("gridWidthField");
    ASSERT_NE(width, nullptr);
    w.click(w.centre_of(width));
    w.key(x11::kA, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    w.type(QStringLiteral(" 250,5 "));
    ASSERT_TRUE(w.click(QStringLiteral("applySettingsButton")));
    EXPECT_EQ(w.text_of("gridStatusText"), "Размеры сетки сохранены");
    EXPECT_EQ(width->property("text").toString(), "250.5");
    auto stored = GridSettings::load(w.folder / "settings.json");
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->width_mm, 250.5f);
    w.shot(prefix, "grid_applied");
    ASSERT_TRUE(w.click(QStringLiteral("homeButton")));
    open_card("Стол");
    w.settle();
    EXPECT_TRUE(w.app->get_grid_caption().endsWith("250.5 × 400 мм")) << w.app->get_grid_caption().toStdString();
    w.shot(prefix, "grid_drawn");
}

int main(int argc, char** argv) { return run_window_tests(argc, argv); }
