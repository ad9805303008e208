// The sketch tool in the real window, as a user drives it: a project opened from the library, the tool
// opened from the shape palette, a square drawn with clicks in the 3D view and closed on its first
// point, smoothed with the spline button, extruded and placed from the sketch toolbar; and frames keep
// coming while a slow merge runs.
#include <atomic>
#include <chrono>
#include <thread>

#include <qpa/qwindowsysteminterface.h>

#include "app_fixture.hpp"
#include "main/jobs.hpp"
#include "sketch_ui/sketch_ui.hpp"
#include "workspace/workspace.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

class SketchWindow : public EditorWindowTest {
protected:
    // A project the user made earlier, so the library has a card to open.
    void before_start() override {
        auto made = workspace::create("Эскизы", projects_dir());
        ASSERT_TRUE(made.ok()) << made.error();
    }

    // Window coordinates of a sketch point under the live camera.
    QPoint at(glm::vec2 p) {
        const auto view = viewport_size(app());
        EXPECT_TRUE(view.has_value());
        if (!view) return {};
        const float dpr = static_cast<float>(window().effectiveDevicePixelRatio());
        const glm::vec2 px = state().camera->project(sketch_ui::world_point(p), view->width, view->height);
        return app().viewport_item()->mapToScene(QPointF(px.x / dpr, px.y / dpr)).toPoint();
    }

    QString words(const char* button) { return item(QString::fromLatin1(button))->property("accessibleLabel").toString(); }
    bool enabled(const char* button) { return item(QString::fromLatin1(button))->property("buttonEnabled").toBool(); }

    // A key as the X server delivers it: with its physical code (evdev + 8), through the windowing layer.
    void physical_key(Qt::Key key, quint32 x11_code, const QString& text = {}) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QWindowSystemInterface::handleExtendedKeyEvent(&window(), type, key, Qt::NoModifier, x11_code, 0, 0, text);
            QWindowSystemInterface::flushWindowSystemEvents();
        }
        QTest::qWait(20);
    }
    void draw_triangle() {
        for (glm::vec2 p : {glm::vec2(-50, -30), glm::vec2(50, -30), glm::vec2(0, 60)}) click_at(at(p));
    }

    // Texts of the tooltips shown now.
    std::vector<QString> open_tooltips() {
        std::vector<QString> out;
        for (QQuickItem* tip : find_items(window().contentItem(), QStringLiteral("tooltipPopup"))) {
            if (!tip->isVisible()) continue;
            QQuickItem* label = find_item(tip, QStringLiteral("tipLabel"));
            out.push_back(label ? label->property("text").toString() : QString());
        }
        return out;
    }

    // The 3D view's part of a screenshot.
    QImage view_part(const QImage& shot) {
        QQuickItem* v = app().viewport_item();
        const qreal dpr = window().effectiveDevicePixelRatio();
        const QRectF r = v->mapRectToScene(QRectF(0, 0, v->width(), v->height()));
        return shot.copy(QRect((r.topLeft() * dpr).toPoint(), (r.size() * dpr).toSize()));
    }
};

