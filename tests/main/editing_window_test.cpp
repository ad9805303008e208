// Editing through the real window under a display: a cube added from the palette, selected by a click
// in the 3D view, resized by typing into the size fields, undone and redone from the menu and from the
// keyboard; Ctrl-clicks in the object list, copy and paste with its offset, and delete. After every
// step the test reads what the window shows (object rows, fields, caption, status toast) and saves a
// screenshot under build/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>

#include "main/jobs.hpp"
#include "project/project.hpp"
#include "window_driver.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;
namespace fs = std::filesystem;

namespace {

struct RowSeen {
    QString name;
    bool selected = false;
    bool operator==(const RowSeen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RowSeen& r) {
    return os << (r.selected ? "[x] " : "[ ] ") << r.name.toStdString();
}

struct EditingWindow : testing::Test {
    WindowDriver w;
    const char* prefix = "editing";  // screenshot names: <prefix>_NN_<step>.png

    void SetUp() override {
        if (!has_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
        ASSERT_TRUE(w.start());
        // An empty project, opened from its library card as a user would.
        ASSERT_TRUE(project::save(w.folder / "Мастерская.vxn", Scene()).ok());
        w.app->invoke_show_home();
        w.library_settled();
        QQuickItem* card = card_named("Мастерская");
        ASSERT_NE(card, nullptr);
        w.click(w.centre_of(w.item("projectOpenButton", card)));
        ASSERT_FALSE(w.app->get_home_visible()) << "the project did not open";
    }
    void TearDown() override { join_workers(); }

    QQuickItem* card_named(const QString& name) {
        for (QQuickItem* row : w.visible_items([](QQuickItem* i) { return i->objectName() == "projectRow"; })) {
            if (w.text_of("projectName", row) == name) return row;
        }
        return nullptr;
    }

    // The object list as drawn: each row's label and highlight, top to bottom.
    std::vector<RowSeen> rows() {
        std::vector<RowSeen> out;
        for (QQuickItem* r : w.object_row_items()) out.push_back({w.text_of("rowLabel", r), r->property("selected").toBool()});
        return out;
    }
    QQuickItem* row_named(const QString& name) {
        for (QQuickItem* r : w.object_row_items()) {
            if (w.text_of("rowLabel", r) == name) return r;
        }
        ADD_FAILURE() << "no row " << name.toStdString();
        return nullptr;
    }
    void click_row(const QString& name, Qt::KeyboardModifiers modifiers = {}) {
        if (QQuickItem* r = row_named(name)) w.click(w.centre_of(r), modifiers);
    }

    // The three fields of a group (positionGroup, rotationGroup, sizeGroup) as shown.
    QQuickItem* field(const char* group, char axis) {
        QQuickItem* g = w.item(QString::fromLatin1(group));
        return g ? w.item(QStringLiteral("field") + QLatin1Char(axis), g) : nullptr;
    }
    std::vector<QString> fields(const char* group) {
        std::vector<QString> out;
        for (char axis : {'X', 'Y', 'Z'}) {
            QQuickItem* f = field(group, axis);
            out.push_back(f ? f->property("text").toString() : QStringLiteral("<none>"));
        }
        return out;
    }
    QString caption() { return w.text_of("selectionCaption"); }
    // The toast fades in: wait until it shows, then read it.
    QString status() {
        wait_for([&] { return w.item("statusToastText") != nullptr; });
        return w.text_of("statusToastText");
    }
    bool no_selection_hint_shown() { return w.item("noSelectionHint") != nullptr; }

    // Window point of a world position under the live camera.
    QPoint at_world(glm::vec3 p) {
        const auto view = viewport_size(*w.app);
        EXPECT_TRUE(view.has_value());
        const float dpr = static_cast<float>(w.window->effectiveDevicePixelRatio());
        const glm::vec2 px = w.state().camera->project(p, view->width, view->height);
        return w.app->viewport_item()->mapToScene(QPointF(px.x / dpr, px.y / dpr)).toPoint();
    }
    // An empty spot of the 3D view: its upper right corner, clear of the toolbars and the objects.
    QPoint empty_view_spot() {
        QQuickItem* v = w.app->viewport_item();
        return v->mapToScene(QPointF(v->width() - 40, 40)).toPoint();
    }

    const Object& only_object() { return w.state().scene->objects().front(); }
    glm::vec3 cube_size(const Object& o) { return std::get<Cube>(o.primitive.shape).size_mm; }
};

using Fields = std::vector<QString>;
using Rows = std::vector<RowSeen>;

}  // namespace

TEST_F(EditingWindow, AddSelectResizeUndoAndRedo) {
    prefix = "editing_resize";
    Scene& scene = *w.state().scene;
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(no_selection_hint_shown());
    w.shot(prefix, "empty_project");

    // The palette's "Куб": one cube at the origin, selected, its fields filled.
    ASSERT_TRUE(w.click(QStringLiteral("shapeCube")));
    ASSERT_EQ(scene.objects().size(), 1u);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", true}}));
    EXPECT_EQ(caption(), "Куб 1 · ID 1");
    EXPECT_EQ(fields("positionGroup"), (Fields{"0.0", "0.0", "0.0"}));
    EXPECT_EQ(fields("rotationGroup"), (Fields{"0.0", "0.0", "0.0"}));
    EXPECT_EQ(fields("sizeGroup"), (Fields{"100.0", "100.0", "100.0"}));
    EXPECT_TRUE(w.app->get_unsaved());
    EXPECT_EQ(w.window->title(), "Vexorin") << "the title stays the product name";
    w.shot(prefix, "cube_added");

    // A click on empty space clears the selection; a click on the cube's projected centre selects it.
    w.click(empty_view_spot());
    EXPECT_EQ(*w.state().selected, std::nullopt);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}}));
    EXPECT_TRUE(no_selection_hint_shown()) << "the properties give way to the hint";
    w.shot(prefix, "nothing_selected");
    w.click(at_world({0, 0, 0}));
    EXPECT_EQ(*w.state().selected, std::optional<ObjectId>(1));
    EXPECT_EQ(rows(), (Rows{{"Куб 1", true}}));
    EXPECT_EQ(caption(), "Куб 1 · ID 1");
    EXPECT_EQ(fields("sizeGroup"), (Fields{"100.0", "100.0", "100.0"}));
    w.shot(prefix, "cube_picked");

    // A new width typed into the size field, committed with Enter.
    const std::size_t steps = scene.undo_stack().size();
    w.replace_text(field("sizeGroup", 'X'), "150,5");
    EXPECT_EQ(cube_size(only_object()), glm::vec3(150.5f, 100, 100));
    EXPECT_EQ(scene.undo_stack().size(), steps + 1);
    EXPECT_EQ(fields("sizeGroup"), (Fields{"150.5", "100.0", "100.0"}));
    w.shot(prefix, "width_typed");

    // Leaving the field commits the same texts again: nothing moves, no second undo step. A click on
    // the cube takes the focus and keeps it selected.
    w.click(at_world({0, 0, 0}));
    EXPECT_FALSE(w.app->get_text_editing());
    EXPECT_EQ(scene.undo_stack().size(), steps + 1);
    EXPECT_EQ(*w.state().selected, std::optional<ObjectId>(1));

    // Undo and redo from the "Правка" menu.
    ASSERT_TRUE(w.choose_menu("Правка", "Отменить"));
    EXPECT_EQ(cube_size(only_object()), glm::vec3(100));
    EXPECT_EQ(fields("sizeGroup"), (Fields{"100.0", "100.0", "100.0"}));
    EXPECT_EQ(rows(), (Rows{{"Куб 1", true}})) << "the cube still exists, so it stays selected";
    EXPECT_EQ(caption(), "Куб 1 · ID 1");
    w.shot(prefix, "menu_undo");
    ASSERT_TRUE(w.choose_menu("Правка", "Повторить"));
    EXPECT_EQ(cube_size(only_object()), glm::vec3(150.5f, 100, 100));
    EXPECT_EQ(fields("sizeGroup"), (Fields{"150.5", "100.0", "100.0"}));
    w.shot(prefix, "menu_redo");

    // The same from the keyboard: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y by their key positions.
    w.key(x11::kZ, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(cube_size(only_object()), glm::vec3(100));
    EXPECT_EQ(fields("sizeGroup"), (Fields{"100.0", "100.0", "100.0"}));
    w.shot(prefix, "key_undo");
    w.key(x11::kZ, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(cube_size(only_object()), glm::vec3(150.5f, 100, 100));
    EXPECT_EQ(fields("sizeGroup"), (Fields{"150.5", "100.0", "100.0"}));
    w.key(x11::kZ, Qt::Key_Z, Qt::ControlModifier);
    w.key(x11::kY, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(cube_size(only_object()), glm::vec3(150.5f, 100, 100));
    w.shot(prefix, "key_redo");

    // Undo past the add: the cube goes and the selection with it; redo brings it back unselected.
    w.key(x11::kZ, Qt::Key_Z, Qt::ControlModifier);
    w.key(x11::kZ, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(scene.objects().empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(no_selection_hint_shown());
    w.shot(prefix, "undo_to_empty");
    w.key(x11::kZ, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}}));
    EXPECT_EQ(*w.state().selected, std::nullopt);
    w.shot(prefix, "redo_unselected");
}

TEST_F(EditingWindow, PropertiesPanelFieldsNameColourAndHole) {
    prefix = "editing_fields";
    Scene& scene = *w.state().scene;
    ASSERT_TRUE(w.click(QStringLiteral("shapeCube")));
    ASSERT_TRUE(w.click(QStringLiteral("shapeSphere")));
    ASSERT_EQ(scene.objects().size(), 2u);
    EXPECT_EQ(fields("sizeGroup"), (Fields{"100.0", "", ""})) << "a sphere shows its diameter only";
    EXPECT_FALSE(field("sizeGroup", 'Y')->isEnabled());

    // Position typed into the sphere's fields; rotation into the rotation group.
    w.replace_text(field("positionGroup", 'Z'), "-40");
    EXPECT_EQ(scene.objects()[1].transform.translation_mm, glm::vec3(130, 0, -40));
    EXPECT_EQ(scene.objects()[0].transform.translation_mm, glm::vec3(0, 0, 0));
    EXPECT_EQ(fields("positionGroup"), (Fields{"130.0", "0.0", "-40.0"}));
    w.replace_text(field("rotationGroup", 'X'), "90");
    EXPECT_EQ(fields("rotationGroup"), (Fields{"90.0", "0.0", "0.0"}));

    // An unreadable number: the status toast says so and the typed text stays for correction.
    w.replace_text(field("positionGroup", 'X'), "twenty");
    EXPECT_EQ(status(), "Введите корректные числа");
    EXPECT_EQ(fields("positionGroup"), (Fields{"twenty", "0.0", "-40.0"}));
    EXPECT_EQ(scene.objects()[1].transform.translation_mm.x, 130.f);
    w.shot(prefix, "bad_number");
    // The next selection refills the fields from the stored values.
    click_row("Сфера 2");
    EXPECT_EQ(fields("positionGroup"), (Fields{"130.0", "0.0", "-40.0"}));

    // A new name typed in Cyrillic and Enter; a swatch; the hole toggle of the combine bar.
    w.replace_text(w.item("nameField"), QStringLiteral("Шар"));
    EXPECT_EQ(caption(), "Шар · ID 2");
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}, {"Шар", true}}));
    ASSERT_TRUE(w.click(QStringLiteral("swatchE85A59")));
    EXPECT_EQ(status(), "Цвет изменён");
    EXPECT_EQ(w.text_of("hexField"), "#E85A59");
    EXPECT_EQ(scene.objects()[1].color, Color(232 / 255.f, 90 / 255.f, 89 / 255.f, 1));
    ASSERT_TRUE(w.click(QStringLiteral("holeButton")));
    EXPECT_EQ(status(), "Объект стал отверстием");
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}, {"Шар · Отверстие", true}}));
    EXPECT_NE(w.item("holeBadge"), nullptr);
    w.shot(prefix, "renamed_red_hole");
}

