// The left panel, the properties panel and their transform field groups in the real window, driven
// by mouse and key events, with recording handlers in place of the controller.
#include <algorithm>
#include <string>
#include <vector>

#include <QColor>

#include "shell_fixture.hpp"

using shell_test::find_item;
using shell_test::eventually;
using shell_test::settle;

namespace {

// These overloads turn a recorded argument into text: strings in quotes, booleans as words,
// integers as digits. They stand before call() because its lookup of arg for bool and int finds
// just what is declared above it. A bare literal such as "2" would pick the bool overload, since a
// pointer converts to bool before it converts to QString, and print true; that is why expected
// values are wrapped in q().
std::string arg(const QString& s) { return "\"" + s.toStdString() + "\""; }
std::string arg(bool b) { return b ? "true" : "false"; }
std::string arg(int v) { return std::to_string(v); }

// Builds one log entry as text, and both the recording handlers and the expectations use it, so a
// recorded call and an expected one can be compared as strings. call("select_object", q("2"),
// false) gives select_object("2", false), and call("add_cube") gives add_cube().
template <class... A>
std::string call(const char* name, A... args) {
    std::string out = std::string(name) + "(";
    // The fold below runs left to right, so the first argument gets no separator and clears the
    // flag, and the later ones are preceded by a comma and a space. With no arguments the fold
    // does nothing.
    bool first = true;
    ((out += (first ? "" : ", ") + arg(args), first = false), ...);
    return out + ")";
}

// The captions and names in these tests are Cyrillic literals, so they have to be decoded as
// UTF-8; fromLatin1 is kept for the ASCII item names.
QString q(const char* s) { return QString::fromUtf8(s); }

// The braces fill SceneRow by position: id as decimal text, name, hole flag, selected flag. The id
// is text because the callbacks hand it back as text, which is why the expectations say q("2") and
// not 2.
vx::SceneRow row(int id, const char* name, bool hole = false, bool selected = false) {
    return {QString::number(id), QString::fromUtf8(name), hole, selected};
}

// Fixture for all the tests below. The recording handlers only log, so a click changes nothing in
// the scene: a test that needs the effect of a callback must write the new state to the window
// itself, then settle or wait before it looks at items.
class Panels : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // A fatal assertion inside the base SetUp leaves just that function, so without this check
        // the code below would go on with a window that may not have been set up.
        if (HasFatalFailure()) return;
        app().set_home_visible(false);
        record();
        settle();
    }

    // Puts a logging handler on the callbacks listed here. The macros stringise the callback's
    // name, so the log name cannot drift from the real one, and the generic lambda prints whatever
    // arguments arrive in their order. The handlers capture this and append to calls.
    // on_begin_drag is answered with false and is not logged.
    void record() {
        vx::AppWindow& a = app();
#define VX_RECORD0(n) a.on_##n([this] { calls.push_back(call(#n)); });
#define VX_RECORD(n) a.on_##n([this](auto... v) { calls.push_back(call(#n, v...)); });
        VX_RECORD0(add_cube) VX_RECORD0(add_sphere) VX_RECORD0(add_cylinder) VX_RECORD0(add_cone)
        VX_RECORD0(add_pyramid) VX_RECORD0(add_torus) VX_RECORD0(begin_sketch) VX_RECORD(select_object)
        VX_RECORD(fit_view) VX_RECORD(duplicate_object) VX_RECORD(set_hole) VX_RECORD(delete_object)
        VX_RECORD(rename) VX_RECORD(set_color) VX_RECORD(apply_values)
#undef VX_RECORD0
#undef VX_RECORD
        a.on_begin_drag([](float, float) { return false; });
    }

    // One object selected, of the given kind.
    void select_kind(int kind) {
        // Kind 0 stands for nothing selected, although the caption and the name are filled in for
        // it too. The log is cleared after settling, so that whatever the change of selection
        // raised does not count against the test. A test that wants its own caption has to set it
        // after this call.
        app().set_primitive_kind(kind);
        app().set_selection_text(q("Куб 1"));
        app().set_object_name(q("Куб 1"));
        settle();
        calls.clear();
    }

    // A missing item is reported as a failure but does not stop the test; the caller still gets
    // the null pointer.
    QQuickItem* in(QQuickItem* parent, const char* name) {
        QQuickItem* found = find_item(parent, QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << "no item " << name;
        return found;
    }
    // The three transform groups use the same field names, so the search has to start at the
    // group: field("sizeGroup", "Y") looks for fieldY inside sizeGroup.
    QQuickItem* field(const char* group, const char* axis) {
        return in(item(QString::fromLatin1(group)), (std::string("field") + axis).c_str());
    }

    // The delegates of the object list, in row order.
    std::vector<QQuickItem*> rows_shown() {
        // The order in which items are found need not be the order on screen, so hidden delegates
        // are dropped and the rest are sorted by their y. Callers rely on this: element 0 is the
        // top row.
        std::vector<QQuickItem*> out = shell_test::find_items(win()->contentItem(), QStringLiteral("objectRow"));
        std::erase_if(out, [](QQuickItem* r) { return !r->isVisible(); });
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return out;
    }
    // Looks a row up by the object it shows, not by its place. It sees just the visible delegates,
    // so a row scrolled far out of the list may not be found. Ask again after the list is
    // rewritten, as an earlier pointer may belong to a delegate that is gone.
    QQuickItem* row_item(const QString& object_id) {
        for (QQuickItem* r : rows_shown())
            if (r->property("objectId").toString() == object_id) return r;
        ADD_FAILURE() << "no row for object " << object_id.toStdString();
        return nullptr;
    }

    // The point is taken once, before the press, so the release lands on the same spot even if the
    // press moves or rebuilds the row. The pause between the two lets the effects of the press
    // happen on their own. The null check leaves this helper alone, not the calling test.
    void press(QQuickItem* it, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ASSERT_NE(it, nullptr);
        const QPoint p = centre_of(it);
        QTest::mouseMove(win(), p);
        QTest::mousePress(win(), button, mods, p);
        settle(10);
        QTest::mouseRelease(win(), button, mods, p);
        settle(10);
    }

    QObject* menu() { return find_child(QStringLiteral("objectMenu")); }
    // Searches the QObject tree under the left panel instead of the visual items, because a
    // popup's contents are shown outside the panel's own visual tree while the menu object still
    // belongs to the panel.
    QObject* find_child(const QString& name) {
        QObject* panel = item(QStringLiteral("leftPanel"));
        return panel ? panel->findChild<QObject*>(name) : nullptr;
    }
    // A menu that cannot be found counts as closed, so a test that needs it open should assert
    // that before it chooses an entry.
    bool menu_open() { return menu() && menu()->property("visible").toBool(); }
    // Clicks an entry of the open menu and waits until the menu has gone, so that the next press
    // is not taken by a popup that is still closing.
    void choose(const char* entry) {
        QQuickItem* it = qobject_cast<QQuickItem*>(find_child(QString::fromLatin1(entry)));
        ASSERT_NE(it, nullptr) << entry;
        click(it);
        EXPECT_TRUE(eventually([&] { return !menu_open(); })) << "choosing " << entry << " left the menu open";
    }

    // The log of callbacks in the order they were raised, one call() text for each. Tests clear it
    // right before the step they want to measure.
    std::vector<std::string> calls;
};