TEST_F(SketchWindow, DrawSmoothExtrudeAndPlaceThroughTheToolbar) {
    wait_until_shown();
    click(QStringLiteral("projectOpenButton"));
    ASSERT_FALSE(app().get_home_visible()) << "the card opens the project in the editor";

    // The palette's "Контур" opens the tool: top view, the scrim, the side panel and the toolbar.
    click(QStringLiteral("shapeSketch"));
    ASSERT_TRUE(app().get_sketch_open());
    EXPECT_TRUE(app().get_busy());
    EXPECT_EQ(state().camera->pitch, 1.5707964f);
    EXPECT_TRUE(exists(QStringLiteral("sketchScrim")));
    EXPECT_EQ(item(QStringLiteral("sketchTitle"))->property("text").toString(), QStringLiteral("Режим контура"));
    EXPECT_EQ(words("sketchSpline"), QStringLiteral("Сплайн"));
    EXPECT_FALSE(enabled("sketchExtrude"));
    picture(QStringLiteral("sketch-1-opened.png"));

    // Straight segments first, so the square shows its corners.
    click(QStringLiteral("sketchSpline"));
    EXPECT_FALSE(app().get_sketch_smooth());
    EXPECT_EQ(words("sketchSpline"), QStringLiteral("Отрезки"));

    // Four corners clicked in the 3D view, then the first one again closes the contour.
    const std::vector<glm::vec2> corners{{-40, -40}, {40, -40}, {40, 40}, {-40, 40}};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        click_at(at(corners[i]));
        EXPECT_EQ(app().get_sketch_point_count(), int(i + 1));
        EXPECT_EQ(enabled("sketchCloseToggle"), i + 1 >= 3) << i;
    }
    EXPECT_EQ(state().draft->sketch.points, corners);
    EXPECT_FALSE(enabled("sketchExtrude")) << "an open contour cannot be extruded";
    click_at(at(corners[0]));
    ASSERT_TRUE(app().get_sketch_closed());
    EXPECT_EQ(app().get_sketch_point_count(), 4) << "closing adds no point";
    EXPECT_EQ(words("sketchCloseToggle"), QStringLiteral("Разомкнуть контур"));
    EXPECT_TRUE(enabled("sketchExtrude"));
    const QImage square = view_part(picture(QStringLiteral("sketch-2-square-closed.png")));

    // The spline button smooths the closed contour; the view shows the curve in place of the square.
    click(QStringLiteral("sketchSpline"));
    EXPECT_TRUE(app().get_sketch_smooth());
    EXPECT_TRUE(state().draft->sketch.smooth);
    EXPECT_TRUE(app().get_sketch_closed()) << "smoothing keeps the contour closed";
    EXPECT_EQ(words("sketchSpline"), QStringLiteral("Сплайн"));
    const QImage smooth = view_part(picture(QStringLiteral("sketch-3-smoothed.png")));
    EXPECT_NE(square, smooth) << "the 3D view did not change when the contour was smoothed";

    // "Экструдировать" on the toolbar builds the preview on a worker.
    EXPECT_EQ(words("sketchExtrude"), QStringLiteral("Экструдировать"));
    click(QStringLiteral("sketchExtrude"));
    ASSERT_TRUE(wait_for([&] { return app().get_sketch_extruding() && !app().get_sketch_calculating(); }));
    EXPECT_EQ(app().get_sketch_status(), QStringLiteral("Высота: 10.0 мм"));
    EXPECT_EQ(item(QStringLiteral("sketchTitle"))->property("text").toString(), QStringLiteral("Экструдирование"));
    EXPECT_FALSE(exists(QStringLiteral("sketchSpline")));
    EXPECT_TRUE(exists(QStringLiteral("sketchEditContour")));
    EXPECT_EQ(words("sketchExtrude"), QStringLiteral("Готово"));
    picture(QStringLiteral("sketch-4-preview.png"));

    // The height follows a drag upwards in the view.
    const QPoint from = at({0, 0});
    QTest::mouseMove(&window(), from);
    QTest::mousePress(&window(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(&window(), from - QPoint(0, 6 * i), 10);
    QTest::mouseRelease(&window(), Qt::LeftButton, {}, from - QPoint(0, 60), 10);
    const float height = state().draft->height_mm();
    EXPECT_GT(height, 10.f);
    EXPECT_EQ(app().get_sketch_status(), QStringLiteral("Высота: ") + QString::number(double(height), 'f', 1) +
                                             QStringLiteral(" мм"));
    picture(QStringLiteral("sketch-5-height.png"));

    // "Готово" places the body: one new object, selected, the tool closed, the project unsaved.
    click(QStringLiteral("sketchExtrude"));
    EXPECT_FALSE(app().get_sketch_open());
    EXPECT_FALSE(app().get_busy());
    EXPECT_FALSE(exists(QStringLiteral("sketchToolbar")));
    const Scene& scene = *state().scene;
    ASSERT_EQ(scene.objects().size(), 1u);
    const Object& placed = scene.objects()[0];
    EXPECT_EQ(placed.name, "Выдавленный контур");
    EXPECT_NEAR(placed.transform.scale.y * 10.f, height, 1e-4);
    const MeshPtr* mesh = placed.primitive.mesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_GT((*mesh)->vertices.size(), 4u * 2u * 4u) << "the spline, not the four corners, was extruded";
    EXPECT_EQ(*state().selected, std::optional<ObjectId>(placed.id));
    EXPECT_TRUE(app().get_unsaved());
    EXPECT_EQ(app().get_status_text(), QStringLiteral("Контур создан"));
    EXPECT_FALSE(app().get_selection_text().isEmpty());
    picture(QStringLiteral("sketch-6-placed.png"));

    // The keyboard is the editor's again: the arrows move the new body.
    const glm::vec3 at_placing = placed.transform.translation_mm;
    QTest::keyClick(&window(), Qt::Key_Right);
    QTest::qWait(30);
    const glm::vec3 nudged = state().scene->objects()[0].transform.translation_mm;
    EXPECT_GT(nudged.x, at_placing.x);
    EXPECT_EQ(nudged.z, at_placing.z);
}

// Back from the preview to the points with the pencil, a point taken away, and the sketch abandoned
// with the cross: nothing is added and the camera returns to where the user left it.
TEST_F(SketchWindow, EditContourAndCancelFromTheToolbar) {
    wait_until_shown();
    click(QStringLiteral("projectOpenButton"));
    ASSERT_FALSE(app().get_home_visible());
    const Camera before = *state().camera;
    click(QStringLiteral("shapeSketch"));
    ASSERT_TRUE(app().get_sketch_open());
    const Camera top = *state().camera;
    for (glm::vec2 p : {glm::vec2(-50, -30), glm::vec2(50, -30), glm::vec2(0, 60), glm::vec2(-50, -30)}) click_at(at(p));
    ASSERT_TRUE(app().get_sketch_closed());
    click(QStringLiteral("sketchExtrude"));
    ASSERT_TRUE(wait_for([&] { return app().get_sketch_extruding() && !app().get_sketch_calculating(); }));
    EXPECT_NE(state().camera->pitch, top.pitch) << "the view turns towards the preview";

    click(QStringLiteral("sketchEditContour"));
    EXPECT_FALSE(app().get_sketch_extruding());
    EXPECT_TRUE(app().get_sketch_closed());
    EXPECT_EQ(app().get_sketch_point_count(), 3);
    EXPECT_EQ(state().camera->pitch, top.pitch) << "back to the top view";
    EXPECT_EQ(app().get_sketch_status(), QString());
    EXPECT_TRUE(exists(QStringLiteral("sketchSpline")));
    EXPECT_EQ(item(QStringLiteral("sketchTitle"))->property("text").toString(), QStringLiteral("Режим контура"));

    click(QStringLiteral("sketchRemovePoint"));
    EXPECT_EQ(app().get_sketch_point_count(), 2);
    EXPECT_FALSE(app().get_sketch_closed());
    EXPECT_FALSE(item(QStringLiteral("sketchCloseToggle"))->property("buttonEnabled").toBool());
    picture(QStringLiteral("sketch-7-edited.png"));

    click(QStringLiteral("sketchCancel"));
    EXPECT_FALSE(app().get_sketch_open());
    EXPECT_FALSE(app().get_busy());
    EXPECT_TRUE(state().scene->objects().empty());
    EXPECT_FALSE(app().get_unsaved());
    EXPECT_EQ(state().camera->pitch, before.pitch);
    EXPECT_EQ(state().camera->yaw, before.yaw);
    EXPECT_EQ(state().camera->target, before.target);
    EXPECT_FALSE(exists(QStringLiteral("sketchScrim")));
    picture(QStringLiteral("sketch-8-cancelled.png"));
}

// The sketch tool's keys, pressed as a keyboard presses them: Backspace takes the last point, Return
// extrudes and places even while a toolbar button holds the focus, Escape abandons the next sketch.
TEST_F(SketchWindow, KeysDriveTheToolWhateverButtonHasFocus) {
    constexpr quint32 kBackspace = 14 + 8, kReturn = 28 + 8, kEscape = 1 + 8;
    wait_until_shown();
    click(QStringLiteral("projectOpenButton"));
    click(QStringLiteral("shapeSketch"));
    ASSERT_TRUE(app().get_sketch_open());
    draw_triangle();
    ASSERT_EQ(app().get_sketch_point_count(), 3);
    physical_key(Qt::Key_Backspace, kBackspace);
    EXPECT_EQ(app().get_sketch_point_count(), 2);
    click_at(at({0, 60}));
    click_at(at({-50, -30}));
    ASSERT_TRUE(app().get_sketch_closed());

    // The spline toggle holds the keyboard, as Tab leaves it; Return is still the tool's, not the button's.
    click(QStringLiteral("sketchSpline"));
    EXPECT_FALSE(app().get_sketch_smooth());
    QQuickItem* spline = find_item(item(QStringLiteral("sketchSpline")), QStringLiteral("buttonFocus"));
    ASSERT_NE(spline, nullptr);
    spline->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(window().activeFocusItem(), spline);
    physical_key(Qt::Key_Return, kReturn, QStringLiteral("\r"));
    EXPECT_FALSE(app().get_sketch_smooth()) << "Return reached the focused spline toggle";
    ASSERT_TRUE(wait_for([&] { return app().get_sketch_extruding() && !app().get_sketch_calculating(); }));
    physical_key(Qt::Key_Return, kReturn, QStringLiteral("\r"));
    EXPECT_FALSE(app().get_sketch_open());
    ASSERT_EQ(state().scene->objects().size(), 1u);

    // A second sketch, abandoned with Escape: nothing more is added.
    click(QStringLiteral("shapeSketch"));
    ASSERT_TRUE(app().get_sketch_open());
    draw_triangle();
    physical_key(Qt::Key_Escape, kEscape);
    EXPECT_FALSE(app().get_sketch_open());
    EXPECT_FALSE(app().get_busy());
    EXPECT_EQ(state().scene->objects().size(), 1u);
}

// A pointer resting on a toolbar button explains it, disabled or not; the text follows the tool's state
// while open, and the tooltip goes with the toolbar when the sketch ends under the pointer.
TEST_F(SketchWindow, ToolbarTooltipsFollowTheToolAndCloseWithIt) {
    constexpr quint32 kEscape = 1 + 8;
    wait_until_shown();
    click(QStringLiteral("projectOpenButton"));
    click(QStringLiteral("shapeSketch"));
    ASSERT_TRUE(app().get_sketch_open());
    draw_triangle();
    QQuickItem* extrude = item(QStringLiteral("sketchExtrude"));
    ASSERT_FALSE(extrude->property("buttonEnabled").toBool());
    QElapsedTimer rested;
    QTest::mouseMove(&window(), centre_of(extrude));
    rested.start();
    EXPECT_TRUE(open_tooltips().empty()) << "opened at once";
    ASSERT_TRUE(wait_for([&] { return !open_tooltips().empty(); }));
    // Seen at the first poll after it opened: a busy machine sees it late, never early. The rest is
    // 500 ms; a coarse timer may end up to 5% early.
    EXPECT_GE(rested.elapsed(), 450) << "opened before the rest time";
    EXPECT_EQ(open_tooltips(), std::vector<QString>{QStringLiteral(
                                   "Экструдировать\nОткрыть предпросмотр. Тяните ЛКМ вверх или вниз для изменения высоты. Enter.")});
    expect_drawn(picture(QStringLiteral("sketch-9-tooltip.png")), QStringLiteral("sketchToolbar"));

    // To the neighbour: the first closes at once, the second after its own rest.
    QTest::mouseMove(&window(), centre_of(item(QStringLiteral("sketchCancel"))));
    QTest::qWait(30);
    EXPECT_TRUE(open_tooltips().empty());
    ASSERT_TRUE(wait_for([&] { return !open_tooltips().empty(); }));
    EXPECT_EQ(open_tooltips(), std::vector<QString>{QStringLiteral("Отмена\nОтменить создание тела. Esc.")});

    // A click on the close toggle under its open tooltip: the tooltip takes the new title and body.
    QQuickItem* toggle = item(QStringLiteral("sketchCloseToggle"));
    QTest::mouseMove(&window(), centre_of(toggle));
    ASSERT_TRUE(wait_for([&] { return open_tooltips().size() == 1 && open_tooltips()[0].startsWith(QStringLiteral("Замкнуть")); }));
    EXPECT_EQ(open_tooltips()[0], QStringLiteral("Замкнуть контур\nСоединить последнюю точку с первой."));
    QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, centre_of(toggle));
    QTest::qWait(30);
    ASSERT_TRUE(app().get_sketch_closed());
    EXPECT_EQ(open_tooltips(), std::vector<QString>{QStringLiteral("Разомкнуть контур\nОткрыть контур для добавления точек.")});

    // Escape ends the sketch under the resting pointer: toolbar and tooltip are gone.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QWindowSystemInterface::handleExtendedKeyEvent(&window(), type, Qt::Key_Escape, Qt::NoModifier, kEscape, 0, 0);
        QWindowSystemInterface::flushWindowSystemEvents();
    }
    QTest::qWait(50);
    EXPECT_FALSE(app().get_sketch_open());
    EXPECT_FALSE(exists(QStringLiteral("sketchToolbar")));
    EXPECT_TRUE(open_tooltips().empty());
}

