// The home page, the top bar with its tabs, the new-project page, the settings page and the
// application card, driven through the real window with recorded callbacks.
#include <QCursor>
#include <QFontMetricsF>
#include <QQmlProperty>

#include "shell_fixture.hpp"

namespace {

using shell_test::find_items;
using shell_test::eventually;
using shell_test::settle;

// Each handler installed here writes one short text into a shared log, and take() reads it back,
// so a test compares what the window asked for, in order, with one expected string. The handlers
// change no state: after a click on delete or close the card or tab is still there, and a test
// that needs the page to react sets the properties itself.
class HomePages : public shell_test::ShellTest {
protected:
    // The base set-up must run first, because app() is used right after it. A fatal failure in the
    // base ends only the base function, so it is checked here before the handlers are installed.
    void SetUp() override {
        ShellTest::SetUp();
        if (HasFatalFailure()) return;
        // The handlers copy this lambda, but each copy holds the same fixture pointer, so they all
        // append to the one list. Arguments are written into the text, for example
        // "nudge(-1,0,0)", which lets a test check the call and its values together.
        auto log = [this](std::string s) { calls.push_back(std::move(s)); };
        auto& a = app();
        a.on_begin_new_project([=] { log("begin_new_project"); });
        a.on_cancel_new_project([=] { log("cancel_new_project"); });
        a.on_open_project([=] { log("open_project"); });
        a.on_open_library_project([=](QString p) { log("open(" + p.toStdString() + ")"); });
        a.on_duplicate_library_project([=](QString p) { log("copy(" + p.toStdString() + ")"); });
        a.on_delete_library_project([=](QString p) { log("delete(" + p.toStdString() + ")"); });
        a.on_switch_tab([=](QString p) { log("switch(" + p.toStdString() + ")"); });
        a.on_close_tab([=](QString p) { log("close(" + p.toStdString() + ")"); });
        a.on_show_home([=] { log("show_home"); });
        a.on_show_settings([=] { log("show_settings"); });
        a.on_create_project([=] { log("create_project"); });
        a.on_choose_project_folder([=] { log("choose_project_folder"); });
        a.on_apply_grid_settings([=] { log("apply_grid_settings"); });
        a.on_add_cube([=] { log("add_cube"); });
        a.on_nudge([=](int x, int y, int z) {
            log("nudge(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + ")");
        });
    }

    // Joins the calls with single spaces and empties the log, so the next take() sees only what
    // came after this one. Two clicks give "begin_new_project open_project"; no calls give an
    // empty string. Tests also call it without looking at the result, to drop the calls of a
    // preparing click.
    std::string take() {
        std::string s;
        for (const auto& c : calls) s += (s.empty() ? "" : " ") + c;
        calls.clear();
        return s;
    }

    // A press and release at a point given in an item's own coordinates.
    void click_at(QQuickItem* it, QPointF local) {
        // The assertion leaves only this helper when the item is null; the calling test runs on
        // and fails at its own checks.
        ASSERT_NE(it, nullptr);
        // The scene point is rounded to whole pixels, so tests of a zone's edge keep their points
        // about a pixel away from it.
        const QPoint p = it->mapToScene(local).toPoint();
        // The move comes before the press so that the pointer already hovers the item, as it would
        // with a real mouse.
        QTest::mouseMove(win(), p);
        QTest::mouseClick(win(), Qt::LeftButton, Qt::NoModifier, p);
        settle(10);
    }

    // Cards in row order (the list may hold them in any child order).
    std::vector<QQuickItem*> cards() {
        std::vector<QQuickItem*> out = find_items(item(QStringLiteral("projectList")), QStringLiteral("projectCard"));
        // Scene positions are compared, not child order, so cards()[k] belongs to row k. Callers
        // wait for the expected number of cards before they index the result.
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return out;
    }
    // A missing child is recorded as a failure under its name and null is returned. ASSERT cannot
    // be used here because it needs a function that returns void.
    QQuickItem* child(QQuickItem* parent, const char* name) {
        QQuickItem* found = shell_test::find_item(parent, QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    std::vector<QQuickItem*> tabs() {
        std::vector<QQuickItem*> out = find_items(item(QStringLiteral("tabRow")), QStringLiteral("tab"));
        // x is relative to the parent item, which is enough to order tabs that stand in the same
        // row.
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->x() < b->x(); });
        return out;
    }
    // QQmlProperty is used because it resolves grouped names such as "border.color", which
    // QObject::property does not. The comparison is exact, so while a colour is fading it stays
    // false until the final value is reached; callers wrap it in eventually().
    static bool colour_is(QQuickItem* it, const char* property, const char* hex) {
        return QQmlProperty(it, QString::fromLatin1(property)).read().value<QColor>() == QColor(QString::fromLatin1(hex));
    }

    // Unlike child(), a missing item is a plain answer here and no failure, so this can be used to
    // check that something is gone.
    bool exists(const char* name) {
        return shell_test::find_item(win()->contentItem(), QString::fromLatin1(name)) != nullptr;
    }

