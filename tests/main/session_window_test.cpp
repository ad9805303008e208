// A user's whole session in the real window, from an empty home folder, through input only: pointer
// events on the window and keys typed on the X server with a Russian layout (xdotool), reading only
// what the window shows and the files on disk. Native file dialogs are the one stand-in: they answer
// from a script, as a user picking a path would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "csg/csg.hpp"
#include "import/import.hpp"
#include "main/main.hpp"
#include "main/selection.hpp"
#include "sketch_ui/sketch_ui.hpp"
#include "project/project.hpp"
#include "settings/settings.hpp"
#include "x11_input.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;
namespace fs = std::filesystem;

namespace {

bool shown(QQuickItem* item) {
    for (QQuickItem* i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0.01) return false;
    }
    return true;
}

void collect(QQuickItem* root, const std::function<bool(QQuickItem*)>& match, std::vector<QQuickItem*>& out) {
    if (!root) return;
    if (match(root)) out.push_back(root);
    for (QQuickItem* child : root->childItems()) collect(child, match, out);
}

// Visible items of a name, in tree order.
std::vector<QQuickItem*> visible_named(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> out;
    collect(root, [&](QQuickItem* i) { return i->objectName() == name && shown(i); }, out);
    return out;
}

// A visible item showing exactly `text`.
QQuickItem* visible_text(QQuickItem* root, const QString& text) {
    std::vector<QQuickItem*> out;
    collect(root, [&](QQuickItem* i) { return shown(i) && i->property("text").toString() == text; }, out);
    return out.empty() ? nullptr : out.front();
}

double mesh_volume(const Mesh& mesh) {
    double v = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const glm::dvec3 a = mesh.vertices[mesh.indices[t]];
        const glm::dvec3 b = mesh.vertices[mesh.indices[t + 1]];
        const glm::dvec3 c = mesh.vertices[mesh.indices[t + 2]];
        v += glm::dot(a, glm::cross(b, c)) / 6.0;
    }
    return v;
}

// Area of the part of a disc (centre cx, radius r) with x below `edge`.
double disc_part_below(double cx, double r, double edge) {
    const double d = std::clamp(edge - cx, -r, r);
    return r * r * std::acos(-d / r) + d * std::sqrt(r * r - d * d);
}

// The session's window with the input a user gives it: pointer events on the window, keys on the X
// server.
class SessionWindow : public testing_support::EditorWindowTest {
protected:
    AppWindow* app = nullptr;
    QQuickWindow* window = nullptr;
    int step = 0;

    void before_start() override { use_layout({QStringLiteral("-layout"), QStringLiteral("ru")}); }
    void TearDown() override {
        EditorWindowTest::TearDown();
        restore_layout();
    }
    void start() {
        wait_until_shown();
        app = &EditorWindowTest::app();
        window = &EditorWindowTest::window();
    }
    QQuickItem* root() const { return window->contentItem(); }

    void shot(const char* what) { picture(QString::asprintf("session_%02d_", ++step) + what + ".png"); }