TEST_F(EditingWindow, CtrlClicksInTheListToggleTheSelection) {
    prefix = "editing_ctrl_click";
    ASSERT_TRUE(w.click(QStringLiteral("shapeCube")));
    ASSERT_TRUE(w.click(QStringLiteral("shapeSphere")));
    ASSERT_TRUE(w.click(QStringLiteral("shapeCylinder")));
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}, {"Сфера 2", false}, {"Цилиндр 3", true}}));

    click_row("Куб 1", Qt::ControlModifier);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", true}, {"Сфера 2", false}, {"Цилиндр 3", true}}));
    EXPECT_EQ(caption(), "Куб 1 · ID 1") << "the last one clicked is primary";
    EXPECT_EQ(fields("sizeGroup"), (Fields{"100.0", "100.0", "100.0"}));
    click_row("Сфера 2", Qt::ControlModifier);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", true}, {"Сфера 2", true}, {"Цилиндр 3", true}}));
    EXPECT_EQ(caption(), "Сфера 2 · ID 2");
    w.shot(prefix, "three_selected");

    // Ctrl-click on a selected row takes it out; the last remaining entry becomes primary.
    click_row("Сфера 2", Qt::ControlModifier);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", true}, {"Сфера 2", false}, {"Цилиндр 3", true}}));
    EXPECT_EQ(caption(), "Куб 1 · ID 1");
    click_row("Куб 1", Qt::ControlModifier);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}, {"Сфера 2", false}, {"Цилиндр 3", true}}));
    EXPECT_EQ(caption(), "Цилиндр 3 · ID 3");
    EXPECT_EQ(fields("sizeGroup"), (Fields{"80.0", "100.0", ""}));
    click_row("Цилиндр 3", Qt::ControlModifier);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}, {"Сфера 2", false}, {"Цилиндр 3", false}}));
    EXPECT_TRUE(no_selection_hint_shown());
    w.shot(prefix, "toggled_off");

    // A plain click selects just that row; Ctrl+A everything; Esc nothing.
    click_row("Сфера 2");
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}, {"Сфера 2", true}, {"Цилиндр 3", false}}));
    w.key(x11::kA, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", true}, {"Сфера 2", true}, {"Цилиндр 3", true}}));
    EXPECT_EQ(caption(), "Цилиндр 3 · ID 3");
    w.key(x11::kEscape, Qt::Key_Escape);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}, {"Сфера 2", false}, {"Цилиндр 3", false}}));
}

