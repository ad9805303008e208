// The drawn menu bar in the window's dark colours, its menus below the 40-px cell, and a menu that
// is gone before its entry's action runs.
#include <QQmlProperty>

#include "keys_fixture.hpp"

namespace keys_test {
namespace {

class MenuBarLook : public MenuBarTest {
protected:
    static QColor colour(QObject* o, const char* p) {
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
        ASSERT_TRUE(m->property("opened").toBool()) << i;
        auto* popup_bg = qvariant_cast<QQuickItem*>(m->property("background"));
        ASSERT_NE(popup_bg, nullptr);
        EXPECT_GE(popup_bg->mapToScene(QPointF(0, 0)).y(), cell) << "menu " << i << " overlaps the bar";
        EXPECT_LT(colour(popup_bg, "color").lightness(), 80) << "menu " << i << " is light";
        if (i == 1) save_screenshot(QStringLiteral("menu-dark-edit.png"));
        // Closed by a click beside the menus.
        QTest::mouseClick(win(), Qt::LeftButton, Qt::NoModifier, QPoint(win()->width() - 20, win()->height() - 20));
        settle(60);
    }
}

TEST_F(MenuBarLook, MenuIsClosedBeforeItsEntryRuns) {
    QObject* help = menu(3);
    bool open_during_action = true;
    int runs = 0;
    app().on_show_about([&] {
        ++runs;
        open_during_action = help->property("visible").toBool();
    });
    click_item(title(3));
    settle(60);
    ASSERT_TRUE(help->property("opened").toBool());
    click_item(entry(help, 0));
    settle(60);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(open_during_action) << "the «Справка» popup was still drawn when the about box opened";
}

}  // namespace
}  // namespace keys_test