    // Filled by the handlers from SetUp and emptied by take(). The order of the entries is the
    // order in which the handlers ran.
    std::vector<std::string> calls;
};

// The order is folder, name, path. The second row holds markup in all three, to show that user
// text is not read as rich text; the first and third hold Cyrillic letters, to show that paths
// come back through the callbacks unharmed.
const std::vector<vx::ProjectRow> three_projects = {
    {"/home/u/Documents/Vexorin", "Модель", "/home/u/Documents/Vexorin/Модель.vxn"},
    {"/tmp/<b>f</b>", "<i>x</i>", "/tmp/<b>f</b>/<i>x</i>.vxn"},
    {"", "", "/tmp/безымянный.vxn"},
};

TEST_F(HomePages, CardsFollowTheRowsAndRaiseTheirActionsWithThePath) {
    // At 1300 px the column reaches its largest width: 1300 - 48 is 1252, which is cut to 900.
    resize(1300, 760);
    EXPECT_TRUE(exists("emptyLibraryHint"));
    app().set_projects(three_projects);
    // The cards appear some time after the rows are set, so the test polls. The count is asserted
    // again below because the loops index the vector.
    EXPECT_TRUE(eventually([&] { return cards().size() == 3; })) << "the list made no cards";
    EXPECT_FALSE(exists("emptyLibraryHint"));
    std::vector<QQuickItem*> c = cards();
    ASSERT_EQ(c.size(), 3u);
    QQuickItem* list = item(QStringLiteral("projectList"));
    // The list is as wide as the column, 900, and a card leaves 8 px free on each side, so w is
    // 884. The positions inside a card are written from its right edge as w minus something.
    const double C = 900, w = C - 16;
    for (std::size_t k = 0; k < c.size(); ++k) {
        const QRectF r = c[k]->mapRectToItem(list, QRectF(0, 0, c[k]->width(), c[k]->height()));
        // Cards are 72 high and start 84 apart, which leaves 12 px between them: the tops are at
        // 6, 90 and 174.
        EXPECT_EQ(r, QRectF(8, 6 + 84.0 * k, w, 72)) << k;
    }
    // User text stays plain: the angle brackets show.
    QQuickItem* name = child(c[1], "projectName");
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("<i>x</i>"));
    EXPECT_EQ(name->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(child(c[1], "projectFolder")->property("textFormat").toInt(), Qt::PlainText);
    // The title gets 884 - 396 = 488 px and so ends well before the buttons, the first of which
    // starts at 516.
    EXPECT_EQ(name->width(), w - 396);

    // Each caption keeps a clear margin inside its button, the long "Создать копию" too.
    for (const char* b : {"projectOpenButton", "projectCopyButton", "projectDeleteButton"}) {
        QQuickItem* button = child(c[0], b);
        const double text = child(button, "buttonCaption")->property("contentWidth").toDouble();
        // The caption is taken as centred, so half of the free width is the margin on each side. A
        // caption 80 px wide therefore needs a button of at least 112.
        EXPECT_GE((button->width() - text) / 2, 16) << b << ": the caption nearly touches the edges";
    }
    EXPECT_EQ(child(c[0], "projectOpenButton")->x(), w - 368);
    // The right edge of the delete button is at 884 - 18 = 866.
    EXPECT_EQ(child(c[0], "projectDeleteButton")->x() + child(c[0], "projectDeleteButton")->width(), w - 18);

    const std::string path = "/tmp/<b>f</b>/<i>x</i>.vxn";
    click(child(c[1], "projectOpenButton"));
    click(child(c[1], "projectCopyButton"));
    click(child(c[1], "projectDeleteButton"));
    // The callbacks carry the path of the row, not its name, and the one string also proves the
    // order and that no click raised two actions.
    EXPECT_EQ(take(), "open(" + path + ") copy(" + path + ") delete(" + path + ")");
    // The click zone reaches from the card's left edge to 12 px before the open button.
    struct Case {
        double x;
        bool opens;
    };
    // The open button starts at 516, so the click zone ends at 504, which is w - 380. The cases
    // stand one pixel on either side: 503 opens and 505 does not. The last one, 876, lies to the
    // right of the delete button.
    for (const Case k : {Case{2, true}, Case{30, true}, Case{w - 381, true}, Case{w - 379, false},
                         Case{w - 372, false}, Case{w - 260, false}, Case{w - 8, false}}) {
        click_at(c[2], QPointF(k.x, 60));
        // take() runs for each point, so a call from one point cannot be counted for the next.
        EXPECT_EQ(take(), k.opens ? "open(/tmp/безымянный.vxn)" : "") << "x " << k.x;
    }
    // The fill follows the pointer in the click zone only.
    QTest::mouseMove(win(), c[0]->mapToScene(QPointF(40, 36)).toPoint());
    EXPECT_TRUE(shell_test::eventually([&] { return colour_is(c[0], "color", "#484848"); }));
    // x is 584 here, past the zone's end at 504 but still on the card, so the fill must go back
    // although the pointer has not left the card.
    QTest::mouseMove(win(), c[0]->mapToScene(QPointF(w - 300, 36)).toPoint());
    EXPECT_TRUE(shell_test::eventually([&] { return colour_is(c[0], "color", "#292929"); }));

    // Keyboard: Space and Return on a focused card button act once each.
    click(child(c[0], "projectCopyButton"));
    // The click was needed to give the button the keyboard focus; its own copy call is dropped so
    // that only the two keys are counted.
    take();
    QTest::keyClick(win(), Qt::Key_Space);
    QTest::keyClick(win(), Qt::Key_Return);
    settle();
    EXPECT_EQ(take(), "copy(/home/u/Documents/Vexorin/Модель.vxn) copy(/home/u/Documents/Vexorin/Модель.vxn)");

    // A row taken away takes its card; the rest keep their places.
    app().set_projects({three_projects[0], three_projects[2]});
    // The removed card goes away some time after the rows change, so the count is polled before
    // the cards are read.
    EXPECT_TRUE(eventually([&] { return cards().size() == 2; }));
    // The list is fetched again because the earlier pointers may belong to cards that no longer
    // exist.
    c = cards();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(child(c[1], "projectName")->property("text").toString(), QString());
    app().set_projects({});
    EXPECT_TRUE(eventually([&] { return exists("emptyLibraryHint"); }));
    expect_drawn(picture(QStringLiteral("home-empty.png")), QStringLiteral("emptyLibraryHint"));
}

// A title too long for its line loses its middle, so the end that tells a copy from its original
// stays; the whole title is in a tooltip over the line. A title that fits has no tooltip.
TEST_F(HomePages, LongCardTitlesKeepTheirEndAndShowWholeInATooltip) {
    resize(1300, 760);
    // The repeated part makes the title far too long for one line, and what tells it from others
    // stands at the very end, where a cut on the right would remove it.
    const QString long_name = QString(QStringLiteral("Очень длинное название учебного проекта ")).repeated(3) +
                              QStringLiteral("— копия 2");
    const QString short_name = QStringLiteral("Модель — копия");
    app().set_projects({{"/home/u/Documents/Vexorin", long_name, "/home/u/Documents/Vexorin/long.vxn"},
                        {"/home/u/Documents/Vexorin", short_name, "/home/u/Documents/Vexorin/short.vxn"}});
    ASSERT_TRUE(eventually([&] { return cards().size() == 2; }));
    std::vector<QQuickItem*> c = cards();
    QQuickItem* long_title = child(c[0], "projectName");
    QQuickItem* short_title = child(c[1], "projectName");
    // child() only records a missing item, so the pointers are asserted here before they are used.
    ASSERT_TRUE(long_title && short_title);
    // The item keeps the whole title as its text; the cut happens only when it is drawn. That is
    // why the shortened form has to be computed separately below.
    EXPECT_EQ(long_title->property("text").toString(), long_name);
    EXPECT_EQ(long_title->property("elide").toInt(), Qt::ElideMiddle);
    EXPECT_TRUE(long_title->property("truncated").toBool());
    EXPECT_LE(long_title->property("contentWidth").toDouble(), long_title->width());
    EXPECT_FALSE(short_title->property("truncated").toBool());
    EXPECT_EQ(shell_test::find_item(c[1], QStringLiteral("projectNameTip")), nullptr) << "a title that fits has no tooltip";

    // The text drawn: what the layout gives for the middle cut at the line's width.
    const QFontMetricsF metrics(long_title->property("font").value<QFont>());
    // The same font, cut mode and width as the item's own are used, so the result stands for what
    // the item draws. The checks then look for the kept ending and for the ellipsis character,
    // U+2026.
    const QString shown = metrics.elidedText(long_name, Qt::ElideMiddle, long_title->width());
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" — копия 2"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();

    // The pointer resting on the cut title opens the whole title; the card still lights for its click zone.
    QQuickItem* tip = shell_test::find_item(c[0], QStringLiteral("projectNameTip"));
    ASSERT_NE(tip, nullptr);
    const QPoint p = long_title->mapToScene(QPointF(60, 12)).toPoint();
    // The system cursor is put on the same spot as the test events, so the two do not disagree
    // about where the pointer is.
    QCursor::setPos(win()->mapToGlobal(p));
    // A first stop 6 px to the left makes the next event a real movement onto the title, even if
    // the pointer was already at p.
    QTest::mouseMove(win(), p - QPoint(6, 0));
    QTest::mouseMove(win(), p);
    ASSERT_TRUE(eventually([&] { return tip->property("shown").toBool(); })) << "no tooltip over the cut title";
    // The bubble is reached through the tooltip's property, and it is checked for null before its
    // text is read.
    auto* bubble = tip->property("bubble").value<QQuickItem*>();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->property("text").toString(), long_name);
    // The tooltip lies over the title, which is part of the click zone, so it must let the hover
    // through to the card.
    EXPECT_TRUE(eventually([&] { return colour_is(c[0], "color", "#484848"); })) << "the click zone lost its hover";
    // One picture is taken while the bubble is open, so the cut title and the whole title are both
    // looked for in the same frame.
    const QImage shot = picture(QStringLiteral("home-long-title.png"));
    EXPECT_GT(vx::pixels::ink_in(shot, vx::pixels::rect_of(long_title, shot)), 200) << "the cut title is not drawn";
    EXPECT_GT(vx::pixels::ink_in(shot, vx::pixels::rect_of(bubble, shot)), 200) << "the whole title is not drawn in its bubble";

