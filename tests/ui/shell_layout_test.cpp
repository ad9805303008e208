// The window shell loaded for real: region rectangles, visibility rules, dynamic groups, title and
// size limits, pointer-blocking layers and state kept by hidden regions.
#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QQmlApplicationEngine>
#include <QQmlProperty>

#include "shell_fixture.hpp"

using shell_test::ShellTest;
using shell_test::eventually;
using shell_test::settle;

namespace {

// Walks the items, not the objects under the content item: a view's delegates have no object parent
// there, and their Behaviors' animations hang under them.
bool any_animation_running(QQuickWindow* window) {
    // Breadth-first walk over childItems. The queue grows while it is read, so the loop goes by
    // index: push_back may reallocate and would invalidate an iterator.
    std::vector<QQuickItem*> queue{window->contentItem()};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        // findChildren searches the whole object tree below each item, so one object may be looked
        // at several times. That costs time but cannot change the yes-or-no answer.
        for (QObject* o : queue[i]->findChildren<QObject*>())
            if (o->inherits("QQuickAbstractAnimation") && o->property("running").toBool()) return true;
        for (QQuickItem* c : queue[i]->childItems()) queue.push_back(c);
    }
    return false;
}

// What `snapshot` sees once nothing animates it any more: no animation runs, and the snapshot is the
// same before and after a drawn frame. Equal snapshots alone can come from a busy machine drawing no
// animation step between two frames.
template <class Snapshot>
auto settled(QQuickWindow* window, Snapshot snapshot) {
    // A first snapshot is taken before any wait, so the first round already has something to
    // compare with.
    auto last = snapshot();
    // The outcome of the wait is not read here. Whatever snapshot was taken last is returned, so a
    // scene that keeps moving shows up as a mismatch in the caller's own comparison.
    eventually([&] {
        // The frame is drawn between the two snapshots, which makes the comparison span a real
        // animation step.
        vx::window_items::frames_drawn(window, 1);
        auto now = snapshot();
        const bool same = now == last && !any_animation_running(window);
        // Replaced on every round, even a failed one, so each comparison is with the previous
        // frame and not with the state at the start. The comparison has to come first, because
        // `now` is moved from here.
        last = std::move(now);
        return same;
    });
    return last;
}

// A wanted rectangle in the coordinates of whichever item rect_of measures against: the main area
// unless the call names another.
struct Box {
    double x, y, w, h;
};

// Checks each side separately, with a tolerance of 0.01 for fractional layout results, so a
// failure names the region and the side that is off.
void expect_box(const QRectF& r, Box want, const std::string& what) {
    EXPECT_NEAR(r.x(), want.x, 0.01) << what << " x";
    EXPECT_NEAR(r.y(), want.y, 0.01) << what << " y";
    EXPECT_NEAR(r.width(), want.w, 0.01) << what << " width";
    EXPECT_NEAR(r.height(), want.h, 0.01) << what << " height";
}

// One window size to lay out, and whether the menu bar is the platform's own, which takes no
// height in the window, or drawn inside it.
struct Size {
    int w, h;
    bool native_menu;
};

// Adds only the parameter to the fixture. Each TEST_P on it runs once for every Size in the list
// instantiated below.
class ShellLayout : public ShellTest, public ::testing::WithParamInterface<Size> {};

}  // namespace

// The minimum of 760 by 520 is also the smallest size the layout cases use. The maximum is
// compared with 16777215, Qt's default limit for a window, so the test fails if the shell sets a
// smaller one.
TEST_F(ShellTest, OpensAtPreferredSizeWithMinimum) {
    EXPECT_EQ(win()->width(), 1300);
    EXPECT_EQ(win()->height(), 760);
    EXPECT_EQ(win()->minimumWidth(), 760);
    EXPECT_EQ(win()->minimumHeight(), 520);
    EXPECT_GE(win()->maximumWidth(), 16777215);
    EXPECT_GE(win()->maximumHeight(), 16777215);
}

TEST_F(ShellTest, TitleFollowsUnsavedUnlessStable) {
    struct Case {
        bool stable, unsaved;
        const char* title;
    };
    // All four combinations. Only unsaved without stable adds the " *"; with a stable title the
    // unsaved flag must leave the text alone.
    for (const Case c : {Case{false, false, "Vexorin"}, Case{false, true, "Vexorin *"},
                         Case{true, false, "Vexorin"}, Case{true, true, "Vexorin"}}) {
        app().set_system_title_stable(c.stable);
        app().set_unsaved(c.unsaved);
        settle(5);
        EXPECT_EQ(win()->title().toStdString(), c.title) << "stable " << c.stable << " unsaved " << c.unsaved;
    }
}

