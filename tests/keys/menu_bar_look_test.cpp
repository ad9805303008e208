// The drawn menu bar in the window's dark colours, its menus below the 40-px cell, and a menu that
// is gone before its entry's action runs.
#include <QQmlProperty>

#include "keys_fixture.hpp"

namespace keys_test {
namespace {

// Two kinds of check are combined here: the colours the items report through their properties, and
// the pixels of a picture of the window. The second catches a menu whose properties are right but
// which isn't drawn that way.
class MenuBarLook : public MenuBarTest {
protected:
    static QColor colour(QObject* o, const char* p) {
        // QQmlProperty resolves dotted names such as "palette.buttonText", which a plain property
        // lookup on the object would not find.
        return QQmlProperty(o, QString::fromLatin1(p)).read().value<QColor>();
    }
};

TEST_F(MenuBarLook, BarAndMenusAreDarkAndMenusOpenBelowTheCell) {
    QQuickItem* background = item(QStringLiteral("menuBarBackground"));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(colour(background, "color"), QColor(QStringLiteral("#292929")));
    EXPECT_LT(colour(title(0), "palette.buttonText").lightness(), 256);
    EXPECT_GT(colour(title(0), "palette.buttonText").lightness(), 200) << "light titles on the dark bar";
    const double cell = item(QStringLiteral("menuBarSlot"))->height();
    ASSERT_EQ(cell, 40);
    for (int i = 0; i < 4; ++i) {
        click_item(title(i));
        settle(60);
        QObject* m = menu(i);
        // `opened` turns true only once the opening transition has ended, so the picture taken
        // below shows the finished menu.
        ASSERT_TRUE(m->property("opened").toBool()) << i;
        auto* popup_bg = qvariant_cast<QQuickItem*>(m->property("background"));
        ASSERT_NE(popup_bg, nullptr);
        // The top edge is compared in scene coordinates: a menu starting at 40 passes, one
        // starting at 39 covers the bar.
        EXPECT_GE(popup_bg->mapToScene(QPointF(0, 0)).y(), cell) << "menu " << i << " overlaps the bar";
        EXPECT_LT(colour(popup_bg, "color").lightness(), 80) << "menu " << i << " is light";
        expect_menu_drawn(picture(QStringLiteral("menu-dark-%1.png").arg(i)), m);
        // Closed by a click beside the menus.
        QTest::mouseClick(win(), Qt::LeftButton, Qt::NoModifier, QPoint(win()->width() - 20, win()->height() - 20));
        // Gives the menu time to close before the next title is clicked.
        settle(60);
    }
}

// An object row's context menu wears the same dark colours as the bar's menus.
TEST_F(MenuBarLook, ObjectRowMenuIsDarkLikeTheBarsMenus) {
    show_editor();
    app().set_scene_objects({{QStringLiteral("1"), QStringLiteral("Куб 1"), false, true},
                             {QStringLiteral("2"), QStringLiteral("Сфера 2"), false, false}});
    settle(60);
    QQuickItem* row = item(QStringLiteral("objectRow"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(win(), Qt::RightButton, Qt::NoModifier, centre_of(row));
    QObject* m = item(QStringLiteral("leftPanel"))->findChild<QObject*>(QStringLiteral("objectMenu"));
    ASSERT_NE(m, nullptr);
    // Waits for the condition for up to ten seconds, so a slow opening doesn't fail the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->property("opened").toBool(); }, 10000));
    auto* popup_bg = qvariant_cast<QQuickItem*>(m->property("background"));
    ASSERT_NE(popup_bg, nullptr);
    EXPECT_EQ(colour(popup_bg, "color"), QColor(QStringLiteral("#383838")));
    QQuickItem* first = entry(m, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(colour(first, "palette.text").lightness(), 200) << "light entries on the dark menu";
    expect_menu_drawn(picture(QStringLiteral("object-menu-dark.png")), m);
    QTest::keyClick(win(), Qt::Key_Escape);
    // `visible` stays true during the closing transition, so this waits until the menu is really
    // gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m->property("visible").toBool(); }, 10000));
}

TEST_F(MenuBarLook, MenuIsClosedBeforeItsEntryRuns) {
    QObject* help = menu(3);
    // Starts at true, the failing value, so the check below can't pass unless the action ran and
    // found the menu hidden.
    bool open_during_action = true;
    int runs = 0;
    app().on_show_about([&] {
        ++runs;
        // Reads `visible` and not `opened`, because a menu that is still fading out is no longer
        // opened but is still drawn.
        open_during_action = help->property("visible").toBool();
    });
    click_item(title(3));
    settle(60);
    ASSERT_TRUE(help->property("opened").toBool());
    click_item(entry(help, 0));
    settle(60);
    // Exactly one run: a single click must not trigger the entry twice.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(open_during_action) << "the «Справка» popup was still drawn when the about box opened";
}

}  // namespace
}  // namespace keys_test