// ---- Left panel ---------------------------------------------------------------------------------

TEST_F(Panels, LeftPanelPlacesItsElementsFromPanelTop) {
    QQuickItem* panel = item(QStringLiteral("leftPanel"));
    const double h = panel->height();
    struct Place {
        const char* name;
        QRectF rect;
    };
    // Places are in the panel's own coordinates. Two columns of 90 with a gap of 8 start at 16 and
    // 114, and rows of 64 with the same gap step by 72: 94, 166, 238, 310, then the divider at
    // 382. The list starts at 430 and is h - 442 high, so it ends 12 above the panel's bottom
    // whatever the window's height.
    const Place places[] = {
        {"shapeCube", {16, 94, 90, 64}},     {"shapeSphere", {114, 94, 90, 64}},
        {"shapeCylinder", {16, 166, 90, 64}}, {"shapeCone", {114, 166, 90, 64}},
        {"shapePyramid", {16, 238, 90, 64}},  {"shapeTorus", {114, 238, 90, 64}},
        {"shapeSketch", {16, 310, 90, 64}},   {"objectsDivider", {16, 382, 188, 1}},
        {"objectListScroll", {12, 430, 196, h - 56 - 386}},
    };
    for (const Place& p : places) EXPECT_EQ(rect_of(QString::fromLatin1(p.name), panel), p.rect) << p.name;
    EXPECT_EQ(rect_of(QStringLiteral("shapesHeading"), panel).topLeft(), QPointF(16, 64));
    EXPECT_EQ(rect_of(QStringLiteral("objectsHeading"), panel).topLeft(), QPointF(16, 398));
    EXPECT_EQ(rect_of(QStringLiteral("emptySceneHint"), panel).topLeft(), QPointF(16, 436));
    // The icon sits 18 × 18 at (36, 10) of its button, the caption fills the band below it.
    QQuickItem* cube = item(QStringLiteral("shapeCube"));
    EXPECT_EQ(in(cube, "buttonIcon")->mapRectToItem(cube, QRectF(0, 0, 18, 18)), QRectF(36, 10, 18, 18));
    EXPECT_EQ(in(cube, "buttonCaption")->property("text").toString(), q("Куб"));

    // Rows: 42 high, stacked without gaps; the hint goes with the first row.
    app().set_scene_objects({row(1, "Куб 1"), row(2, "Сфера 2")});
    settle();
    EXPECT_EQ(find_item(win()->contentItem(), QStringLiteral("emptySceneHint")), nullptr);
    const auto shown = rows_shown();
    ASSERT_EQ(shown.size(), 2u);
    QQuickItem* list = item(QStringLiteral("objectListScroll"));
    // A row spans the list's 196, and the second one starts at 42, exactly where the first ends.
    // The label is inset by 10 on both sides: 10 + 176 + 10 = 196.
    EXPECT_EQ(shown[0]->mapRectToItem(list, QRectF(0, 0, shown[0]->width(), shown[0]->height())), QRectF(0, 0, 196, 42));
    EXPECT_EQ(shown[1]->mapRectToItem(list, QRectF(0, 0, shown[1]->width(), shown[1]->height())), QRectF(0, 42, 196, 42));
    EXPECT_EQ(in(shown[0], "rowLabel")->mapRectToItem(shown[0], QRectF(0, 0, 176, 42)), QRectF(10, 0, 176, 42));
}

// Where the list would show fewer than three rows (a body under 568 px) the palette packs its buttons
// into 40-px rows 46 apart, icon over caption, and everything below moves up by 102.
TEST_F(Panels, LeftPanelPacksThePaletteWhereTheListWouldShowFewerThanThreeRows) {
    QQuickItem* panel = item(QStringLiteral("leftPanel"));
    // The table below gives heights of the panel, while resize() takes the height of the window,
    // so the difference is measured here and added back. A body of 568 is asked for as 568 + bar.
    const double bar = win()->height() - panel->height();  // the drawn menu bar
    struct Layout {
        double body;
        double button_height, pitch, divider, heading, list;
    };
    // The list runs from its top to 12 above the bottom. At 568 that is 430 to 556, or 126,
    // exactly three rows of 42. At 567 one pixel is missing, so the palette packs: its last row
    // starts at 94 + 3 * 46 = 232 and ends at 272, the divider follows at 280, and the list gets
    // 328 to 555, or 227. At 480 it still has 140.
    const Layout layouts[] = {
        {568, 64, 72, 382, 398, 430},  // three rows fit: the palette as it is drawn from the start
        {567, 40, 46, 280, 296, 328},
        {480, 40, 46, 280, 296, 328},  // the window at its minimum height
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.body);
        resize(1300, static_cast<int>(l.body + bar));
        // The expected places depend on the body height, so if the window did not take the size
        // asked for, the checks after this would mean nothing.
        ASSERT_EQ(panel->height(), l.body);
        for (int i = 0; i < 7; ++i) {
            static const char* const names[] = {"shapeCube", "shapeSphere", "shapeCylinder", "shapeCone",
                                                "shapePyramid", "shapeTorus", "shapeSketch"};
            // The remainder picks the column and the whole division picks the row. For shapeTorus,
            // i = 5, the packed palette gives x = 114 and y = 94 + 46 * 2 = 186.
            const QRectF want(i % 2 ? 114 : 16, 56 + 38 + l.pitch * (i / 2), 90, l.button_height);
            EXPECT_EQ(rect_of(QString::fromLatin1(names[i]), panel), want) << names[i];
        }
        EXPECT_EQ(rect_of(QStringLiteral("objectsDivider"), panel).y(), l.divider);
        EXPECT_EQ(rect_of(QStringLiteral("objectsHeading"), panel).y(), l.heading);
        const QRectF list = rect_of(QStringLiteral("objectListScroll"), panel);
        EXPECT_EQ(list.y(), l.list);
        EXPECT_EQ(list.bottom(), l.body - 12);
        EXPECT_GE(list.height(), 3 * 42) << "fewer than three rows fit";
        // The hint keeps its 6 px below the list's top in both layouts, so it moves up together
        // with the list.
        EXPECT_EQ(rect_of(QStringLiteral("emptySceneHint"), panel).y(), l.list + 6);
        QQuickItem* cube = item(QStringLiteral("shapeCube"));
        const bool compact = l.button_height == 40;
        QQuickItem* icon = in(cube, "buttonIcon");
        // The icon stays centred in the 90 px button at both sizes: (90 - 18) / 2 = 36 and (90 -
        // 16) / 2 = 37.
        const QRectF icon_place = compact ? QRectF(37, 3, 16, 16) : QRectF(36, 10, 18, 18);
        // The icon glides to its place (its press offset is animated).
        EXPECT_TRUE(eventually([&] {
            return icon->mapRectToItem(cube, QRectF(0, 0, icon->width(), icon->height())) == icon_place;
        })) << icon->x() << "," << icon->y() << " " << icon->width();
        QQuickItem* caption = in(cube, "buttonCaption");
        EXPECT_EQ(caption->mapRectToItem(cube, QRectF(0, 0, caption->width(), caption->height())),
                  compact ? QRectF(0, 20, 90, 18) : QRectF(0, 34, 90, 24));
    }
}

