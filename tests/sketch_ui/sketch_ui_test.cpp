// The sketch tool's controller without a display: a real camera in the top view, picking, snapping,
// the point limit, contour changes with undo, the extrusion job and its poll, the height drag, placing
// and cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "main/selection.hpp"
#include "../main/app_fixture.hpp"
#include "sketch_ui/sketch_ui.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::sketch_ui;

namespace {

using testing_support::wait_for;

// Wires the controller to a real window and to cells that the tests share with it. Tests act
// through the window's callbacks, and also read or overwrite the draft and camera directly to set
// up states that would take many clicks. The view size and the extrusion function are replaced, so
// no display is needed and the worker can be held back.
struct SketchFixture : testing::Test {
    AppWindow app{nullptr};
    Cell<Scene> scene = make_cell(Scene());
    Cell<std::optional<ObjectId>> selected = make_cell(std::optional<ObjectId>());
    Cell<bool> scene_changed = make_cell(false);
    Cell<Camera> camera = make_cell(Camera());
    Cell<bool> view_changed = make_cell(false);
    // Filled in by install, so a reinstall replaces the draft that the tests look at.
    Cell<Draft> draft;
    // Width and height in physical pixels, then the scale, then the logical height. Changing the
    // scale alone would change the logical size, so tests replace the whole value.
    PointerView view{800, 600, 1.f, 600.f};
    Options options;
    // One entry for each fit request, holding the flag it came with.
    std::vector<bool> fit_calls;
    int commits = 0;
    std::shared_ptr<std::atomic<bool>> gate;  // when set, the extrusion waits for it

