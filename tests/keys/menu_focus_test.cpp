// Keyboard focus around the drawn menu bar: a menu opened over an edited field, focus coming back
// where it was when a menu closes, and the bar's state after Esc. Driven by real pointer and key
// events the way a user reaches the bar (hover first, then the click).
#include <QCursor>

#include "keys_fixture.hpp"

namespace keys_test {
namespace {

class MenuFocus : public MenuBarTest {
protected:
    QQuickItem* entry(int m, int i) { return MenuBarTest::entry(menu(m), i); }
    bool opened(int m) { return menu(m)->property("opened").toBool(); }
    bool any_open() {
        for (int i = 0; i < 4; ++i)
            if (opened(i)) return true;
        return false;
    }
    // The pointer goes there first, as a hand on a mouse does, then clicks; the display's own
    // pointer follows, so that no late real event lands elsewhere.
    void point_and_click(QQuickItem* it) {
        ASSERT_NE(it, nullptr);
        const QPoint p = centre_of(it);
        QCursor::setPos(win()->mapToGlobal(p));
        QTest::mouseMove(win(), p - QPoint(3, 0));
        settle(10);
        QTest::mouseMove(win(), p);
        settle(10);
        QTest::mouseClick(win(), Qt::LeftButton, Qt::NoModifier, p);
        settle(80);
    }
    void hover(QQuickItem* it) {
        const QPoint p = centre_of(it);
        QCursor::setPos(win()->mapToGlobal(p));
        QTest::mouseMove(win(), p - QPoint(3, 0));
        settle(10);
        QTest::mouseMove(win(), p);
        settle(80);
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(win(), static_cast<Qt::Key>(k), m);
        settle(60);
    }
    void focus_name_field() {
        QQuickItem* field = item(QStringLiteral("nameField"));
        ASSERT_NE(field, nullptr);
        point_and_click(field);
        ASSERT_TRUE(field->hasActiveFocus());
        ASSERT_TRUE(app().get_text_editing());
    }
    void press_in_viewport() {
        QQuickItem* area = item(QStringLiteral("viewportPointer"));
        ASSERT_NE(area, nullptr);
        QTest::mouseClick(win(), Qt::LeftButton, Qt::NoModifier, scene_point(area, QPointF(300, 300)));
        settle(10);
    }
    // The arrows reach the root scope's bindings again, and nothing else in between.
    void expect_arrows_nudge() {
        EXPECT_EQ(focus_item(), root_scope()) << (focus_item() ? focus_item()->metaObject()->className() : "none");
        calls.clear();
        QTest::keyClick(win(), Qt::Key_Left);
        settle(20);
        QTest::keyClick(win(), Qt::Key_Down);
        settle(20);
        EXPECT_EQ(take(), "nudge(-1,0,0) nudge(0,0,1)");
        EXPECT_FALSE(any_open());
    }
};

// Правка opened with the mouse over the name field: the field is still being edited, so the
// editing entries stay disabled and nothing commits until focus really leaves the field.
TEST_F(MenuFocus, EditMenuOverAnEditedFieldSeesItEditedAndTheFieldCommitsOnce) {
    show_editor();
    focus_name_field();
    QTest::keyClick(win(), 'X');
    settle(5);
    calls.clear();
    std::vector<bool> editing_changes;
    QObject::connect(&app(), &vx::AppWindow::text_editingChanged, win(),
                     [&] { editing_changes.push_back(app().get_text_editing()); });

    point_and_click(title(1));
    ASSERT_TRUE(opened(1));
    EXPECT_TRUE(app().get_text_editing());
    EXPECT_EQ(joined(), "") << "opening the menu committed the field";
    for (int e : {0, 1, 6, 8, 9}) EXPECT_FALSE(entry(1, e)->isEnabled()) << "entry " << e;
    EXPECT_TRUE(entry(1, 11)->isEnabled()) << "Настройки…";
    expect_menu_drawn(picture(QStringLiteral("menu-edit-over-field.png")), menu(1));

    key(Qt::Key_Escape);
    EXPECT_FALSE(opened(1));
    EXPECT_TRUE(item(QStringLiteral("nameField"))->hasActiveFocus());
    EXPECT_TRUE(app().get_text_editing());
    EXPECT_EQ(joined(), "");

    // Typing goes on in the field; an entry chosen with the mouse then commits it once, before
    // its action (as the entry's shortcut does), and the arrows nudge afterwards.
    QTest::keyClick(win(), 'Y');
    settle(5);
    EXPECT_EQ(app().get_object_name(), QStringLiteral("Куб 1XY"));
    point_and_click(title(2));
    ASSERT_TRUE(opened(2));
    EXPECT_TRUE(app().get_text_editing());
    EXPECT_EQ(joined(), "");
    point_and_click(entry(2, 1));
    EXPECT_EQ(take(), "rename(Куб 1XY) fit_view(false)");
    EXPECT_FALSE(app().get_text_editing());
    EXPECT_EQ(editing_changes, std::vector<bool>{false});
    expect_arrows_nudge();
    press_in_viewport();
    EXPECT_EQ(take(), "begin_drag(300,300) pick(300,300)");
}

// Switching menus by moving over the titles keeps the field edited; a press in the 3D view then only
// closes the menu (the field is still edited), and the next one commits the field once, before the
// view's own callbacks.
TEST_F(MenuFocus, SwitchingMenusKeepsTheFieldEditedAndAPressElsewhereCommitsOnce) {
    show_editor();
    focus_name_field();
    QTest::keyClick(win(), 'Q');
    settle(5);
    calls.clear();
    point_and_click(title(0));
    ASSERT_TRUE(opened(0));
    hover(title(1));
    EXPECT_TRUE(opened(1)) << "moving onto another title while a menu is open switches to its menu";
    EXPECT_FALSE(opened(0));
    EXPECT_FALSE(entry(1, 0)->isEnabled()) << "Отменить while the field is edited";
    hover(title(3));
    EXPECT_TRUE(opened(3));
    EXPECT_FALSE(opened(1));
    EXPECT_TRUE(app().get_text_editing());
    EXPECT_EQ(joined(), "");
    press_in_viewport();
    EXPECT_FALSE(any_open());
    EXPECT_EQ(take(), "") << "the press that closed the menu went on";
    EXPECT_TRUE(app().get_text_editing());
    EXPECT_TRUE(item(QStringLiteral("nameField"))->hasActiveFocus()) << "the field did not get the keyboard back";
    press_in_viewport();
    EXPECT_EQ(take(), "rename(Куб 1Q) begin_drag(300,300) pick(300,300)");
    EXPECT_FALSE(app().get_text_editing());
    expect_arrows_nudge();
}

// However a menu closes, focus goes back to the root scope it came from: the arrows nudge.
TEST_F(MenuFocus, FocusComesBackToTheRootScopeHoweverAMenuCloses) {
    show_editor();
    ASSERT_EQ(focus_item(), root_scope());
    {
        SCOPED_TRACE("mouse choice");
        point_and_click(title(2));
        ASSERT_TRUE(opened(2));
        point_and_click(entry(2, 0));
        EXPECT_EQ(take(), "fit_view(true)");
        expect_arrows_nudge();
    }
    {
        SCOPED_TRACE("keyboard choice");
        point_and_click(title(2));
        ASSERT_TRUE(opened(2));
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        const std::string got = take();
        EXPECT_TRUE(got == "fit_view(true)" || got == "fit_view(false)") << got;
        expect_arrows_nudge();
    }
    {
        SCOPED_TRACE("Esc");
        point_and_click(title(0));
        ASSERT_TRUE(opened(0));
        key(Qt::Key_Escape);
        EXPECT_EQ(take(), "");
        expect_arrows_nudge();
    }
    {
        SCOPED_TRACE("click on its own title");
        point_and_click(title(1));
        ASSERT_TRUE(opened(1));
        point_and_click(title(1));
        EXPECT_EQ(take(), "");
        expect_arrows_nudge();
    }
    {
        SCOPED_TRACE("click beside the menu");
        point_and_click(title(3));
        ASSERT_TRUE(opened(3));
        QTest::mouseClick(win(), Qt::LeftButton, Qt::NoModifier, QPoint(win()->width() - 20, win()->height() - 20));
        settle(80);
        expect_arrows_nudge();
    }
    {
        SCOPED_TRACE("click on the bar beside the titles");
        point_and_click(title(0));
        ASSERT_TRUE(opened(0));
        QTest::mouseClick(win(), Qt::LeftButton, Qt::NoModifier, QPoint(win()->width() - 200, 20));
        settle(80);
        expect_arrows_nudge();
    }
    {
        SCOPED_TRACE("a button reached by Tab");
        QQuickItem* had = find_item(item(QStringLiteral("shapeCube")), QStringLiteral("buttonFocus"));
        had->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_EQ(focus_item(), had);
        point_and_click(title(2));
        ASSERT_TRUE(opened(2));
        key(Qt::Key_Escape);
        EXPECT_EQ(focus_item(), had);
        key(Qt::Key_Space);
        EXPECT_EQ(take(), "add_cube");
    }
}

// After Esc the bar is at rest: no title stays highlighted, hovering opens nothing, and the next
// click on a title opens its menu.
TEST_F(MenuFocus, AfterEscTheBarIsAtRest) {
    show_editor();
    point_and_click(title(0));
    ASSERT_TRUE(opened(0));
    key(Qt::Key_Escape);
    ASSERT_FALSE(any_open());
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(title(i)->property("highlighted").toBool()) << "title " << i;
    hover(title(1));
    EXPECT_FALSE(opened(1)) << "hover opened a menu without a click";
    hover(title(2));
    EXPECT_FALSE(any_open());
    point_and_click(title(2));
    EXPECT_TRUE(opened(2)) << "the click after Esc did not open the menu";
    key(Qt::Key_Escape);
    EXPECT_FALSE(any_open());
    expect_arrows_nudge();
}

// Left and Right move between the menus of an open bar, before and after the arrows chose an
// entry; focus is back on the root scope when the last one closes.
TEST_F(MenuFocus, LeftAndRightMoveBetweenMenus) {
    show_editor();
    point_and_click(title(0));
    ASSERT_TRUE(opened(0));
    key(Qt::Key_Right);
    EXPECT_TRUE(opened(1));
    EXPECT_FALSE(opened(0));
    key(Qt::Key_Down);
    key(Qt::Key_Right);
    EXPECT_TRUE(opened(2));
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_TRUE(opened(3)) << "Left from the first menu wraps to the last";
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(take(), "show_about");
    expect_arrows_nudge();
}

}  // namespace
}  // namespace keys_test