// While the tool is open the top bar still takes clicks, but its pages and tabs only say, in the sketch
// panel, that the contour is to be finished or cancelled first; the hidden status line stays empty.
TEST_F(SketchWindow, TopBarAsksToFinishTheContourWhileTheToolIsOpen) {
    wait_until_shown();
    click(QStringLiteral("projectOpenButton"));
    ASSERT_FALSE(app().get_home_visible());
    click(QStringLiteral("shapeCube"));  // unsaved: a close would otherwise ask its question
    ASSERT_TRUE(app().get_unsaved());
    click(QStringLiteral("shapeSketch"));
    ASSERT_TRUE(app().get_sketch_open());
    draw_triangle();
    QQuickItem* tab = item(QStringLiteral("tab"));
    ASSERT_NE(tab, nullptr);
    const std::pair<const char*, QPoint> presses[] = {
        {"home", centre_of(item(QStringLiteral("homeButton")))},
        {"settings", centre_of(item(QStringLiteral("settingsButton")))},
        {"tab", tab->mapToScene(QPointF(60, 19)).toPoint()},
        {"tab close", tab->mapToScene(QPointF(164, 19)).toPoint()},
    };
    for (const auto& [what, where] : presses) {
        app().set_status_text(QString());
        app().set_sketch_status(QString());
        click_at(where);
        EXPECT_EQ(app().get_sketch_status(), QStringLiteral("Сначала завершите или отмените контур (Esc)")) << what;
        EXPECT_EQ(app().get_status_text(), QString()) << what;
        EXPECT_TRUE(app().get_sketch_open()) << what;
        EXPECT_FALSE(app().get_home_visible()) << what;
        EXPECT_FALSE(app().get_settings_visible()) << what;
        EXPECT_EQ(app().get_sketch_point_count(), 3) << what;
    }
    EXPECT_TRUE(dialogs->questions.empty());
    EXPECT_TRUE(exists(QStringLiteral("tab")));
}