TEST_F(Panels, PaletteButtonsAddEachPrimitiveUnlessBusy) {
    // Pairs each button with the one log entry it should cause. Comparing whole vectors later also
    // catches a second call or a call of another shape.
    const std::pair<const char*, std::string> buttons[] = {
        {"shapeCube", call("add_cube")},         {"shapeSphere", call("add_sphere")},
        {"shapeCylinder", call("add_cylinder")}, {"shapeCone", call("add_cone")},
        {"shapePyramid", call("add_pyramid")},   {"shapeTorus", call("add_torus")},
        {"shapeSketch", call("begin_sketch")},
    };
    for (const auto& [name, expected] : buttons) {
        calls.clear();
        QQuickItem* button = item(QString::fromLatin1(name));
        click(button);
        // Clicked, the button gave the keyboard back to the editor: Space and Return press nothing.
        QTest::keyClick(win(), Qt::Key_Space);
        QTest::keyClick(win(), Qt::Key_Return);
        // One entry after a click and two keys means the keys did not reach the button.
        EXPECT_EQ(calls, std::vector<std::string>(1, expected)) << name << ": click";
        // Reached by Tab it takes Space and Return, and no other key.
        in(button, "buttonFocus")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(win(), Qt::Key_Space);
        QTest::keyClick(win(), Qt::Key_Return);
        QTest::keyClick(win(), Qt::Key_A);
        // The log is not cleared after the click, so the count is one click plus Space plus
        // Return, three in all. Key A must add nothing.
        EXPECT_EQ(calls, std::vector<std::string>(3, expected)) << name << ": click, Space and Return";
    }
    // The dimming is animated, so this first pass waits until all seven buttons have reached 0.45.
    // The second pass then clicks them in their settled busy state.
    app().set_busy(true);
    for (const auto& [name, expected] : buttons) {
        QQuickItem* button = item(QString::fromLatin1(name));
        EXPECT_TRUE(eventually([&] { return std::abs(button->opacity() - 0.45) < 0.01; })) << name << " did not dim";
    }
    for (const auto& [name, expected] : buttons) {
        calls.clear();
        QQuickItem* button = item(QString::fromLatin1(name));
        click(button);
        QTest::keyClick(win(), Qt::Key_Space);
        QTest::keyClick(win(), Qt::Key_Return);
        // The conditional keeps front() from being called on an empty log when the message is
        // built.
        EXPECT_TRUE(calls.empty()) << name << " raised " << (calls.empty() ? "" : calls.front());
        EXPECT_NEAR(button->opacity(), 0.45, 0.01) << name;
        // A busy button must not take the focus from a click either, or the next Space would be
        // aimed at it.
        EXPECT_FALSE(in(button, "buttonFocus")->hasActiveFocus()) << name;
    }
}

TEST_F(Panels, RowPressSelectsAndCtrlOrMetaAdds) {
    app().set_scene_objects({row(1, "Куб 1", false, true), row(2, "Сфера 2"), row(3, "Тор 3")});
    settle();
    // The last argument of select_object tells whether the press adds to the selection: Ctrl and
    // Meta do, Shift and Alt behave like a plain press. The right button comes last because it
    // leaves the menu open, and an open menu would swallow the next press.
    const struct {
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        std::vector<std::string> expected;
    } cases[] = {
        {Qt::LeftButton, Qt::NoModifier, {call("select_object", q("2"), false)}},
        {Qt::LeftButton, Qt::ControlModifier, {call("select_object", q("2"), true)}},
        {Qt::LeftButton, Qt::MetaModifier, {call("select_object", q("2"), true)}},
        {Qt::LeftButton, Qt::ShiftModifier, {call("select_object", q("2"), false)}},
        {Qt::LeftButton, Qt::AltModifier, {call("select_object", q("2"), false)}},
        {Qt::MiddleButton, Qt::NoModifier, {}},
        {Qt::RightButton, Qt::NoModifier, {}},
    };
    for (const auto& c : cases) {
        calls.clear();
        QQuickItem* r = row_item(QStringLiteral("2"));
        const QPoint p = centre_of(r);
        QTest::mouseMove(win(), p);
        QTest::mousePress(win(), c.button, c.mods, p);
        settle(10);
        // The press acts before the release.
        EXPECT_EQ(calls, c.expected) << int(c.button) << " " << int(c.mods);
        QTest::mouseRelease(win(), c.button, c.mods, p);
        settle(10);
        // The log is not cleared between press and release, so equality here shows that the
        // release added no second call.
        EXPECT_EQ(calls, c.expected);
    }
    EXPECT_TRUE(menu_open()) << "the right press opens the row menu";
    QTest::keyClick(win(), Qt::Key_Escape);
    EXPECT_TRUE(eventually([&] { return !menu_open(); }));
}

