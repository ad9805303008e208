// The keyboard acts on what is shown and focused, checked with real X input (xdotool through XTEST
// under the Russian layout, as a user's keys arrive): an open menu has every key, a field being edited
// keeps its caret keys, Tab walks what the user sees in screen order and scrolls it into view, and
// content beyond a view's edge shows its scroll bar. Screenshots of each state are written and looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QCursor>
#include <QQmlExpression>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include "main/main.hpp"
#include "project/project.hpp"
#include "scene/scene.hpp"
#include "x11_input.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

namespace fs = std::filesystem;

// ScrollBar.AlwaysOn (Qt::ScrollBarAlwaysOn).
constexpr int kAlwaysOn = Qt::ScrollBarAlwaysOn;

class Keyboard : public RealInputEditor {
protected:
    // What the editor keys would change.
    struct Snapshot {
        ObjectList objects;
        QStringList group;
        float yaw, pitch, distance;
        glm::vec3 target;
    };
    Snapshot snapshot() {
        const Camera& c = *editor->state.camera;
        return {scene().objects(), group(), c.yaw, c.pitch, c.distance, c.target};
    }
    void expect_unchanged(const Snapshot& s, const std::string& where) {
        const Snapshot now = snapshot();
        EXPECT_TRUE(now.objects == s.objects) << where << ": the scene changed";
        EXPECT_EQ(now.group, s.group) << where << ": the selection changed";
        EXPECT_TRUE(now.yaw == s.yaw && now.pitch == s.pitch && now.distance == s.distance && now.target == s.target)
            << where << ": the camera moved";
    }