    // Clicking the title still opens the project.
    click_at(long_title, QPointF(60, 12));
    // The click lands where the tooltip was opened, so this also shows that the tooltip does not
    // swallow the press.
    EXPECT_EQ(take(), "open(/home/u/Documents/Vexorin/long.vxn)");
}

TEST_F(HomePages, PageGeometryAndPageButtons) {
    struct Size {
        int w, h;
    };
    // The first size reaches the column's limit of 900 and the second does not, so both branches
    // of the width formula are covered.
    for (const Size s : {Size{1300, 760}, Size{900, 600}}) {
        resize(s.w, s.h);
        // H leaves out the 40 px above the page. For 1300 x 760 this gives H = 720, C = 900 and L
        // = 200; for 900 x 600 it gives H = 560, C = 852 and L = 24.
        const double W = s.w, H = s.h - 40, C = std::min(W - 48, 900.0), L = (W - C) / 2;
        QQuickItem* page = item(QStringLiteral("homeScreen"));
        auto at = [&](const char* n) { return rect_of(QString::fromLatin1(n), page); };
        EXPECT_EQ(at("welcomeTitle"), QRectF(L, 118, C, 40));
        EXPECT_EQ(at("welcomeSubtitle"), QRectF(L, 164, C, 28));
        // The two buttons are 160 wide with 16 px between them, centred as a pair. At W = 1300
        // they cover 482 to 642 and 658 to 818.
        EXPECT_EQ(at("newProjectButton"), QRectF(W / 2 - 168, 218, 160, 40));
        EXPECT_EQ(at("openFileButton"), QRectF(W / 2 + 8, 218, 160, 40));
        EXPECT_EQ(at("projectsHeader").topLeft(), QPointF(L + 8, 308));
        // The list takes the height that is left and ends 48 px above the page's bottom: with H =
        // 720 it is 338 high and runs from 334 to 672. The footer starts at 687, 15 px lower.
        EXPECT_EQ(at("projectList"), QRectF(L, 334, C, H - 382));
        EXPECT_EQ(at("emptyLibraryHint").topLeft(), QPointF(L + 8, 376));
        EXPECT_EQ(at("emptyLibraryHint").width(), C - 16);
        EXPECT_EQ(at("homeFooter").topLeft(), QPointF(L + 8, H - 33));
    }
    click(item(QStringLiteral("newProjectButton")));
    click(item(QStringLiteral("openFileButton")));
    EXPECT_EQ(take(), "begin_new_project open_project");
    // The message contains markup on purpose: it must be shown letter by letter, as file names can
    // end up in it.
    app().set_status_text(QStringLiteral("<b>Проект удалён</b>"));
    settle();
    QQuickItem* footer = item(QStringLiteral("homeFooter"));
    EXPECT_EQ(footer->property("text").toString(), QStringLiteral("<b>Проект удалён</b>"));
    EXPECT_EQ(footer->property("textFormat").toInt(), Qt::PlainText);
}

