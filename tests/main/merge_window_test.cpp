// Merging as a user does it, in the real window under a display: two cubes from the palette, one moved
// by its position field to overlap the other, both picked in the object list (the second with Ctrl),
// "Объединить" on the combine bar; then a third cube made a hole on the combine bar, sized through the
// body and merged with the first result. Each step leaves a screenshot in <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app_fixture.hpp"
#include "csg/csg.hpp"
#include "main/main.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

double volume_of(const Object& object) {
    const MeshPtr* mesh = object.primitive.mesh();
    if (!mesh || !*mesh) return -1;
    auto v = csg::checked_volume(**mesh);
    return v.ok() ? v.value() : -1;
}

// The window as its user sees it: buttons, rows and fields found by name and pressed with the mouse.
struct User {
    Editor& editor;
    AppWindow& app;
    QQuickWindow& window;
    vx::pixels::FailurePictures& pictures;

    QQuickItem* item(const char* name) {
        QQuickItem* found = find_item(window.contentItem(), QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << "no item " << name;
        return found;
    }
    static QPoint centre(QQuickItem* it) { return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint(); }

    void click(QQuickItem* it, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ASSERT_NE(it, nullptr);
        const QPoint p = centre(it);
        QTest::mouseMove(&window, p);
        QTest::mousePress(&window, Qt::LeftButton, mods, p, 10);
        QTest::mouseRelease(&window, Qt::LeftButton, mods, p, 20);
        QTest::qWait(30);
    }
    void press(const char* name) { click(item(name)); }

    // The object list's row of the named object.
    QQuickItem* row(const std::string& object_name) {
        ObjectId id = 0;
        for (const Object& o : editor.state.scene->objects())
            if (o.name == object_name) id = o.id;
        for (QQuickItem* r : find_items(window.contentItem(), QStringLiteral("objectRow")))
            if (r->isVisible() && r->property("objectId").toString() == QString::number(id)) return r;
        ADD_FAILURE() << "no row for " << object_name;
        return nullptr;
    }

    // Types into one field of a transform group and commits with Enter.
    void type_into(const char* group, const char* axis, const char* text) {
        QQuickItem* g = item(group);
        ASSERT_NE(g, nullptr);
        QQuickItem* field = find_item(g, QStringLiteral("field") + QLatin1String(axis));
        ASSERT_NE(field, nullptr) << group << " " << axis;
        click(field);
        ASSERT_TRUE(field->hasActiveFocus()) << group << " " << axis;
        QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
        for (const char* c = text; *c; ++c) QTest::keyClick(&window, *c);
        QTest::keyClick(&window, Qt::Key_Return);
        QTest::qWait(30);
    }

    void settle() {
        int swapped = 0;
        auto c = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++swapped; });
        window.requestUpdate();
        wait_for([&] { return swapped >= 3; });
        QObject::disconnect(c);
        // The toast and the button looks finish their animations.
        EXPECT_TRUE(vx::window_items::at_rest(&window));
    }
    QImage picture(const char* name) {
        settle();
        QImage shot = window.grabWindow();
        EXPECT_FALSE(shot.isNull());
        pictures.keep(QString::fromLatin1(name), shot);
        return shot;
    }

    const std::vector<Object>& objects() const { return editor.state.scene->objects(); }
};

}  // namespace

using MergeWindow = EditorWindowTest;