TEST_P(ShellLayout, RegionsSitWhereTheFrameSays) {
    const Size s = GetParam();
    QQuickItem* slot = item(QStringLiteral("menuBarSlot"));
    ASSERT_NE(slot, nullptr);
    // Set before the resize, so the layout that gets measured already has the right menu height.
    slot->setProperty("nativeMenuBar", s.native_menu);
    resize(s.w, s.h);
    // The scrim, side panel and toolbar exist only while a sketch is open, so they have to be
    // created before they can be measured. Regions that are merely hidden, such as the settings
    // layer here, still have a geometry.
    app().set_sketch_open(true);
    app().set_new_project_visible(true);
    settle();

    // W is the window's width, T the top bar's height, C the height left below the menu bar and V
    // the height below the top bar. For 760x520 with a drawn menu: menu 40, C 480, V 424. With a
    // native menu: C 520, V 464.
    const double W = s.w, T = 56;
    const double menu = s.native_menu ? 0 : 40;
    const double C = s.h - menu, V = C - T;
    // The main area is measured against the window's content. The regions below are measured
    // against the main area, so their numbers do not contain the menu height.
    expect_box(rect_of(QStringLiteral("mainArea"), win()->contentItem()), {0, menu, W, C}, "main area");

    struct Region {
        const char* name;
        Box box;
    };
    // The viewport lies between a left column of 220 and a right one of 300, hence W - 520: 240 at
    // the minimum width and 780 at 1300. The mode bar spans 74 to 128 and the combine bar starts
    // at 136, 8 below it. Only the home screen and the left panel use the full height C; the top
    // bar lies over their upper 56.
    const Region regions[] = {
        {"rootFocusScope", {220, T, W - 520, V}},
        {"leftPanel", {0, 0, 220, C}},
        {"viewportLayer", {220, T, W - 520, V}},
        {"viewportImage", {220, T, W - 520, V}},
        {"viewportArea", {220, T, W - 520, V}},
        {"modeBar", {236, T + 18, 192, 54}},
        {"combineBar", {236, T + 80, 146, 54}},
        {"propertiesPanel", {W - 300, T, 300, V}},
        {"homeScreen", {0, 0, W, C}},
        {"newProjectLayer", {0, T, W, V}},
        {"settingsLayer", {0, T, W, V}},
        {"topBar", {0, 0, W, 56}},
        {"sketchScrim", {0, T, 220, V}},
        {"sketchSidePanel", {W - 300, T, 300, V}},
    };
    for (const Region& r : regions) expect_box(rect_of(QString::fromLatin1(r.name)), r.box, r.name);

    // The three text slots: their heights follow their texts.
    const QRectF hint = rect_of(QStringLiteral("hintLineSlot"));
    // The hint is inset 18 from both edges of the viewport: 220 + 18 = 238, and W - 520 - 36 = W -
    // 556. Its y counts from the bottom of the main area, so it follows the window's height. Its
    // height is left unchecked.
    EXPECT_EQ(hint.x(), 238);
    EXPECT_EQ(hint.y(), C - 30);
    EXPECT_EQ(hint.width(), W - 556);
    const QRectF caption = rect_of(QStringLiteral("gridCaptionSlot"));
    EXPECT_EQ(caption.x(), 238);
    EXPECT_EQ(caption.y(), C - 49);
    EXPECT_EQ(caption.width(), W - 556);
    const QRectF toast = rect_of(QStringLiteral("statusToastSlot"));
    EXPECT_EQ(toast.x(), 236);
    // The toast is inset 16 on both sides of the viewport and stops growing at 480. W - 552 gives
    // 208 at 760 and 448 at 1000, and reaches exactly 480 at 1032.
    EXPECT_EQ(toast.width(), std::min(W - 552, 480.0));
    // The right edge has to stay 16 clear of the properties panel, which begins at W - 300.
    EXPECT_LE(toast.right(), W - 316);

    // Top bar slots, relative to the top bar.
    QQuickItem* bar = item(QStringLiteral("topBar"));
    // The slots keep gaps of 12: the home button ends at 52, the tabs run from 64 to W - 64, and
    // the settings button runs from W - 52 to W - 12.
    expect_box(rect_of(QStringLiteral("homeButton"), bar), {12, 7, 40, 38}, "home button");
    expect_box(rect_of(QStringLiteral("tabStrip"), bar), {64, 7, W - 128, 46}, "tab strip");
    expect_box(rect_of(QStringLiteral("settingsButton"), bar), {W - 52, 7, 40, 38}, "settings button");

    // Sketch panel content and toolbar.
    expect_box(rect_of(QStringLiteral("sketchPanelContent"), item(QStringLiteral("sketchSidePanel"))),
               {16, 16, 268, V - 32}, "sketch panel content");
    QQuickItem* toolbar = item(QStringLiteral("sketchToolbar"));
    ASSERT_NE(toolbar, nullptr);
    const QRectF tb = rect_of(QStringLiteral("sketchToolbar"));
    EXPECT_EQ(tb.topLeft(), QPointF(228, T + 8));
    // The toolbar decides by itself whether it needs a second row, so the test reads that choice
    // and checks that the height agrees with it: 54 for one row, 98 for two.
    EXPECT_EQ(tb.height(), toolbar->property("twoRows").toBool() ? 98 : 54);
    EXPECT_EQ(tb.width(), toolbar->implicitWidth());

    // Values the window computes for the pages.
    QQuickItem* layer = item(QStringLiteral("newProjectLayer"));
    // The card is centred but stays at least 24 from the layer's top. With V 424 it sits at (424 -
    // 360) / 2 = 32. None of the listed sizes reaches the floor of 24;
    // MinimumSizeFiguresWithNativeMenu does.
    expect_box(rect_of(QStringLiteral("newProjectCard"), layer), {(W - 560) / 2, std::max((V - 360) / 2, 24.0), 560, 360},
               "new-project card");
    QQuickItem* row = item(QStringLiteral("newProjectButtonRow"));
    QQuickItem* card = item(QStringLiteral("newProjectCard"));
    // The row leaves 24 on each side of the 560 card, and 24 below, since 300 + 36 = 336 of 360.
    // The buttons are packed to the right: the second ends at 406 + 106 = 512, the first at 394,
    // 12 before it.
    expect_box(rect_of(QStringLiteral("newProjectButtonRow"), card), {24, 300, 512, 36}, "button row");
    expect_box(rect_of(QStringLiteral("cancelNewProjectButton"), row), {288, 0, 106, 36}, "Отмена");
    expect_box(rect_of(QStringLiteral("createProjectButton"), row), {406, 0, 106, 36}, "Создать");
    expect_box(rect_of(QStringLiteral("settingsPage"), item(QStringLiteral("settingsLayer"))),
               {32, 24, std::min(W - 64, 640.0), V - 48}, "settings page");
    const QRectF column = rect_of(QStringLiteral("homeColumn"));
    // The column keeps 24 on each side until it is 900 wide and is then centred: 712 at x 24 in a
    // window of 760, 900 at x 50 in one of 1000, 900 at x 200 in one of 1300.
    EXPECT_EQ(column.width(), std::min(W - 48, 900.0));
    EXPECT_EQ(column.x(), (W - std::min(W - 48, 900.0)) / 2);
}

