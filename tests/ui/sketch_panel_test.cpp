// The sketch panel in the real window: toolbar layouts by window width, the callbacks of its
// buttons, their enabled states over the sketch state, the scrim over the left panel and the side
// panel's texts.
#include <string>
#include <vector>

#include "shell_fixture.hpp"

using shell_test::settle;

namespace {

// Fixture that opens an empty, smooth sketch before each test. Besides the sketch callbacks it
// records adding a cube, selecting an object and sketch pointer input, so that presses leaking
// through the scrim or the toolbar are noticed.
class SketchPanel : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (HasFatalFailure()) return;
        vx::AppWindow& a = app();
        a.on_sketch_change([this](int code) { calls.push_back("sketch_change(" + std::to_string(code) + ")"); });
        a.on_extrude_sketch([this] { calls.push_back("extrude_sketch()"); });
        a.on_cancel_sketch([this] { calls.push_back("cancel_sketch()"); });
        a.on_add_cube([this] { calls.push_back("add_cube()"); });
        // The arguments are dropped, because the tests just need to know whether a press got this
        // far.
        a.on_select_object([this](QString, bool) { calls.push_back("select_object"); });
        a.on_sketch_pointer([this](int, float, float) { calls.push_back("sketch_pointer"); });
        a.set_home_visible(false);
        open_sketch(0, false, true, false, false);
    }

    // Puts the sketch into a given state and empties the call list. It can be called again while
    // the sketch is open, which then changes the visible panel in place.
    void open_sketch(int points, bool closed, bool smooth, bool extruding, bool calculating) {
        app().set_sketch_point_count(points);
        app().set_sketch_closed(closed);
        app().set_sketch_smooth(smooth);
        app().set_sketch_extruding(extruding);
        app().set_sketch_calculating(calculating);
        // The sketch is shown with the window busy, so the button states tested here must come
        // from the sketch properties and not from the busy flag, which disables the shape buttons.
        app().set_busy(true);
        // Set last, so that a panel being opened finds its state complete and doesn't pass through
        // intermediate layouts.
        app().set_sketch_open(true);
        ASSERT_TRUE(vx::window_items::at_rest(win()));
        calls.clear();
    }

    QRectF toolbar_rect() { return rect_of(QStringLiteral("sketchToolbar")); }
    // Top left corner of a button in the toolbar's own coordinates, so the expected slots don't
    // depend on where the bar sits in the window.
    QPointF slot_of(const QString& button) {
        const QRectF r = rect_of(button, item(QStringLiteral("sketchToolbar")));
        return r.topLeft();
    }
    bool enabled(const QString& button) { return item(button)->property("buttonEnabled").toBool(); }

    std::vector<std::string> calls;
};