TEST_F(EditingWindow, CopyPasteStepsByTheOffsetAndDeleteRemovesTheSelection) {
    prefix = "editing_clipboard";
    Scene& scene = *w.state().scene;
    ASSERT_TRUE(w.click(QStringLiteral("shapeCube")));
    ASSERT_TRUE(w.click(QStringLiteral("shapeSphere")));
    click_row("Куб 1", Qt::ControlModifier);  // both, the cube primary

    w.key(x11::kC, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(status(), "Объекты скопированы");
    w.key(x11::kV, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(status(), "Объекты вставлены");
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false},
                            {"Сфера 2", false},
                            {"Куб 1 — копия", true},
                            {"Сфера 2 — копия", true}}));
    EXPECT_EQ(caption(), "Сфера 2 — копия · ID 4") << "the last pasted object is primary";
    EXPECT_EQ(fields("positionGroup"), (Fields{"150.0", "0.0", "20.0"}));
    w.shot(prefix, "pasted_once");

    // The second paste lands 20 mm further on X and Z.
    w.key(x11::kV, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(scene.objects().size(), 6u);
    EXPECT_EQ(scene.objects()[4].transform.translation_mm, glm::vec3(40, 0, 40));
    EXPECT_EQ(fields("positionGroup"), (Fields{"170.0", "0.0", "40.0"}));
    EXPECT_EQ(rows().size(), 6u);
    w.shot(prefix, "pasted_twice");

    // The menu's "Удалить" and the Delete key remove exactly the selected rows.
    ASSERT_TRUE(w.choose_menu("Правка", "Удалить"));
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false},
                            {"Сфера 2", false},
                            {"Куб 1 — копия", false},
                            {"Сфера 2 — копия", false}}));
    EXPECT_TRUE(no_selection_hint_shown());
    w.shot(prefix, "deleted_from_menu");
    click_row("Куб 1 — копия");
    click_row("Сфера 2 — копия", Qt::ControlModifier);
    w.key(x11::kDelete, Qt::Key_Delete);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}, {"Сфера 2", false}}));
    EXPECT_EQ(scene.objects().size(), 2u);

    // Cut and paste puts the objects back where they were, under their own names.
    click_row("Сфера 2");
    w.key(x11::kX, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(status(), "Объекты вырезаны");
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}}));
    w.key(x11::kV, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}, {"Сфера 2", true}}));
    EXPECT_EQ(fields("positionGroup"), (Fields{"130.0", "0.0", "0.0"}));
    w.shot(prefix, "cut_and_pasted");

    // While a field is edited, Ctrl+V pastes text into the field, not objects into the scene.
    QQuickItem* name_field = w.item("nameField");
    ASSERT_NE(name_field, nullptr);
    w.click(w.centre_of(name_field));
    ASSERT_TRUE(w.app->get_text_editing());
    w.key(x11::kV, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(scene.objects().size(), 2u);
    w.key(x11::kDelete, Qt::Key_Delete);
    EXPECT_EQ(scene.objects().size(), 2u) << "Delete edits the text";
}