// The widths 1000 and 1032 lie below and exactly at the point where the toast reaches its full
// 480. The last two sizes cover the preferred window with both kinds of menu bar.
INSTANTIATE_TEST_SUITE_P(Sizes, ShellLayout,
                         ::testing::Values(Size{760, 520, true}, Size{760, 520, false}, Size{1000, 760, false},
                                           Size{1032, 760, false}, Size{1032, 760, true}, Size{1300, 760, false},
                                           Size{1300, 760, true}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores, which gives names such as 760x520_native_menu.
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h) +
                                    (info.param.native_menu ? "_native_menu" : "_drawn_menu");
                         });

// The same layout as literal figures, so a mistake shared by the formulas of the parameterised
// test and the markup would still show. The viewport is 760 - 520 = 240 wide and 520 - 56 = 464
// high.
TEST_F(ShellTest, MinimumSizeFiguresWithNativeMenu) {
    item(QStringLiteral("menuBarSlot"))->setProperty("nativeMenuBar", true);
    resize(760, 520);
    app().set_new_project_visible(true);
    settle();
    EXPECT_EQ(rect_of(QStringLiteral("viewportArea")).size(), QSizeF(240, 464));
    EXPECT_EQ(rect_of(QStringLiteral("hintLineSlot")).width(), 204);
    EXPECT_EQ(rect_of(QStringLiteral("gridCaptionSlot")).width(), 204);
    EXPECT_EQ(rect_of(QStringLiteral("statusToastSlot")).width(), 208);
    EXPECT_EQ(rect_of(QStringLiteral("tabStrip"), item(QStringLiteral("topBar"))).width(), 632);
    EXPECT_EQ(rect_of(QStringLiteral("settingsButton"), item(QStringLiteral("topBar"))).x(), 708);
    EXPECT_EQ(rect_of(QStringLiteral("newProjectCard"), item(QStringLiteral("newProjectLayer"))).topLeft(),
              QPointF(100, 52));
    EXPECT_EQ(rect_of(QStringLiteral("homeColumn")).x(), 24);
    EXPECT_EQ(rect_of(QStringLiteral("homeColumn")).width(), 712);
    // Below a viewport height of 408 the card stops centring and keeps 24 from the layer's top.
    for (const auto& [top, card_y] : {std::pair{112.f, 24.}, std::pair{120.f, 24.}, std::pair{100.f, 30.}}) {
        // The layer is 520 minus the workspace top high. At 112 that is 408 and centring gives
        // exactly 24; at 120 it is 400, centring would give 20 and the floor holds it at 24; at
        // 100 it is 420 and the card sits at 30.
        app().set_workspace_top(top);
        settle(5);
        EXPECT_EQ(rect_of(QStringLiteral("newProjectCard"), item(QStringLiteral("newProjectLayer"))).y(), card_y)
            << "workspace top " << top;
    }
}

