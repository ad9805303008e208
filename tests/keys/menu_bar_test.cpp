// The drawn menu bar: its menus, entries, shortcut texts, live enabled states and activation.
#include <set>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>

#include "keys_fixture.hpp"

namespace keys_test {
namespace {

// The bar is read through the functions and properties its QML offers, and `layout()` turns all of
// it into text. Comparing that text checks the order, titles, shortcuts and enabled states of the
// entries in one step. The mouse and keyboard tests use the same lists to find what to click.
class MenuBar : public WindowTest {
protected:
    QQuickItem* bar() { return item(QStringLiteral("appMenuBar")); }
    // The menu objects in bar order.
    std::vector<QObject*> menus() {
        std::vector<QObject*> out;
        QQuickItem* b = bar();
        // Without a bar the list is empty, and `layout()` then gives an empty string.
        if (!b) return out;
        const int n = b->property("count").toInt();
        for (int i = 0; i < n; ++i) {
            QQmlExpression expr(qmlContext(b), b, QStringLiteral("menuAt(%1)").arg(i));
            QObject* m = expr.evaluate().value<QObject*>();
            // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a
            // value.
            EXPECT_NE(m, nullptr);
            if (m) out.push_back(m);
        }
        return out;
    }
    std::vector<QQuickItem*> entries(QObject* menu) {
        std::vector<QQuickItem*> out;
        const int n = menu->property("count").toInt();
        for (int i = 0; i < n; ++i) {
            QQuickItem* it = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, it), Q_ARG(int, i));
            // Separators are kept, so a position in this list is the same as the index in the
            // menu.
            out.push_back(it);
        }
        return out;
    }
    // One line per menu, as the menu model test writes it.
    std::string layout() {
        std::string out;
        for (QObject* m : menus()) {
            out += m->property("title").toString().toStdString() + ":";
            for (QQuickItem* e : entries(m)) {
                const QString sc = e->property("shortcutText").toString();
                // A separator is recognised either by its type or by having no text property at
                // all.
                if (!e->property("text").isValid() || e->inherits("QQuickMenuSeparator")) {
                    out += " |";
                    continue;
                }
                out += " ";
                // The mark stands directly before the title: a disabled Save reads
                // "[x]Сохранить{Ctrl+S}", an enabled one "Сохранить{Ctrl+S}".
                if (!e->isEnabled()) out += "[x]";
                out += e->property("text").toString().toStdString();
                if (!sc.isEmpty()) out += "{" + sc.toStdString() + "}";
            }
            out += "\n";
        }
        return out;
    }
};

