// Drags through the real window with a real X pointer: xdotool presses on the gizmo handle or the
// object where the window draws it, moves and releases, and the controller's camera turns the pointer
// travel into snapped moves, 15-degree turns and 5-mm sizes; Ctrl+Z (Russian layout) during a drag.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <glm/gtc/quaternion.hpp>

#include "main/drag.hpp"
#include "main/main.hpp"
#include "x11_input.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

class Drags : public RealInputEditor {
protected:
    void SetUp() override {
        RealInputEditor::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        app().invoke_add_cube();
        id = scene().objects().front().id;
        ASSERT_TRUE(wait_for([&] { return viewport_size(app()).has_value(); }));
        focus_root();
    }
    const Object& cube() { return *scene().get(id); }

    // Global screen point of a world point in the 3D view.
    QPoint on_screen(glm::vec3 world) {
        const ViewSize size = *viewport_size(app());
        QQuickItem* view = app().viewport_item();
        const qreal dpr = window().effectiveDevicePixelRatio();
        const glm::vec2 px = editor->state.camera->project(world, size.width, size.height);
        return view->mapToGlobal(QPointF(px.x / dpr, px.y / dpr)).toPoint();
    }
    QPoint handle(int axis) {
        const GizmoGeometry g = gizmo_geometry(cube());
        glm::vec3 a(0, 0, 0);
        a[axis] = 0.7f * g.length;
        return on_screen(g.center + a);
    }
    // Screen travel that the camera reads as about `mm` along the axis, for the object where it is now
    // (perspective: once it has moved, the same travel means another distance).
    QPoint travel_along(int axis, float mm) {
        const GizmoGeometry g = gizmo_geometry(cube());
        glm::vec3 a(0, 0, 0);
        a[axis] = g.length;
        const QPoint v = on_screen(g.center + a) - on_screen(g.center);
        return QPoint(qRound(v.x() * mm / g.length), qRound(v.y() * mm / g.length));
    }
    void pointer(const QStringList& args) {
        run(xdotool(), args);
        QTest::qWait(60);
    }
    void move_to(QPoint p) {
        pointer({"mousemove", QString::number(p.x()), QString::number(p.y())});
        at = p;
    }
    void press_at(QPoint p) {
        move_to(p);
        pointer({"mousedown", "1"});
    }
    // In several absolute pointer moves, as a hand would (relative XTEST motion is accelerated).
    void move_by(QPoint d) {
        const QPoint from = at;
        for (int i = 1; i <= 4; ++i) move_to(from + d * i / 4);
    }
    void release() { pointer({"mouseup", "1"}); }

    ObjectId id = 0;
    QPoint at;  // where the pointer is
};

}  // namespace

TEST_F(Drags, GizmoMoveSnapsToTheGridAndIsOneUndoStep) {
    app().invoke_choose_mode(kEditMove);
    const float step = editor->state.camera->grid_step(viewport_logical_height(app()));
    ASSERT_EQ(step, 10.f);
    const glm::vec3 start = cube().transform.translation_mm;
    const std::size_t steps = scene().undo_stack().size();
    app().set_unsaved(false);

    const QPoint by43 = travel_along(0, 43), by100 = travel_along(0, 100);
    press_at(handle(0));
    ASSERT_TRUE(editor->state.drag->has_value()) << "the press did not begin a drag";
    EXPECT_EQ((*editor->state.drag)->axis, std::optional<int>(0));
    move_by(by43);
    EXPECT_EQ(cube().transform.translation_mm.x, start.x + 40) << "43 mm along X lands on the 10 mm grid";
    EXPECT_EQ(cube().transform.translation_mm.y, start.y);
    EXPECT_EQ(cube().transform.translation_mm.z, start.z);
    EXPECT_EQ(app().get_position_x(), "40.0") << "the field follows the drag";
    shot("drag_move_held.png");
    move_by(by100);  // further, then back: from the press every time
    EXPECT_EQ(cube().transform.translation_mm.x, start.x + 140);
    move_by(-by100);
    EXPECT_EQ(cube().transform.translation_mm.x, start.x + 40);
    release();
    EXPECT_FALSE(editor->state.drag->has_value());
    EXPECT_EQ(scene().undo_stack().size(), steps + 1) << "one undo step for the whole drag";
    EXPECT_TRUE(app().get_unsaved());

    ctrl(kKeyZ);
    EXPECT_EQ(cube().transform.translation_mm, start) << "Ctrl+Z undid the whole drag";
}

TEST_F(Drags, CtrlZDuringADragClosesTheGestureAndUndoesIt) {
    app().invoke_choose_mode(kEditMove);
    const glm::vec3 start = cube().transform.translation_mm;
    const std::size_t steps = scene().undo_stack().size();
    const QPoint by31 = travel_along(2, 31), by20 = travel_along(2, 20);
    press_at(handle(2));
    ASSERT_TRUE(editor->state.drag->has_value());
    move_by(by31);
    EXPECT_EQ(cube().transform.translation_mm.z, start.z + 30);

    ctrl(kKeyZ);  // the button still held
    EXPECT_FALSE(scene().gesture().has_value()) << "the undo closed the gesture";
    EXPECT_EQ(cube().transform.translation_mm, start) << "and undid the drag so far";
    move_by(by20);
    EXPECT_EQ(cube().transform.translation_mm, start) << "the rest of the drag moves nothing";
    EXPECT_EQ(app().get_selection_text(), "Перетаскивание не началось");
    shot("drag_undone_while_held.png");
    release();
    EXPECT_EQ(scene().undo_stack().size(), steps);
    EXPECT_TRUE(app().get_selection_text().startsWith(QString::fromStdString(cube().name)))
        << "after the release the caption names the object again: " << app().get_selection_text().toStdString();
    ctrl(kKeyY);
    EXPECT_EQ(cube().transform.translation_mm.z, start.z + 30) << "Ctrl+Y brings the drag back";
}

TEST_F(Drags, FreeRotateAndSizeDragsOfTheObjectItself) {
    const glm::vec3 centre = cube().transform.translation_mm;
    app().invoke_choose_mode(kEditRotate);
    press_at(on_screen(centre));
    ASSERT_TRUE(editor->state.drag->has_value());
    EXPECT_FALSE((*editor->state.drag)->axis.has_value()) << "the object, not a ring";
    move_by(QPoint(50, 0));  // 25 degrees, rounded to the 15-degree steps: 30
    const Quat r = cube().transform.rotation;
    const glm::quat expected = glm::angleAxis(glm::radians(30.f), glm::vec3(0, 1, 0));
    EXPECT_NEAR(std::fabs(r.w * expected.w + r.x * expected.x + r.y * expected.y + r.z * expected.z), 1.0, 1e-6);
    EXPECT_EQ(app().get_rotation_y(), "30.0");
    release();

    app().invoke_choose_mode(kEditSize);
    const std::size_t steps = scene().undo_stack().size();
    press_at(on_screen(centre));
    ASSERT_TRUE(editor->state.drag->has_value());
    move_by(QPoint(0, -21));  // up: 100 + 10.5 mm, snapped to 5
    EXPECT_TRUE(cube().primitive == Primitive(Cube{{110, 110, 110}}));
    shot("drag_size_held.png");
    release();
    EXPECT_EQ(scene().undo_stack().size(), steps + 1);
}

int main(int argc, char** argv) { return run_real_input_tests(argc, argv); }