TEST_F(SketchWindow, FramesKeepComingWhileASlowMergeRuns) {
    wait_until_shown();
    Editor& e = *editor;
    app().set_home_visible(false);
    (void)e.state.scene->apply(cmd::AddObject{"Куб", Cube{glm::vec3(40)}, {}, {1, 1, 1, 1}, false});
    Transform moved;
    moved.translation_mm = {20, 0, 0};
    (void)e.state.scene->apply(cmd::AddObject{"Куб 2", Cube{glm::vec3(40)}, moved, {1, 1, 1, 1}, false});
    *e.state.scene_changed = true;

    auto open = std::make_shared<std::atomic<bool>>(false);
    JobWork work = default_job_work();
    work.merge = [open](std::span<const Object> objects, bool) {
        while (!*open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return csg::combine(objects);
    };
    install_combine_handler(app(), JobCells{e.state.scene, e.state.selected, e.state.scene_changed, e.state.current_path},
                            work);
    app().invoke_combine_scene(false);
    ASSERT_TRUE(app().get_busy());
    const auto drawn = e.bridge->frames_drawn;
    for (int i = 0; i < 10; ++i) {
        *e.state.view_changed = true;  // as an orbit would
        settle(window());
    }
    EXPECT_GE(e.bridge->frames_drawn, drawn + 8) << "frames stopped while the merge computed";
    EXPECT_TRUE(app().get_busy());
    *open = true;
    ASSERT_TRUE(wait_for([&] { return !app().get_busy(); }));
    EXPECT_EQ(app().get_status_text(), QStringLiteral("Объекты объединены"));
    EXPECT_EQ(e.state.scene->objects().size(), 1u);
}

}  // namespace

int main(int argc, char** argv) { return run_window_tests(argc, argv); }