// A message longer than the footer's line wraps instead of being cut, at the minimum width too; its
// extra lines grow upwards and the list gives up that room, so the two never overlap.
TEST_F(HomePages, LongFooterMessageWrapsAboveTheBottom) {
    resize(760, 520);
    const double H = 520 - 40;
    const QString message = QStringLiteral("Не удалось удалить проект: /home/user/Documents/Vexorin/Очень длинное "
                                           "название проекта.vxn — Отказано в доступе к файлу или к папке проектов");
    app().set_status_text(message);
    QQuickItem* footer = item(QStringLiteral("homeFooter"));
    QQuickItem* list = item(QStringLiteral("projectList"));
    // Wrapping depends on the layout, so the line count is polled. The geometry below means
    // something only once there is more than one line.
    ASSERT_TRUE(shell_test::eventually([&] { return footer->property("lineCount").toInt() > 1; }))
        << "the message stayed on one line";
    EXPECT_EQ(footer->property("text").toString(), message);
    EXPECT_FALSE(footer->property("truncated").toBool());
    // Half a pixel is allowed for fractional text widths.
    EXPECT_LE(footer->property("contentWidth").toDouble(), footer->width() + 0.5);
    QQuickItem* page = item(QStringLiteral("homeScreen"));
    const QRectF f = rect_of(QStringLiteral("homeFooter"), page);
    const QRectF l = rect_of(QStringLiteral("projectList"), page);
    // The height of one line is derived from the item itself, so the check does not depend on the
    // font installed.
    const double line = f.height() / footer->property("lineCount").toInt();
    // A one-line footer starts at H - 33 = 447 and ends one line lower. With n lines the bottom
    // must stay there, so the top moves up by n - 1 lines.
    EXPECT_NEAR(f.bottom(), H - 33 + line, 0.5) << "the last line stays where the one-line footer stood";
    EXPECT_LE(l.bottom(), f.top()) << "the list reaches under the message";
    EXPECT_GT(list->height(), 0);
    {
        const QImage shot = picture(QStringLiteral("home-long-message.png"));
        expect_drawn(shot, QStringLiteral("homeFooter"), 200);
        expect_drawn(shot, QStringLiteral("projectList"));
    }
    app().set_status_text(QString());
    // Without the message the list takes its room back: 480 - 382 = 98 px.
    ASSERT_TRUE(shell_test::eventually([&] { return rect_of(QStringLiteral("projectList"), page).height() == H - 382; }));
}

TEST_F(HomePages, ManyProjectsScrollInTheListWhileThePageStays) {
    std::vector<vx::ProjectRow> rows;
    // Forty cards of 84 px make 3360 px of content, far more than the list can show, so there is
    // something to scroll.
    for (int i = 0; i < 40; ++i) {
        const QString n = QStringLiteral("Проект %1").arg(i);
        rows.push_back({QStringLiteral("/p"), n, QStringLiteral("/p/") + n + QStringLiteral(".vxn")});
    }
    app().set_projects(rows);
    QQuickItem* list = item(QStringLiteral("projectList"));
    EXPECT_TRUE(eventually([&] { return list->property("contentHeight").toDouble() == 84.0 * 40; }))
        << list->property("contentHeight").toDouble();
    // The title's place is kept from before the wheel turn. If the page scrolled in place of the
    // list, or together with it, the title would move.
    const QRectF title = rect_of(QStringLiteral("welcomeTitle"));
    wheel_at(centre_of(list));
    EXPECT_GT(list->property("contentY").toDouble(), 0);
    EXPECT_EQ(rect_of(QStringLiteral("welcomeTitle")), title);
}