TEST_F(SketchPanel, ToolbarRowsFollowTheWindowWidth) {
    struct Case {
        int width;
        bool extruding;
        double bar_w, bar_h;
        // Expected button corners. The close entry is left empty for the extruding rows, where
        // that button doesn't exist and isn't looked up.
        QPointF close, extrude, cancel;
    };
    // Buttons follow each other every 44 units: 8, 52, 96 and so on. Six of them need a bar of
    // 274. The bar starts at 228, and 8 plus the side panel of 300 follow it, so one row fits from
    // 228 + 274 + 8 + 300 = 810. At 809 just 273 remain and three buttons move to a second row,
    // which adds 44 to the height. While extruding, three buttons need 142 and fit at 760 too.
    const Case cases[] = {
        {1300, false, 274, 54, {140, 8}, {184, 8}, {228, 8}},
        {810, false, 274, 54, {140, 8}, {184, 8}, {228, 8}},
        {809, false, 273, 98, {8, 52}, {52, 52}, {96, 52}},
        {760, false, 224, 98, {8, 52}, {52, 52}, {96, 52}},
        {1300, true, 142, 54, {}, {52, 8}, {96, 8}},
        {760, true, 142, 54, {}, {52, 8}, {96, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.extruding ? " extruding" : " drawing"));
        resize(c.width, 760);
        app().set_sketch_extruding(c.extruding);
        settle(60);
        const QRectF bar = toolbar_rect();
        // The left panel is 220 wide and the header 56 high; the bar keeps a distance of 8 from
        // both.
        EXPECT_EQ(bar.topLeft(), QPointF(228, 56 + 8));
        EXPECT_EQ(bar.width(), c.bar_w);
        EXPECT_EQ(bar.height(), c.bar_h);
        // A height of 98 stands for two rows in the table, so the flag is checked against it
        // without a column of its own.
        EXPECT_EQ(item(QStringLiteral("sketchToolbar"))->property("twoRows").toBool(), c.bar_h == 98);
        if (!c.extruding) {
            EXPECT_EQ(slot_of(QStringLiteral("sketchSpline")), QPointF(8, 8));
            EXPECT_EQ(slot_of(QStringLiteral("sketchRemovePoint")), QPointF(52, 8));
            EXPECT_EQ(slot_of(QStringLiteral("sketchClear")), QPointF(96, 8));
            EXPECT_EQ(slot_of(QStringLiteral("sketchCloseToggle")), c.close);
            // The two modes swap buttons and don't just hide them: the edit button can't be found
            // while drawing, nor the spline button while extruding. find_item is used because it
            // returns null for an absent item.
            EXPECT_EQ(shell_test::find_item(win()->contentItem(), QStringLiteral("sketchEditContour")), nullptr);
        } else {
            EXPECT_EQ(slot_of(QStringLiteral("sketchEditContour")), QPointF(8, 8));
            EXPECT_EQ(shell_test::find_item(win()->contentItem(), QStringLiteral("sketchSpline")), nullptr);
        }
        EXPECT_EQ(slot_of(QStringLiteral("sketchExtrude")), c.extrude);
        EXPECT_EQ(slot_of(QStringLiteral("sketchCancel")), c.cancel);
    }
}