// A click on another row while a size is typed but not committed: the text goes to the object it was
// typed for, then the row is selected, and the keys act on the new selection again.
TEST_F(EditingWindow, ClickingARowCommitsTheFieldBeingTyped) {
    prefix = "editing_row_commit";
    Scene& scene = *w.state().scene;
    ASSERT_TRUE(w.click(QStringLiteral("shapeCube")));
    ASSERT_TRUE(w.click(QStringLiteral("shapeSphere")));
    click_row("Куб 1");
    QQuickItem* width = field("sizeGroup", 'X');
    ASSERT_NE(width, nullptr);
    w.click(w.centre_of(width));
    w.key(x11::kA, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    w.type("150");
    w.shot(prefix, "typed");
    click_row("Сфера 2");
    EXPECT_EQ(cube_size(scene.objects()[0]), glm::vec3(150, 100, 100)) << "the typed width was dropped";
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}, {"Сфера 2", true}}));
    EXPECT_EQ(fields("sizeGroup"), (Fields{"100.0", "", ""}));
    EXPECT_FALSE(w.app->get_text_editing()) << "the field kept the keyboard";
    w.shot(prefix, "row_clicked");
    w.key(x11::kDelete, Qt::Key_Delete);
    EXPECT_EQ(rows(), (Rows{{"Куб 1", false}}));
}

int main(int argc, char** argv) { return run_window_tests(argc, argv); }