TEST_F(MergeWindow, UnionOfTwoCubesThenAHoleThroughTheResult) {
    Editor& editor = *this->editor;
    User user{editor, *editor.main->app, *editor.main->window, pictures};
    AppWindow& app = user.app;
    app.set_home_visible(false);  // the editor page, as after opening a project
    ASSERT_TRUE(wait_for([&] { return editor.bridge->frames_drawn > 0; }));
    user.window.requestActivate();
    ASSERT_TRUE(wait_for([&] { return user.window.isActive(); }));
    user.settle();

    // Two cubes from the palette; the second one moved by its position field onto the first.
    user.press("shapeCube");
    user.press("shapeCube");
    ASSERT_EQ(user.objects().size(), 2u);
    EXPECT_EQ(user.objects()[0].name, "Куб 1");
    EXPECT_EQ(user.objects()[1].name, "Куб 2");
    EXPECT_EQ(user.objects()[1].transform.translation_mm.x, 130.f);
    user.type_into("positionGroup", "X", "50");
    ASSERT_EQ(user.objects()[1].transform.translation_mm.x, 50.f) << "the cubes overlap by half";
    expect_view_shows(user.picture("merge_1_two_overlapping_cubes.png"), QColor::fromRgbF(0.25f, 0.6f, 0.9f));

    // Both chosen in the list: a plain click, then Ctrl + click adds.
    user.click(user.row("Куб 1"));
    user.click(user.row("Куб 2"), Qt::ControlModifier);
    ASSERT_EQ(app.get_group_ids()->to_list().size(), 2);
    EXPECT_TRUE(app.get_can_combine());
    QQuickItem* unite = user.item("unionButton");
    EXPECT_TRUE(unite->property("buttonEnabled").toBool());
    user.picture("merge_2_both_selected.png");

    // "Объединить" on the combine bar: one object replaces the two.
    user.click(unite);
    ASSERT_TRUE(wait_for([&] { return !app.get_busy(); }));
    ASSERT_EQ(user.objects().size(), 1u);
    EXPECT_EQ(app.get_status_text(), "Объекты объединены");
    EXPECT_EQ(app.get_scene_objects()->rowCount(), 1);
    const Object merged = user.objects()[0];
    ASSERT_NE(merged.primitive.mesh(), nullptr) << "a mesh object";
    EXPECT_FALSE(merged.is_hole);
    // −50…100 along X, −50…50 along Y and Z.
    EXPECT_NEAR(volume_of(merged), 150.0 * 100 * 100, 1.0);
    EXPECT_NEAR(merged.transform.translation_mm.x, 25.f, 1e-3f);
    EXPECT_EQ(*editor.state.selected, std::optional<ObjectId>(merged.id)) << "the result is selected";
    {
        const QImage shot = user.picture("merge_3_union.png");
        expect_view_shows(shot, QColor::fromRgbF(0.25f, 0.6f, 0.9f));
        expect_outlined(shot);
    }

    // A third cube from the palette, made a hole on the combine bar, sized into a 40 × 200 × 40 mm bar
    // and placed straight through the middle of the body.
    user.press("shapeCube");
    ASSERT_EQ(user.objects().size(), 2u);
    const std::string hole_name = user.objects()[1].name;
    QQuickItem* toggle = user.item("holeButton");
    EXPECT_EQ(toggle->property("accessibleLabel").toString(), "Отверстие");
    user.click(toggle);
    ASSERT_TRUE(user.objects()[1].is_hole) << "the toolbar toggle made it a hole";
    EXPECT_TRUE(app.get_selection_is_hole());
    EXPECT_EQ(toggle->property("accessibleLabel").toString(), "Тело");
    EXPECT_TRUE(toggle->property("highlighted").toBool());
    user.type_into("sizeGroup", "X", "40");
    user.type_into("sizeGroup", "Y", "200");
    user.type_into("sizeGroup", "Z", "40");
    user.type_into("positionGroup", "X", "25");
    const Object& hole = user.objects()[1];
    EXPECT_EQ(hole.transform.translation_mm.x, 25.f);
    ASSERT_TRUE(std::holds_alternative<Cube>(hole.primitive.shape));
    EXPECT_EQ(std::get<Cube>(hole.primitive.shape).size_mm, glm::vec3(40, 200, 40));
    user.picture("merge_4_hole_placed.png");

    // The body and the hole chosen, then "Объединить": the hole is cut out of the body.
    user.click(user.row(merged.name));
    user.click(user.row(hole_name), Qt::ControlModifier);
    ASSERT_EQ(app.get_group_ids()->to_list().size(), 2);
    user.click(unite);
    ASSERT_TRUE(wait_for([&] { return !app.get_busy(); }));
    ASSERT_EQ(user.objects().size(), 1u);
    EXPECT_EQ(app.get_status_text(), "Объекты объединены");
    const Object& holed = user.objects()[0];
    EXPECT_FALSE(holed.is_hole);
    EXPECT_NEAR(volume_of(holed), 150.0 * 100 * 100 - 40.0 * 100 * 40, 1.0);
    // Framed from the default direction, the square hole shows on the top face.
    app.invoke_fit_view(true);
    {
        const QImage shot = user.picture("merge_5_body_with_hole.png");
        expect_view_shows(shot, QColor::fromRgbF(0.25f, 0.6f, 0.9f));
        expect_outlined(shot);
    }

    // Undo brings back the body and the hole as they were.
    app.invoke_undo();
    ASSERT_EQ(user.objects().size(), 2u);
    EXPECT_TRUE(user.objects()[1].is_hole);
    join_workers();
}

int main(int argc, char** argv) { return run_window_tests(argc, argv); }