TEST_F(HomePages, TabsShowRowsUnsavedMarkAndRaiseSwitchAndClose) {
    // The fields are title, path, active and unsaved. Only the first tab is active and only the
    // second is marked unsaved, so the two flags can be told apart.
    app().set_open_tabs({{"Первый", "/p/Первый.vxn", true, false},
                         {"<b>Второй</b>", "/p/<b>Второй</b>.vxn", false, true},
                         {"Третий", "/p/Третий.vxn", false, false}});
    app().set_home_visible(false);
    settle();
    std::vector<QQuickItem*> t = tabs();
    ASSERT_EQ(t.size(), 3u);
    auto title = [&](std::size_t k) { return child(t[k], "tabTitle")->property("text").toString().toStdString(); };
    EXPECT_EQ(title(0), "Первый");
    EXPECT_EQ(title(1), "<b>Второй</b> *");
    EXPECT_EQ(child(t[1], "tabTitle")->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(title(2), "Третий");
    // The live flag marks the active tab at once.
    app().set_unsaved(true);
    settle();
    EXPECT_EQ(title(0), "Первый *");
    EXPECT_EQ(title(2), "Третий");

    // The border between switching and closing lies at about x = 150, and the points 149 and 151
    // stand on either side of it. The handlers only log, so the tab survives its close calls and
    // can be clicked again.
    for (const auto& [x, expected] : {std::pair{1.0, "switch(/p/<b>Второй</b>.vxn)"},
                                      std::pair{149.0, "switch(/p/<b>Второй</b>.vxn)"},
                                      std::pair{151.0, "close(/p/<b>Второй</b>.vxn)"},
                                      std::pair{177.0, "close(/p/<b>Второй</b>.vxn)"}}) {
        click_at(t[1], QPointF(x, 19));
        EXPECT_EQ(take(), expected) << "x " << x;
    }
    // The pseudo-tab after the last tab.
    app().set_new_project_open(true);
    settle();
    QQuickItem* pseudo = item(QStringLiteral("newProjectTab"));
    ASSERT_NE(pseudo, nullptr);
    // Tabs stand 182 px apart, so with three of them the pseudo-tab starts at 546.
    EXPECT_EQ(pseudo->mapToItem(item(QStringLiteral("tabRow")), QPointF()).x(), 182 * 3);
    // The pseudo-tab is split like a real one: its body asks for the new-project page and its
    // right end cancels it.
    click_at(pseudo, QPointF(40, 19));
    click_at(pseudo, QPointF(160, 19));
    EXPECT_EQ(take(), "begin_new_project cancel_new_project");
    // Tabs never take keyboard focus.
    EXPECT_FALSE(win()->activeFocusItem() && t[1]->isAncestorOf(win()->activeFocusItem()));
}

TEST_F(HomePages, OneHighlightMarksThePageShown) {
    app().set_open_tabs({{"a", "/a.vxn", true, false}, {"b", "/b.vxn", false, false}});
    app().set_new_project_open(true);
    settle();
    struct Case {
        const char* page;
        // The pages lie over one another, so the flags are not exclusive: home stays true under
        // the new-project and settings pages. The highlight must follow the topmost page, not each
        // flag that is set.
        bool home, np, settings;
        const char* lit;  // home, settings, pseudo, tab
    };
    const Case cases[] = {
        {"editor", false, false, false, "tab"},
        {"home", true, false, false, "home"},
        {"new project", true, true, false, "pseudo"},
        {"settings", true, false, true, "settings"},
    };
    for (const Case& c : cases) {
        app().set_home_visible(c.home);
        app().set_new_project_visible(c.np);
        app().set_settings_visible(c.settings);
        std::vector<QQuickItem*> t = tabs();
        ASSERT_EQ(t.size(), 2u);
        QQuickItem* pseudo = item(QStringLiteral("newProjectTab"));
        // The names of all lit items are joined, so two at once give a text such as "homepseudo"
        // that matches no case, and none gives an empty string. This checks that exactly one is
        // lit, and which.
        auto lit = [&] {
            return std::string(item(QStringLiteral("homeButton"))->property("highlighted").toBool() ? "home" : "") +
                   (item(QStringLiteral("settingsButton"))->property("highlighted").toBool() ? "settings" : "") +
                   (colour_is(pseudo, "color", "#565656") ? "pseudo" : "") +
                   (colour_is(t[0], "color", "#565656") ? "tab" : "") +
                   (colour_is(t[1], "color", "#565656") ? "other-tab" : "");
        };
        const bool tab_lit = std::string(c.lit) == "tab";
        // The active tab's border is bright only while the editor is shown. On the other pages the
        // tab stays active but must not look chosen.
        auto border_right = [&] { return colour_is(t[0], "border.color", tab_lit ? "#bbbbbb" : "#414141"); };
        // The tabs' colours fade over 160 ms.
        EXPECT_TRUE(eventually([&] { return lit() == c.lit && border_right(); })) << c.page;
        // The same conditions are checked once more after the wait, so that a failure names what
        // was lit and which half did not hold.
        EXPECT_EQ(lit(), c.lit) << c.page;
        EXPECT_TRUE(border_right()) << c.page;
    }
    expect_drawn(picture(QStringLiteral("top-bar-settings.png")), QStringLiteral("topBar"));
}

TEST_F(HomePages, StripScrollsOnlyWhenTheTabsDoNotFit) {
    resize(1000, 700);
    QQuickItem* flick = item(QStringLiteral("tabStripFlick"));
    app().set_open_tabs({{"a", "/a.vxn", true, false}});
    settle();
    // One tab needs less than the view, so the content is exactly as wide as the view, 1000 - 128
    // = 872, and there is nothing to scroll.
    EXPECT_EQ(flick->property("contentWidth").toDouble(), 1000 - 128);
    std::vector<vx::TabRow> rows;
    for (int i = 0; i < 6; ++i) rows.push_back({QString::number(i), QStringLiteral("/%1.vxn").arg(i), i == 0, false});
    app().set_open_tabs(rows);
    app().set_new_project_open(true);
    settle();
    // Six tabs and the pseudo-tab take 7 x 182 = 1274 px, more than the 872 available.
    EXPECT_EQ(flick->property("contentWidth").toDouble(), 182 * 7);
    EXPECT_EQ(flick->property("contentX").toDouble(), 0) << "never scrolls by itself";
}

TEST_F(HomePages, NewProjectPageBindsTheNameAndRaisesItsButtons) {
    resize(1000, 840);  // page 744 high under the 40-px menu bar and the 56-px bar
    app().set_new_project_visible(true);
    app().set_project_folder(QStringLiteral("/home/u/<i>Документы</i>/Vexorin"));
    settle();
    // The fields inside show the card's width: 24 + 512 + 24 = 560. Centred in 1000 px it starts
    // at 220, and in the page of 744 px it starts 192 below the page's top.
    EXPECT_EQ(rect_of(QStringLiteral("newProjectCard"), win()->contentItem()).topLeft(), QPointF(220, 40 + 56 + 192));
    QQuickItem* card = item(QStringLiteral("newProjectCard"));
    EXPECT_EQ(rect_of(QStringLiteral("projectNameField"), card), QRectF(24, 107, 512, 38));
    // The folder text ends at 414 and the button runs from 430 to 536, the same right edge as the
    // name field above.
    EXPECT_EQ(rect_of(QStringLiteral("projectFolderText"), card), QRectF(24, 187, 390, 36));
    EXPECT_EQ(rect_of(QStringLiteral("chooseFolderButton"), card), QRectF(430, 187, 106, 36));
    EXPECT_EQ(rect_of(QStringLiteral("projectStatusText"), card), QRectF(24, 235, 512, 40));
    EXPECT_EQ(item(QStringLiteral("projectFolderText"))->property("textFormat").toInt(), Qt::PlainText);

    QQuickItem* field = item(QStringLiteral("projectNameField"));
    click(field);
    // The editing flag follows the focus of the text field; it is checked again below, after a
    // click on a button has ended the editing.
    EXPECT_TRUE(app().input_state()->editing());
    type_text("ab");
    EXPECT_EQ(app().get_project_name(), QStringLiteral("ab"));
    // The value is set from the application after the user has typed, because typing into a field
    // can break a one-way binding. The text must still arrive.
    app().set_project_name(QStringLiteral("Первый проект"));
    settle();
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Первый проект"));
    // Enter creates nothing.
    QTest::keyClick(win(), Qt::Key_Return);
    QTest::keyClick(win(), Qt::Key_Enter);
    settle();
    EXPECT_EQ(take(), "");
    click(item(QStringLiteral("chooseFolderButton")));
    EXPECT_FALSE(app().input_state()->editing());
    click(item(QStringLiteral("cancelNewProjectButton")));
    click(item(QStringLiteral("createProjectButton")));
    EXPECT_EQ(take(), "choose_project_folder cancel_new_project create_project");
    // The create button kept the focus from the click, and the handler only logs, so the page is
    // still open and Space presses the button again.
    QTest::keyClick(win(), Qt::Key_Space);
    settle();
    EXPECT_EQ(take(), "create_project");
    EXPECT_EQ(app().get_project_name(), QStringLiteral("Первый проект")) << "leaving the field keeps the text";
    app().set_project_status(QStringLiteral("Проект с таким названием уже существует"));
    const QImage shot = picture(QStringLiteral("new-project-page.png"));
    for (const char* name : {"newProjectTitle", "projectNameField", "projectStatusText", "createProjectButton"})
        expect_drawn(shot, QString::fromLatin1(name));
}

TEST_F(HomePages, SettingsPageBindsTheGridFieldsAndShowsTheApplicationCard) {
    resize(1000, 800);
    app().set_settings_visible(true);
    settle();
    QQuickItem* layer = item(QStringLiteral("settingsLayer"));
    // The page is 800 - 40 - 56 - 48 = 656 high, with 24 px left free above and below.
    EXPECT_EQ(rect_of(QStringLiteral("settingsPage"), layer), QRectF(32, 24, 640, 800 - 40 - 56 - 48));
    QQuickItem* column = item(QStringLiteral("settingsColumn"));
    EXPECT_EQ(rect_of(QStringLiteral("gridCard"), column), QRectF(0, 56, 640, 272));
    // The card starts at 352 and ends at 456, which is the height of the whole column and the
    // limit used in the scrolling test.
    EXPECT_EQ(rect_of(QStringLiteral("applicationCard"), column), QRectF(0, 56 + 272 + 24, 640, 104));
    QQuickItem* card = item(QStringLiteral("applicationCard"));
    EXPECT_EQ(rect_of(QStringLiteral("appInfoName"), card), QRectF(24, 24, 640 - 48, 24));
    EXPECT_EQ(rect_of(QStringLiteral("appInfoVersion"), card), QRectF(24, 60, 640 - 48, 20));
    EXPECT_EQ(item(QStringLiteral("appInfoVersion"))->property("text").toString(),
              QStringLiteral("Версия 0.1.0 · В разработке"));
    EXPECT_TRUE(colour_is(card, "color", "#292929"));
    EXPECT_TRUE(colour_is(card, "border.color", "#414141"));
    QQuickItem* grid = item(QStringLiteral("gridCard"));
    // The button is aligned to the right: 24 + 592 - 128 = 488, so it ends at 616. Its lower edge
    // is at 248, which leaves 24 px to the card's bottom at 272.
    EXPECT_EQ(rect_of(QStringLiteral("applySettingsButton"), grid), QRectF(24 + 640 - 48 - 128, 212, 128, 36));
    const QRectF width_field = rect_of(QStringLiteral("gridWidthField"), grid);
    EXPECT_EQ(width_field.y(), 115 + 26);
    EXPECT_EQ(width_field.height(), 38);

    QQuickItem* field = item(QStringLiteral("gridWidthField"));
    click(field);
    // Ctrl+A selects what the field already holds, so the typed digits replace it and the result
    // does not depend on the starting value.
    QTest::keyClick(win(), Qt::Key_A, Qt::ControlModifier);
    type_text("250");
    EXPECT_EQ(app().get_grid_width(), QStringLiteral("250"));
    QTest::keyClick(win(), Qt::Key_Tab);
    settle();
    // Tab must lead from the width straight to the length, as the next keys are typed without
    // another click.
    EXPECT_TRUE(item(QStringLiteral("gridLengthField"))->hasActiveFocus());
    QTest::keyClick(win(), Qt::Key_A, Qt::ControlModifier);
    type_text("1000");
    QTest::keyClick(win(), Qt::Key_Return);
    settle();
    EXPECT_EQ(app().get_grid_length(), QStringLiteral("1000"));
    EXPECT_EQ(take(), "") << "Enter applies nothing";
    app().set_grid_width(QStringLiteral("12.5"));
    settle();
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("12.5"));
    click(item(QStringLiteral("applySettingsButton")));
    QTest::keyClick(win(), Qt::Key_Space);
    settle();
    // One call comes from the click and one from Space on the button that now has the focus.
    EXPECT_EQ(take(), "apply_grid_settings apply_grid_settings");

    // A long message wraps, the row grows and the application card moves down with it.
    app().set_grid_status(QStringLiteral("Настройки не изменены: Длина и ширина должны быть числами от 10 до 2000 мм. "
                                         "Настройки не изменены: Длина и ширина должны быть числами от 10 до 2000 мм."));
    EXPECT_TRUE(eventually([&] { return grid->height() > 272; })) << "the row did not grow";
    // The expected place is computed from the grown height, so it holds for however many lines the
    // font produces.
    EXPECT_EQ(rect_of(QStringLiteral("applicationCard"), column).y(), 56 + grid->height() + 24);
    app().set_grid_status(QString());
    // Clearing the message must bring the height back; a row that could only grow would leave a
    // gap here.
    EXPECT_TRUE(eventually([&] { return grid->height() == 272; })) << grid->height();
    expect_drawn(picture(QStringLiteral("settings-page.png")), QStringLiteral("applicationCard"));
}