TEST_F(Panels, RowLooksFollowSelectionAndHoleFlags) {
    app().set_scene_objects({row(1, "Куб 1", false, true), row(2, "Сфера 2 · Отверстие", true, false)});
    eventually([&] { return rows_shown().size() == 2; });
    QQuickItem* body = row_item(QStringLiteral("1"));
    QQuickItem* hole = row_item(QStringLiteral("2"));
    // The result of this wait is dropped on purpose of the check below: if the colour does not
    // arrive in time, the EXPECT_EQ that follows fails and prints the colour actually found. The
    // other bare waits in these tests work the same way.
    eventually([&] { return in(body, "rowBackground")->property("color").value<QColor>() == QColor(0x56, 0x56, 0x56); });
    EXPECT_EQ(in(body, "rowBackground")->property("color").value<QColor>(), QColor(0x56, 0x56, 0x56));
    EXPECT_EQ(in(body, "rowLabel")->property("color").value<QColor>(), QColor(0xF1, 0xF1, 0xF1));
    EXPECT_FALSE(in(body, "rowLabel")->property("font").value<QFont>().italic());
    // An unselected row has a fully transparent ground, so just the alpha is compared; the other
    // channels do not show.
    EXPECT_EQ(in(hole, "rowBackground")->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(in(hole, "rowLabel")->property("color").value<QColor>(), QColor(0xBB, 0xBB, 0xBB));
    EXPECT_TRUE(in(hole, "rowLabel")->property("font").value<QFont>().italic());
    // Hovering an unselected row lights it.
    QTest::mouseMove(win(), centre_of(hole) - QPoint(5, 0));
    settle(10);
    // The second move, five pixels on, makes sure the pointer really travels inside the row, even
    // if it was resting at the centre beforehand.
    QTest::mouseMove(win(), centre_of(hole));
    eventually([&] { return in(hole, "rowBackground")->property("color").value<QColor>() == QColor(0x48, 0x48, 0x48); });
    EXPECT_EQ(in(hole, "rowBackground")->property("color").value<QColor>(), QColor(0x48, 0x48, 0x48));
}

TEST_F(Panels, RowMenuEntriesRaiseTheirCallbacks) {
    app().set_scene_objects({row(1, "Куб 1", false, true), row(2, "Сфера 2 · Отверстие", true, false), row(3, "Тор 3")});
    settle();
    // Show raises two calls, and their order matters: the object is selected first, and then the
    // view is fitted. The hole entry sends just the id, the same for a hole (2) and a body (3), so
    // the new state is not part of the call.
    const struct {
        const char* object;
        const char* entry;
        std::vector<std::string> expected;
    } cases[] = {
        {"2", "menuSelect", {call("select_object", q("2"), false)}},
        {"3", "menuShow", {call("select_object", q("3"), false), call("fit_view", true)}},
        {"3", "menuDuplicate", {call("duplicate_object", q("3"))}},
        {"2", "menuHole", {call("set_hole", q("2"))}},
        {"3", "menuHole", {call("set_hole", q("3"))}},
        {"1", "menuDelete", {call("delete_object", q("1"))}},
    };
    for (const auto& c : cases) {
        calls.clear();
        press(row_item(QString::fromLatin1(c.object)), Qt::RightButton);
        ASSERT_TRUE(menu_open()) << c.entry;
        EXPECT_TRUE(calls.empty()) << "opening the menu selects nothing";
        choose(c.entry);
        EXPECT_EQ(calls, c.expected) << c.object << " " << c.entry;
        EXPECT_FALSE(menu_open());
    }
    // The hole entry's caption follows the row.
    press(row_item(QStringLiteral("3")), Qt::RightButton);
    EXPECT_EQ(find_child(QStringLiteral("menuHole"))->property("text").toString(), q("Сделать отверстием"));
    // A right press on another row (above the open menu, which hangs below its row) only closes the
    // menu, as any press outside it does; the next one opens that row's menu.
    calls.clear();
    press(row_item(QStringLiteral("2")), Qt::RightButton);
    EXPECT_FALSE(menu_open());
    EXPECT_TRUE(calls.empty());
    press(row_item(QStringLiteral("2")), Qt::RightButton);
    EXPECT_TRUE(menu_open());
    // The menu remembers which object it was opened for; its entries need that id when they raise
    // their callbacks.
    EXPECT_EQ(menu()->property("objectId").toString(), q("2"));
    EXPECT_EQ(find_child(QStringLiteral("menuHole"))->property("text").toString(), q("Сделать телом"));
    QTest::keyClick(win(), Qt::Key_Escape);
    EXPECT_TRUE(eventually([&] { return !menu_open(); }));
}

TEST_F(Panels, RowMenuSurvivesAListRefresh) {
    app().set_scene_objects({row(1, "Куб 1"), row(2, "Сфера 2"), row(3, "Тор 3")});
    settle();
    press(row_item(QStringLiteral("2")), Qt::RightButton);
    ASSERT_TRUE(menu_open());
    // A job finishes meanwhile: the list is rewritten, the row's object becomes a hole.
    app().set_scene_objects({row(1, "Куб 1", false, true), row(2, "Сфера 2 · Отверстие", true), row(3, "Тор 3")});
    settle();
    // Rewriting the list may rebuild the rows, and the menu has to outlive the row it was opened
    // from.
    ASSERT_TRUE(menu_open());
    EXPECT_EQ(find_child(QStringLiteral("menuHole"))->property("text").toString(), q("Сделать телом"))
        << "the entry reads the row as it is now";
    calls.clear();
    choose("menuHole");
    EXPECT_EQ(calls, std::vector<std::string>{call("set_hole", q("2"))});

    // The row goes away while its menu is open: the entry still names the object it was opened for.
    press(row_item(QStringLiteral("3")), Qt::RightButton);
    ASSERT_TRUE(menu_open());
    app().set_scene_objects({row(1, "Куб 1")});
    settle();
    ASSERT_TRUE(menu_open());
    // Object 3 is no longer in the list here, so the id in the expected call can come just from
    // what the menu kept when it was opened.
    calls.clear();
    choose("menuDuplicate");
    EXPECT_EQ(calls, std::vector<std::string>{call("duplicate_object", q("3"))});
}

TEST_F(Panels, ListKeepsItsScrollPositionWhenTheSelectionChanges) {
    std::vector<vx::SceneRow> rows;
    // Sixty rows of 42 make 2520 px of content, far more than the list can show. The ids run from
    // 1, so the row with id n sits at index n - 1.
    for (int i = 1; i <= 60; ++i) rows.push_back(row(i, ("Куб " + std::to_string(i)).c_str()));
    app().set_scene_objects(rows);
    settle();
    QQuickItem* list = item(QStringLiteral("objectList"));
    // Without overflow the wheel could not scroll, and comparing positions later would prove
    // nothing; the check that scrolled is above zero guards the same point.
    ASSERT_GT(list->property("contentHeight").toDouble(), list->height());
    for (int i = 0; i < 3; ++i) wheel_at(centre_of(list));
    const double scrolled = list->property("contentY").toDouble();
    ASSERT_GT(scrolled, 0);
    // A press on a visible row; the controller answers with the whole list, one row now selected.
    QQuickItem* pressed = nullptr;
    // The rows at the top are scrolled out by now, so the row to press is found by geometry: the
    // one under the middle of the visible list. QRectF::contains counts the edges as inside, so if
    // the middle falls exactly between two rows, the lower one wins, being later in the sorted
    // order.
    const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    for (QQuickItem* r : rows_shown())
        if (r->mapRectToScene(QRectF(0, 0, r->width(), r->height())).contains(middle)) pressed = r;
    ASSERT_NE(pressed, nullptr);
    const QString id = pressed->property("objectId").toString();
    press(pressed, Qt::LeftButton);
    ASSERT_EQ(calls, std::vector<std::string>{call("select_object", id, false)});
    // Does the controller's part by hand: marks the pressed row, for example index 6 for id "7",
    // and sends the whole list again. The position must survive this full rewrite.
    rows[static_cast<std::size_t>(id.toInt() - 1)].selected = true;
    app().set_scene_objects(rows);
    app().set_group_ids({id});
    // Items are laid out just before a frame is drawn, so a jump of the scroll position might not
    // show up until frames have passed.
    ASSERT_TRUE(vx::window_items::frames_drawn(win()));
    EXPECT_EQ(list->property("contentY").toDouble(), scrolled);
    EXPECT_TRUE(row_item(id)->property("selected").toBool());
    // A drag on the rows does not scroll the list.
    const QPoint from = centre_of(row_item(id));
    QTest::mousePress(win(), Qt::LeftButton, Qt::NoModifier, from);
    // Twelve steps of 10 px, 120 in all, go well beyond the distance at which Qt begins a drag, so
    // a list that reacted to dragging would have moved.
    for (int dy = 10; dy <= 120; dy += 10) QTest::mouseMove(win(), from - QPoint(0, dy), 5);
    QTest::mouseRelease(win(), Qt::LeftButton, Qt::NoModifier, from - QPoint(0, 120));
    ASSERT_TRUE(vx::window_items::frames_drawn(win()));
    EXPECT_EQ(list->property("contentY").toDouble(), scrolled);
}

TEST_F(Panels, NamesShowAsPlainText) {
    const char* markup = "<b>x</b>";
    app().set_scene_objects({row(1, markup), row(2, "x")});
    app().set_selection_text(q(markup));
    select_kind(1);
    // select_kind() has put its own caption here, so the markup has to be written after it.
    app().set_selection_text(q(markup));
    settle();
    QQuickItem* marked = in(row_item(QStringLiteral("1")), "rowLabel");
    QQuickItem* plain = in(row_item(QStringLiteral("2")), "rowLabel");
    // The text property holds the raw string whether or not it is read as markup, so this alone
    // proves little; the widths show what is really drawn.
    EXPECT_EQ(marked->property("text").toString(), q(markup));
    // As markup the label would draw one bold "x"; as text it draws all eight characters.
    EXPECT_GT(marked->implicitWidth(), 4 * plain->implicitWidth());
    QQuickItem* caption = item(QStringLiteral("selectionCaption"));
    EXPECT_EQ(caption->property("text").toString(), q(markup));
    EXPECT_EQ(caption->property("textFormat").toInt(), 0) << "Text.PlainText";
    // Eight characters against a single "x" should be much wider than four times, which leaves
    // room for differences in font and in letter widths.
    EXPECT_GT(caption->implicitWidth(), 4 * plain->implicitWidth());
}

// ---- Properties panel ---------------------------------------------------------------------------

TEST_F(Panels, PropertiesColumnLayout) {
    QQuickItem* panel = item(QStringLiteral("propertiesPanel"));
    EXPECT_EQ(rect_of(QStringLiteral("propertiesHeading"), panel).topLeft(), QPointF(16, 8));
    EXPECT_EQ(rect_of(QStringLiteral("noSelectionHint"), panel).topLeft(), QPointF(16, 54));
    EXPECT_EQ(rect_of(QStringLiteral("noSelectionHint"), panel).width(), 268);
    EXPECT_FALSE(item(QStringLiteral("propertiesContent"))->isVisible());

    select_kind(1);
    EXPECT_EQ(find_item(win()->contentItem(), QStringLiteral("noSelectionHint")), nullptr);
    // The content starts at 48 and is 64 shorter than the panel, which leaves 16 free at the
    // bottom.
    EXPECT_EQ(rect_of(QStringLiteral("propertiesContent"), panel), QRectF(16, 48, 268, panel->height() - 64));
    // The tops in the table are running sums of height plus gap. Caption 0 + 20 + 12 gives the
    // divider at 32, then 32 + 1 + 12 = 45 for the name caption, 45 + 18 + 12 = 75 for the field,
    // 123 for the next divider and 136 for the position group. Changing one height moves every
    // entry after it.
    QQuickItem* column = item(QStringLiteral("propertiesColumn"));
    // Heights 20, 1, 18, 36, 1, 82, 82, 82, 1, 18, 27, 36 with 12 between.
    const std::pair<const char*, QRectF> places[] = {
        {"selectionCaption", {0, 0, 268, 20}}, {"nameCaption", {0, 45, 268, 18}},
        {"nameField", {0, 75, 268, 36}},       {"positionGroup", {0, 136, 268, 82}},
        {"rotationGroup", {0, 230, 268, 82}},  {"sizeGroup", {0, 324, 268, 82}},
        {"colorCaption", {0, 431, 268, 18}},   {"swatchRow", {0, 461, 202, 27}},
        {"hexField", {0, 500, 268, 36}},
    };
    for (const auto& [name, rect] : places) {
        const QRectF got = rect_of(QString::fromLatin1(name), column);
        EXPECT_EQ(got.topLeft(), rect.topLeft()) << name;
        EXPECT_EQ(got.size(), rect.size()) << name;
    }
    // A group: caption 18, axis labels 16 at 26, fields 36 at 46, three columns 8 apart.
    QQuickItem* group = item(QStringLiteral("positionGroup"));
    // Two gaps of 8 leave 252 for three columns, so each is 84 wide and they start at 0, 92 and
    // 184.
    const double w = (268 - 16) / 3.0;
    for (int i = 0; i < 3; ++i) {
        const char* axis = i == 0 ? "X" : i == 1 ? "Y" : "Z";
        QQuickItem* frame = in(group, (std::string("fieldFrame") + axis).c_str());
        const QRectF r = frame->mapRectToItem(group, QRectF(0, 0, frame->width(), frame->height()));
        EXPECT_NEAR(r.x(), i * (w + 8), 0.01) << axis;
        EXPECT_EQ(r.y(), 46) << axis;
        EXPECT_NEAR(r.width(), w, 0.01) << axis;
        EXPECT_EQ(r.height(), 36) << axis;
        QQuickItem* input = in(group, (std::string("field") + axis).c_str());
        EXPECT_NEAR(input->mapToItem(frame, QPointF(0, 0)).x(), 8, 0.01) << axis;
    }
    // Swatches at 0, 35, … 175.
    for (const auto& [hex, x] : {std::pair{"swatchE85A59", 0}, {"swatchED9B4E", 35}, {"swatchA78ACB", 175}}) {
        // Swatches of 27 with gaps of 8 step by 35, so the last one ends at 175 + 27 = 202, the
        // width of swatchRow.
        EXPECT_EQ(rect_of(QString::fromLatin1(hex), column), QRectF(x, 461, 27, 27)) << hex;
    }

    // The hole note goes in between the name field and the divider below it, and out again.
    app().set_selection_is_hole(true);
    settle();
    QQuickItem* note = item(QStringLiteral("holeBadge"));
    ASSERT_NE(note, nullptr);
    // The height of the note depends on its text and font, so it is measured, and the group's new
    // top is worked out from it.
    const double note_h = note->height();
    EXPECT_GT(note_h, 0);
    // The note takes the place at 123 where the divider was, and what follows moves down by the
    // note's height plus one gap of 12.
    EXPECT_EQ(rect_of(QStringLiteral("holeBadge"), column).top(), 123);
    EXPECT_EQ(rect_of(QStringLiteral("positionGroup"), column).top(), 136 + note_h + 12);
    app().set_selection_is_hole(false);
    settle();
    EXPECT_EQ(rect_of(QStringLiteral("positionGroup"), column).top(), 136);

    // The sketch hides the whole panel, also the hint.
    select_kind(0);
    app().set_sketch_open(true);
    settle();
    EXPECT_FALSE(panel->isVisible());
    app().set_sketch_open(false);
    settle();
    EXPECT_TRUE(item(QStringLiteral("noSelectionHint"))->isVisible());
}

TEST_F(Panels, FieldStatesFollowThePrimitiveKind) {
    // The caption and the usable size fields follow from the kind. One with a single diameter uses
    // X alone, those with a diameter and a height, or with two diameters, use X and Y, and the
    // box-like ones use all three. Kind 9 has the plain size caption but its Z field is off.
    const struct {
        int kind;
        const char* caption;
        bool size_y, size_z;
    } cases[] = {
        {1, "Размер · мм", true, true},
        {2, "Диаметр · мм", false, false},
        {3, "Диаметр / высота · мм", true, false},
        {4, "Размер · мм", true, true},
        {5, "Диаметр / высота · мм", true, false},
        {6, "Размер · мм", true, true},
        {7, "Внешний Ø / трубка Ø · мм", true, false},
        {9, "Размер · мм", true, false},
    };
    app().set_size_y(q("5"));
    for (const auto& c : cases) {
        select_kind(c.kind);
        const std::string tag = "kind " + std::to_string(c.kind);
        EXPECT_EQ(in(item(QStringLiteral("sizeGroup")), "fieldsTitle")->property("text").toString(), q(c.caption)) << tag;
        // Position and rotation apply to all the kinds in the table, so their six fields stay on
        // throughout.
        for (const char* group : {"positionGroup", "rotationGroup"})
            for (const char* axis : {"X", "Y", "Z"}) EXPECT_TRUE(field(group, axis)->isEnabled()) << tag << group << axis;
        EXPECT_TRUE(field("sizeGroup", "X")->isEnabled()) << tag;
        EXPECT_EQ(field("sizeGroup", "Y")->isEnabled(), c.size_y) << tag;
        EXPECT_EQ(field("sizeGroup", "Z")->isEnabled(), c.size_z) << tag;
        // A disabled field also has to look disabled: its text takes the grey that marks secondary
        // text, not the normal text colour.
        EXPECT_EQ(field("sizeGroup", "Y")->property("color").value<QColor>(),
                  c.size_y ? QColor(0xF1, 0xF1, 0xF1) : QColor(0xBB, 0xBB, 0xBB)) << tag;
        EXPECT_TRUE(item(QStringLiteral("nameField"))->isEnabled()) << tag;
        EXPECT_TRUE(item(QStringLiteral("hexField"))->isEnabled()) << tag;
    }
    // A disabled field cannot be focused: a click on the sphere's Y field leaves the focus alone.
    select_kind(2);
    click(field("sizeGroup", "Y"));
    EXPECT_FALSE(field("sizeGroup", "Y")->hasActiveFocus());
    EXPECT_FALSE(app().input_state()->editing());
    // Nothing selected: every field is off.
    select_kind(0);
    for (const char* group : {"positionGroup", "rotationGroup", "sizeGroup"})
        for (const char* axis : {"X", "Y", "Z"}) EXPECT_FALSE(field(group, axis)->isEnabled()) << group << axis;
    EXPECT_FALSE(item(QStringLiteral("nameField"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("hexField"))->isEnabled());
}

TEST_F(Panels, SwatchHighlightFollowsObjectColor) {
    select_kind(1);
    const char* names[] = {"swatchE85A59", "swatchED9B4E", "swatchE8CF62", "swatch6FBC82", "swatch5B9DDD", "swatchA78ACB"};
    const QColor text(0xF1, 0xF1, 0xF1), border(0x41, 0x41, 0x41);
    // border is a grouped property and comes back as an object of its own, so width and colour are
    // read from that object. The pair lets both be compared at once: (2, text) for the current
    // colour, (1, border) for the others.
    auto border_of = [&](const char* n) {
        QObject* b = item(QString::fromLatin1(n))->property("border").value<QObject*>();
        return std::pair{b->property("width").toInt(), b->property("color").value<QColor>()};
    };
    // Hovering changes a swatch's frame, so the pointer is parked away from the swatches before
    // the frames are compared.
    QTest::mouseMove(win(), QPoint(600, 400));
    app().set_object_color(QColor(0xE8, 0x5A, 0x59));
    eventually([&] { return border_of(names[0]) == std::pair(2, text) && border_of(names[5]) == std::pair(1, border); });
    EXPECT_EQ(border_of(names[0]), std::pair(2, text));
    for (int i = 1; i < 6; ++i) EXPECT_EQ(border_of(names[i]), std::pair(1, border)) << names[i];
    // Hover changes the colour only.
    QTest::mouseMove(win(), centre_of(item(QString::fromLatin1(names[1]))));
    eventually([&] { return border_of(names[1]) == std::pair(1, text); });
    EXPECT_EQ(border_of(names[1]), std::pair(1, text));
    QTest::mouseMove(win(), QPoint(600, 400));
    // This colour belongs to none of the six swatches, so the old highlight has to go and no other
    // may appear.
    app().set_object_color(QColor(0x12, 0x34, 0x56));
    eventually([&] { return std::all_of(std::begin(names), std::end(names), [&](const char* n) { return border_of(n) == std::pair(1, border); }); });
    for (const char* n : names) EXPECT_EQ(border_of(n), std::pair(1, border)) << n;
    app().set_object_color(QColor(0xA7, 0x8A, 0xCB));
    eventually([&] { return border_of(names[5]) == std::pair(2, text); });
    EXPECT_EQ(border_of(names[5]), std::pair(2, text));
    // The click sends the swatch's colour as text. object_color stays as it was, because the
    // handler merely logs the call.
    click(item(QString::fromLatin1(names[3])));
    EXPECT_EQ(calls, std::vector<std::string>{call("set_color", q("#6FBC82"))});
    // Nothing selected: dimmed (and hidden with the column).
    select_kind(0);
    QQuickItem* swatch = item(QString::fromLatin1(names[0]));
    // The opacity is the swatch's own value, so it can be read although the column around it is
    // hidden.
    eventually([&] { return std::abs(swatch->opacity() - 0.45) < 0.01; });
    EXPECT_NEAR(swatch->opacity(), 0.45, 0.01);
}

TEST_F(Panels, HexAndNameFieldsCommitOnceOnEnter) {
    select_kind(1);
    app().set_color_hex(q("#5B9DDD"));
    settle();
    click(item(QStringLiteral("hexField")));
    EXPECT_TRUE(app().input_state()->editing());
    // End and Backspace remove the last digit, so typing E turns #5B9DDD into #5B9DDE. The
    // property follows the typing at once, while set_color waits for Return.
    QTest::keyClick(win(), Qt::Key_End);
    QTest::keyClick(win(), Qt::Key_Backspace);
    type_text("E");
    EXPECT_EQ(app().get_color_hex(), q("#5B9DDE"));
    EXPECT_TRUE(calls.empty());
    QTest::keyClick(win(), Qt::Key_Return);
    EXPECT_EQ(calls, std::vector<std::string>{call("set_color", q("#5B9DDE"))});
    // Focus moves straight to the name field: the hex field commits again, editing stays on.
    calls.clear();
    click(item(QStringLiteral("nameField")));
    EXPECT_EQ(calls, std::vector<std::string>{call("set_color", q("#5B9DDE"))});
    EXPECT_TRUE(app().input_state()->editing());
    calls.clear();
    QTest::keyClick(win(), Qt::Key_End);
    type_text("!");
    // The Enter key of the keypad has a key code of its own in Qt and must commit like Return.
    QTest::keyClick(win(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(calls, std::vector<std::string>{call("rename", q("Куб 1!"))});
    // An emptied hex field is sent empty on leaving it.
    calls.clear();
    click(item(QStringLiteral("hexField")));
    QTest::keyClick(win(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(win(), Qt::Key_Delete);
    // Clicking the hex field left the name field, which may have raised a commit of its own.
    // Clearing again here leaves just what follows from leaving the hex field.
    calls.clear();
    // Moves the focus away without a mouse click, so the commit below can come from the loss of
    // focus alone.
    item(QStringLiteral("rootFocusScope"))->forceActiveFocus();
    settle(10);
    EXPECT_EQ(calls, std::vector<std::string>{call("set_color", QString())});
    EXPECT_FALSE(app().input_state()->editing());
}

TEST_F(Panels, TransformFieldsCommitOnEnterAndFocusLoss) {
    select_kind(1);
    app().set_size_x(q("20"));
    app().set_size_y(q("20"));
    app().set_size_z(q("20"));
    settle();
    QQuickItem* y = field("sizeGroup", "Y");
    click(y);
    ASSERT_TRUE(y->hasActiveFocus());
    EXPECT_TRUE(app().input_state()->editing());
    QTest::keyClick(win(), Qt::Key_A, Qt::ControlModifier);
    // The comma goes through untouched: the field stores and sends "12,5" as typed, and turning it
    // into a number is left to whoever receives apply_values.
    type_text("12,5");
    EXPECT_EQ(app().get_size_y(), q("12,5")) << "typing writes the property at once";
    EXPECT_TRUE(calls.empty()) << "typing alone commits nothing";
    QTest::keyClick(win(), Qt::Key_Return);
    // The first argument is the mode of the group, 3 for size, and the other three are the group's
    // X, Y and Z as text. The whole group is sent even though just Y was edited.
    EXPECT_EQ(calls, std::vector<std::string>{call("apply_values", 3, q("20"), q("12,5"), q("20"))});
    EXPECT_TRUE(y->hasActiveFocus()) << "Enter keeps the focus";

    // An outside write replaces the text and commits nothing.
    calls.clear();
    // The field still has the focus here, so this also shows that an edit in progress does not
    // block a write from outside.
    app().set_size_y(q("12.5"));
    settle();
    EXPECT_EQ(y->property("text").toString(), q("12.5"));
    EXPECT_TRUE(calls.empty());

    // From the size group's Y to the position group's Z: one commit, for the field left.
    app().set_position_x(q("1"));
    app().set_position_y(q("2"));
    app().set_position_z(q("3"));
    settle();
    click(field("positionGroup", "Z"));
    // The click ends the edit in the size group, so mode 3 is sent. Entering the position field
    // sends nothing until that field is left or confirmed.
    EXPECT_EQ(calls, std::vector<std::string>{call("apply_values", 3, q("20"), q("12.5"), q("20"))});
    EXPECT_TRUE(app().input_state()->editing());
    // Onto the 3D view: one commit, editing off.
    calls.clear();
    click(item(QStringLiteral("viewportArea")));
    EXPECT_EQ(calls, std::vector<std::string>{call("apply_values", 1, q("1"), q("2"), q("3"))});
    EXPECT_FALSE(app().input_state()->editing());

    // Each group sends its own mode.
    for (const auto& [group, mode] : {std::pair{"rotationGroup", 2}, {"positionGroup", 1}, {"sizeGroup", 3}}) {
        // Clearing at the top of the loop drops what the previous round raised when its field lost
        // the focus.
        calls.clear();
        click(field(group, "X"));
        QTest::keyClick(win(), Qt::Key_Return);
        ASSERT_EQ(calls.size(), 1u) << group;
        // rfind with position 0 can match just at the start, so this is a prefix test. The values
        // are left out because this test has set none for the rotation group.
        EXPECT_EQ(calls[0].rfind("apply_values(" + std::to_string(mode) + ",", 0), 0u) << calls[0];
        item(QStringLiteral("rootFocusScope"))->forceActiveFocus();
        settle(10);
    }
}

// What the panels draw: the selected row in the selection colour, the hovered one a shade lighter,
// the others on the panel; the current colour swatch framed in the text colour; the hole's note;
// with no objects, the hint and no rows.
TEST_F(Panels, DrawnLooksOfSelectionHoverAndEmptyList) {
    using vx::pixels::share_near;
    using vx::pixels::ink_in;
    const QColor selected(0x56, 0x56, 0x56), hovered(0x48, 0x48, 0x48), panel(0x29, 0x29, 0x29);
    const QColor text(0xf1, 0xf1, 0xf1), border(0x41, 0x41, 0x41);
    // The row's background left of its label: the label's text would spoil the colour.
    auto row_ground = [&](const QString& id, const QImage& shot) {
        const QRect r = vx::pixels::rect_of(row_item(id), shot);
        // The strip covers x from 1 to 6 of the row, while the label begins at 10, so no letter
        // can fall into it.
        return QRect(r.left() + 1, r.top() + 2, 6, r.height() - 4);
    };
    auto label = [&](const QString& id, const QImage& shot) {
        return vx::pixels::rect_of(find_item(row_item(id), QStringLiteral("rowLabel")), shot);
    };
    // A swatch's frame: a strip of its left edge, away from the rounded corners.
    auto frame_of = [&](const char* hex, const QImage& shot) {
        // The strip is one pixel wide because the thinnest frame is: 2 px around the current
        // swatch, 1 px around the others, so it stays inside the frame in both cases.
        const QRect r = in_picture(QStringLiteral("swatch") + QLatin1String(hex), shot);
        return QRect(r.left(), r.top() + 8, 1, r.height() - 16);
    };

    // Writes by hand the state the controller would send for a selected sphere. The long name in
    // the last row brings a label that does not fit into the picture.
    app().set_scene_objects({row(1, "Куб 1"), row(2, "Сфера 2", false, true), row(3, "Цилиндр 3 · Отверстие", true),
                             row(4, "Тор 4"), row(5, "Очень длинное имя объекта, которое не помещается")});
    app().set_group_ids({QStringLiteral("2")});
    app().set_selection_text(q("Сфера 2"));
    app().set_object_name(q("Сфера 2"));
    app().set_primitive_kind(2);
    app().set_color_hex(q("#5B9DDD"));
    app().set_object_color(QColor(0x5B, 0x9D, 0xDD));
    app().set_position_x(q("10"));
    app().set_position_y(q("0"));
    app().set_position_z(q("-25.5"));
    app().set_rotation_x(q("0"));
    app().set_rotation_y(q("45"));
    app().set_rotation_z(q("0"));
    app().set_size_x(q("40"));
    app().set_size_y(q("40"));
    app().set_size_z(q("40"));
    app().set_edit_mode(1);
    QImage shot = picture(QStringLiteral("panels-sphere-1300x760.png"));
    EXPECT_GT(share_near(shot, row_ground(QStringLiteral("2"), shot), selected, 6), 0.95);
    for (const char* other : {"1", "3", "4"})
        EXPECT_GT(share_near(shot, row_ground(QString::fromLatin1(other), shot), panel, 6), 0.95) << "row " << other;
    // Labels are checked for having been drawn at all, not for their exact look, which depends on
    // the fonts of the machine.
    for (const char* id : {"1", "2", "5"}) EXPECT_GT(ink_in(shot, label(QString::fromLatin1(id), shot)), 30) << "row " << id;
    EXPECT_GT(share_near(shot, frame_of("5B9DDD", shot), text, 40), 0.9) << "the current swatch has no light frame";
    EXPECT_GT(share_near(shot, frame_of("E85A59", shot), border, 24), 0.9);
    // The inset of 6 keeps the frame and the rounded corners out, so that just the fill is
    // measured.
    EXPECT_GT(share_near(shot, in_picture(QStringLiteral("swatch5B9DDD"), shot).adjusted(6, 6, -6, -6),
                         QColor(0x5B, 0x9D, 0xDD), 6),
              0.95);
    EXPECT_EQ(find_item(win()->contentItem(), QStringLiteral("holeBadge")), nullptr);

    app().set_scene_objects({row(1, "Куб 1"), row(2, "Сфера 2"), row(3, "Цилиндр 3 · Отверстие", true, true),
                             row(4, "Тор 4"), row(5, "Очень длинное имя объекта, которое не помещается")});
    app().set_primitive_kind(3);
    app().set_selection_is_hole(true);
    app().set_selection_text(q("Цилиндр 3"));
    app().set_object_name(q("Цилиндр 3"));
    // The pointer has to be over the row before the picture is taken, and the row is looked up
    // after the list was rewritten, so the centre belongs to the current delegate.
    QTest::mouseMove(win(), centre_of(row_item(QStringLiteral("4"))));
    shot = picture(QStringLiteral("panels-hole-1300x760.png"));
    EXPECT_GT(share_near(shot, row_ground(QStringLiteral("3"), shot), selected, 6), 0.95);
    EXPECT_GT(share_near(shot, row_ground(QStringLiteral("4"), shot), hovered, 6), 0.95) << "the hovered row is not lit";
    // The group ids still name object 2, but its row must be drawn plain, because its selected
    // flag is now off.
    EXPECT_GT(share_near(shot, row_ground(QStringLiteral("2"), shot), panel, 6), 0.95);
    EXPECT_GT(ink_in(shot, in_picture(QStringLiteral("holeBadge"), shot)), 100) << "no hole note drawn";

    // Clears the list, the kind and the hole flag together, as both hints are expected in one
    // picture: one for the empty list and one for the missing selection.
    app().set_scene_objects({});
    app().set_primitive_kind(0);
    app().set_selection_is_hole(false);
    shot = picture(QStringLiteral("panels-empty-1300x760.png"));
    EXPECT_TRUE(rows_shown().empty());
    EXPECT_GT(ink_in(shot, in_picture(QStringLiteral("emptySceneHint"), shot)), 100) << "no empty-list hint drawn";
    EXPECT_GT(ink_in(shot, in_picture(QStringLiteral("noSelectionHint"), shot)), 100) << "no no-selection hint drawn";
}

}  // namespace