TEST_F(ShellTest, DrawnMenuBarIsAtLeastFortyHigh) {
    QQuickItem* slot = item(QStringLiteral("menuBarSlot"));
    const double reported = slot->property("reportedMinimumHeight").toDouble();
    EXPECT_EQ(slot->height(), std::max(40.0, reported));
    EXPECT_EQ(rect_of(QStringLiteral("mainArea"), win()->contentItem()).top(), slot->height());
    // An assertion and not an expectation, because front() on an empty list is undefined.
    ASSERT_FALSE(slot->childItems().isEmpty()) << "the drawn menu bar sits in the slot";
    QQuickItem* bar = slot->childItems().front();
    // A menu bar that reports less still gets 40; one that reports more takes more, and the main
    // area shrinks by as much.
    for (const double h : {20.0, 52.0}) {
        // Changing the implicit height stands in for a style whose menu bar is lower or higher.
        // For 52 the main area becomes 760 - 52 = 708 high and the viewport 652.
        bar->setImplicitHeight(h);
        settle();
        const double want = std::max(40.0, h);
        EXPECT_EQ(slot->height(), want);
        EXPECT_EQ(rect_of(QStringLiteral("mainArea"), win()->contentItem()), QRectF(0, want, 1300, 760 - want));
        EXPECT_EQ(rect_of(QStringLiteral("viewportArea")).height(), 760 - want - 56);
    }
}

// Moves the workspace top from its initial 56 to 80 and compares every region with its own earlier
// rectangle, so the expected shift is 24 whatever the region's position.
TEST_F(ShellTest, WorkspaceTopMovesOnlyTheWorkspace) {
    app().set_sketch_open(true);
    app().set_new_project_visible(true);
    settle();
    const QString moving[] = {"rootFocusScope", "viewportLayer", "viewportArea", "modeBar", "combineBar",
                              "propertiesPanel", "newProjectLayer", "settingsLayer", "sketchScrim",
                              "sketchSidePanel", "sketchToolbar"};
    const QString fixed[] = {"leftPanel", "homeScreen", "topBar", "hintLineSlot", "gridCaptionSlot", "statusToastSlot"};
    std::vector<QRectF> before_moving, before_fixed;
    // Taken after the sketch groups have appeared. The rectangles are matched to the names by
    // index, so both loops have to run over the arrays in the same order.
    for (const QString& n : moving) before_moving.push_back(rect_of(n));
    for (const QString& n : fixed) before_fixed.push_back(rect_of(n));
    app().set_workspace_top(80);
    settle();
    for (std::size_t i = 0; i < std::size(moving); ++i) {
        const QRectF now = rect_of(moving[i]);
        // The three floating bars move down whole and keep their height. The other regions keep
        // their bottom edge, so they become 24 lower in height.
        EXPECT_EQ(now.top(), before_moving[i].top() + 24) << moving[i].toStdString();
        if (moving[i] == QLatin1String("modeBar") || moving[i] == QLatin1String("combineBar") ||
            moving[i] == QLatin1String("sketchToolbar"))
            EXPECT_EQ(now.height(), before_moving[i].height()) << moving[i].toStdString();
        else
            EXPECT_EQ(now.bottom(), before_moving[i].bottom()) << moving[i].toStdString();
    }
    for (std::size_t i = 0; i < std::size(fixed); ++i) EXPECT_EQ(rect_of(fixed[i]), before_fixed[i]) << fixed[i].toStdString();
}

TEST_F(ShellTest, PropertiesTopChangesNothingOnScreen) {
    app().set_home_visible(false);
    // Both snapshots have to be settled ones: an overlay still fading or sliding in would differ
    // between them without any effect of the properties top.
    const auto before = settled(win(), [&] { return geometry_snapshot(); });  // the overlays' entry animations end
    app().set_properties_top(200);
    expect_same_geometry(settled(win(), [&] { return geometry_snapshot(); }), before);
}

TEST_F(ShellTest, LeftPanelHeadingFollowsPanelTop) {
    QQuickItem* panel = item(QStringLiteral("leftPanel"));
    QQuickItem* heading = item(QStringLiteral("shapesHeading"));
    // The heading sits 8 below the panel top: 56 + 8 = 64 at first, and 10 + 8 = 18 after the
    // change.
    EXPECT_EQ(rect_of(QStringLiteral("shapesHeading"), panel).top(), 64);
    // At least its implicit width, so the heading's text has room without being shortened.
    EXPECT_GE(heading->width(), heading->implicitWidth());
    app().set_panel_top(10);
    settle(5);
    EXPECT_EQ(rect_of(QStringLiteral("shapesHeading"), panel).top(), 18);
    EXPECT_EQ(rect_of(QStringLiteral("leftPanel")).top(), 0) << "the panel itself stays";
}

