// The key a user presses next acts on what they just made, checked with real X input (xdotool through
// XTEST under the Russian layout): after a click on a palette or tool button the arrows nudge the
// selection and Space presses nothing; the buttons still work from the keyboard; in the sketch tool
// every Tab stop shows its focus and does what it says; a press outside an open menu only closes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "main/main.hpp"
#include "scene/scene.hpp"
#include "sketch_ui/sketch_ui.hpp"
#include "x11_input.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

class NextKey : public RealInputEditor {
protected:
    float step() { return editor->state.camera->grid_step(viewport_logical_height(app())); }
    const Object& primary() {
        static const Object none{};
        const auto& selected = *editor->state.selected;
        const Object* o = selected ? scene().get(*selected) : nullptr;
        EXPECT_NE(o, nullptr) << "nothing selected";
        return o ? *o : none;
    }
    glm::vec3 at() { return primary().transform.translation_mm; }
    // The focus scope of a push button, found by the button's name.
    QQuickItem* focus_scope_of(const QString& button_name) {
        QQuickItem* b = named(button_name);
        return b ? named(QStringLiteral("buttonFocus"), b) : nullptr;
    }
    // The named button holding the keyboard, or "<none>".
    QString focused_button() {
        for (QQuickItem* it = focus(); it; it = it->parentItem()) {
            const QString n = it->objectName();
            if (!n.isEmpty() && n != QLatin1String("buttonFocus") && n != QLatin1String("buttonFace")) return n;
        }
        return QStringLiteral("<none>");
    }
    // The window coordinates of a sketch point under the live camera, on the display.
    QPoint sketch_point(glm::vec2 p) {
        const auto view = viewport_size(app());
        EXPECT_TRUE(view.has_value());
        if (!view) return {};
        const float dpr = static_cast<float>(window().effectiveDevicePixelRatio());
        const glm::vec2 px = editor->state.camera->project(sketch_ui::world_point(p), view->width, view->height);
        return window().mapToGlobal(app().viewport_item()->mapToScene(QPointF(px.x / dpr, px.y / dpr)).toPoint());
    }
    void click_sketch_point(glm::vec2 p) {
        const int points = app().get_sketch_point_count();
        move_pointer(sketch_point(p));
        run(xdotool(), {QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(wait_for([&] { return app().get_sketch_point_count() == points + 1; })) << "no point added";
    }
    // The stops of one Tab round from the root focus scope, in order, until the first comes again.
    std::vector<QString> tab_round() {
        focus_root();
        std::vector<QString> stops;
        const QQuickItem* first = nullptr;
        for (int i = 0; i < 60; ++i) {
            press(QStringLiteral("Tab"));
            if (focus() == first) break;
            if (!first) first = focus();
            stops.push_back(focused_button());
        }
        return stops;
    }
    // The focused button's border as drawn on screen: its top edge 2 px of the window's text colour
    // (waits for the colour animation to arrive there).
    void expect_focus_drawn(const QString& button_name) {
        QQuickItem* face = named(QStringLiteral("buttonFace"), named(button_name));
        ASSERT_NE(face, nullptr);
        const qreal dpr = window().effectiveDevicePixelRatio();
        const QPointF mid = face->mapToScene(QPointF(face->width() / 2, 0));
        QString drawn;
        const bool light = wait_for([&] {
            settle(window());
            const QImage shot = window().grabWindow();
            drawn.clear();
            bool both = true;
            for (int dy : {0, 1}) {
                const QColor c = shot.pixelColor(((mid + QPointF(0, dy)) * dpr).toPoint());
                drawn += c.name() + QLatin1Char(' ');
                both = both && qGray(c.rgb()) > 225;
            }
            return both;
        }, 5000);
        EXPECT_TRUE(light) << button_name.toStdString() << ": the top border rows are " << drawn.toStdString();
    }
    // Arrow keys move the primary object by one grid step each; waits for each move.
    void expect_arrows_nudge(const std::string& tag) {
        SCOPED_TRACE(tag);
        const float s = step();
        const glm::vec3 from = at();
        press(QStringLiteral("Right"));
        EXPECT_TRUE(wait_for([&] { return at().x == from.x + s; }))
            << "→ moved the object from " << from.x << " to " << at().x << " (step " << s << ")";
        EXPECT_EQ(at().y, from.y);
        EXPECT_EQ(at().z, from.z);
        press(QStringLiteral("ctrl+Up"));
        EXPECT_TRUE(wait_for([&] { return at().y == from.y + s; })) << "Ctrl+↑ did not lift the object";
        press(QStringLiteral("Left"));
        press(QStringLiteral("ctrl+Down"));
        EXPECT_TRUE(wait_for([&] { return at() == from; })) << "← and Ctrl+↓ did not bring it back";
    }
    // Space and Return reach no button: checked after a later arrow key has arrived and acted, so
    // the two keys before it have been handled too.
    void expect_space_and_return_press_nothing(const std::string& tag) {
        SCOPED_TRACE(tag);
        const std::size_t objects = count();
        const bool sketch = app().get_sketch_open();
        const int mode = app().get_edit_mode();
        press(QStringLiteral("space"));
        press(QStringLiteral("Return"));
        const float from = at().x;
        press(QStringLiteral("Right"));
        ASSERT_TRUE(wait_for([&] { return at().x != from; })) << "the arrow after them did not arrive";
        EXPECT_EQ(count(), objects) << "Space or Return pressed a shape button again";
        EXPECT_EQ(app().get_sketch_open(), sketch);
        EXPECT_EQ(app().get_edit_mode(), mode);
        press(QStringLiteral("Left"));
    }
};

struct Shape {
    const char* button;
    int kind;  // primitive_kind of what it adds
};

}  // namespace

// Each palette button: clicked, the new object is selected and the arrows move it at once; Space and
// Return do not add another; no white focus border stays on the button.
TEST_F(NextKey, AfterAPaletteClickTheArrowsMoveTheNewObject) {
    const Shape shapes[] = {{"shapeCube", 1},    {"shapeSphere", 2}, {"shapeCylinder", 3},
                            {"shapeCone", 5},    {"shapePyramid", 6}, {"shapeTorus", 7}};
    for (const Shape& s : shapes) {
        const std::string tag = s.button;
        SCOPED_TRACE(tag);
        const std::size_t before = count();
        button(named(QLatin1String(s.button)), 1);
        ASSERT_TRUE(wait_for([&] { return count() == before + 1; })) << "the click added nothing";
        ASSERT_EQ(app().get_primitive_kind(), s.kind);
        EXPECT_EQ(*editor->state.selected, scene().objects().back().id) << "the new object is not the selection";
        EXPECT_FALSE(focus_scope_of(QLatin1String(s.button))->hasActiveFocus()) << "the button kept the keyboard";
        expect_arrows_nudge(tag);
        expect_space_and_return_press_nothing(tag);
    }
    shot("next_key_after_palette_clicks.png");
}

// The tool buttons of the mode and combine bars: after a click the arrows move the selection.
TEST_F(NextKey, AfterAToolClickTheArrowsMoveTheSelection) {
    add_cubes(1);
    for (const char* tool : {"modeRotate", "modeSize", "modeMove", "modeView", "holeButton"}) {
        SCOPED_TRACE(tool);
        const int mode = app().get_edit_mode();
        const bool hole = primary().is_hole;
        button(named(QLatin1String(tool)), 1);
        ASSERT_TRUE(wait_for([&] { return app().get_edit_mode() != mode || primary().is_hole != hole; }))
            << "the click did nothing";
        expect_arrows_nudge(tool);
        expect_space_and_return_press_nothing(tool);
    }
}

// From the keyboard the buttons work as before: Tab reaches "Куб" with its focus shown, Space presses
// it, and the arrows then move the new cube; Return presses the next button.
TEST_F(NextKey, ButtonsStillWorkFromTheKeyboard) {
    focus_root();
    press(QStringLiteral("Tab"));
    ASSERT_EQ(focused_button(), QStringLiteral("shapeCube"));
    QQuickItem* face = named(QStringLiteral("buttonFace"), named(QStringLiteral("shapeCube")));
    EXPECT_EQ(face->property("border").value<QObject*>()->property("width").toInt(), 2);
    press(QStringLiteral("space"));
    ASSERT_TRUE(wait_for([&] { return count() == 1; })) << "Space did not press the focused button";
    EXPECT_EQ(focused_button(), QStringLiteral("shapeCube")) << "the keyboard left the button it pressed";
    expect_arrows_nudge("after Space on Куб");
    press(QStringLiteral("Tab"));
    ASSERT_EQ(focused_button(), QStringLiteral("shapeSphere"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(wait_for([&] { return count() == 2; })) << "Return did not press the focused button";
    EXPECT_EQ(app().get_primitive_kind(), 2);
    shot("next_key_keyboard_focus_on_sphere.png");
}

// In the sketch tool Tab stops only at the toolbar's enabled buttons, in their order, each with its
// focus border drawn: not at the top bar's buttons (no page can be shown meanwhile) nor at the
// invisible root scope. Space on each stop does what the button says.
TEST_F(NextKey, SketchToolTabStopsAreVisibleAndLive) {
    add_cubes(1);
    button(named(QStringLiteral("shapeSketch")), 1);
    ASSERT_TRUE(wait_for([&] { return app().get_sketch_open(); }));
    park_pointer();
    const std::vector<QString> empty_contour = {QStringLiteral("sketchSpline"), QStringLiteral("sketchCancel")};
    EXPECT_EQ(tab_round(), empty_contour);
    for (const glm::vec2 p : {glm::vec2(-60, -40), glm::vec2(60, -40), glm::vec2(0, 60)}) click_sketch_point(p);
    park_pointer();
    const std::vector<QString> open_triangle = {QStringLiteral("sketchSpline"), QStringLiteral("sketchRemovePoint"),
                                                QStringLiteral("sketchClear"), QStringLiteral("sketchCloseToggle"),
                                                QStringLiteral("sketchCancel")};
    EXPECT_EQ(tab_round(), open_triangle);

    // Each stop by Space: the spline toggle (highlighted, so its focus must still show), then close,
    // which enables the extrude button, a stop from then on.
    auto tab_to = [&](const QString& name) {
        for (int i = 0; i < 10 && focused_button() != name; ++i) press(QStringLiteral("Tab"));
        ASSERT_EQ(focused_button(), name);
    };
    tab_to(QStringLiteral("sketchSpline"));
    expect_focus_drawn(QStringLiteral("sketchSpline"));
    shot("next_key_sketch_spline_focused.png");
    const bool smooth = app().get_sketch_smooth();
    press(QStringLiteral("space"));
    EXPECT_TRUE(wait_for([&] { return app().get_sketch_smooth() != smooth; })) << "Space on the spline toggle";
    tab_to(QStringLiteral("sketchCloseToggle"));
    press(QStringLiteral("space"));
    ASSERT_TRUE(wait_for([&] { return app().get_sketch_closed(); })) << "Space on the close toggle";
    const std::vector<QString> closed_triangle = {QStringLiteral("sketchSpline"), QStringLiteral("sketchRemovePoint"),
                                                  QStringLiteral("sketchClear"), QStringLiteral("sketchCloseToggle"),
                                                  QStringLiteral("sketchExtrude"), QStringLiteral("sketchCancel")};
    EXPECT_EQ(tab_round(), closed_triangle);
    tab_to(QStringLiteral("sketchRemovePoint"));
    press(QStringLiteral("space"));
    EXPECT_TRUE(wait_for([&] { return app().get_sketch_point_count() == 2 && !app().get_sketch_closed(); }))
        << "Space on the remove-point button";
    tab_to(QStringLiteral("sketchClear"));
    press(QStringLiteral("space"));
    EXPECT_TRUE(wait_for([&] { return app().get_sketch_point_count() == 0; })) << "Space on the clear button";
    // The clear button is disabled now: the keyboard went on to a live stop.
    tab_to(QStringLiteral("sketchCancel"));
    expect_focus_drawn(QStringLiteral("sketchCancel"));
    press(QStringLiteral("space"));
    EXPECT_TRUE(wait_for([&] { return !app().get_sketch_open(); })) << "Space on the cancel button";
    EXPECT_EQ(count(), 1u);

    // Back in the editor the top bar's buttons are stops again.
    const std::vector<QString> editor_round = tab_round();
    EXPECT_NE(std::find(editor_round.begin(), editor_round.end(), QStringLiteral("homeButton")), editor_round.end());
}

// A press outside an open menu closes it and does nothing else: with a cube selected, a click on an
// empty spot of the 3D view keeps the selection, a click on a palette button opens nothing; closed,
// the same click deselects as before. On the menu bar a press is the bar's: the open title closes it.
TEST_F(NextKey, APressOutsideAnOpenMenuOnlyClosesIt) {
    add_cubes(1);
    const QString id = QString::number(scene().objects().front().id);
    app().invoke_select_object(id, false);
    QQuickItem* bar = named(QStringLiteral("appMenuBar"));
    auto title = [&](int i) {
        QQuickItem* t = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, t), Q_ARG(int, i));
        return t;
    };
    auto open_index = [&] { return bar->property("openIndex").toInt(); };
    QQuickItem* view = named(QStringLiteral("viewportArea"));
    // An empty spot: the view's lower right corner, away from the cube at the origin.
    auto empty_spot = [&] {
        return window().mapToGlobal(view->mapToScene(QPointF(view->width() - 30, view->height() - 80)).toPoint());
    };
    auto click_global = [&](QPoint p) {
        move_pointer(p);
        const int before = log.buttons;
        run(xdotool(), {QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(wait_for([&] { return log.buttons > before; }));
    };
    auto open_edit_menu = [&] {
        button(title(1), 1);
        ASSERT_TRUE(wait_for([&] { return open_index() == 1; })) << "«Правка» did not open";
    };

    open_edit_menu();
    shot("next_key_edit_menu_open.png");
    click_global(empty_spot());
    EXPECT_TRUE(wait_for([&] { return open_index() == -1; })) << "the click outside left the menu open";
    EXPECT_EQ(group(), QStringList{id}) << "the click that closed the menu also deselected";

    // "Контур" lies below the open menu, not under it.
    open_edit_menu();
    button(named(QStringLiteral("shapeSketch")), 1);
    EXPECT_TRUE(wait_for([&] { return open_index() == -1; }));
    EXPECT_FALSE(app().get_sketch_open()) << "the click that closed the menu also pressed «Контур»";

    // The bar takes presses on itself: the open menu's title closes it again.
    open_edit_menu();
    button(title(1), 1);
    EXPECT_TRUE(wait_for([&] { return open_index() == -1; })) << "a press on the open title did not close it";
    EXPECT_EQ(group(), QStringList{id});

    // The row menu, the same.
    QQuickItem* row = named(QStringLiteral("objectRow"));
    QObject* row_menu = named(QStringLiteral("leftPanel"))->findChild<QObject*>(QStringLiteral("objectMenu"));
    ASSERT_NE(row_menu, nullptr);
    button(row, 3);
    ASSERT_TRUE(wait_for([&] { return row_menu->property("opened").toBool(); })) << "the row menu did not open";
    click_global(empty_spot());
    EXPECT_TRUE(wait_for([&] { return !row_menu->property("visible").toBool(); }));
    EXPECT_EQ(group(), QStringList{id}) << "the click that closed the row menu also deselected";

    // No menu open: the same click deselects, and arrows reach the editor again.
    click_global(empty_spot());
    EXPECT_TRUE(wait_for([&] { return group().isEmpty(); })) << "a click on empty space no longer deselects";
}

// Tab through every field of an object without typing records nothing: no message, no unsaved mark,
// no undo step, the object as it was. For each kind of object, also ones whose values do not show
// exactly in their fields (a palette colour between the 8-bit steps, a turned and moved cylinder, a
// merged mesh, a hole).
TEST_F(NextKey, TabThroughUntouchedFieldsRecordsNothing) {
    app().invoke_add_cube();
    app().invoke_add_sphere();
    app().invoke_add_cone();
    app().invoke_add_pyramid();
    app().invoke_add_torus();
    app().invoke_add_cylinder();
    app().invoke_apply_values(1, QStringLiteral("12.345"), QStringLiteral("-7.5"), QStringLiteral("0.001"));
    app().invoke_apply_values(2, QStringLiteral("33.3"), QStringLiteral("-12.7"), QStringLiteral("100.1"));
    app().invoke_add_cube();
    app().invoke_set_hole(QString());
    // Two overlapping cubes merged into one mesh.
    const std::size_t before_merge = count();
    app().invoke_add_cube();
    app().invoke_apply_values(1, QStringLiteral("-600"), QStringLiteral("0"), QStringLiteral("0"));
    app().invoke_add_cube();
    app().invoke_apply_values(1, QStringLiteral("-550"), QStringLiteral("30"), QStringLiteral("0"));
    const QStringList pair = {QString::number(scene().objects()[before_merge].id),
                              QString::number(scene().objects()[before_merge + 1].id)};
    app().invoke_select_object(pair[0], false);
    app().invoke_select_object(pair[1], true);
    app().invoke_combine_scene(false);
    ASSERT_TRUE(wait_for([&] { return !app().get_busy() && count() == before_merge + 1; }, 120000))
        << app().get_status_text().toStdString();
    ASSERT_TRUE(std::holds_alternative<MeshPrimitive>(scene().objects().back().primitive.shape));
    app().invoke_save_project();
    ASSERT_FALSE(app().get_unsaved()) << app().get_status_text().toStdString();

    QQuickItem* name = named(QStringLiteral("nameField"));
    QQuickItem* panel = named(QStringLiteral("propertiesPanel"));
    const ObjectList objects = scene().objects();
    for (const Object& o : objects) {
        const std::string tag = o.name;
        SCOPED_TRACE(tag);
        app().invoke_select_object(QString::number(o.id), false);
        app().set_status_text(QString());
        const std::size_t steps = scene().undo_stack().size();
        const QString caption = app().get_selection_text();
        button(name, 1);
        ASSERT_TRUE(wait_for([&] { return name->hasActiveFocus(); })) << "the name field took no focus";
        int fields = 1;
        while (ancestor_named(focus(), QStringLiteral("propertiesPanel")) == panel && fields < 20) {
            press(QStringLiteral("Tab"));
            ++fields;
        }
        EXPECT_EQ(focused_button(), QStringLiteral("homeButton")) << "Tab left the panel elsewhere";
        EXPECT_GE(fields, 5) << "Tab skipped the fields";
        EXPECT_FALSE(app().get_text_editing());
        EXPECT_FALSE(app().get_unsaved()) << "the project is marked unsaved";
        EXPECT_EQ(scene().undo_stack().size(), steps) << "an undo step was recorded";
        EXPECT_EQ(app().get_status_text(), QString()) << "a message was shown";
        EXPECT_EQ(app().get_selection_text(), caption);
        EXPECT_TRUE(*scene().get(o.id) == o) << "the object changed";
    }
    EXPECT_TRUE(scene().objects() == objects);
}

int main(int argc, char** argv) { return run_real_input_tests(argc, argv); }