    void click(QPointF scene_point, Qt::KeyboardModifiers mods = {}) {
        const QPoint p = scene_point.toPoint();
        QTest::mouseMove(window, p);
        QTest::mousePress(window, Qt::LeftButton, mods, p);
        QTest::mouseRelease(window, Qt::LeftButton, mods, p, 30);
        QTest::qWait(30);
    }
    bool click_item(QQuickItem* item, Qt::KeyboardModifiers mods = {}) {
        if (!item) return false;
        click(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)), mods);
        return true;
    }
    bool click_named(const QString& name) {
        const auto items = visible_named(root(), name);
        return !items.empty() && click_item(items.front());
    }
    // The view's top right corner, away from its toolbars: takes focus out of fields.
    void click_empty_view() {
        QQuickItem* view = app->viewport_item();
        click(view->mapToScene(QPointF(view->width() - 20, 20)));
    }
    bool click_text(const QString& text) { return click_item(visible_text(root(), text)); }

    // Keys go through the X server, so the window sees what a Russian-layout keyboard sends.
    void send(const QStringList& args) {
        window->requestActivate();
        wait_for([&] { return window->isActive(); });
        run(xdotool(), args);
        // xdotool is done, so the server has made the events: a round trip brings them all in.
        QGuiApplication::sync();
        EXPECT_TRUE(vx::window_items::at_rest(window));
    }
    void keys(const QString& chord) { send({"key", "--delay", "40", chord}); }
    void type(const QString& text) { send({"type", "--delay", "40", text}); }
    // Clears the focused field and types a value, then Enter.
    void retype(QQuickItem* field, const QString& text) {
        ASSERT_TRUE(click_item(field));
        ASSERT_TRUE(wait_for([&] { return focus_inside(field); })) << "the click focused the field";
        keys(QStringLiteral("ctrl+Cyrillic_ef"));  // the physical A key: select all
        type(text);
        keys(QStringLiteral("Return"));
    }

    bool focus_inside(QQuickItem* item) const {
        for (QQuickItem* f = window->activeFocusItem(); f; f = f->parentItem())
            if (f == item) return true;
        return false;
    }

    // What the object list shows, top to bottom.
    QStringList object_rows() const {
        QStringList names;
        for (QQuickItem* label : visible_named(root(), QStringLiteral("rowLabel")))
            names << label->property("text").toString();
        return names;
    }
    QString toast() const {
        const auto t = visible_named(root(), QStringLiteral("statusToastText"));
        return t.empty() ? QString() : t.front()->property("text").toString();
    }
    bool click_row(const QString& name, Qt::KeyboardModifiers mods = {}) {
        for (QQuickItem* label : visible_named(root(), QStringLiteral("rowLabel")))
            if (label->property("text").toString() == name) return click_item(label, mods);
        return false;
    }

    // The window point of a world point under the live camera.
    QPointF at(glm::vec3 world) {
        const auto view = viewport_size(*app);
        const float dpr = static_cast<float>(window->effectiveDevicePixelRatio());
        const glm::vec2 px = state().camera->project(world, view->width, view->height);
        return app->viewport_item()->mapToScene(QPointF(px.x / dpr, px.y / dpr));
    }
    void drag(QPointF from, QPointF to, int steps = 12) {
        QTest::mouseMove(window, from.toPoint());
        QTest::mousePress(window, Qt::LeftButton, {}, from.toPoint());
        for (int i = 1; i <= steps; ++i) {
            const QPointF p = from + (to - from) * (double(i) / steps);
            QTest::mouseMove(window, p.toPoint(), 15);
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, to.toPoint(), 15);
        QTest::qWait(50);
    }
};

}  // namespace