    SketchFixture() {
        app.set_home_visible(false);
        app.on_fit_view([this](bool s) { fit_calls.push_back(s); });
        app.on_commit_text([this] { ++commits; });
        // Reads the member on each call, so a test can switch the view in the middle of a sketch
        // without reinstalling.
        options.view = [this](AppWindow&) { return std::optional<PointerView>(view); };
        options.extrude = [this](const Sketch& s) {
            // Without a gate the extrusion runs at once. With one, it stays here until the test or
            // the destructor opens it, which holds the calculating state long enough to be
            // examined.
            if (gate)
                while (!*gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return s.extrude(kExtrudeHeightMm);
        };
        reinstall();
    }
    ~SketchFixture() override {
        // The gate must open before the join: a test that stops early may leave a worker waiting
        // on it, and the join would then never end.
        if (gate) *gate = true;
        join_workers();
    }
    // Needed after any change to the options, since they are handed over at install time. The new
    // draft starts empty, but the window keeps its flags.
    void reinstall() {
        draft = install(app, scene, selected, scene_changed, camera, view_changed, update_selection_text, options);
    }
    Cells cells() const {
        return Cells{draft, scene, selected, scene_changed, camera, view_changed, update_selection_text};
    }

    // Logical pointer position of a sketch point under the current camera.
    glm::vec2 at(glm::vec2 p) const {
        // The projection gives physical pixels while the pointer callback takes logical ones. At
        // scale 2, physical x = 800 becomes logical x = 400.
        return camera->project(world_point(p), view.width, view.height) / view.scale;
    }
    void press(glm::vec2 logical) { app.invoke_sketch_pointer(Press, logical.x, logical.y); }
    void move(glm::vec2 logical) { app.invoke_sketch_pointer(Motion, logical.x, logical.y); }
    void release(glm::vec2 logical) { app.invoke_sketch_pointer(Release, logical.x, logical.y); }
    // Pressing and releasing on the same spot leaves out any drag, so an added point stays where
    // it snapped.
    void click(glm::vec2 p) {
        press(at(p));
        release(at(p));
    }
    void draw_square() {
        // The corners are multiples of the 10 mm grid step, so snapping leaves them unchanged.
        for (glm::vec2 p : {glm::vec2(-40, -40), glm::vec2(40, -40), glm::vec2(40, 40), glm::vec2(-40, 40)}) click(p);
        // Pressing the first point again closes the contour instead of adding a fifth point. The
        // whole square therefore leaves five snapshots in the history.
        click({-40, -40});
    }
    // Starts the job and lets wait_for run until the calculating flag drops. The result is false
    // both on a timeout and when the job ended without a preview. The contour must be closed
    // first, or nothing starts.
    bool extruded() {
        app.invoke_extrude_sketch();
        return wait_for([&] { return !app.get_sketch_calculating(); }) && draft->preview.has_value();
    }
};

// The pitch is the float nearest to a quarter turn, looking straight down. The target keeps its x
// and z but drops to the grid plane at y = -50, and the distance is untouched.
void expect_top_view(const Camera& c, const Camera& before) {
    EXPECT_EQ(c.yaw, 0.f);
    EXPECT_EQ(c.pitch, 1.5707964f);
    EXPECT_EQ(c.target, glm::vec3(before.target.x, -50, before.target.z));
    EXPECT_EQ(c.distance, before.distance);
}

// ---- pure helpers ----

TEST(SketchUi, SnappedPointRoundsHalvesAwayAndClamps) {
    struct Case {
        glm::vec3 on_grid;
        float step;
        glm::vec2 expected;
    };
    // Sketch y is minus world z, so z = -17.6 with step 5 gives y = 20, and z = 2.5 gives -2.5,
    // whose half step rounds away from zero to -5. Clamping limits the result to 1000 either way:
    // 1234 rounds to 1230 and ends at 1000.
    for (const Case& c : {Case{{12.4f, -50, -17.6f}, 5, {10, 20}}, Case{{2.5f, -50, 2.5f}, 5, {5, -5}},
                          Case{{-2.5f, -50, -7.4f}, 5, {-5, 5}}, Case{{1234, -50, -4999}, 10, {1000, 1000}},
                          Case{{-1001, -50, 1001}, 1, {-1000, -1000}}, Case{{149, -50, 0}, 100, {100, 0}}}) {
        EXPECT_EQ(snapped_point(c.on_grid, c.step), c.expected) << c.on_grid.x << "," << c.on_grid.z;
    }
    // The inverse mapping places a sketch point on the grid plane and flips the sign of y again.
    EXPECT_EQ(world_point({3, 4}), glm::vec3(3, -50, -4));
}

TEST(SketchUi, DraftOperations) {
    Draft d;
    // Without a preview the height is the default 10 mm, and there is no command to place.
    EXPECT_EQ(d.height_mm(), 10.f);
    EXPECT_FALSE(d.command());
    d.sketch.points = {{1, 2}};
    d.closed = true;
    // A snapshot holds the closed flag along with the points, so undo can restore both together.
    d.remember();
    ASSERT_EQ(d.history.size(), 1u);
    EXPECT_EQ(d.history[0].sketch.points, d.sketch.points);
    EXPECT_TRUE(d.history[0].closed);
    Object preview;
    preview.name = "Выдавленный контур";
    preview.primitive = Cube{};
    // The mesh is built 10 mm high and the height is kept as a vertical scale, so 2.5 stands for
    // 25 mm.
    preview.transform.scale.y = 2.5f;
    preview.is_hole = true;
    d.preview = preview;
    EXPECT_EQ(d.height_mm(), 25.f);
    const auto add = d.command();
    ASSERT_TRUE(add);
    EXPECT_EQ(add->name, preview.name);
    EXPECT_EQ(add->transform, preview.transform);
    // The command doesn't carry over the hole flag: a placed contour is solid even if the preview
    // was marked otherwise.
    EXPECT_FALSE(add->is_hole);
}

// ---- the state table ----

TEST_F(SketchFixture, BeginTakesTheTopViewAndHoldsBusy) {
    // A target height of 7 makes the move down to the grid plane visible; x and z must survive it.
    camera->target = {30, 7, -20};
    const Camera before = *camera;
    app.invoke_begin_sketch();
    EXPECT_TRUE(app.get_busy());
    EXPECT_TRUE(app.get_sketch_open());
    EXPECT_FALSE(app.get_sketch_calculating());
    EXPECT_TRUE(app.get_sketch_smooth());
    EXPECT_FALSE(app.get_sketch_closed());
    EXPECT_EQ(app.get_sketch_point_count(), 0);
    EXPECT_EQ(app.get_sketch_status(), "");
    expect_top_view(*camera, before);
    ASSERT_TRUE(draft->saved_camera);
    EXPECT_EQ(draft->saved_camera->target, before.target);
    EXPECT_TRUE(*view_changed);
    EXPECT_TRUE(*scene_changed);
    EXPECT_EQ(commits, 1);
    // Begin again while open (busy) changes nothing.
    draft->sketch.points.push_back({1, 1});
    // If this call started over, the point pushed above would be gone.
    app.invoke_begin_sketch();
    EXPECT_EQ(draft->sketch.points.size(), 1u);
}

TEST_F(SketchFixture, BeginRefusedWhileBusyOrOnTheHomeSide) {
    // The first pass sets just the busy flag, the second just the home page, so each has to block
    // the start by itself.
    for (int guard = 0; guard < 2; ++guard) {
        app.set_busy(guard == 0);
        app.set_home_visible(guard == 1);
        const Camera before = *camera;
        app.invoke_begin_sketch();
        EXPECT_FALSE(app.get_sketch_open());
        EXPECT_EQ(camera->pitch, before.pitch);
    }
}

TEST_F(SketchFixture, CallbacksDoNothingWhileClosed) {
    // This is the middle of the 800 by 600 view, a spot that would be usable if the sketch were
    // open.
    app.invoke_sketch_pointer(Press, 400, 300);
    app.invoke_sketch_change(ToggleSmooth);
    app.invoke_extrude_sketch();
    app.invoke_cancel_sketch();
    EXPECT_TRUE(draft->sketch.points.empty());
    EXPECT_TRUE(draft->history.empty());
    EXPECT_FALSE(app.get_busy());
    EXPECT_EQ(app.get_sketch_status(), "");
}

TEST_F(SketchFixture, CancelRestoresTheCameraAndAddsNothing) {
    const Camera before = *camera;
    app.invoke_begin_sketch();
    // Gives the cancel something to clear: points, a closed contour and five snapshots.
    draw_square();
    *camera = camera->orbit(40, 25).zoom(3);  // the user moved the view while drawing
    app.invoke_cancel_sketch();
    // These values come from the camera saved at the start, not from the view the user has turned
    // to since.
    EXPECT_EQ(camera->yaw, before.yaw);
    EXPECT_EQ(camera->pitch, before.pitch);
    EXPECT_EQ(camera->distance, before.distance);
    EXPECT_EQ(camera->target, before.target);
    EXPECT_FALSE(app.get_sketch_open());
    EXPECT_FALSE(app.get_busy());
    EXPECT_TRUE(scene->objects().empty());
    EXPECT_TRUE(draft->sketch.points.empty());
    EXPECT_FALSE(draft->saved_camera);
    EXPECT_TRUE(draft->history.empty());
}

// ---- drawing ----

TEST_F(SketchFixture, PressAddsSnappedPointsAndDragMovesThem) {
    app.invoke_begin_sketch();
    // The expected coordinates below hold only for a 10 mm step: (21, 34) snaps to (20, 30), and
    // (57, -12) to (60, -10).
    ASSERT_EQ(camera->grid_step(view.logical_height), 10.f);
    press(at({21, 34}));
    ASSERT_EQ(draft->sketch.points.size(), 1u);
    EXPECT_EQ(draft->sketch.points[0], glm::vec2(20, 30));
    // The press that adds a point also grabs it, so it can be dragged into place without a second
    // press.
    EXPECT_TRUE(std::holds_alternative<MovePoint>(draft->grab));
    move(at({57, -12}));
    EXPECT_EQ(draft->sketch.points[0], glm::vec2(60, -10));
    // The snapshot is taken on the press and not on each motion, so one undo takes back the point
    // and its drag together.
    EXPECT_EQ(draft->history.size(), 1u) << "a drag is one snapshot";
    release(at({57, -12}));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(draft->grab));
    move(at({0, 0}));  // motion without a grab changes nothing
    EXPECT_EQ(draft->sketch.points[0], glm::vec2(60, -10));
    EXPECT_EQ(app.get_sketch_point_count(), 1);
    // Far outside the plane's limits: clamped.
    press(at({990, 0}) + glm::vec2(2000, 0));
    ASSERT_EQ(draft->sketch.points.size(), 2u);
    EXPECT_EQ(draft->sketch.points[1].x, 1000.f);
}

TEST_F(SketchFixture, PickingWithinTenLogicalPixelsTheEarlierPointWins) {
    app.invoke_begin_sketch();
    // 1 mm is about 1.9 px at this distance: the two points lie about 7.6 px apart.
    draft->sketch.points = {{0, 0}, {4, 0}};
    // The press lands exactly on the second point, yet the first is also within 10 pixels, and the
    // lower index wins over the nearer point.
    press(at({4, 0}));
    ASSERT_TRUE(std::holds_alternative<MovePoint>(draft->grab));
    EXPECT_EQ(std::get<MovePoint>(draft->grab).index, 0u);
    // Two points can't form a contour, so pressing the first one moves it; closing needs at least
    // three.
    EXPECT_EQ(draft->sketch.points.size(), 2u) << "the first point of a short contour is grabbed, not closed";
    release(at({4, 0}));
    // Just inside and just outside the radius, at scale 1 and 2.
    for (float scale : {1.f, 2.f}) {
        // Physical size and scale grow together, so the logical view stays 800 by 600. The radius
        // must be measured in logical pixels: 9.5 of them are 19 physical ones at scale 2 and
        // still a hit.
        view = PointerView{800 * std::uint32_t(scale), 600 * std::uint32_t(scale), scale, 600.f};
        draft->sketch.points = {{100, 100}};
        draft->history.clear();
        press(at({100, 100}) + glm::vec2(0, 9.5f));
        EXPECT_EQ(draft->sketch.points.size(), 1u) << scale;
        EXPECT_TRUE(std::holds_alternative<MovePoint>(draft->grab));
        release({0, 0});
        // Half a pixel outside the radius misses the point, so the press adds a new one.
        press(at({100, 100}) + glm::vec2(10.5f, 0));
        EXPECT_EQ(draft->sketch.points.size(), 2u) << scale;
        release({0, 0});
    }
}

TEST_F(SketchFixture, FirstPointClosesAndAClosedContourTakesNoPoints) {
    app.invoke_begin_sketch();
    draw_square();
    EXPECT_TRUE(draft->closed);
    EXPECT_TRUE(app.get_sketch_closed());
    EXPECT_EQ(draft->sketch.points.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(draft->grab));
    // An empty spot far from the square: on an open contour this click would add a point.
    click({200, 200});
    EXPECT_EQ(draft->sketch.points.size(), 4u);
    // The first point of a closed contour is grabbed and moved like any other.
    press(at({-40, -40}));
    EXPECT_TRUE(std::holds_alternative<MovePoint>(draft->grab));
    move(at({-60, -40}));
    EXPECT_EQ(draft->sketch.points[0], glm::vec2(-60, -40));
    EXPECT_TRUE(draft->closed);
}

TEST_F(SketchFixture, TheHundredTwentyNinthPointIsRefused) {
    app.invoke_begin_sketch();
    // Written straight into the draft, which leaves the history alone. The row runs from x = -900
    // to 370 at y = -900, far from the press below, so that press can't pick an existing point.
    for (int i = 0; i < 128; ++i) draft->sketch.points.push_back({-900.f + 10.f * i, -900});
    const std::size_t history = draft->history.size();
    press(at({0, 300}));
    EXPECT_EQ(draft->sketch.points.size(), 128u);
    EXPECT_EQ(app.get_sketch_status(), "Не больше 128 точек");
    // A refused press takes no snapshot; otherwise the next undo would seem to do nothing.
    EXPECT_EQ(draft->history.size(), history);
    release(at({0, 300}));
    // The warning lasts while the button is held and goes away on release.
    EXPECT_EQ(app.get_sketch_status(), "");
}

TEST_F(SketchFixture, ContourChangesAndUndo) {
    app.invoke_begin_sketch();
    draw_square();
    // A copy, because the draft's own points change below.
    const std::vector<glm::vec2> square = draft->sketch.points;
    app.invoke_sketch_change(ToggleSmooth);
    EXPECT_FALSE(app.get_sketch_smooth());
    app.invoke_sketch_change(ToggleClosed);
    EXPECT_FALSE(app.get_sketch_closed());
    app.invoke_sketch_change(ToggleClosed);
    EXPECT_TRUE(app.get_sketch_closed());
    app.invoke_sketch_change(RemoveLast);
    EXPECT_EQ(app.get_sketch_point_count(), 3);
    EXPECT_FALSE(draft->closed) << "removing a point opens the contour";
    app.invoke_sketch_change(Clear);
    EXPECT_EQ(app.get_sketch_point_count(), 0);
    // Undo takes back one change at a time, points, spline and closed flag together.
    app.invoke_sketch_change(Undo);
    // Undoing the clear brings back the three points left by the removal, still open.
    EXPECT_EQ(draft->sketch.points.size(), 3u);
    EXPECT_FALSE(draft->closed);
    app.invoke_sketch_change(Undo);
    EXPECT_EQ(draft->sketch.points, square);
    EXPECT_TRUE(draft->closed);
    // The spline was switched off before the removal, so this snapshot already has it off.
    EXPECT_FALSE(draft->sketch.smooth);
    // Three undos take back the two closed toggles and then the spline toggle, ending with the
    // square just after it was closed.
    app.invoke_sketch_change(Undo);
    app.invoke_sketch_change(Undo);
    app.invoke_sketch_change(Undo);
    EXPECT_TRUE(draft->sketch.smooth);
    EXPECT_TRUE(draft->closed);
    // Back through the presses that drew the square: the closing press, then each point.
    for (std::size_t n = 4; n > 0; --n) {
        // The first undo here takes back the closing press, which added no point, so all four
        // remain. Each later one removes a point, down to a single one.
        app.invoke_sketch_change(Undo);
        EXPECT_EQ(draft->sketch.points.size(), n) << n;
        if (n == 4) {
            EXPECT_FALSE(draft->closed);
        }
    }
    app.invoke_sketch_change(Undo);
    EXPECT_TRUE(draft->sketch.points.empty());
    EXPECT_TRUE(draft->history.empty());
    app.invoke_sketch_change(Undo);  // empty history: nothing, no crash
    EXPECT_TRUE(draft->sketch.points.empty());
}

TEST_F(SketchFixture, NoOpCodesRecordASnapshotThatUndoTakesBack) {
    app.invoke_begin_sketch();
    click({0, 0});
    click({50, 0});
    // Two points can't be closed, there is no preview to discard, and 9 and -1 match no change.
    // The snapshot is taken before the code is looked at, so these calls are recorded too.
    for (int code : {int(ToggleClosed), int(DiscardPreview), 9, -1}) {
        const std::size_t before = draft->history.size();
        app.invoke_sketch_change(code);
        EXPECT_EQ(draft->history.size(), before + 1) << code;
        EXPECT_FALSE(draft->closed);
        app.invoke_sketch_change(Undo);
        EXPECT_EQ(draft->history.size(), before);
        EXPECT_EQ(draft->sketch.points.size(), 2u);
    }
}

// ---- extrusion ----

TEST_F(SketchFixture, ExtrudingAnOpenContourStartsNothing) {
    int started = 0;
    // Counts the attempts without running the job, so the zero below proves that the open contour
    // was refused before a worker was asked for.
    options.start = [&](std::function<void()>) {
        ++started;
        return false;
    };
    reinstall();
    app.invoke_begin_sketch();
    click({0, 0});
    click({50, 0});
    // Three points are enough for a contour, which leaves its being open as the reason for the
    // refusal.
    click({50, 50});
    app.invoke_extrude_sketch();
    EXPECT_EQ(app.get_sketch_status(), "Сначала замкните контур");
    EXPECT_FALSE(app.get_sketch_calculating());
    EXPECT_EQ(started, 0);
}

TEST_F(SketchFixture, ExtrusionShowsAPreviewTenMillimetresHighAndIgnoresInputMeanwhile) {
    // Set before the job starts, so the worker is certain to be still waiting while the checks
    // below run.
    gate = std::make_shared<std::atomic<bool>>(false);
    const Camera before = *camera;
    app.invoke_begin_sketch();
    draw_square();
    app.invoke_extrude_sketch();
    EXPECT_TRUE(app.get_sketch_calculating());
    EXPECT_EQ(app.get_sketch_status(), "Построение…");
    // While it runs every sketch callback is ignored.
    const std::size_t history = draft->history.size();
    click({300, 300});
    app.invoke_sketch_change(Clear);
    app.invoke_cancel_sketch();
    app.invoke_extrude_sketch();
    // An accepted clear would have added a snapshot and emptied the points.
    EXPECT_EQ(draft->history.size(), history);
    EXPECT_EQ(draft->sketch.points.size(), 4u);
    EXPECT_TRUE(app.get_sketch_open());
    *gate = true;
    ASSERT_TRUE(wait_for([&] { return !app.get_sketch_calculating(); }));
    ASSERT_TRUE(draft->preview);
    const Object& p = *draft->preview;
    EXPECT_EQ(p.name, "Выдавленный контур");
    // The base lies on the grid at -50 and the solid is 10 mm high, so its centre is at -50 + 5 =
    // -45.
    EXPECT_EQ(p.transform.translation_mm.y, -45.f);
    EXPECT_EQ(p.transform.scale.y, 1.f);
    EXPECT_TRUE(app.get_sketch_extruding());
    EXPECT_EQ(app.get_sketch_status(), "Высота: 10.0 мм");
    // The camera leaves the top view for a slanted one, where the height can be seen and dragged.
    // It aims at the grid below the preview and keeps its distance.
    EXPECT_EQ(camera->yaw, 0.7f);
    EXPECT_EQ(camera->pitch, 0.65f);
    EXPECT_EQ(camera->target, glm::vec3(p.transform.translation_mm.x, -50, p.transform.translation_mm.z));
    EXPECT_EQ(camera->distance, before.distance);
    // The preview lives in the draft until it is placed, so the scene has nothing in it yet.
    EXPECT_TRUE(scene->objects().empty());
}

TEST_F(SketchFixture, FailedExtrusionLeavesTheContourEditable) {
    struct Case {
        const char* name;
        std::function<void(Options&)> setup;
        std::string status;
    };
    // Three ways to fail: the extrusion returns an error, the worker throws, or no worker can be
    // started. The last two share one message, and all of them must clear the calculating flag.
    const std::vector<Case> cases{
        {"self-crossing", [](Options&) {}, "Контур пересекает сам себя. Переместите точки или отключите сплайн"},
        {"throwing worker",
         [](Options& o) { o.extrude = [](const Sketch&) -> ExtrudeResult { throw std::runtime_error("x"); }; },
         "Построение прервано. Попробуйте снова"},
        {"no thread", [](Options& o) { o.start = [](std::function<void()>) { return false; }; },
         "Построение прервано. Попробуйте снова"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case alters the options, so they are put back at the end of the pass and don't leak
        // into the next.
        Options saved = options;
        c.setup(options);
        reinstall();
        // Begin is refused while the window is busy, and a reinstall doesn't touch the window's
        // flags.
        app.set_busy(false);
        app.set_sketch_open(false);
        app.invoke_begin_sketch();
        // A bow tie: the second and fourth edges cross.
        for (glm::vec2 p : {glm::vec2(0, 0), glm::vec2(60, 60), glm::vec2(60, 0), glm::vec2(0, 60)}) click(p);
        click({0, 0});
        app.invoke_sketch_change(ToggleSmooth);  // straight edges
        ASSERT_TRUE(draft->closed);
        app.invoke_extrude_sketch();
        ASSERT_TRUE(wait_for([&] { return !app.get_sketch_calculating(); }));
        EXPECT_EQ(app.get_sketch_status().toStdString(), c.status);
        EXPECT_FALSE(draft->preview);
        EXPECT_EQ(draft->sketch.points.size(), 4u);
        // Removing a point works only without a preview and with no job running, so the drop to
        // three points shows that the sketch is editable again.
        app.invoke_sketch_change(RemoveLast);  // back in drawing
        EXPECT_EQ(draft->sketch.points.size(), 3u);
        app.invoke_cancel_sketch();
        options = saved;
    }
}

TEST_F(SketchFixture, HeightDragInTenthsOfAMillimetreWithinLimits) {
    app.invoke_begin_sketch();
    draw_square();
    ASSERT_TRUE(extruded());
    const glm::vec3 base = draft->preview->transform.translation_mm;
    // Projecting the centre and a spot 10 mm above it gives the pixels that one millimetre of
    // height takes up on screen. The view scale is 1 here, so these physical pixels serve directly
    // as logical pointer positions.
    const glm::vec2 p0 = camera->project(base, view.width, view.height);
    const glm::vec2 p1 = camera->project(base + glm::vec3(0, 10, 0), view.width, view.height);
    const glm::vec2 per_mm = (p1 - p0) / 10.f;
    ASSERT_LT(per_mm.y, 0.f) << "up on screen is up in the world";
    const glm::vec2 start(200, 200);
    press(start);
    ASSERT_TRUE(std::holds_alternative<Height>(draft->grab));
    struct Case {
        float mm;          // travel along the preview's vertical, in mm of height
        float expected;    // resulting height
    };
    // Heights are 10 mm plus the travel, rounded to tenths and held between 0.1 and 2000: 15.04
    // gives 15.0, 12.26 gives 12.3, and -40 ends at 0.1. Travel counts from the press and not from
    // the last motion, which is why 0 returns to 10 even after the upper limit.
    for (const Case& c : {Case{5.04f, 15.f}, Case{2.26f, 12.3f}, Case{-9.5f, 0.5f}, Case{-50.f, 0.1f},
                          Case{5000.f, 2000.f}, Case{0.f, 10.f}}) {
        move(start + per_mm * c.mm);
        EXPECT_NEAR(draft->height_mm(), c.expected, 1e-3) << c.mm;
        const Transform& t = draft->preview->transform;
        // Scaling works about the centre, so the centre has to move as well. At 15 mm the scale is
        // 1.5 and the centre -42.5, which leaves the base at -42.5 - 7.5 = -50.
        EXPECT_NEAR(t.translation_mm.y - 5.f * t.scale.y, -50.f, 1e-3) << "the base stays on the grid";
        EXPECT_EQ(t.translation_mm.x, base.x);
    }
    move(start + per_mm * 2.26f);
    EXPECT_EQ(app.get_sketch_status(), "Высота: 12.3 мм");
    release(start);
    // A new drag starts from the height reached.
    press(start);
    move(start + per_mm * 1.f);
    // The release back at the start point left the height at 12.3, and one more millimetre makes
    // 13.3.
    EXPECT_NEAR(draft->height_mm(), 13.3f, 1e-3);
    // A degenerate grab (non-finite height) is no change.
    draft->grab = Height{13.3f, std::numeric_limits<float>::infinity(), 0, per_mm.x, per_mm.y};
    move(start);
    EXPECT_NEAR(draft->height_mm(), 13.3f, 1e-3);
    // With a zero screen direction there is nothing to measure the travel along, so the height
    // must stay as it is.
    draft->grab = Height{13.3f, 0, 0, 0, 0};
    move(start);
    EXPECT_NEAR(draft->height_mm(), 13.3f, 1e-3);
}

TEST_F(SketchFixture, WithAPreviewOnlyEditContourActs) {
    const Camera before = *camera;
    app.invoke_begin_sketch();
    draw_square();
    ASSERT_TRUE(extruded());
    const std::size_t history = draft->history.size();
    // With a preview shown, a press grabs the height, which gives the changes below a grab to end.
    press({100, 100});
    for (SketchChange code : {ToggleSmooth, RemoveLast, Clear, Undo, ToggleClosed}) app.invoke_sketch_change(code);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(draft->grab)) << "a change ends the grab";
    EXPECT_TRUE(draft->preview);
    EXPECT_EQ(draft->sketch.points.size(), 4u);
    // Unlike the no-op codes while drawing, changes ignored because of a preview leave no
    // snapshot.
    EXPECT_EQ(draft->history.size(), history);
    app.invoke_sketch_change(DiscardPreview);
    EXPECT_FALSE(draft->preview);
    EXPECT_FALSE(app.get_sketch_extruding());
    EXPECT_EQ(app.get_sketch_status(), "");
    // Editing the contour again returns to the top view, while the closed contour and the camera
    // distance are kept.
    EXPECT_EQ(camera->yaw, 0.f);
    EXPECT_EQ(camera->pitch, 1.5707964f);
    EXPECT_EQ(camera->target.y, -50.f);
    EXPECT_EQ(camera->distance, before.distance);
    EXPECT_TRUE(draft->closed);
}

TEST_F(SketchFixture, PlacingAddsOneSelectedObjectAsOneUndoStep) {
    app.invoke_begin_sketch();
    draw_square();
    ASSERT_TRUE(extruded());
    press({200, 200});
    // Moving 50 pixels up the screen makes the solid taller, so the placed object must carry the
    // dragged height and not the default.
    move({200, 150});
    release({200, 150});
    const float height = draft->height_mm();
    ASSERT_GT(height, 10.f);
    // Starting the sketch has already counted one commit, so the counter is reset to see the one
    // made by placing.
    commits = 0;
    // With a preview present, the same callback that started the extrusion now places the result.
    app.invoke_extrude_sketch();
    ASSERT_EQ(scene->objects().size(), 1u);
    const Object& placed = scene->objects()[0];
    EXPECT_EQ(placed.name, "Выдавленный контур");
    EXPECT_FALSE(placed.is_hole);
    EXPECT_NEAR(placed.transform.scale.y * 10.f, height, 1e-4);
    EXPECT_EQ(*selected, std::optional<ObjectId>(placed.id));
    EXPECT_EQ(app.get_group_ids()->to_list(), QStringList{QString::number(placed.id)});
    EXPECT_TRUE(app.get_unsaved());
    EXPECT_FALSE(app.get_sketch_open());
    EXPECT_FALSE(app.get_busy());
    EXPECT_FALSE(app.get_sketch_extruding());
    EXPECT_EQ(app.get_status_text(), "Контур создан");
    // Placing asks for one fit of the view.
    EXPECT_EQ(fit_calls, std::vector<bool>{true});
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(draft->preview);
    EXPECT_FALSE(draft->saved_camera);
    EXPECT_EQ(camera->pitch, 0.65f) << "the camera stays in the preview view";
    // A single undo must empty the scene, so adding the object can't be split over several steps.
    ASSERT_TRUE(scene->undo());
    EXPECT_TRUE(scene->objects().empty());
    show_status(app, "");
}

TEST_F(SketchFixture, RefusedPlacementKeepsThePreview) {
    app.invoke_begin_sketch();
    draw_square();
    ASSERT_TRUE(extruded());
    // With the id counter at its limit the scene refuses the new object, which is a failure that
    // the contour itself doesn't cause.
    scene->set_next_id_for_testing(kMaxObjectId);
    app.invoke_extrude_sketch();
    EXPECT_EQ(app.get_sketch_status(), QString::fromUtf8(message(SceneError::IdsExhausted)));
    // The sketch stays open with its preview, so the work isn't lost and the user can still edit
    // or cancel.
    EXPECT_TRUE(app.get_sketch_open());
    EXPECT_TRUE(draft->preview);
    EXPECT_TRUE(scene->objects().empty());
}

}  // namespace

int main(int argc, char** argv) { return testing_support::run_controller_tests(argc, argv); }