TEST_F(ShellTest, VisibilityMatrixOfPageFlags) {
    // Each bit of the counter is one flag, which covers all 16 combinations. Bits 5, for instance,
    // means home and settings: the settings layer shows, the home screen does not, and only the
    // settings button is highlighted.
    for (int bits = 0; bits < 16; ++bits) {
        const bool home = bits & 1, np = bits & 2, settings = bits & 4, sketch = bits & 8;
        app().set_home_visible(home);
        app().set_new_project_visible(np);
        app().set_settings_visible(settings);
        app().set_sketch_open(sketch);
        settle(5);
        const std::string tag = "home " + std::to_string(home) + " new " + std::to_string(np) + " settings " +
                                std::to_string(settings) + " sketch " + std::to_string(sketch);
        const bool home_shown = home && !np && !settings;
        EXPECT_EQ(item(QStringLiteral("homeScreen"))->isVisible(), home_shown) << tag;
        EXPECT_EQ(item(QStringLiteral("newProjectLayer"))->isVisible(), np) << tag;
        EXPECT_EQ(item(QStringLiteral("settingsLayer"))->isVisible(), settings) << tag;
        // These follow the sketch flag alone. Under the home screen they still count as visible,
        // because that screen covers them and does not hide them.
        for (const char* overlay : {"modeBar", "combineBar", "hintLineSlot", "propertiesPanel"})
            EXPECT_EQ(item(QString::fromLatin1(overlay))->isVisible(), !sketch) << tag << " " << overlay;
        for (const char* always : {"leftPanel", "viewportLayer", "viewportArea", "gridCaptionSlot", "statusToastSlot",
                                   "topBar", "rootFocusScope"})
            EXPECT_TRUE(item(QString::fromLatin1(always))->isVisible()) << tag << " " << always;
        // These groups are created and destroyed, not hidden, so the check is for existence. It
        // uses find_item directly, since finding nothing is the right result in half of the cases.
        for (const char* group : {"sketchScrim", "sketchSidePanel", "sketchToolbar"})
            EXPECT_EQ(shell_test::find_item(win()->contentItem(), QString::fromLatin1(group)) != nullptr, sketch)
                << tag << " " << group;
        EXPECT_EQ(item(QStringLiteral("homeButton"))->property("highlighted").toBool(), home_shown) << tag;
        EXPECT_EQ(item(QStringLiteral("settingsButton"))->property("highlighted").toBool(), settings) << tag;
    }
}

TEST_F(ShellTest, DynamicGroupsFollowTheirConditions) {
    auto exists = [&](const char* name) { return shell_test::find_item(win()->contentItem(), QString::fromLatin1(name)) != nullptr; };
    // #1 and #2: empty-scene hint and object rows.
    EXPECT_TRUE(exists("emptySceneHint"));
    app().set_scene_objects({{"1", "Куб 1", false, true}, {"2", "Сфера 2 · Отверстие", true, false}});
    settle();
    EXPECT_FALSE(exists("emptySceneHint"));
    EXPECT_EQ(item(QStringLiteral("objectList"))->property("count").toInt(), 2);
    app().set_scene_objects({});
    settle();
    EXPECT_TRUE(exists("emptySceneHint"));
    // #11 no-selection hint and #12 hole badge.
    EXPECT_TRUE(exists("noSelectionHint"));
    // A primitive kind other than the initial one counts as a selection, which removes the hint.
    // The hole badge waits for its own flag, set next.
    app().set_primitive_kind(3);
    settle(5);
    EXPECT_FALSE(exists("noSelectionHint"));
    EXPECT_FALSE(exists("holeBadge"));
    app().set_selection_is_hole(true);
    settle(5);
    EXPECT_TRUE(exists("holeBadge"));
    app().set_selection_is_hole(false);
    settle(5);
    EXPECT_FALSE(exists("holeBadge"));
    // #13 and #14: empty-library hint and project cards.
    EXPECT_TRUE(exists("emptyLibraryHint"));
    app().set_projects({{"/home/u/Documents/Vexorin", "Модель", "/home/u/Documents/Vexorin/Модель.vxn"}});
    settle();
    EXPECT_FALSE(exists("emptyLibraryHint"));
    EXPECT_EQ(item(QStringLiteral("projectList"))->property("count").toInt(), 1);
    // #15 tabs and #16 the pseudo-tab, 178 wide, 4 apart.
    app().set_open_tabs({{"a", "/a.vxn", true, false}, {"b", "/b.vxn", false, true}, {"c", "/c.vxn", false, false}});
    app().set_new_project_open(true);
    settle();
    QQuickItem* row = item(QStringLiteral("tabRow"));
    // The pseudo-tab has another object name, so this finds just the three file tabs. It is added
    // to the list by hand for the spacing check.
    std::vector<QQuickItem*> tabs = shell_test::find_items(row, QStringLiteral("tab"));
    ASSERT_EQ(tabs.size(), 3u);
    QQuickItem* pseudo = item(QStringLiteral("newProjectTab"));
    ASSERT_NE(pseudo, nullptr);
    tabs.push_back(pseudo);
    std::vector<double> lefts;
    for (QQuickItem* t : tabs) {
        const QRectF r = t->mapRectToItem(row, QRectF(0, 0, t->width(), t->height()));
        lefts.push_back(r.x());
        EXPECT_EQ(r.size(), QSizeF(178, 38));
    }
    // Sorted because the order in which items are found need not be their order on screen. Each
    // tab starts 178 + 4 = 182 after the one before: 0, 182, 364, 546.
    std::sort(lefts.begin(), lefts.end());
    EXPECT_EQ(lefts, (std::vector<double>{0, 182, 364, 546}));
    app().set_new_project_open(false);
    settle();
    EXPECT_FALSE(exists("newProjectTab"));
    // #17 to #19 come and go with the sketch tool, and lose their state when they go.
    app().set_sketch_open(true);
    settle();
    QQuickItem* toolbar = item(QStringLiteral("sketchToolbar"));
    // Marks this toolbar with a value a fresh one would not have. Closing the sketch destroys it,
    // so `toolbar` must not be used afterwards; the last check looks the new one up by name and
    // expects the mark to be gone.
    toolbar->setProperty("twoRows", true);
    app().set_sketch_open(false);
    settle();
    EXPECT_FALSE(exists("sketchToolbar"));
    app().set_sketch_open(true);
    settle();
    EXPECT_FALSE(item(QStringLiteral("sketchToolbar"))->property("twoRows").toBool());
}