TEST_F(SessionWindow, AUsersWholeSessionThroughInput) {
    start();
    auto& s = *this;
    const fs::path library = projects_dir();
    const fs::path stl_path = home() / "merged.stl";

    // 1. The home screen of an empty library.
    ASSERT_TRUE(app->get_home_visible());
    EXPECT_FALSE(visible_named(s.root(), QStringLiteral("emptyLibraryHint")).empty());
    s.shot("home_empty");

    // 2. "Проект 1" through the new-project dialog.
    ASSERT_TRUE(s.click_named(QStringLiteral("newProjectButton")));
    ASSERT_TRUE(wait_for([&] { return !visible_named(s.root(), QStringLiteral("projectNameField")).empty(); }));
    {
        QQuickItem* name = visible_named(s.root(), QStringLiteral("projectNameField")).front();
        ASSERT_TRUE(s.click_item(name));
        s.keys(QStringLiteral("ctrl+Cyrillic_ef"));
        s.type(QStringLiteral("Проект 1"));
    }
    s.shot("new_project_dialog");
    ASSERT_TRUE(s.click_named(QStringLiteral("createProjectButton")));
    ASSERT_TRUE(wait_for([&] { return !app->get_home_visible(); }));
    const fs::path project_file = library / "Проект 1.vxn";
    EXPECT_TRUE(fs::exists(project_file));
    ASSERT_NE(visible_text(s.root(), QStringLiteral("Проект 1")), nullptr) << "the tab shows the project";

    // 3. A cube and a cylinder from the palette.
    ASSERT_TRUE(s.click_named(QStringLiteral("shapeCube")));
    ASSERT_TRUE(s.click_named(QStringLiteral("shapeCylinder")));
    EXPECT_EQ(s.object_rows(), (QStringList{"Куб 1", "Цилиндр 2"}));
    s.shot("cube_and_cylinder");

    // 4. The cylinder (selected as the last added) becomes a hole.
    ASSERT_TRUE(s.click_row(QStringLiteral("Цилиндр 2")));
    ASSERT_TRUE(s.click_named(QStringLiteral("holeButton")));
    const Scene& scene = *state().scene;
    ASSERT_EQ(scene.objects().size(), 2u);
    EXPECT_TRUE(scene.objects()[1].is_hole);

    // 5. Move mode; the gizmo's X arm dragged so the cylinder's centre sits on the cube's face.
    ASSERT_TRUE(s.click_named(QStringLiteral("modeMove")));
    ASSERT_EQ(app->get_edit_mode(), kEditMove);
    s.click_empty_view();
    ASSERT_TRUE(s.click_row(QStringLiteral("Цилиндр 2 · Отверстие")));
    s.keys(QStringLiteral("Home"));  // the whole scene in view, the gizmo's arm too
    settle(*window);
    {
        const Object& cyl = scene.objects()[1];
        const GizmoGeometry g = gizmo_geometry(cyl);
        const glm::vec3 grip = g.center + glm::vec3(0.5f * g.length, 0, 0);
        const float travel = 50.f - cyl.transform.translation_mm.x;
        s.drag(s.at(grip), s.at(grip + glm::vec3(travel, 0, 0)));
    }
    const float cyl_x = scene.objects()[1].transform.translation_mm.x;
    EXPECT_NEAR(cyl_x, 50.f, 10.f) << "the gizmo drag moved the cylinder onto the cube";
    s.shot("hole_moved");

    // 6. Both selected (Ctrl+A on the physical A key), merged with the union button.
    s.click_empty_view();
    s.keys(QStringLiteral("ctrl+Cyrillic_ef"));
    ASSERT_TRUE(wait_for([&] { return app->get_can_combine(); })) << "Ctrl+A selected both";
    ASSERT_TRUE(s.click_named(QStringLiteral("unionButton")));
    ASSERT_TRUE(wait_for([&] { return !app->get_busy() && scene.objects().size() == 1; }, 60000));
    EXPECT_EQ(s.toast(), "Объекты объединены");
    const double r = 40, h = 100;
    const double cut = disc_part_below(cyl_x, r, 50.0) * h;
    const double expected_merged = 100.0 * 100.0 * 100.0 - cut;
    ASSERT_TRUE(std::holds_alternative<MeshPrimitive>(scene.objects()[0].primitive.shape));
    const double merged_volume = mesh_volume(*std::get<MeshPrimitive>(scene.objects()[0].primitive.shape).mesh);
    EXPECT_NEAR(merged_volume, expected_merged, 0.01 * cut) << "the hole is cut out of the cube";
    s.shot("merged");

    // 7. A four-point contour, extruded and placed from the sketch toolbar.
    ASSERT_TRUE(s.click_named(QStringLiteral("shapeSketch")));
    ASSERT_TRUE(wait_for([&] { return app->get_sketch_open(); }));
    settle(*window);
    const std::vector<glm::vec2> corners{{-180, -40}, {-100, -40}, {-100, 40}, {-180, 40}};  // beside the cube
    for (glm::vec2 c : corners) s.click(s.at(sketch_ui::world_point(c)));
    s.click(s.at(sketch_ui::world_point(corners[0])));
    ASSERT_TRUE(app->get_sketch_closed());
    s.shot("sketch_closed");
    ASSERT_TRUE(s.click_named(QStringLiteral("sketchExtrude")));
    ASSERT_TRUE(wait_for([&] { return app->get_sketch_extruding(); }));
    s.shot("sketch_extruding");
    ASSERT_TRUE(s.click_named(QStringLiteral("sketchExtrude")));  // "Готово"
    ASSERT_TRUE(wait_for([&] { return !app->get_sketch_open(); }));
    ASSERT_EQ(scene.objects().size(), 2u);
    EXPECT_EQ(s.object_rows().size(), 2);
    s.shot("sketch_placed");

    const Object& contour = scene.objects()[1];
    const glm::vec3 k = contour.transform.scale;
    const double contour_volume =
        mesh_volume(*std::get<MeshPrimitive>(contour.primitive.shape).mesh) * double(k.x) * k.y * k.z;
    EXPECT_GT(contour_volume, 80.0 * 80.0 * 5.0);
    const double exported_volume = merged_volume + contour_volume;  // the export holds the whole scene

    // 8. The placed contour renamed (typed in Russian) and recoloured in the properties panel.
    {
        const auto name = visible_named(s.root(), QStringLiteral("nameField"));
        ASSERT_FALSE(name.empty());
        s.retype(name.front(), QStringLiteral("Основание"));
    }
    const Color before_colour = scene.objects()[1].color;
    {
        // The orange swatch; the hex field then shows its value.
        ASSERT_TRUE(s.click_named(QStringLiteral("swatchED9B4E")));
    }
    EXPECT_EQ(s.toast(), "Цвет изменён");
    EXPECT_TRUE(s.object_rows().contains(QStringLiteral("Основание")));
    EXPECT_EQ(scene.objects()[1].name, "Основание");
    const Color orange = scene.objects()[1].color;
    EXPECT_NE(orange, before_colour);
    EXPECT_EQ(color_hex(orange), "#ED9B4E");
    {
        const auto hex = visible_named(s.root(), QStringLiteral("hexField"));
        ASSERT_FALSE(hex.empty());
        EXPECT_EQ(hex.front()->property("text").toString(), color_hex(orange));
    }
    s.shot("renamed_recoloured");

    // 9. Undo the colour, redo it (physical Z and Y keys).
    s.click_empty_view();
    s.keys(QStringLiteral("ctrl+Cyrillic_ya"));
    EXPECT_EQ(scene.objects()[1].color, before_colour) << "Ctrl+Z undid the colour";
    EXPECT_EQ(scene.objects()[1].name, "Основание");
    s.keys(QStringLiteral("ctrl+Cyrillic_en"));
    EXPECT_EQ(scene.objects()[1].color, orange) << "Ctrl+Y redid it";
    s.shot("undo_redo");

    // 10. Ctrl+S writes the project; the file holds both objects.
    ASSERT_TRUE(app->get_unsaved());
    s.keys(QStringLiteral("ctrl+Cyrillic_yeru"));
    ASSERT_TRUE(wait_for([&] { return !app->get_unsaved(); }));
    {
        auto loaded = project::load(project_file);
        ASSERT_TRUE(loaded.ok()) << project::message(loaded.error());
        ASSERT_EQ(loaded.value().objects().size(), 2u);
        EXPECT_EQ(loaded.value().objects()[1].name, "Основание");
        const auto& merged = loaded.value().objects()[0];
        ASSERT_TRUE(std::holds_alternative<MeshPrimitive>(merged.primitive.shape));
        EXPECT_NEAR(mesh_volume(*std::get<MeshPrimitive>(merged.primitive.shape).mesh), merged_volume, 1e-3 * merged_volume);
    }
    s.shot("saved");

    // 11. The scene exported as STL from the "Файл" menu.
    dialogs->save_answers.push_back(stl_path);
    ASSERT_TRUE(s.click_text(QStringLiteral("Файл")));
    ASSERT_TRUE(wait_for([&] { return visible_text(s.root(), QStringLiteral("Экспорт STL…")) != nullptr; }));
    s.shot("file_menu");
    ASSERT_TRUE(s.click_text(QStringLiteral("Экспорт STL…")));
    ASSERT_TRUE(wait_for([&] { return fs::exists(stl_path) && !app->get_busy(); }, 30000));
    {
        auto imported = stl_import::load_stl(stl_path);
        ASSERT_TRUE(imported.ok()) << stl_import::message(imported.error());
        const auto& mesh = *std::get<MeshPrimitive>(imported.value().primitive.shape).mesh;
        EXPECT_NEAR(mesh_volume(mesh), exported_volume, 1e-3 * exported_volume) << "the STL holds both solids";
    }

    // 12. The tab closed (saved, so nothing is asked); the home screen lists the project.
    {
        const auto close = visible_named(s.root(), QStringLiteral("tabCloseArea"));
        ASSERT_EQ(close.size(), 1u);
        const std::size_t asked = dialogs->questions.size();
        ASSERT_TRUE(s.click_item(close.front()));
        EXPECT_EQ(dialogs->questions.size(), asked);
    }
    ASSERT_TRUE(wait_for([&] { return app->get_home_visible(); }));
    ASSERT_TRUE(wait_for([&] { return !visible_named(s.root(), QStringLiteral("projectCard")).empty(); }));
    s.shot("home_with_card");

    // 13. Reopened from its card.
    ASSERT_TRUE(s.click_named(QStringLiteral("projectOpenZone")) || s.click_text(QStringLiteral("Открыть")));
    ASSERT_TRUE(wait_for([&] { return !app->get_home_visible() && s.object_rows().size() == 2; }));
    EXPECT_TRUE(s.object_rows().contains(QStringLiteral("Основание")));
    s.shot("reopened");

    // 14. The exported STL imported back (Ctrl+I on the physical I key).
    dialogs->open_answers.push_back(stl_path);
    s.click_empty_view();
    s.keys(QStringLiteral("ctrl+Cyrillic_sha"));
    ASSERT_TRUE(wait_for([&] { return !app->get_busy() && state().scene->objects().size() == 3; }, 30000))
        << s.toast().toStdString();
    {
        const Object& added = state().scene->objects()[2];
        EXPECT_EQ(added.name, "merged");
        const auto& mesh = *std::get<MeshPrimitive>(added.primitive.shape).mesh;
        EXPECT_NEAR(mesh_volume(mesh), exported_volume, 1e-3 * exported_volume);
    }
    EXPECT_EQ(s.object_rows().size(), 3);
    s.shot("imported");

    // 15. The grid set to 250 × 1000 in settings.
    ASSERT_TRUE(s.click_named(QStringLiteral("settingsButton")));
    ASSERT_TRUE(wait_for([&] { return !visible_named(s.root(), QStringLiteral("gridWidthField")).empty(); }));
    s.retype(visible_named(s.root(), QStringLiteral("gridWidthField")).front(), QStringLiteral("250"));
    s.retype(visible_named(s.root(), QStringLiteral("gridLengthField")).front(), QStringLiteral("1000"));
    ASSERT_TRUE(s.click_named(QStringLiteral("applySettingsButton")));
    EXPECT_FLOAT_EQ(state().grid->width_mm, 250.f);
    EXPECT_FLOAT_EQ(state().grid->length_mm, 1000.f);
    ASSERT_TRUE(editor->settings_path.has_value());
    {
        auto stored = GridSettings::load(*editor->settings_path);
        ASSERT_TRUE(stored.ok());
        EXPECT_FLOAT_EQ(stored.value().width_mm, 250.f);
        EXPECT_FLOAT_EQ(stored.value().length_mm, 1000.f);
    }
    s.shot("settings");

    // 16. Closing the window with the unsaved import: No keeps it open, Yes closes.
    ASSERT_TRUE(app->get_unsaved());
    dialogs->yes_no_answers = {false, true};
    window->close();
    ASSERT_TRUE(wait_for([&] { return dialogs->questions.size() >= 1; })) << "no question on close";
    EXPECT_EQ(dialogs->questions.size(), 1u);
    EXPECT_TRUE(window->isVisible()) << "No keeps the window";
    window->close();
    ASSERT_TRUE(wait_for([&] { return dialogs->questions.size() >= 2 && !window->isVisible(); }));
    ASSERT_EQ(dialogs->questions.size(), 2u);
    EXPECT_EQ(dialogs->questions.back().first, "Несохранённые проекты");
    EXPECT_FALSE(window->isVisible()) << "Yes closes";
    {
        auto stored = project::load(project_file);
        ASSERT_TRUE(stored.ok());
        EXPECT_EQ(stored.value().objects().size(), 2u) << "the unsaved import was not written";
    }
}

int main(int argc, char** argv) { return testing_support::run_real_input_tests(argc, argv); }