TEST_F(SketchPanel, EachButtonRaisesItsCallback) {
    // Five points in a closed contour with no calculation running is a state in which all six
    // drawing buttons are enabled.
    open_sketch(5, true, true, false, false);
    // The codes aren't in button order: the close toggle sends 5, and 4 belongs to the edit button
    // that appears while extruding.
    const std::pair<const char*, const char*> drawing[] = {
        {"sketchSpline", "sketch_change(0)"},     {"sketchRemovePoint", "sketch_change(1)"},
        {"sketchClear", "sketch_change(2)"},      {"sketchCloseToggle", "sketch_change(5)"},
        {"sketchExtrude", "extrude_sketch()"},    {"sketchCancel", "cancel_sketch()"},
    };
    // The handlers record and change nothing, so a click on clear or cancel leaves the sketch as
    // it was and the next button is still there and enabled.
    for (const auto& [name, want] : drawing) {
        calls.clear();
        click(item(QString::fromLatin1(name)));
        EXPECT_EQ(calls, std::vector<std::string>{want}) << name;
    }
    open_sketch(5, true, true, true, false);
    click(item(QStringLiteral("sketchEditContour")));
    EXPECT_EQ(calls, std::vector<std::string>{"sketch_change(4)"});
    calls.clear();
    // The clicked button has given the keyboard back: Space presses nothing. Focused as Tab leaves
    // it, the button takes Space; the bar between the buttons swallows the press.
    QTest::keyClick(win(), Qt::Key_Space);
    settle(10);
    EXPECT_TRUE(calls.empty());
    // The focus goes to the inner item that holds it for the button, with the reason that a real
    // Tab press would give.
    shell_test::find_item(item(QStringLiteral("sketchEditContour")), QStringLiteral("buttonFocus"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(win(), Qt::Key_Space);
    settle(10);
    EXPECT_EQ(calls, std::vector<std::string>{"sketch_change(4)"});
    calls.clear();
    // While extruding the bar is 142 wide and 54 high and its last button starts at 96, so this
    // point lies in the strip at the right edge, halfway up.
    const QPointF gap = item(QStringLiteral("sketchToolbar"))->mapToScene(QPointF(140, 27));
    QTest::mouseClick(win(), Qt::LeftButton, Qt::NoModifier, gap.toPoint());
    settle(10);
    // Sketch pointer input is recorded too, so an empty list also shows that the press didn't
    // reach the drawing area under the bar.
    EXPECT_TRUE(calls.empty());
}

// Drives the buttons from the sketch properties alone and reads their enabled flag, without
// clicking, for each combination in the table.
TEST_F(SketchPanel, EnabledStatesFollowTheSketch) {
    struct Case {
        int points;
        bool closed, smooth, extruding, calculating;
        // spline, remove, clear, close, extrude, cancel (edit contour in place of spline while extruding)
        bool want[6];
    };
    // Removing and clearing need one point, closing needs three, and extruding needs a closed
    // contour. A running calculation disables everything, cancel included. The paired rows that
    // differ just in smooth expect the same result, since the line type has no influence.
    const Case cases[] = {
        {0, false, true, false, false, {true, false, false, false, false, true}},
        {0, false, false, false, false, {true, false, false, false, false, true}},
        {1, false, true, false, false, {true, true, true, false, false, true}},
        {2, false, true, false, false, {true, true, true, false, false, true}},
        {3, false, true, false, false, {true, true, true, true, false, true}},
        {3, false, false, false, false, {true, true, true, true, false, true}},
        {3, true, true, false, false, {true, true, true, true, true, true}},
        {3, true, false, false, false, {true, true, true, true, true, true}},
        {3, true, true, false, true, {false, false, false, false, false, false}},
        {0, false, false, false, true, {false, false, false, false, false, false}},
        {4, true, true, true, false, {true, false, false, false, true, true}},
        {4, true, false, true, false, {true, false, false, false, true, true}},
        {4, true, true, true, true, {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " points, closed " + std::to_string(c.closed) + ", smooth " +
                     std::to_string(c.smooth) + ", extruding " + std::to_string(c.extruding) + ", calculating " +
                     std::to_string(c.calculating));
        open_sketch(c.points, c.closed, c.smooth, c.extruding, c.calculating);
        // While extruding, entries 1 to 3 of the table aren't checked, as those buttons don't
        // exist then; entry 0 is for the edit button.
        if (c.extruding) {
            EXPECT_EQ(enabled(QStringLiteral("sketchEditContour")), c.want[0]);
        } else {
            EXPECT_EQ(enabled(QStringLiteral("sketchSpline")), c.want[0]);
            EXPECT_EQ(enabled(QStringLiteral("sketchRemovePoint")), c.want[1]);
            EXPECT_EQ(enabled(QStringLiteral("sketchClear")), c.want[2]);
            EXPECT_EQ(enabled(QStringLiteral("sketchCloseToggle")), c.want[3]);
        }
        EXPECT_EQ(enabled(QStringLiteral("sketchExtrude")), c.want[4]);
        EXPECT_EQ(enabled(QStringLiteral("sketchCancel")), c.want[5]);
    }
    // A disabled button raises nothing.
    open_sketch(3, true, true, false, true);
    // Three points and a closed contour would enable both buttons, so it is the running
    // calculation that keeps them silent.
    click(item(QStringLiteral("sketchExtrude")));
    click(item(QStringLiteral("sketchClear")));
    EXPECT_TRUE(calls.empty());
}

TEST_F(SketchPanel, TogglesShowTheSketchState) {
    open_sketch(3, false, true, false, false);
    QQuickItem* spline = item(QStringLiteral("sketchSpline"));
    QQuickItem* close = item(QStringLiteral("sketchCloseToggle"));
    // Highlight and word of this button describe the current line type: smooth is highlighted as a
    // spline, and straight segments are not.
    EXPECT_TRUE(spline->property("highlighted").toBool());
    EXPECT_EQ(spline->property("accessibleLabel").toString(), QStringLiteral("Сплайн"));
    EXPECT_FALSE(close->property("highlighted").toBool());
    // The close toggle works the other way round: its tooltip names what a click would do, so an
    // open contour offers closing and a closed one offers opening.
    EXPECT_EQ(close->property("tooltipText").toString(), QStringLiteral("Замкнуть контур\nСоединить последнюю точку с первой."));
    // The properties are changed directly and the panel stays open, so the item pointers taken
    // above remain usable and show that the buttons update in place.
    app().set_sketch_smooth(false);
    app().set_sketch_closed(true);
    settle(20);
    EXPECT_FALSE(spline->property("highlighted").toBool());
    EXPECT_EQ(spline->property("accessibleLabel").toString(), QStringLiteral("Отрезки"));
    // Only the end of the address is compared, so the folder or resource prefix may change.
    EXPECT_TRUE(spline->property("iconSource").toString().endsWith(QStringLiteral("sketch_polyline.svg")));
    EXPECT_TRUE(close->property("highlighted").toBool());
    EXPECT_EQ(close->property("tooltipText").toString(), QStringLiteral("Разомкнуть контур\nОткрыть контур для добавления точек."));
    QQuickItem* extrude = item(QStringLiteral("sketchExtrude"));
    EXPECT_EQ(extrude->property("accessibleLabel").toString(), QStringLiteral("Экструдировать"));
    // The extrude button stays in the bar when the mode changes and turns into the confirm button,
    // which is why the pointer fetched before the switch is read again.
    app().set_sketch_extruding(true);
    settle(20);
    EXPECT_EQ(extrude->property("accessibleLabel").toString(), QStringLiteral("Готово"));
    EXPECT_EQ(extrude->property("tooltipText").toString(),
              QStringLiteral("Готово\nСоздать тело. Enter — применить, Esc — отменить."));
}

TEST_F(SketchPanel, ScrimTakesPressesAndLetsTheWheelThrough) {
    // A list longer than its area under the scrim.
    std::vector<vx::SceneRow> rows;
    for (int i = 1; i <= 60; ++i) rows.push_back({QString::number(i), QStringLiteral("Куб ") + QString::number(i), false, false});
    app().set_scene_objects(rows);
    ASSERT_TRUE(vx::window_items::at_rest(win()));
    const QRectF scrim = rect_of(QStringLiteral("sketchScrim"));
    // The scrim covers the left panel from below the header down to the bottom edge.
    EXPECT_EQ(scrim, QRectF(0, 56, 220, main_area()->height() - 56));
    QQuickItem* row = item(QStringLiteral("objectRow"));
    // Each button is tried on a shape and on an object row, whose callbacks, add_cube and
    // select_object, are both recorded.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        click(item(QStringLiteral("shapeCube")), b);
        click(row, b);
    }
    EXPECT_TRUE(calls.empty());
    // The menu is searched for as a plain QObject child of the panel, and must exist for its
    // visible property to mean anything.
    QObject* menu = item(QStringLiteral("leftPanel"))->findChild<QObject*>(QStringLiteral("objectMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->property("visible").toBool()) << "a right press under the scrim opened the row menu";
    // Nothing of the left panel shows a pressed look under the scrim.
    QQuickItem* cube = item(QStringLiteral("shapeCube"));
    const QPoint p = centre_of(cube);
    // Press and release are sent separately, so that the pressed property can be read while the
    // mouse button is still down.
    QTest::mousePress(win(), Qt::LeftButton, Qt::NoModifier, p);
    settle(20);
    EXPECT_FALSE(cube->property("pressed").toBool());
    // A click completes on release, so the call list is checked again after it.
    QTest::mouseRelease(win(), Qt::LeftButton, Qt::NoModifier, p);
    settle(10);
    EXPECT_TRUE(calls.empty());
    // The wheel is not the scrim's: the object list beneath still scrolls.
    QQuickItem* list = item(QStringLiteral("objectList"));
    // If the list fitted its area, the wheel couldn't move it and the check below would say
    // nothing about the scrim.
    ASSERT_GT(list->property("contentHeight").toDouble(), list->height());
    wheel_at(centre_of(list));
    EXPECT_GT(list->property("contentY").toDouble(), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(SketchPanel, SidePanelTextsFollowTheSketch) {
    const QRectF panel = rect_of(QStringLiteral("sketchSidePanel"));
    // The side panel is 300 wide, sits at the right edge and starts below the header.
    EXPECT_EQ(panel, QRectF(main_area()->width() - 300, 56, 300, main_area()->height() - 56));
    auto text = [this](const char* n) { return item(QString::fromLatin1(n))->property("text").toString(); };
    EXPECT_EQ(text("sketchTitle"), QStringLiteral("Режим контура"));
    EXPECT_EQ(item(QStringLiteral("sketchTitle"))->height(), 24);
    // The status item exists just while there is a status text: it is absent here, appears once a
    // text is set and is gone again after the text is emptied.
    EXPECT_EQ(shell_test::find_item(win()->contentItem(), QStringLiteral("sketchStatus")), nullptr);
    QQuickItem* hint3 = item(QStringLiteral("sketchHint3"));
    // The text column is 32 narrower than the panel.
    EXPECT_EQ(hint3->width(), 268);
    app().set_sketch_status(QStringLiteral("Сначала замкните контур"));
    settle(30);
    QQuickItem* status = item(QStringLiteral("sketchStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("Сначала замкните контур"));
    // The top of the status is converted into the coordinates of the last hint, so the value is
    // that hint's height plus a gap of 12, wherever the column stands.
    EXPECT_EQ(status->mapToItem(hint3, QPointF(0, 0)).y(), hint3->height() + 12);
    app().set_sketch_extruding(true);
    settle(30);
    EXPECT_EQ(text("sketchTitle"), QStringLiteral("Экструдирование"));
    EXPECT_EQ(text("sketchHint2"), QStringLiteral("Галочка создаёт тело. Карандаш возвращает к правке контура."));
    app().set_sketch_status(QString());
    settle(30);
    EXPECT_EQ(shell_test::find_item(win()->contentItem(), QStringLiteral("sketchStatus")), nullptr);
    // Taken after the status has gone, so the picture shows the extruding title and hints alone.
    // The drawn check goes beyond the properties, which could be right with nothing painted.
    const QImage shot = picture(QStringLiteral("sketch-panel-extruding.png"));
    expect_drawn(shot, QStringLiteral("sketchTitle"));
    expect_drawn(shot, QStringLiteral("sketchHint2"));
    // Closing the sketch takes the toolbar and the scrim out of the item tree, so the left panel
    // is no longer covered.
    app().set_sketch_open(false);
    settle(30);
    EXPECT_EQ(shell_test::find_item(win()->contentItem(), QStringLiteral("sketchToolbar")), nullptr);
    EXPECT_EQ(shell_test::find_item(win()->contentItem(), QStringLiteral("sketchScrim")), nullptr);
}

TEST_F(SketchPanel, LongStatusScrollsThePanelAndAReopenedPanelStartsAtTheTop) {
    // A low window together with the repeated status text makes the column taller than its view.
    resize(1000, 420);
    QString text;
    for (int i = 0; i < 12; ++i) text += QStringLiteral("Не удалось построить тело: контур пересекает сам себя. ");
    app().set_sketch_status(text);
    ASSERT_TRUE(shell_test::eventually([&] { return shell_test::find_item(win()->contentItem(), QStringLiteral("sketchStatus")); }));
    ASSERT_TRUE(vx::window_items::at_rest(win()));
    // The named item is a view whose contentItem holds the scroll position and content height. It
    // is fetched through a function because the view is made anew when the sketch is reopened.
    auto flick = [this] {
        QQuickItem* view = item(QStringLiteral("sketchPanelContent"));
        return view ? view->property("contentItem").value<QQuickItem*>() : nullptr;
    };
    QQuickItem* content = flick();
    ASSERT_NE(content, nullptr);
    QQuickItem* view = item(QStringLiteral("sketchPanelContent"));
    // Precondition of the wheel check: a column that fits couldn't be scrolled.
    ASSERT_GT(content->property("contentHeight").toDouble(), view->height()) << "the column must not fit";
    QQuickItem* status = item(QStringLiteral("sketchStatus"));
    EXPECT_LE(status->width(), 268) << "the text wraps inside the panel";
    wheel_at(centre_of(view));
    EXPECT_GT(content->property("contentY").toDouble(), 0) << "the wheel scrolls the panel";

    app().set_sketch_open(false);
    // Waits until the panel is really gone. Setting the flag to false and back to true at once
    // could leave the old panel, with its scroll position, in place.
    ASSERT_TRUE(shell_test::eventually([&] { return !shell_test::find_item(win()->contentItem(), QStringLiteral("sketchPanelContent")); }));
    app().set_sketch_open(true);
    ASSERT_TRUE(shell_test::eventually([&] { return shell_test::find_item(win()->contentItem(), QStringLiteral("sketchPanelContent")); }));
    ASSERT_TRUE(vx::window_items::at_rest(win()));
    // The earlier pointer belongs to the panel that was closed, so it mustn't be read any more.
    content = flick();
    ASSERT_NE(content, nullptr);
    // The long status is still set, so the new column overflows as before, and the zero means a
    // fresh start and not a lack of anything to scroll.
    EXPECT_EQ(content->property("contentY").toDouble(), 0);
}

}  // namespace