TEST_F(ShellTest, SettingsLayerStacksOverNewProjectLayer) {
    app().set_new_project_visible(true);
    app().set_settings_visible(true);
    settle();
    EXPECT_FALSE(item(QStringLiteral("homeScreen"))->isVisible());
    int created = 0;
    app().on_create_project([&] { ++created; });
    // "Создать" of the card lies under the settings layer: the press stops there.
    click(item(QStringLiteral("createProjectButton")));
    EXPECT_EQ(created, 0);
    app().set_settings_visible(false);
    settle();
    // The same click once more without the settings layer. It has to count, which shows that the
    // earlier zero came from the layer and not from a click that missed the button.
    click(item(QStringLiteral("createProjectButton")));
    EXPECT_EQ(created, 1);
}

TEST_F(ShellTest, FullWidthLayersStopEveryButtonAndTheWheel) {
    int cubes = 0;
    app().on_add_cube([&] { ++cubes; });
    QQuickItem* cube = item(QStringLiteral("shapeCube"));
    // The home screen covers the left panel.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) click(cube, b);
    EXPECT_EQ(cubes, 0);
    app().set_home_visible(false);
    settle();
    click(cube);
    EXPECT_EQ(cubes, 1);

    // The wheel over the home screen and over either dialog layer does not scroll the object list
    // beneath; without a layer it does.
    std::vector<vx::SceneRow> rows;
    // Sixty rows make the list longer than its view. A list that fits could not scroll, and the
    // zero checks below would pass for the wrong reason.
    for (int i = 1; i <= 60; ++i) rows.push_back({QString::number(i), QStringLiteral("Куб ") + QString::number(i), false, false});
    app().set_scene_objects(rows);
    settle();
    QQuickItem* list = item(QStringLiteral("objectList"));
    ASSERT_GT(list->property("contentHeight").toDouble(), list->height()) << "the list must be scrollable";
    const QPoint over = centre_of(list);
    struct Layer {
        const char* name;
        // A pointer to the setter, so one loop can show and hide each layer in the same way.
        void (vx::AppWindow::*show)(bool);
    };
    // Each layer is hidden again before the next is shown, so every wheel notch meets exactly one
    // of them. The position must still be 0 after each, as nothing resets it in between.
    for (const Layer l : {Layer{"home screen", &vx::AppWindow::set_home_visible},
                          Layer{"new-project layer", &vx::AppWindow::set_new_project_visible},
                          Layer{"settings layer", &vx::AppWindow::set_settings_visible}}) {
        (app().*l.show)(true);
        settle();
        wheel_at(over);
        EXPECT_EQ(list->property("contentY").toDouble(), 0) << l.name;
        (app().*l.show)(false);
        settle();
    }
    // The control: the same notch at the same point with all layers gone has to move the list.
    wheel_at(over);
    EXPECT_GT(list->property("contentY").toDouble(), 0) << "without a layer the wheel scrolls";
}

TEST_F(ShellTest, HiddenRegionKeepsTypedTextAndScrollPosition) {
    // The smallest window leaves the settings page the least height, so its content overflows and
    // can scroll.
    resize(760, 520);
    app().set_settings_visible(true);
    settle();
    QQuickItem* page = item(QStringLiteral("settingsPage"));
    QQuickItem* field = item(QStringLiteral("gridWidthField"));
    ASSERT_GT(page->property("contentHeight").toDouble(), page->height()) << "the page must be scrollable";
    click(field);
    // A click puts the cursor wherever it lands in the text. End moves it behind the last digit,
    // so the typed 5 is appended and the value reads 4005.
    QTest::keyClick(win(), Qt::Key_End);
    type_text("5");
    settle();
    EXPECT_EQ(app().get_grid_width(), QStringLiteral("4005"));
    // Scroll the page with the wheel.
    wheel_at(centre_of(page));
    const double scrolled = page->property("contentY").toDouble();
    // Without a scroll above 0, the later comparison could not tell a kept position from one that
    // was reset.
    ASSERT_GT(scrolled, 0);
    // The page itself, unbound from the property, also keeps its cursor and selection.
    const int cursor = field->property("cursorPosition").toInt();

    app().set_settings_visible(false);
    settle();
    EXPECT_FALSE(page->isVisible());
    app().set_settings_visible(true);
    settle();
    // Compares pointers: hiding must leave the very same items in place, since rebuilt ones would
    // lose cursor and scroll position.
    EXPECT_EQ(item(QStringLiteral("settingsPage")), page) << "the same elements, not rebuilt";
    EXPECT_EQ(item(QStringLiteral("gridWidthField")), field);
    EXPECT_EQ(page->property("contentY").toDouble(), scrolled);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("4005"));
    EXPECT_EQ(field->property("cursorPosition").toInt(), cursor);

    // The properties panel keeps its scroll position across a sketch.
    app().set_settings_visible(false);
    app().set_home_visible(false);
    app().set_primitive_kind(1);
    settle();
    QQuickItem* content = item(QStringLiteral("propertiesContent"));
    // Set directly, as only keeping the position is tested here and not scrolling. The sketch
    // hides this panel, and the 40 has to be there when it returns.
    content->setProperty("contentY", 40);
    app().set_sketch_open(true);
    settle();
    EXPECT_FALSE(content->isVisible());
    app().set_sketch_open(false);
    settle();
    EXPECT_EQ(content->property("contentY").toDouble(), 40);
}