    // ---- the drawn menu bar ----
    QQuickItem* bar() { return named(QStringLiteral("appMenuBar")); }
    int open_menu_index() { return bar()->property("openIndex").toInt(); }
    QQuickItem* title(int i) {
        QQuickItem* t = nullptr;
        QMetaObject::invokeMethod(bar(), "itemAt", Q_RETURN_ARG(QQuickItem*, t), Q_ARG(int, i));
        return t;
    }
    QObject* bar_menu(int i) {
        QQmlExpression e(qmlContext(bar()), bar(), QStringLiteral("menuAt(%1)").arg(i));
        return e.evaluate().value<QObject*>();
    }
    // A menu of the bar opened as a hand does it: onto the title, then the click.
    void open_bar_menu(int m) {
        QQuickItem* t = title(m);
        ASSERT_NE(t, nullptr);
        const QPoint p = global_centre(t);
        run(xdotool(), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        ASSERT_TRUE(wait_for([&] { return t->property("hovered").toBool(); })) << "the pointer never reached title " << m;
        run(xdotool(), {QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(wait_for([&] { return open_menu_index() == m; })) << "menu " << m << " did not open";
    }
    QObject* row_menu() { return named(QStringLiteral("leftPanel"))->findChild<QObject*>(QStringLiteral("objectMenu")); }

    QQuickItem* field(const char* group, const char* axis) {
        return named(QStringLiteral("field") + QLatin1String(axis), named(QLatin1String(group)));
    }
    void focus_field(QQuickItem* f) {
        button(f, 1);
        ASSERT_TRUE(wait_for([&] { return f->hasActiveFocus(); })) << "the field took no focus";
    }
    // The view's scroll bar of that orientation is set to show at all times and its handle is drawn,
    // with the pointer nowhere near it.
    void expect_bar_shown(QQuickItem* view, Qt::Orientation orientation, const std::string& tag) {
        ASSERT_NE(view, nullptr);
        QQuickItem* bar = nullptr;
        for (QQuickItem* it : view->childItems())
            if (it->inherits("QQuickScrollBar") && it->property("orientation").toInt() == orientation) bar = it;
        ASSERT_NE(bar, nullptr) << tag << ": no scroll bar";
        EXPECT_FALSE(bar->property("hovered").toBool() || bar->property("pressed").toBool()) << tag << ": touched";
        EXPECT_EQ(bar->property("policy").toInt(), kAlwaysOn) << tag << ": the bar shows only under the pointer";
        EXPECT_TRUE(bar->isVisible()) << tag;
        auto* handle = qvariant_cast<QQuickItem*>(bar->property("contentItem"));
        ASSERT_NE(handle, nullptr);
        EXPECT_GT(handle->opacity(), 0.5) << tag << ": the bar's handle is not drawn";
        EXPECT_LT(bar->property("size").toDouble(), 1.0) << tag << ": nothing overflows";
    }
    static int caret(QQuickItem* f) { return f->property("cursorPosition").toInt(); }
    static QString text(QQuickItem* f) { return f->property("text").toString(); }
};

// A library of more projects than the home page shows at once.
class KeyboardHome : public Keyboard {
protected:
    int library_size = 9;
    void before_start() override {
        Keyboard::before_start();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(projects_dir());
        for (int i = 1; i <= library_size; ++i) {
            const fs::path file = projects_dir() / ("Проект " + std::to_string(i) + ".vxn");
            ASSERT_TRUE(project::save(file, Scene{}).ok());
        }
    }
};

// A library of hundreds: the page makes cards only near the view.
class KeyboardLibrary : public KeyboardHome {
protected:
    KeyboardLibrary() { library_size = 500; }
};

}  // namespace

// With any menu open, Esc closes it and the arrows move in it; Delete, letters, Backspace and Ctrl+Z do
// nothing to the scene, the selection or the camera behind it. Closed, the keys reach the editor again.
TEST_F(Keyboard, AnOpenMenuHasEveryKey) {
    add_cubes(2);
    app().invoke_select_object(QString::number(scene().objects().front().id), false);
    focus_root();
    const Snapshot before = snapshot();
    ASSERT_EQ(before.group.size(), 1);
    auto editor_keys = [&] {
        press(QStringLiteral("Delete"));
        press(QStringLiteral("BackSpace"));
        key(kKeyF);
        key(kKeyZ);
        ctrl(kKeyZ);
        ctrl(kKeyA);
        // Each key has been handled when press() returns: what it changed is there to see.
        press(QStringLiteral("Home"));
    };

    for (int m = 0; m < 4; ++m) {
        const std::string tag = "menu " + std::to_string(m);
        open_bar_menu(m);
        QObject* menu = bar_menu(m);
        ASSERT_NE(menu, nullptr);
        editor_keys();
        expect_unchanged(before, tag);
        EXPECT_EQ(open_menu_index(), m) << tag << " closed on an editor key";
        if (m == 1) shot("keyboard_edit_menu_after_keys.png");
        const int current = menu->property("currentIndex").toInt();
        press(QStringLiteral("Down"));
        EXPECT_TRUE(wait_for([&] { return menu->property("currentIndex").toInt() != current; }))
            << tag << ": Down did not move in the menu";
        expect_unchanged(before, tag + " Down");
        press(QStringLiteral("Escape"));
        EXPECT_TRUE(wait_for([&] { return open_menu_index() == -1; })) << tag << ": Esc left it open";
        expect_unchanged(before, tag + " Esc");
    }
    // Right and Left go to the neighbouring menus.
    open_bar_menu(0);
    press(QStringLiteral("Right"));
    EXPECT_TRUE(wait_for([&] { return open_menu_index() == 1; }));
    press(QStringLiteral("Left"));
    EXPECT_TRUE(wait_for([&] { return open_menu_index() == 0; }));
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(wait_for([&] { return open_menu_index() == -1; }));
    expect_unchanged(before, "bar");

    // An object row's context menu, the same.
    QQuickItem* row = nullptr;
    for (QQuickItem* r : find_items(window().contentItem(), QStringLiteral("objectRow")))
        if (r->isVisible() && (!row || r->y() < row->y())) row = r;
    ASSERT_NE(row, nullptr);
    QObject* menu = row_menu();
    ASSERT_NE(menu, nullptr);
    button(row, 3);
    ASSERT_TRUE(wait_for([&] { return menu->property("opened").toBool(); })) << "the row menu did not open";
    editor_keys();
    expect_unchanged(before, "row menu");
    EXPECT_TRUE(menu->property("visible").toBool()) << "the row menu closed on an editor key";
    const int current = menu->property("currentIndex").toInt();
    press(QStringLiteral("Down"));
    EXPECT_TRUE(wait_for([&] { return menu->property("currentIndex").toInt() != current; })) << "Down in the row menu";
    shot("keyboard_row_menu.png");
    press(QStringLiteral("Escape"));
    EXPECT_TRUE(wait_for([&] { return !menu->property("visible").toBool(); })) << "Esc left the row menu open";
    expect_unchanged(before, "row menu Esc");

    // Closed: the arrows nudge and Esc deselects again.
    const glm::vec3 at = scene().objects().front().transform.translation_mm;
    key(kLeft);
    EXPECT_LT(scene().objects().front().transform.translation_mm.x, at.x) << "the arrows no longer reach the editor";
    press(QStringLiteral("Escape"));
    EXPECT_TRUE(group().isEmpty()) << "Esc no longer deselects";
}

// Home, End, the arrows, Delete, Backspace and Ctrl+A act in the name field, a numeric field and a
// settings field, and nowhere else: no framing, no nudge, no deleted object.
TEST_F(Keyboard, CaretKeysStayInTheFieldBeingEdited) {
    add_cubes(2);
    auto caret_keys = [&](QQuickItem* f, const std::string& tag) {
        SCOPED_TRACE(tag);
        focus_field(f);  // commits the field left before
        const Snapshot before = snapshot();
        ctrl(kKeyA);
        type_digits(QStringLiteral("12"));
        ASSERT_EQ(text(f), QStringLiteral("12"));
        press(QStringLiteral("Home"));
        EXPECT_EQ(caret(f), 0);
        type_digits(QStringLiteral("3"));
        EXPECT_EQ(text(f), QStringLiteral("312"));
        press(QStringLiteral("End"));
        EXPECT_EQ(caret(f), 3);
        type_digits(QStringLiteral("4"));
        press(QStringLiteral("Left"));
        press(QStringLiteral("Left"));
        EXPECT_EQ(caret(f), 2);
        type_digits(QStringLiteral("5"));
        EXPECT_EQ(text(f), QStringLiteral("31524"));
        press(QStringLiteral("Right"));
        EXPECT_EQ(caret(f), 4);
        press(QStringLiteral("Up"));
        press(QStringLiteral("Down"));
        press(QStringLiteral("Home"));
        press(QStringLiteral("Delete"));
        EXPECT_EQ(text(f), QStringLiteral("1524"));
        press(QStringLiteral("End"));
        press(QStringLiteral("BackSpace"));
        EXPECT_EQ(text(f), QStringLiteral("152"));
        ctrl(kKeyA);
        EXPECT_EQ(f->property("selectedText").toString(), QStringLiteral("152"));
        EXPECT_TRUE(f->hasActiveFocus());
        EXPECT_TRUE(app().get_text_editing());
        expect_unchanged(before, tag);
    };
    QQuickItem* name = named(QStringLiteral("nameField"));
    caret_keys(name, "name field");
    shot("keyboard_name_field_caret.png");
    caret_keys(field("positionGroup", "X"), "position X");
    focus_root();

    // The settings page: "50", Home, "1" is 150.
    app().invoke_show_settings();
    ASSERT_TRUE(app().get_settings_visible());
    QQuickItem* width = named(QStringLiteral("gridWidthField"));
    caret_keys(width, "grid width");
    focus_field(width);
    ctrl(kKeyA);
    type_digits(QStringLiteral("50"));
    press(QStringLiteral("Home"));
    type_digits(QStringLiteral("1"));
    EXPECT_EQ(app().get_grid_width(), QStringLiteral("150"));
    button(named(QStringLiteral("applySettingsButton")), 1);
    EXPECT_TRUE(wait_for([&] { return editor->state.grid->width_mm == 150.f; }))
        << "applied " << app().get_grid_width().toStdString() << ": " << app().get_grid_status().toStdString();
    shot("keyboard_settings_page.png");
}

// Tab through the properties panel: name, position X Y Z, rotation X Y Z, size X Y Z, hex, skipping
// disabled fields, and back with Shift+Tab; a field reached by Tab has its text selected, so a form is
// filled by typing: 120 Tab 80 Tab 60 Enter.
TEST_F(Keyboard, TabWalksThePropertiesFieldsInOrder) {
    add_cubes(1);
    const std::vector<std::string> cube_order = {"positionGroup/X", "positionGroup/Y", "positionGroup/Z",
                                                 "rotationGroup/X", "rotationGroup/Y", "rotationGroup/Z",
                                                 "sizeGroup/X",     "sizeGroup/Y",     "sizeGroup/Z",
                                                 "hexField"};
    auto where = [&]() -> std::string {
        QQuickItem* f = focus();
        if (!f) return "nothing";
        if (ancestor_named(f, QStringLiteral("nameField"))) return "nameField";
        if (ancestor_named(f, QStringLiteral("hexField"))) return "hexField";
        for (const char* g : {"positionGroup", "rotationGroup", "sizeGroup"}) {
            if (ancestor_named(f, QLatin1String(g))) return std::string(g) + "/" + f->objectName().mid(5).toStdString();
        }
        return name_of(f).toStdString();
    };
    auto walk = [&](const QString& key, int steps) {
        std::vector<std::string> seen;
        for (int i = 0; i < steps; ++i) {
            press(key);
            seen.push_back(where());
        }
        return seen;
    };
    focus_field(named(QStringLiteral("nameField")));
    EXPECT_EQ(walk(QStringLiteral("Tab"), 10), cube_order);
    std::vector<std::string> back = walk(QStringLiteral("shift+Tab"), 10);
    std::vector<std::string> expected_back(cube_order.rbegin() + 1, cube_order.rend());
    expected_back.push_back("nameField");
    EXPECT_EQ(back, expected_back);

    // A cylinder has no size Z: Tab goes from size Y to the hex field.
    app().invoke_add_cylinder();
    ASSERT_EQ(app().get_primitive_kind(), 3);
    focus_field(field("sizeGroup", "X"));
    EXPECT_EQ(walk(QStringLiteral("Tab"), 2), (std::vector<std::string>{"sizeGroup/Y", "hexField"}));

    // A form filled as a user does.
    app().invoke_select_object(QString::number(scene().objects().front().id), false);
    ASSERT_EQ(app().get_primitive_kind(), 1);
    focus_field(field("sizeGroup", "X"));
    ctrl(kKeyA);
    type_digits(QStringLiteral("120"));
    press(QStringLiteral("Tab"));
    EXPECT_EQ(field("sizeGroup", "Y")->property("selectedText").toString(), app().get_size_y()) << "Tab selected Y";
    type_digits(QStringLiteral("80"));
    press(QStringLiteral("Tab"));
    type_digits(QStringLiteral("60"));
    press(QStringLiteral("Return"));
    EXPECT_EQ(app().get_size_x().toDouble(), 120);
    EXPECT_EQ(app().get_size_y().toDouble(), 80);
    EXPECT_EQ(app().get_size_z().toDouble(), 60);
    EXPECT_EQ(scene().objects().size(), 2u) << "the keys changed the scene elsewhere";
    shot("keyboard_size_form.png");

    // At the minimum size the column scrolls: every field Tab reaches is brought into view, and the
    // bar shows that more lies below.
    resize_window(760, 520);
    park_pointer();
    QQuickItem* flick = named(QStringLiteral("propertiesFlick"));
    ASSERT_GT(flick->property("contentHeight").toDouble(), flick->height());
    expect_bar_shown(named(QStringLiteral("propertiesContent")), Qt::Vertical, "properties panel");
    focus_field(named(QStringLiteral("nameField")));
    for (const std::string& stop : cube_order) {
        press(QStringLiteral("Tab"));
        EXPECT_EQ(where(), stop);
        EXPECT_TRUE(inside(focus(), flick)) << stop << " has the keyboard out of sight";
    }
    shot("keyboard_properties_min_size.png");
}

// Tab walks the home page in screen order (page buttons, then every card's three buttons card by card,
// then the top bar), scrolls each focused card into view, and keeps that order after the list was
// scrolled; Space never acts on a card out of sight.
TEST_F(KeyboardHome, TabWalksTheHomePageInScreenOrderAndKeepsTheFocusInView) {
    app().invoke_show_home();
    ASSERT_TRUE(app().get_home_visible());
    library_settled();
    QQuickItem* list = named(QStringLiteral("projectList"));
    ASSERT_EQ(list->property("count").toInt(), 10);
    ASSERT_GT(list->property("contentHeight").toDouble(), list->height()) << "all cards fit: nothing to scroll";
    park_pointer();
    expect_bar_shown(list, Qt::Vertical, "home list");
    shot("keyboard_home_list.png");

    // The order on screen: page buttons, the cards top to bottom with their buttons left to right.
    const std::vector<QString> buttons = {QStringLiteral("projectOpenButton"), QStringLiteral("projectCopyButton"),
                                          QStringLiteral("projectDeleteButton")};
    auto stop = [&]() -> std::pair<int, int> {  // (card row, button) or (-1, page button), (99, top bar)
        QQuickItem* f = focus();
        if (ancestor_named(f, QStringLiteral("newProjectButton"))) return {-1, 0};
        if (ancestor_named(f, QStringLiteral("openFileButton"))) return {-1, 1};
        if (ancestor_named(f, QStringLiteral("homeButton"))) return {99, 0};
        if (ancestor_named(f, QStringLiteral("settingsButton"))) return {99, 1};
        QQuickItem* row = ancestor_named(f, QStringLiteral("projectRow"));
        if (!row) return {-2, 0};
        const int k = static_cast<int>(std::lround(row->y() / 84));
        for (int b = 0; b < 3; ++b)
            if (ancestor_named(f, buttons[b])) return {k, b};
        return {-2, 1};
    };
    auto walk_checking = [&](const std::string& tag, std::pair<int, int> from, int steps) {
        std::pair<int, int> last = from;
        for (int i = 0; i < steps; ++i) {
            press(QStringLiteral("Tab"));
            const auto now = stop();
            EXPECT_GT(now, last) << tag << ": stop " << i << " went from (" << last.first << "," << last.second
                                 << ") to (" << now.first << "," << now.second << ")";
            if (now.first >= 0 && now.first < 99) {
                EXPECT_TRUE(inside(ancestor_named(focus(), buttons[now.second]), list))
                    << tag << ": card " << now.first << " has the keyboard out of sight";
            }
            last = now;
        }
        return last;
    };
    // Start on the page button, then the whole round: 30 card buttons and the two top-bar buttons.
    button(named(QStringLiteral("welcomeSubtitle")), 1);
    named(QStringLiteral("newProjectButton"))->findChild<QQuickItem*>(QStringLiteral("buttonFocus"))->forceActiveFocus();
    ASSERT_EQ(stop(), (std::pair{-1, 0}));
    EXPECT_EQ(walk_checking("first round", stop(), 33), (std::pair{99, 1}));
    press(QStringLiteral("Tab"));
    EXPECT_EQ(stop(), (std::pair{-1, 0})) << "the round closes at the first page button";
    shot("keyboard_home_last_card.png");

    // Scrolled with the wheel first, the order stays the screen's.
    button(list, 5, 6);
    button(list, 4, 2);
    walk_checking("after scrolling", stop(), 20);

    // A card's button scrolled out of sight: Space brings it back instead of opening it.
    named(QStringLiteral("newProjectButton"))->findChild<QQuickItem*>(QStringLiteral("buttonFocus"))->forceActiveFocus();
    press(QStringLiteral("Tab"));
    press(QStringLiteral("Tab"));
    ASSERT_EQ(stop(), (std::pair{0, 0}));
    QQuickItem* open_first = ancestor_named(focus(), buttons[0]);
    button(list, 5, 8);
    ASSERT_TRUE(wait_for([&] { return !inside(open_first, list); })) << "the wheel did not scroll the first card away";
    press(QStringLiteral("space"));
    EXPECT_TRUE(app().get_home_visible()) << "Space opened a project nobody could see";
    EXPECT_TRUE(inside(open_first, list)) << "Space did not bring the focused card back";
    press(QStringLiteral("space"));
    EXPECT_TRUE(wait_for([&] { return !app().get_home_visible(); })) << "Space on the shown card did nothing";
}

// A library of 500 projects: the page holds cards only near the view, yet Tab goes through the cards
// in row order, three stops each, every focused card whole in view; Shift+Tab from the top bar goes
// to the last card's last button, and back over the first card to the page buttons. 5,000 rows the
// same.
TEST_F(KeyboardLibrary, TabReachesEveryCardOfALargeLibraryInView) {
    app().invoke_show_home();
    ASSERT_TRUE(app().get_home_visible());
    library_settled();
    QQuickItem* list = named(QStringLiteral("projectList"));
    const int rows = list->property("count").toInt();
    ASSERT_EQ(rows, library_size + 1);
    auto cards_made = [&] {
        const auto* content = list->property("contentItem").value<QQuickItem*>();
        int made = 0;
        for (QQuickItem* c : content->childItems()) made += c->objectName() == QLatin1String("projectRow");
        return made;
    };
    EXPECT_LT(cards_made(), 20) << "the page made cards far out of view";
    park_pointer();

    const std::vector<QString> buttons = {QStringLiteral("projectOpenButton"), QStringLiteral("projectCopyButton"),
                                          QStringLiteral("projectDeleteButton")};
    // (row, button) of the focused card button, or (-1, -1).
    auto stop = [&]() -> std::pair<int, int> {
        QQuickItem* row = ancestor_named(focus(), QStringLiteral("projectRow"));
        if (!row) return {-1, -1};
        for (int b = 0; b < 3; ++b)
            if (ancestor_named(focus(), buttons[b])) return {row->property("index").toInt(), b};
        return {-1, -1};
    };
    auto expect_in_view = [&](const std::string& tag) {
        const auto [k, b] = stop();
        ASSERT_GE(k, 0) << tag << ": the keyboard is on " << name_of(focus()).toStdString();
        EXPECT_TRUE(inside(ancestor_named(focus(), buttons[b]), list)) << tag << ": card " << k << " is out of sight";
    };
    named(QStringLiteral("openFileButton"))->findChild<QQuickItem*>(QStringLiteral("buttonFocus"))->forceActiveFocus();
    for (int i = 0; i < 90; ++i) {
        press(QStringLiteral("Tab"));
        const std::string tag = "Tab " + std::to_string(i + 1);
        EXPECT_EQ(stop(), (std::pair{i / 3, i % 3})) << tag;
        expect_in_view(tag);
    }
    shot("keyboard_library_card_30.png");
    EXPECT_LT(cards_made(), 24) << "cards passed by stayed made";

    // Backwards from the top bar: the last card first.
    named(QStringLiteral("homeButton"))->findChild<QQuickItem*>(QStringLiteral("buttonFocus"))->forceActiveFocus();
    press(QStringLiteral("shift+Tab"));
    EXPECT_EQ(stop(), (std::pair{rows - 1, 2}));
    expect_in_view("Shift+Tab from the top bar");
    press(QStringLiteral("shift+Tab"));
    EXPECT_EQ(stop(), (std::pair{rows - 1, 1}));
    press(QStringLiteral("shift+Tab"));
    press(QStringLiteral("shift+Tab"));
    EXPECT_EQ(stop(), (std::pair{rows - 2, 2})) << "Shift+Tab from a card's first button";
    expect_in_view("Shift+Tab to the card before");
    shot("keyboard_library_last_cards.png");

    // From the first card's first button Shift+Tab leaves the list for the page buttons.
    list->setProperty("contentY", 0);
    named(QStringLiteral("openFileButton"))->findChild<QQuickItem*>(QStringLiteral("buttonFocus"))->forceActiveFocus();
    press(QStringLiteral("Tab"));
    ASSERT_EQ(stop(), (std::pair{0, 0}));
    press(QStringLiteral("shift+Tab"));
    EXPECT_TRUE(ancestor_named(focus(), QStringLiteral("openFileButton"))) << name_of(focus()).toStdString();

    // Ten times the rows: the same, with as few cards made.
    std::vector<ProjectRow> many;
    for (int i = 0; i < 5000; ++i) {
        const QString name = QStringLiteral("Проект %1").arg(i);
        many.push_back({QStringLiteral("/home/u/Documents/Vexorin"), name, QStringLiteral("/home/u/") + name + ".vxn"});
    }
    app().set_projects(many);
    ASSERT_EQ(list->property("count").toInt(), 5000);
    named(QStringLiteral("homeButton"))->findChild<QQuickItem*>(QStringLiteral("buttonFocus"))->forceActiveFocus();
    press(QStringLiteral("shift+Tab"));
    EXPECT_EQ(stop(), (std::pair{4999, 2}));
    expect_in_view("the last of 5,000");
    EXPECT_LT(cards_made(), 24);
}

// At 760 × 520 four tabs and the new-project tab overflow the strip: its bar shows without the pointer
// on it, and the wheel over the tabs scrolls them.
TEST_F(Keyboard, TabStripAtTheMinimumSizeShowsItsBarAndScrollsWithTheWheel) {
    for (int i = 1; i <= 3; ++i) {
        const fs::path file = projects_dir() / ("Вкладка " + std::to_string(i) + ".vxn");
        ASSERT_TRUE(project::save(file, Scene{}).ok());
        app().invoke_open_library_project(QString::fromStdString(fs::canonical(file).string()));
    }
    app().invoke_begin_new_project();
    app().invoke_cancel_new_project();
    app().invoke_begin_new_project();
    ASSERT_EQ(app().get_open_tabs()->count(), 4);
    ASSERT_TRUE(app().get_new_project_open());
    resize_window(760, 520);
    park_pointer();
    QQuickItem* strip = named(QStringLiteral("tabStrip"));
    QQuickItem* flick = named(QStringLiteral("tabStripFlick"));
    ASSERT_GT(flick->property("contentWidth").toDouble(), flick->width());
    expect_bar_shown(strip, Qt::Horizontal, "tab strip");
    shot("keyboard_tab_strip_min.png");

    const double end = flick->property("contentWidth").toDouble() - flick->width();
    button(strip, 5);
    EXPECT_TRUE(wait_for([&] { return flick->property("contentX").toDouble() > 0; })) << "the wheel did not scroll the tabs";
    button(strip, 5, 10);
    EXPECT_TRUE(wait_for([&] { return std::abs(flick->property("contentX").toDouble() - end) < 0.5; }))
        << "the wheel did not reach the last tab: " << flick->property("contentX").toDouble() << " of " << end;
    shot("keyboard_tab_strip_scrolled.png");
    button(strip, 4, 20);
    EXPECT_TRUE(wait_for([&] { return std::abs(flick->property("contentX").toDouble()) < 0.5; }))
        << "the wheel did not bring the first tab back";
}

// A refused rename states its rule in full in the caption line, at the minimum size and the start size.
TEST_F(Keyboard, ARefusedRenameShowsItsWholeMessage) {
    add_cubes(1);
    for (const QSize size : {QSize(760, 520), QSize(1300, 760)}) {
        SCOPED_TRACE(size.width());
        resize_window(size.width(), size.height());
        QQuickItem* name = named(QStringLiteral("nameField"));
        focus_field(name);
        ctrl(kKeyA);
        press(QStringLiteral("BackSpace"));
        press(QStringLiteral("Return"));
        const QString message = app().get_selection_text();
        ASSERT_TRUE(message.startsWith(QStringLiteral("Название объекта должно"))) << message.toStdString();
        QQuickItem* caption = named(QStringLiteral("selectionCaption"));
        EXPECT_EQ(caption->property("text").toString(), message);
        EXPECT_FALSE(caption->property("truncated").toBool());
        EXPECT_GT(caption->property("lineCount").toInt(), 1) << "one line cannot hold it at 268 px";
        EXPECT_LE(caption->property("contentHeight").toDouble(), caption->height() + 0.5);
        EXPECT_LE(caption->property("contentWidth").toDouble(), caption->width() + 0.5);
        shot(size.width() == 760 ? "keyboard_rename_message_min.png" : "keyboard_rename_message.png");
        focus_root();
    }
}

// Look: rows under the sketch scrim do not light up under the pointer; during a tab switch the 3D view
// dims, never brightens; the settings page gives its two fields one width.
TEST_F(Keyboard, ScrimTabSwitchAndSettingsLook) {
    add_cubes(2);
    app().invoke_begin_sketch();
    ASSERT_TRUE(app().get_sketch_open());
    QQuickItem* row = nullptr;
    ASSERT_TRUE(wait_for([&] {
        for (QQuickItem* r : find_items(window().contentItem(), QStringLiteral("objectRow")))
            if (r->isVisible() && !r->property("selected").toBool()) row = r;
        return row != nullptr;
    })) << "no unselected row";
    const QPoint p = global_centre(row);
    move_pointer(p - QPoint(3, 0));
    move_pointer(p);
    // The pointer has reached the window once the scrim holds its hover.
    QQuickItem* scrim = named(QStringLiteral("sketchScrimInput"));
    ASSERT_TRUE(wait_for([&] { return scrim->property("containsMouse").toBool(); })) << "no hover reached the scrim";
    EXPECT_FALSE(named(QStringLiteral("rowTouch"), row)->property("containsMouse").toBool()) << "the row beneath has it";
    QQuickItem* background = named(QStringLiteral("rowBackground"), row);
    EXPECT_EQ(QQmlProperty(background, QStringLiteral("color")).read().value<QColor>().alpha(), 0)
        << "a row lit up under the scrim";
    shot("keyboard_scrim_hover.png");
    park_pointer();
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(wait_for([&] { return !app().get_sketch_open(); }));

    // Two tabs; the switch's dimming held while it is photographed.
    const fs::path other = projects_dir() / "Второй.vxn";
    ASSERT_TRUE(project::save(other, Scene{}).ok());
    const QString first = QString::fromStdString(editor->state.current_path->value().string());
    app().invoke_open_library_project(QString::fromStdString(fs::canonical(other).string()));
    ASSERT_TRUE(wait_for([&] { return !app().get_tab_transition(); }, 30000));
    QQuickItem* layer = named(QStringLiteral("viewportLayer"));
    auto mean_grey = [&] {
        const QImage shot = window().grabWindow();
        const QRectF r = layer->mapRectToScene(QRectF(0, 0, layer->width(), layer->height()));
        double sum = 0;
        int n = 0;
        for (int y = int(r.top()) + 60; y < int(r.bottom()) - 80; y += 7)
            for (int x = int(r.left()) + 220; x < int(r.right()) - 20; x += 7, ++n) sum += qGray(shot.pixel(x, y));
        return sum / std::max(n, 1);
    };
    app().invoke_switch_tab(first);
    ASSERT_TRUE(app().get_tab_transition());
    if (auto* timer = app().findChild<QTimer*>(QStringLiteral("tabTransitionTimer"))) timer->stop();
    ASSERT_TRUE(wait_for([&] { return std::abs(layer->opacity() - 0.94) < 1e-6; }));
    shot("keyboard_tab_switch_dimmed.png");
    const double dimmed = mean_grey();
    app().set_tab_transition(false);
    ASSERT_TRUE(wait_for([&] { return layer->opacity() == 1.0; }));
    settle(window());  // the full opacity is on screen
    const double lit = mean_grey();
    std::printf("3D view mean grey: %.1f during the switch, %.1f after it\n", dimmed, lit);
    EXPECT_LT(dimmed, lit) << "the switch brightened the view";

    app().invoke_show_settings();
    settle(window());
    QQuickItem* w = named(QStringLiteral("gridWidthField"));
    QQuickItem* l = named(QStringLiteral("gridLengthField"));
    EXPECT_EQ(w->width(), l->width());
    shot("keyboard_settings_look.png");
}

int main(int argc, char** argv) { return run_real_input_tests(argc, argv); }