TEST_F(MenuBar, SitsInTheTopSlotWithFourMenus) {
    QQuickItem* b = bar();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->parentItem(), item(QStringLiteral("menuBarSlot")));
    EXPECT_EQ(b->mapToScene(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_EQ(b->width(), win()->width());
    EXPECT_GT(b->height(), 0);
    // The main area starts exactly where the bar's slot ends, with neither a gap nor an overlap.
    EXPECT_EQ(item(QStringLiteral("mainArea"))->mapToScene(QPointF(0, 0)).y(),
              item(QStringLiteral("menuBarSlot"))->height());
}

TEST_F(MenuBar, EntriesShowShortcutsAndFollowTheEnabledConditionsLive) {
    // Home page, idle.
    EXPECT_EQ(layout(),
              "Файл: Главная | Открыть{Ctrl+O} [x]Сохранить{Ctrl+S} [x]Сохранить как…{Ctrl+Shift+S} | "
              "[x]Импорт STL…{Ctrl+I} [x]Экспорт STL…\n"
              "Правка: [x]Отменить{Ctrl+Z} [x]Повторить{Ctrl+Shift+Z} | [x]Копировать{Ctrl+C} "
              "[x]Вырезать{Ctrl+X} [x]Вставить{Ctrl+V} [x]Выделить всё{Ctrl+A} | [x]Создать копию{Ctrl+D} "
              "[x]Удалить{Delete} | Настройки…\n"
              "Вид: Показать выбранное (F) Показать сцену{Home}\n"
              "Справка: О Vexorin\n");
    app().set_home_visible(false);
    settle();
    EXPECT_EQ(layout(),
              "Файл: Главная | Открыть{Ctrl+O} Сохранить{Ctrl+S} Сохранить как…{Ctrl+Shift+S} | "
              "Импорт STL…{Ctrl+I} Экспорт STL…\n"
              "Правка: Отменить{Ctrl+Z} Повторить{Ctrl+Shift+Z} | [x]Копировать{Ctrl+C} "
              "[x]Вырезать{Ctrl+X} [x]Вставить{Ctrl+V} Выделить всё{Ctrl+A} | Создать копию{Ctrl+D} "
              "Удалить{Delete} | Настройки…\n"
              "Вид: Показать выбранное (F) Показать сцену{Home}\n"
              "Справка: О Vexorin\n");
    // Together these two calls enable Copy, Cut and Paste while the window is open; the menus must
    // follow without being rebuilt by the test.
    app().set_group_ids({QStringLiteral("3")});
    app().set_can_paste(true);
    settle();
    const std::string selected = layout();
    // The leading space matters: for a disabled entry the character before the title is "]", so
    // the search would fail. The other searches that begin with a space rely on the same thing.
    EXPECT_NE(selected.find(" Копировать{Ctrl+C} Вырезать{Ctrl+X} Вставить{Ctrl+V} "), std::string::npos)
        << selected;
    // Sets the flag directly, without focusing a field, so only the effect of the flag on the
    // entries is tested.
    app().input_state()->set_editing(true);
    settle();
    const std::string editing = layout();
    EXPECT_NE(editing.find("[x]Отменить"), std::string::npos);
    EXPECT_NE(editing.find(" Сохранить{Ctrl+S}"), std::string::npos);
    // Editing is switched off first, so the states below come from busy alone.
    app().input_state()->set_editing(false);
    app().set_busy(true);
    settle();
    const std::string busy = layout();
    EXPECT_NE(busy.find("[x]Открыть"), std::string::npos);
    EXPECT_NE(busy.find(" Главная"), std::string::npos);
    EXPECT_NE(busy.find(" Настройки…"), std::string::npos);
    EXPECT_NE(busy.find("Вид: Показать выбранное (F) Показать сцену{Home}"), std::string::npos);
}

TEST_F(MenuBar, ChoosingEntriesWithTheMouseRaisesTheirCallbacks) {
    app().set_home_visible(false);
    settle();
    auto ms = menus();
    // The cases index this list directly, so a wrong count has to stop the test here.
    ASSERT_EQ(ms.size(), 4u);
    struct Case {
        int menu, entry;
        const char* expected;
    };
    // The second number counts separators. In the first menu they sit at 1 and 5, which puts the
    // STL export at 7.
    const Case cases[] = {
        {1, 8, "duplicate_object()"},
        {2, 0, "fit_view(true)"},
        {2, 1, "fit_view(false)"},
        {0, 7, "export_stl"},
        {3, 0, "show_about"},
        {1, 3, ""},  // Копировать: disabled, nothing selected
    };
    QQuickItem* b = bar();
    std::set<int> drawn_menus;  // each menu's look is checked the first time it opens
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Open the menu by its title in the bar, then click the entry.
        QQuickItem* title = nullptr;
        QMetaObject::invokeMethod(b, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, c.menu));
        ASSERT_NE(title, nullptr);
        click_item(title);
        settle(60);
        ASSERT_TRUE(ms[static_cast<std::size_t>(c.menu)]->property("opened").toBool());
        // `insert` reports true only for a menu not seen before, so the third menu, opened twice,
        // is pictured once.
        if (drawn_menus.insert(c.menu).second)
            expect_menu_drawn(picture(QStringLiteral("keys_menu_%1.png").arg(c.menu)), ms[static_cast<std::size_t>(c.menu)]);
        QQuickItem* e = entries(ms[static_cast<std::size_t>(c.menu)])[static_cast<std::size_t>(c.entry)];
        click_item(e);
        settle(60);
        EXPECT_EQ(take(), c.expected);
        // Choosing a disabled entry may leave the menu open. It is closed here, because otherwise
        // the click on the next title would meet an open menu.
        if (ms[static_cast<std::size_t>(c.menu)]->property("opened").toBool()) {
            QTest::keyClick(win(), Qt::Key_Escape);
            settle(60);
        }
    }
}

TEST_F(MenuBar, FocusReturnsToTheRootScopeAfterChoosingAnEntry) {
    app().set_home_visible(false);
    settle();
    ASSERT_EQ(focus_item(), root_scope());
    QQuickItem* title = nullptr;
    QMetaObject::invokeMethod(bar(), "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 2));
    click_item(title);
    settle(60);
    click_item(entries(menus()[2])[1]);
    settle(60);
    EXPECT_EQ(take(), "fit_view(false)");
    // Left would be lost if the closed menu or the bar still held the keyboard; the nudge shows
    // that the root scope has it again.
    QTest::keyClick(win(), Qt::Key_Left);
    settle(10);
    EXPECT_EQ(take(), "nudge(-1,0,0)");
}

TEST_F(MenuBar, KeyboardNavigationInAnOpenMenuActivatesTheEntry) {
    app().set_home_visible(false);
    settle();
    QQuickItem* b = bar();
    QQuickItem* title = nullptr;
    QMetaObject::invokeMethod(b, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 2));
    click_item(title);
    settle(60);
    // The settling after each key lets the highlight move before the next key arrives.
    QTest::keyClick(win(), Qt::Key_Down);
    settle(10);
    QTest::keyClick(win(), Qt::Key_Down);
    settle(10);
    QTest::keyClick(win(), Qt::Key_Return);
    settle(60);
    const std::string got = take();
    // Either entry of this menu is accepted. The test requires that the keys reach the menu and
    // trigger exactly one entry, not which of the two ends up highlighted.
    EXPECT_TRUE(got == "fit_view(false)" || got == "fit_view(true)") << got;
}

}  // namespace
}  // namespace keys_test