// The regions of each page are drawn, whole, at the largest and the smallest window: the panels'
// texts, the tab's title, the combine buttons; the home page over the editor; the new-project card
// over a darkened page; the sketch panel and toolbar.
TEST_F(ShellTest, EachPageDrawsItsRegionsAtBothSizes) {
    app().set_home_visible(false);
    app().set_scene_objects({{"1", "Куб 1", false, true}, {"2", "Цилиндр 2 · Отверстие", true, false}});
    app().set_group_ids({"1"});
    app().set_primitive_kind(1);
    app().set_selection_text(QStringLiteral("Куб 1"));
    app().set_object_name(QStringLiteral("Куб 1"));
    app().set_color_hex(QStringLiteral("#5B9DDD"));
    app().set_object_color(QColor(0x5B, 0x9D, 0xDD));
    app().set_position_x(QStringLiteral("0.0"));
    app().set_position_y(QStringLiteral("0.0"));
    app().set_position_z(QStringLiteral("0.0"));
    app().set_open_tabs({{"Модель", "/tmp/Модель.vxn", true, false}});
    app().set_can_combine(true);
    app().set_edit_mode(1);
    const char* editor_regions[] = {"leftPanel", "propertiesPanel", "tabTitle", "unionButton", "holeButton",
                                    "modeBar", "topBar"};
    // Goes from large to small, while the home loop below goes from small to large and so leaves
    // the window at 1300x760 for the pages after it.
    for (const QSize size : {QSize(1300, 760), QSize(760, 520)}) {
        resize(size.width(), size.height());
        const QImage shot = picture(QStringLiteral("shell-editor-%1x%2.png").arg(size.width()).arg(size.height()));
        for (const char* name : editor_regions) expect_drawn(shot, QString::fromLatin1(name));
        EXPECT_FALSE(item(QStringLiteral("homeScreen"))->isVisible());
    }

    app().set_home_visible(true);
    app().set_projects({{"/home/u/Documents/Vexorin", "Модель", "/home/u/Documents/Vexorin/Модель.vxn"}});
    // Declared outside the loop because the last picture, at 1300x760, is needed again for the
    // new-project page, which is drawn at the same size.
    QImage home;
    for (const QSize size : {QSize(760, 520), QSize(1300, 760)}) {
        resize(size.width(), size.height());
        home = picture(QStringLiteral("shell-home-%1x%2.png").arg(size.width()).arg(size.height()));
        for (const char* name : {"welcomeTitle", "newProjectButton", "openFileButton", "projectList"})
            expect_drawn(home, QString::fromLatin1(name));
        // The editor's panels are covered: the page's own ground lies where the left panel was.
        EXPECT_GT(vx::pixels::share_near(home, QRect(2, home.height() / 2, 16, 80), QColor(0x20, 0x20, 0x20), 4), 0.98);
    }

    app().set_new_project_visible(true);
    const QImage asked = picture(QStringLiteral("shell-new-project-1300x760.png"));
    for (const char* name : {"newProjectTitle", "chooseFolderButton", "createProjectButton", "cancelNewProjectButton"})
        expect_drawn(asked, QString::fromLatin1(name));
    // The page replaces the home page: its welcome is not drawn behind the card.
    EXPECT_LT(vx::pixels::ink_in(asked, in_picture(QStringLiteral("welcomeTitle"), home)), 10);
    // Both pages would cover the editor, so they are closed before the sketch is drawn.
    app().set_new_project_visible(false);
    app().set_home_visible(false);

    app().set_sketch_open(true);
    const QImage sketch = picture(QStringLiteral("shell-sketch-1300x760.png"));
    for (const char* name : {"sketchTitle", "sketchHint1", "sketchToolbar"}) expect_drawn(sketch, QString::fromLatin1(name));
    EXPECT_FALSE(item(QStringLiteral("combineBar"))->isVisible());
}

TEST_F(ShellTest, QmlSeesTheProgramsInterface) {
    // The singleton is looked up by module, version and name, as the markup's import does.
    // Comparing its address with the fixture's AppWindow catches an engine that built a second
    // instance of its own.
    const int id = qmlTypeId("Vexorin", 1, 0, "App");
    EXPECT_EQ(main_->engine->singletonInstance<vx::AppWindow*>(id), main_->app.get())
        << "the markup's App must be the AppWindow that the program writes and installs handlers on";
}