TEST_F(HomePages, SettingsPageScrollsOnlyWhenTheColumnDoesNotFit) {
    app().set_settings_visible(true);
    // Page heights 500 and 504: the column needs 456 of the view's H - 48.
    for (const auto& [page_h, scrolls] : {std::pair{500, true}, std::pair{504, false}}) {
        resize(1000, page_h + 40 + 56);
        QQuickItem* page = item(QStringLiteral("settingsPage"));
        QQuickItem* flick = item(QStringLiteral("settingsFlick"));
        // A page height of 500 leaves a view of 452, less than the column's 456, so it scrolls.
        // With 504 the view is exactly 456 and must not scroll.
        EXPECT_EQ(flick->property("contentHeight").toDouble() > page->height(), scrolls) << page_h;
        EXPECT_EQ(flick->property("contentHeight").toDouble(), std::max(456.0, page->height())) << page_h;
    }
}

// Nothing hidden under a page takes keyboard focus or acts: Tab on the home page visits only the
// page's and the top bar's buttons, and Space never reaches the editor beneath.
TEST_F(HomePages, TabOnTheHomePageNeverReachesTheHiddenEditor) {
    app().set_projects({three_projects[0]});
    ASSERT_TRUE(eventually([&] { return cards().size() == 1; }));
    // The list includes the root focus scope itself, so the check below also requires that the
    // page's and the top bar's buttons lie outside that scope.
    QQuickItem* editor[] = {item(QStringLiteral("leftPanel")), item(QStringLiteral("propertiesPanel")),
                            item(QStringLiteral("modeBar")), item(QStringLiteral("combineBar")),
                            item(QStringLiteral("rootFocusScope")), item(QStringLiteral("viewportArea"))};
    // The click gives the Tab key a known starting point on the page; its own call is dropped.
    click(item(QStringLiteral("openFileButton")));
    take();
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(win(), Qt::Key_Tab);
        settle(5);
        QQuickItem* f = win()->activeFocusItem();
        // The loop reads the focused item next, and a null would make the check below say nothing
        // about where the focus went.
        ASSERT_NE(f, nullptr);
        for (QQuickItem* e : editor)
            EXPECT_FALSE(e == f || e->isAncestorOf(f)) << "Tab " << i << " reached " << e->objectName().toStdString();
        // In the editor the left arrow nudges the selection, as the end of this test shows, so
        // here it is pressed on each stop along the way.
        QTest::keyClick(win(), Qt::Key_Left);
    }
    EXPECT_EQ(take().find("add_cube"), std::string::npos);
    EXPECT_EQ(take(), "");
    // The same with the settings page over the new-project page: the hidden dialog takes no focus.
    app().set_new_project_visible(true);
    // Both flags are set together, so the new-project layer is switched on but covered by the
    // settings page. Being on is not enough for it to take the focus.
    app().set_settings_visible(true);
    settle();
    QQuickItem* hidden = item(QStringLiteral("newProjectLayer"));
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(win(), Qt::Key_Tab);
        settle(5);
        EXPECT_FALSE(hidden->isAncestorOf(win()->activeFocusItem())) << "Tab " << i;
    }
    // Back in the editor the arrow keys nudge again.
    app().set_new_project_visible(false);
    app().set_settings_visible(false);
    app().set_home_visible(false);
    settle();
    QTest::keyClick(win(), Qt::Key_Escape);
    // Any text editing still open is ended first, so that the arrow key goes to the scene and not
    // to a text field.
    app().invoke_commit_text();
    settle();
    QTest::keyClick(win(), Qt::Key_Left);
    settle();
    EXPECT_EQ(take(), "nudge(-1,0,0)");
}

