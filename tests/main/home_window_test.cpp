// The home side in the real window, as a new user meets it: an empty home folder, the home page,
// a project created through the new-project page with the name typed key by key, a cube added in the
// editor, the grid size typed and applied on the settings page, and the library listing the project.
#include <fstream>
#include <sstream>

#include "app_fixture.hpp"
#include "main/tabs.hpp"
#include "project/project.hpp"
#include "scene/scene.hpp"
#include "workspace/workspace.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

namespace fs = std::filesystem;

class HomeWindow : public EditorWindowTest {
protected:
    QString text_of(const char* name) { return item(QString::fromLatin1(name))->property("text").toString(); }
    bool highlighted(const char* name) { return item(QString::fromLatin1(name))->property("highlighted").toBool(); }
    QString tab_title() {
        QQuickItem* tab = item(QStringLiteral("tab"));
        if (!tab) return {};
        QQuickItem* title = find_item(tab, QStringLiteral("tabTitle"));
        return title ? title->property("text").toString() : QString();
    }
    // The visible card whose name line reads `name`.
    // The cards follow the files once the listing's worker is done and the list has laid them out.
    void cards_settled() {
        wait_for([&] { return library_idle(app()); });
        settle(window());
    }
    QQuickItem* card_named(const QString& name) {
        cards_settled();
        for (QQuickItem* card : find_items(window().contentItem(), QStringLiteral("projectCard"))) {
            QQuickItem* title = find_item(card, QStringLiteral("projectName"));
            if (card->isVisible() && title && title->property("text").toString() == name) return card;
        }
        ADD_FAILURE() << "no card " << name.toStdString();
        return nullptr;
    }
    void click_in(QQuickItem* parent, const char* name) {
        ASSERT_NE(parent, nullptr);
        QQuickItem* it = find_item(parent, QString::fromLatin1(name));
        ASSERT_NE(it, nullptr) << name;
        click_at(centre_of(it));
    }
    std::size_t card_count() {
        cards_settled();
        std::size_t n = 0;
        for (QQuickItem* card : find_items(window().contentItem(), QStringLiteral("projectCard"))) n += card->isVisible();
        return n;
    }
    static std::string file_text(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(HomeWindow, NewUserCreatesAProjectAddsACubeSetsTheGridAndFindsItInTheLibrary) {
    wait_until_shown();
    const fs::path dir = projects_dir();
    const QString dir_text = QString::fromStdString(dir.string());

    // The program opens on the home page with an empty library.
    EXPECT_TRUE(app().get_home_visible());
    EXPECT_FALSE(app().get_new_project_visible());
    EXPECT_FALSE(app().get_settings_visible());
    EXPECT_EQ(app().get_projects()->rowCount(), 0);
    EXPECT_TRUE(exists(QStringLiteral("emptyLibraryHint")));
    EXPECT_TRUE(highlighted("homeButton"));
    EXPECT_FALSE(exists(QStringLiteral("tab")));
    {
        const QImage shot = picture(QStringLiteral("home-1-first-start.png"));
        expect_drawn(shot, QStringLiteral("welcomeTitle"));
        expect_drawn(shot, QStringLiteral("emptyLibraryHint"));
    }

    // "Новый проект": the page with the projects folder filled in and the pseudo-tab lit.
    click(QStringLiteral("newProjectButton"));
    ASSERT_TRUE(app().get_new_project_visible());
    EXPECT_EQ(text_of("projectFolderText"), dir_text);
    EXPECT_TRUE(exists(QStringLiteral("newProjectTab")));
    EXPECT_FALSE(highlighted("homeButton"));
    click(QStringLiteral("projectNameField"));
    EXPECT_TRUE(app().input_state()->editing());
    type(QStringLiteral("Первый проект"));
    EXPECT_EQ(app().get_project_name(), QStringLiteral("Первый проект"));
    EXPECT_EQ(text_of("projectNameField"), QStringLiteral("Первый проект"));
    expect_drawn(picture(QStringLiteral("home-2-new-project.png")), QStringLiteral("projectNameField"), 100);

    // "Создать": the file exists and the editor shows it in its own tab.
    click(QStringLiteral("createProjectButton"));
    EXPECT_EQ(app().get_project_status(), QString());
    ASSERT_FALSE(app().get_home_visible()) << app().get_project_status().toStdString();
    EXPECT_FALSE(app().get_new_project_open());
    EXPECT_FALSE(exists(QStringLiteral("newProjectTab")));
    EXPECT_TRUE(fs::is_regular_file(dir / "Первый проект.vxn"));
    EXPECT_EQ(tab_title(), QStringLiteral("Первый проект"));
    EXPECT_FALSE(app().input_state()->editing()) << "the hidden name field still holds the keyboard";

    // "Куб" in the palette adds the cube; the tab shows the unsaved mark.
    click(QStringLiteral("shapeCube"));
    ASSERT_EQ(state().scene->objects().size(), 1u);
    EXPECT_EQ(state().scene->objects()[0].name, "Куб 1");
    EXPECT_TRUE(app().get_unsaved());
    EXPECT_EQ(tab_title(), QStringLiteral("Первый проект *"));
    {
        const QImage shot = picture(QStringLiteral("home-3-editor-with-cube.png"));
        expect_view_shows(shot, QColor::fromRgbF(0.25f, 0.6f, 0.9f));
        expect_drawn(shot, QStringLiteral("tab"));
    }

    // The settings page: both sizes typed and applied, stored in the projects folder.
    click(QStringLiteral("settingsButton"));
    ASSERT_TRUE(app().get_settings_visible());
    EXPECT_TRUE(highlighted("settingsButton"));
    EXPECT_EQ(text_of("gridWidthField"), QStringLiteral("400"));
    click(QStringLiteral("gridWidthField"));
    select_all_and_type(QStringLiteral("250"));
    click(QStringLiteral("gridLengthField"));
    select_all_and_type(QStringLiteral("1000"));
    EXPECT_EQ(app().get_grid_width(), QStringLiteral("250"));
    EXPECT_EQ(app().get_grid_length(), QStringLiteral("1000"));
    click(QStringLiteral("applySettingsButton"));
    EXPECT_EQ(app().get_grid_status(), QStringLiteral("Размеры сетки сохранены"));
    EXPECT_EQ(text_of("gridStatusText"), QStringLiteral("Размеры сетки сохранены"));
    EXPECT_EQ(state().grid->width_mm, 250.f);
    EXPECT_EQ(state().grid->length_mm, 1000.f);
    EXPECT_EQ(file_text(dir / "settings.json"), "{\n  \"width_mm\": 250.0,\n  \"length_mm\": 1000.0\n}");
    expect_drawn(picture(QStringLiteral("home-4-settings-applied.png")), QStringLiteral("gridStatusText"));

    // Home: the library lists the new project with its card; the tab keeps its unsaved mark.
    click(QStringLiteral("homeButton"));
    library_settled();
    ASSERT_TRUE(app().get_home_visible());
    EXPECT_FALSE(app().get_settings_visible());
    EXPECT_TRUE(highlighted("homeButton"));
    EXPECT_FALSE(highlighted("settingsButton"));
    EXPECT_FALSE(exists(QStringLiteral("emptyLibraryHint")));
    ASSERT_EQ(app().get_projects()->rowCount(), 1);
    QQuickItem* card = item(QStringLiteral("projectCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(find_item(card, QStringLiteral("projectName"))->property("text").toString(), QStringLiteral("Первый проект"));
    EXPECT_EQ(find_item(card, QStringLiteral("projectFolder"))->property("text").toString(), dir_text);
    EXPECT_EQ(tab_title(), QStringLiteral("Первый проект *"));
    {
        const QImage shot = picture(QStringLiteral("home-5-library.png"));
        EXPECT_GT(vx::pixels::ink_in(shot, vx::pixels::rect_of(find_item(card, QStringLiteral("projectName")), shot)), 100);
    }

    // The card leads back to the open project: the cube is there, on the new grid.
    click_at(card->mapToScene(QPointF(40, 36)).toPoint());
    ASSERT_FALSE(app().get_home_visible());
    EXPECT_EQ(state().scene->objects().size(), 1u);
    EXPECT_TRUE(app().get_unsaved());
    settle(window());
    EXPECT_TRUE(app().get_grid_caption().endsWith(QStringLiteral("250 × 1000 мм"))) << app().get_grid_caption().toStdString();
    {
        const QImage shot = picture(QStringLiteral("home-6-back-in-the-editor.png"));
        expect_view_shows(shot, QColor::fromRgbF(0.25f, 0.6f, 0.9f));
    }
}

// A returning user's library: a card copied, a project opened and changed, its deletion refused while
// changed, its tab closed after the question, then deleted from its card; and a pending new project
// that keeps its pseudo-tab and its typed name across pages until it is cancelled.
class ReturningUser : public HomeWindow {
protected:
    void before_start() override {
        auto made = workspace::create("Модель", projects_dir());
        ASSERT_TRUE(made.ok()) << made.error();
    }
};

TEST_F(ReturningUser, CopyOpenCloseAndDeleteFromTheLibrary) {
    wait_until_shown();
    const fs::path dir = projects_dir();
    ASSERT_EQ(card_count(), 1u);

    click_in(card_named(QStringLiteral("Модель")), "projectCopyButton");
    EXPECT_EQ(app().get_status_text(), QStringLiteral("Копия проекта создана"));
    EXPECT_EQ(text_of("homeFooter"), QStringLiteral("Копия проекта создана"));
    EXPECT_EQ(card_count(), 2u);
    EXPECT_NE(card_named(QStringLiteral("Модель — копия")), nullptr);
    EXPECT_TRUE(fs::is_regular_file(dir / "Модель — копия.vxn"));

    click_in(card_named(QStringLiteral("Модель")), "projectOpenButton");
    ASSERT_FALSE(app().get_home_visible());
    EXPECT_EQ(tab_title(), QStringLiteral("Модель"));
    click(QStringLiteral("shapeSphere"));
    EXPECT_EQ(tab_title(), QStringLiteral("Модель *"));
    click(QStringLiteral("homeButton"));
    ASSERT_TRUE(app().get_home_visible());

    // A changed project is neither deleted nor asked about.
    click_in(card_named(QStringLiteral("Модель")), "projectDeleteButton");
    EXPECT_EQ(app().get_status_text(), QStringLiteral("Сначала сохраните или закройте проект с изменениями"));
    EXPECT_TRUE(dialogs->questions.empty());
    EXPECT_TRUE(fs::exists(dir / "Модель.vxn"));

    // The tab's "×" asks first; No keeps it, Yes closes it and the home page stays.
    QQuickItem* tab = item(QStringLiteral("tab"));
    ASSERT_NE(tab, nullptr);
    const QPoint close = tab->mapToScene(QPointF(164, 19)).toPoint();
    dialogs->yes_no_answers = {false};
    click_at(close);
    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(dialogs->questions[0].first, QStringLiteral("Несохранённые изменения"));
    EXPECT_EQ(dialogs->questions[0].second, QStringLiteral("Закрыть проект без сохранения изменений?"));
    EXPECT_TRUE(exists(QStringLiteral("tab")));
    dialogs->yes_no_answers = {true};
    click_at(close);
    EXPECT_EQ(dialogs->questions.size(), 2u);
    EXPECT_FALSE(exists(QStringLiteral("tab")));
    EXPECT_TRUE(app().get_home_visible());
    EXPECT_TRUE(highlighted("homeButton"));

    // Now the card deletes it after its own question.
    dialogs->yes_no_answers = {true};
    click_in(card_named(QStringLiteral("Модель")), "projectDeleteButton");
    ASSERT_EQ(dialogs->questions.size(), 3u);
    EXPECT_EQ(dialogs->questions[2].first, QStringLiteral("Удалить проект?"));
    EXPECT_EQ(dialogs->questions[2].second,
              QStringLiteral("Файл «") + QString::fromStdString((dir / "Модель.vxn").string()) +
                  QStringLiteral("» будет удалён с диска."));
    EXPECT_EQ(app().get_status_text(), QStringLiteral("Проект удалён"));
    EXPECT_FALSE(fs::exists(dir / "Модель.vxn"));
    EXPECT_EQ(card_count(), 1u);
    expect_drawn(picture(QStringLiteral("home-7-after-copy-and-delete.png")), QStringLiteral("homeFooter"));
}

TEST_F(ReturningUser, PendingNewProjectKeepsItsTabAndNameAcrossPages) {
    wait_until_shown();
    click(QStringLiteral("newProjectButton"));
    click(QStringLiteral("projectNameField"));
    type(QStringLiteral("Черновик"));
    click(QStringLiteral("settingsButton"));
    ASSERT_TRUE(app().get_settings_visible());
    EXPECT_FALSE(app().get_new_project_visible());
    EXPECT_FALSE(app().input_state()->editing());
    QQuickItem* pseudo = item(QStringLiteral("newProjectTab"));
    ASSERT_NE(pseudo, nullptr);
    EXPECT_TRUE(highlighted("settingsButton"));

    click_at(pseudo->mapToScene(QPointF(60, 19)).toPoint());
    ASSERT_TRUE(app().get_new_project_visible());
    EXPECT_FALSE(app().get_settings_visible());
    EXPECT_EQ(text_of("projectNameField"), QStringLiteral("Черновик"));
    EXPECT_FALSE(highlighted("settingsButton"));
    expect_drawn(picture(QStringLiteral("home-8-pending-new-project.png")), QStringLiteral("projectNameField"), 100);

    // An existing name is refused on the page itself.
    click(QStringLiteral("projectNameField"));
    select_all_and_type(QStringLiteral("Модель"));
    click(QStringLiteral("createProjectButton"));
    EXPECT_EQ(app().get_project_status(), QStringLiteral("Проект с таким названием уже существует"));
    EXPECT_EQ(text_of("projectStatusText"), QStringLiteral("Проект с таким названием уже существует"));
    EXPECT_TRUE(app().get_new_project_visible());

    click_at(pseudo->mapToScene(QPointF(164, 19)).toPoint());
    EXPECT_FALSE(app().get_new_project_open());
    EXPECT_FALSE(exists(QStringLiteral("newProjectTab")));
    EXPECT_TRUE(app().get_home_visible());
    EXPECT_FALSE(app().get_new_project_visible());
    EXPECT_TRUE(highlighted("homeButton"));
}

// A library a user built outside the program: a link in the projects folder to a project elsewhere, a
// link to a text file (no card), and a project whose name is in another encoding (CP1251 "Проект"). The
// link's card deletes the link and never the project; the other card shows its name readably and opens
// and deletes the very file.
class ForeignEntries : public HomeWindow {
protected:
    static inline const std::string kCp1251 = "\xCF\xF0\xEE\xE5\xEA\xF2";
    void before_start() override {
        fs::create_directories(notes());
        std::ofstream(notes() / "thesis.txt") << "четыре года работы";
        fs::create_directories(projects_dir());
        fs::create_symlink(notes() / "thesis.txt", projects_dir() / "notes.vxn");
        Scene scene;
        ASSERT_TRUE(scene.apply(cmd::AddObject{"Куб", Primitive{Cube{}}, Transform{}, Color{0.55f, 0.65f, 0.8f, 1}, false}).ok());
        ASSERT_TRUE(project::save(notes() / "Диплом.vxn", scene).ok());
        fs::create_symlink(notes() / "Диплом.vxn", projects_dir() / "thesis.vxn");
        ASSERT_TRUE(project::save(odd(), scene).ok());
    }
    fs::path notes() const { return home() / "notes"; }
    fs::path odd() const { return projects_dir() / (kCp1251 + ".vxn"); }
};

TEST_F(ForeignEntries, ALinksCardDeletesTheLinkAndANameInAnotherEncodingWorksFromItsCard) {
    wait_until_shown();
    const QString odd_name(6, QChar(0xFFFD));
    ASSERT_EQ(card_count(), 2u);
    QQuickItem* link_card = card_named(QStringLiteral("thesis"));
    ASSERT_NE(link_card, nullptr);
    EXPECT_EQ(find_item(link_card, QStringLiteral("projectFolder"))->property("text").toString(),
              QString::fromStdString(projects_dir().string()));
    EXPECT_NE(card_named(odd_name), nullptr);
    {
        const QImage shot = picture(QStringLiteral("home-10-foreign-entries.png"));
        EXPECT_GT(vx::pixels::ink_in(shot, vx::pixels::rect_of(link_card, shot)), 100);
    }

    // "Удалить" on the link's card, then "Да": the link goes, the project it led to stays.
    dialogs->yes_no_answers = {true};
    click_in(link_card, "projectDeleteButton");
    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(dialogs->questions[0].second, QStringLiteral("Файл «") +
                                                QString::fromStdString((projects_dir() / "thesis.vxn").string()) +
                                                QStringLiteral("» будет удалён с диска."));
    EXPECT_EQ(text_of("homeFooter"), QStringLiteral("Проект удалён"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(projects_dir() / "thesis.vxn")));
    EXPECT_EQ(file_text(notes() / "thesis.txt"), "четыре года работы");
    EXPECT_TRUE(project::load(notes() / "Диплом.vxn"));
    EXPECT_EQ(card_count(), 1u);
    expect_drawn(picture(QStringLiteral("home-11-link-deleted-text-kept.png")), QStringLiteral("homeFooter"));

    // The other card opens its file: the path went through the window and came back byte for byte.
    click_in(card_named(odd_name), "projectOpenButton");
    ASSERT_FALSE(app().get_home_visible()) << app().get_status_text().toStdString();
    ASSERT_EQ(state().tabs->size(), 1u);
    EXPECT_EQ((*state().tabs)[0].path, odd());
    EXPECT_EQ(state().scene->objects().size(), 1u);
    EXPECT_EQ(tab_title(), odd_name);
    expect_drawn(picture(QStringLiteral("home-12-foreign-name-open.png")), QStringLiteral("tab"));

    // Back home, its card deletes it (the clean tab closes with it).
    click(QStringLiteral("homeButton"));
    dialogs->yes_no_answers = {true};
    click_in(card_named(odd_name), "projectDeleteButton");
    ASSERT_EQ(dialogs->questions.size(), 2u);
    EXPECT_EQ(dialogs->questions[1].second, QStringLiteral("Файл «") + QString::fromStdString(lossy_utf8(odd().native())) +
                                                QStringLiteral("» будет удалён с диска."));
    EXPECT_EQ(text_of("homeFooter"), QStringLiteral("Проект удалён"));
    EXPECT_FALSE(fs::exists(odd()));
    EXPECT_FALSE(exists(QStringLiteral("tab")));
    EXPECT_EQ(card_count(), 0u);
    expect_drawn(picture(QStringLiteral("home-13-foreign-name-deleted.png")), QStringLiteral("emptyLibraryHint"));
}

// Two projects in two tabs: each keeps its own scene and unsaved mark, the strip switches between
// them, and closing the shown one shows its neighbour.
class TwoProjects : public HomeWindow {
protected:
    void before_start() override {
        for (const char* name : {"Альфа", "Бета"}) {
            auto made = workspace::create(name, projects_dir());
            ASSERT_TRUE(made.ok()) << made.error();
        }
    }
    QQuickItem* tab_named(const QString& name) {
        for (QQuickItem* tab : find_items(window().contentItem(), QStringLiteral("tab"))) {
            QQuickItem* title = find_item(tab, QStringLiteral("tabTitle"));
            if (title && title->property("text").toString().startsWith(name)) return tab;
        }
        ADD_FAILURE() << "no tab " << name.toStdString();
        return nullptr;
    }
    QString title_of(QQuickItem* tab) {
        QQuickItem* title = tab ? find_item(tab, QStringLiteral("tabTitle")) : nullptr;
        return title ? title->property("text").toString() : QString();
    }
    std::vector<std::string> scene_names() {
        std::vector<std::string> out;
        for (const Object& o : state().scene->objects()) out.push_back(o.name);
        return out;
    }
};

TEST_F(TwoProjects, TabsKeepTheirOwnSceneAndSwitchAndCloseByClicks) {
    wait_until_shown();
    click_in(card_named(QStringLiteral("Альфа")), "projectOpenButton");
    click(QStringLiteral("shapeCube"));
    click(QStringLiteral("homeButton"));
    click_in(card_named(QStringLiteral("Бета")), "projectOpenButton");
    ASSERT_FALSE(app().get_home_visible());
    EXPECT_TRUE(scene_names().empty());
    EXPECT_EQ(title_of(tab_named(QStringLiteral("Альфа"))), QStringLiteral("Альфа *"));
    EXPECT_EQ(title_of(tab_named(QStringLiteral("Бета"))), QStringLiteral("Бета"));
    click(QStringLiteral("shapeSphere"));
    click(QStringLiteral("shapeSphere"));

    click_at(tab_named(QStringLiteral("Альфа"))->mapToScene(QPointF(60, 19)).toPoint());
    EXPECT_EQ(scene_names(), std::vector<std::string>{"Куб 1"});
    EXPECT_TRUE(app().get_unsaved());
    EXPECT_EQ(title_of(tab_named(QStringLiteral("Бета"))), QStringLiteral("Бета *"));
    {
        const QImage shot = picture(QStringLiteral("home-9-two-tabs.png"));
        for (const char* name : {"Альфа", "Бета"})
            EXPECT_GT(vx::pixels::ink_in(shot, vx::pixels::rect_of(tab_named(QString::fromUtf8(name)), shot)), 100) << name;
    }

    // The shown tab closes after its question; the neighbour takes the editor.
    dialogs->yes_no_answers = {true};
    click_at(tab_named(QStringLiteral("Альфа"))->mapToScene(QPointF(164, 19)).toPoint());
    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(find_items(window().contentItem(), QStringLiteral("tab")).size(), 1u);
    EXPECT_FALSE(app().get_home_visible());
    EXPECT_EQ(scene_names(), (std::vector<std::string>{"Сфера 1", "Сфера 2"}));
    EXPECT_TRUE(app().get_unsaved());
    EXPECT_EQ(title_of(tab_named(QStringLiteral("Бета"))), QStringLiteral("Бета *"));
}

// A button whose click hides its own page keeps no hold on the keyboard: Space and Return in the
// editor that follows press nothing on the page the user no longer sees.
TEST_F(ReturningUser, KeysInTheEditorNeverPressAButtonOfAHiddenPage) {
    wait_until_shown();
    auto focus_in = [&](const char* region) {
        QQuickItem* f = window().activeFocusItem();
        QQuickItem* r = item(QString::fromLatin1(region));
        return f && r && (f == r || r->isAncestorOf(f));
    };
    const fs::path model = fs::canonical(projects_dir() / "Модель.vxn");

    // "Открыть файл…": the chosen file opens in the editor; the key presses ask for no second file.
    dialogs->open_answers = {model};
    click(QStringLiteral("openFileButton"));
    ASSERT_FALSE(app().get_home_visible());
    ASSERT_EQ(dialogs->open_requests.size(), 1u);
    // The hidden button hands its focus back once the change that hid it is over.
    EXPECT_TRUE(wait_for([&] { return focus_in("rootFocusScope"); }));
    EXPECT_FALSE(focus_in("homeScreen"));
    QTest::keyClick(&window(), Qt::Key_Space);
    QTest::keyClick(&window(), Qt::Key_Return);
    settle(window());  // what the keys started has run by the next frames
    EXPECT_EQ(dialogs->open_requests.size(), 1u) << "a key in the editor pressed the hidden \"Открыть файл…\"";

    // "Создать": the new project opens; the keys create nothing more.
    click(QStringLiteral("homeButton"));
    click(QStringLiteral("newProjectButton"));
    click(QStringLiteral("projectNameField"));
    type(QStringLiteral("Второй"));
    click(QStringLiteral("createProjectButton"));
    ASSERT_FALSE(app().get_home_visible());
    EXPECT_TRUE(wait_for([&] { return !focus_in("newProjectLayer"); }));
    QTest::keyClick(&window(), Qt::Key_Space);
    settle(window());
    EXPECT_EQ(app().get_project_status(), QString()) << "a key in the editor pressed the hidden \"Создать\"";

    // The keyboard is back with the editor's root scope, where the editor's keys go.
    EXPECT_TRUE(focus_in("rootFocusScope"));
}

}  // namespace

int main(int argc, char** argv) { return run_window_tests(argc, argv); }