TEST_F(ShellTest, TooltipOverTheEditorClosesWithItsRegion) {
    app().set_home_visible(false);
    app().set_scene_objects({{"1", "Куб 1", false, true}, {"2", "Сфера 2", false, false}});
    app().set_primitive_kind(1);
    app().set_can_combine(true);
    settle();
    QQuickItem* button = item(QStringLiteral("unionButton"));
    QObject* tip = button->property("tooltip").value<QObject*>();
    ASSERT_NE(tip, nullptr);
    // A point inside the button in window coordinates. The bubble's expected position further down
    // is worked out from this same point.
    const QPoint p = button->mapToScene(QPointF(20, 20)).toPoint();
    // The display's own pointer goes there too: a late real event elsewhere would end the hover.
    QCursor::setPos(win()->mapToGlobal(p));
    // Two moves, the first 6 to the left, so that the hover sees a real movement that ends at p.
    QTest::mouseMove(win(), p - QPoint(6, 0));
    QTest::mouseMove(win(), p);
    // Waits up to 150 rounds of 20 ms, about 3 seconds, and stops as soon as the tooltip shows.
    // The assertion after it tells success from running out of time.
    for (int i = 0; i < 150 && !tip->property("shown").toBool(); ++i) settle(20);
    ASSERT_TRUE(tip->property("shown").toBool());
    auto* bubble = tip->property("bubble").value<QQuickItem*>();
    ASSERT_NE(bubble, nullptr);
    // The bubble opens with its left edge at the pointer and its top 8 below it.
    EXPECT_EQ(bubble->mapToScene(QPointF(0, 0)), QPointF(p + QPoint(0, 8)));
    EXPECT_EQ(bubble->width(), 300);
    {
        const QImage shot = picture(QStringLiteral("shell-tooltip-1300x760.png"));
        EXPECT_GT(vx::pixels::ink_in(shot, vx::pixels::rect_of(bubble, shot)), 200) << "the bubble has no text drawn";
    }
    // Opening the sketch tool hides the combine bar, and with it the bubble.
    app().set_sketch_open(true);
    settle();
    // Both are checked: the tooltip's own state has to be reset as well, not just its bubble
    // hidden along with the bar.
    EXPECT_FALSE(tip->property("shown").toBool());
    EXPECT_FALSE(bubble->isVisible());
}

// While a merge runs, and through a whole (busy) sketch session, tooltips still open after the
// rest: the union button's busy word shows in its bubble, and the sketch toolbar explains itself.
TEST_F(ShellTest, TooltipsOpenWhileBusy) {
    app().set_home_visible(false);
    app().set_scene_objects({{"1", "Куб 1", false, true}, {"2", "Сфера 2", false, false}});
    app().set_primitive_kind(1);
    app().set_can_combine(true);
    app().set_busy(true);
    settle();
    // Rests the pointer on the named button and returns its tooltip, or null if the button or the
    // tooltip does not exist. A tooltip that did not open in time is returned too, so callers have
    // to check `shown` themselves.
    auto rest_on = [this](const QString& name) -> QObject* {
        QQuickItem* button = item(name);
        if (!button) return nullptr;
        QObject* tip = button->property("tooltip").value<QObject*>();
        if (!tip) return nullptr;
        const QPoint p = button->mapToScene(QPointF(19, 19)).toPoint();
        QCursor::setPos(win()->mapToGlobal(p));
        QTest::mouseMove(win(), p - QPoint(6, 0));
        QTest::mouseMove(win(), p);
        eventually([&] { return tip->property("shown").toBool(); });
        return tip;
    };
    QObject* union_tip = rest_on(QStringLiteral("unionButton"));
    ASSERT_NE(union_tip, nullptr);
    EXPECT_TRUE(union_tip->property("shown").toBool()) << "no tooltip while busy";
    // The busy word has to come first, on a line of its own, with the usual explanation after the
    // line break.
    EXPECT_TRUE(union_tip->property("text").toString().startsWith(QStringLiteral("Вычисление…\n")));
    {
        const QImage shot = drawn_picture(QStringLiteral("shell-tooltip-busy.png"));
        auto* bubble = union_tip->property("bubble").value<QQuickItem*>();
        ASSERT_NE(bubble, nullptr);
        EXPECT_GT(vx::pixels::ink_in(shot, vx::pixels::rect_of(bubble, shot)), 200) << "the bubble has no text drawn";
    }
    // Takes the pointer off the button, to a point in the viewport, so the first tooltip's hover
    // has ended before the sketch tool is tried.
    QTest::mouseMove(win(), QPoint(700, 400));
    settle();
    app().set_sketch_open(true);
    // The toolbar is created only when the sketch opens. A drawn frame means it has been laid out,
    // so rest_on maps its point from the button's final position.
    ASSERT_TRUE(vx::window_items::frames_drawn(win())) << "the sketch toolbar was never drawn";
    QObject* spline_tip = rest_on(QStringLiteral("sketchSpline"));
    ASSERT_NE(spline_tip, nullptr);
    EXPECT_TRUE(spline_tip->property("shown").toBool()) << "no sketch tooltip in the busy sketch session";
}