// A click that hides the clicked button's own page leaves the keyboard with the root scope, so the
// keys that follow press nothing on the hidden page.
TEST_F(HomePages, AButtonHiddenWithTheKeyboardFocusLetsGoOfIt) {
    struct Case {
        const char* button;
        const char* call;
        // A plain function pointer is enough, as the lambdas in the table capture nothing. Each
        // one switches the page on or off that holds the button.
        void (*show)(vx::AppWindow&, bool);
    };
    const Case cases[] = {
        {"openFileButton", "open_project", [](vx::AppWindow& a, bool on) { a.set_home_visible(on); }},
        {"createProjectButton", "create_project", [](vx::AppWindow& a, bool on) { a.set_new_project_visible(on); }},
        {"cancelNewProjectButton", "cancel_new_project", [](vx::AppWindow& a, bool on) { a.set_new_project_visible(on); }},
        {"applySettingsButton", "apply_grid_settings", [](vx::AppWindow& a, bool on) { a.set_settings_visible(on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Home is switched on for each case, because the first case leaves it off. In the other
        // three it is what appears when the page goes, so the later keys must not press anything
        // there either.
        app().set_home_visible(true);
        c.show(app(), true);
        settle();
        click(item(QString::fromLatin1(c.button)));
        EXPECT_EQ(take(), c.call);
        // The handler only logs, so the page is hidden here, by hand, while the button still holds
        // the focus. That is the moment under test.
        c.show(app(), false);
        settle();
        QTest::keyClick(win(), Qt::Key_Space);
        QTest::keyClick(win(), Qt::Key_Return);
        settle();
        EXPECT_EQ(take(), "");
        EXPECT_FALSE(item(QString::fromLatin1(c.button))->property("hasKeyFocus").toBool());
        // The focus must not simply vanish: the root scope has to hold it, so that the editor's
        // keys work again.
        EXPECT_TRUE(item(QStringLiteral("rootFocusScope"))->hasFocus());
    }
    // A button that stays shown keeps its focus and its keys.
    app().set_home_visible(true);
    settle();
    // This is the counter-check: the focus is given up because the button is hidden, not after
    // just any click.
    click(item(QStringLiteral("newProjectButton")));
    take();
    QTest::keyClick(win(), Qt::Key_Space);
    settle();
    EXPECT_EQ(take(), "begin_new_project");
}

// Tab then Space, over and over, on the home page: whatever Space activates belongs to the page
// or the top bar, never to the editor beneath it.
TEST_F(HomePages, SpaceOnTheHomePageNeverActsInTheHiddenEditor) {
    app().set_projects({three_projects[0]});
    ASSERT_TRUE(eventually([&] { return cards().size() == 1; }));
    std::vector<std::string> editor_calls;
    auto& a = app();
    // Makes a handler that takes any arguments and records only its name, so one helper fits
    // callbacks with different signatures.
    auto editor = [&](const char* name) { return [&editor_calls, name](auto...) { editor_calls.push_back(name); }; };
    a.on_add_cube(editor("add_cube"));
    a.on_add_sphere(editor("add_sphere"));
    a.on_add_cylinder(editor("add_cylinder"));
    a.on_add_cone(editor("add_cone"));
    a.on_add_pyramid(editor("add_pyramid"));
    a.on_add_torus(editor("add_torus"));
    a.on_begin_sketch(editor("begin_sketch"));
    a.on_choose_mode(editor("choose_mode"));
    a.on_set_hole(editor("set_hole"));
    a.on_combine_scene(editor("combine_scene"));
    a.on_set_color(editor("set_color"));
    a.on_rename(editor("rename"));
    a.on_nudge(editor("nudge"));
    a.on_select_object(editor("select_object"));
    // Thirty steps give the focus room to go round the few buttons on the page and in the top bar.
    // The page's own handlers only log, so a press on delete or on a page button does not change
    // what is shown and the walk goes on.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(win(), Qt::Key_Tab);
        settle(5);
        QTest::keyClick(win(), Qt::Key_Space);
        settle(5);
        QTest::keyClick(win(), Qt::Key_Return);
        settle(5);
    }
    // front() is evaluated only when the check fails, so it is never asked of an empty list.
    EXPECT_TRUE(editor_calls.empty()) << editor_calls.front();
}

}  // namespace
