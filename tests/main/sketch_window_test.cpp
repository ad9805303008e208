// The sketch tool in the real window under a display: draw a square with real mouse events in the 3D
// view, close it, extrude, drag the height, place it; and frames keep coming while a slow merge runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "main/jobs.hpp"
#include "main/main.hpp"
#include "sketch_ui/sketch_ui.hpp"

using namespace vx;
using namespace vx::app;

namespace {

QString screenshot_path(const char* name) {
    const QString dir = QStringLiteral(VEXORIN_TEST_BUILD_DIR) + "/screenshots";
    QDir().mkpath(dir);
    return dir + "/" + name;
}

bool wait_for(const std::function<bool()>& done, int timeout_ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QTest::qWait(10);
    }
    return true;
}

void settle(QQuickWindow& window) {
    int swapped = 0;
    auto c = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++swapped; });
    window.requestUpdate();
    wait_for([&] { return swapped >= 2; }, 2000);
    QObject::disconnect(c);
}

// Items of the window by object name, through the visual tree (buttons live inside components).
QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
}

bool has_display() { return !qEnvironmentVariableIsEmpty("DISPLAY") && QGuiApplication::platformName() == "xcb"; }

// File dialogs are never reached here; they answer "cancelled".
Dialogs no_dialogs() {
    Dialogs d;
    d.open_file = [](const OpenFileRequest&) { return std::optional<std::filesystem::path>(); };
    d.save_file = [](const SaveFileRequest&) { return std::optional<std::filesystem::path>(); };
    d.pick_folder = [](const QString&, const std::optional<std::filesystem::path>&) {
        return std::optional<std::filesystem::path>();
    };
    d.ask_yes_no = [](const QString&, const QString&) { return false; };
    return d;
}

struct Window {
    std::unique_ptr<Editor> editor;
    AppWindow* app = nullptr;
    QQuickWindow* window = nullptr;

    // Window coordinates of a sketch point under the live camera.
    QPoint at(glm::vec2 p) const {
        const auto view = viewport_size(*app);
        const float dpr = static_cast<float>(window->effectiveDevicePixelRatio());
        const glm::vec2 px = editor->state.camera->project(sketch_ui::world_point(p), view->width, view->height);
        const QPointF scene = app->viewport_item()->mapToScene(QPointF(px.x / dpr, px.y / dpr));
        return scene.toPoint();
    }
    void click(QPoint p) {
        QTest::mousePress(window, Qt::LeftButton, {}, p);
        QTest::mouseRelease(window, Qt::LeftButton, {}, p, 20);
    }
};

}  // namespace

TEST(SketchWindow, DrawCloseExtrudeAndPlaceASquare) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
    auto started = start_editor(QUrl(), no_dialogs());
    ASSERT_TRUE(started.ok()) << started.error().toStdString();
    Window w{std::move(started.value())};
    w.app = w.editor->main->app.get();
    w.window = w.editor->main->window;
    AppWindow& app = *w.app;
    QQuickWindow& window = *w.window;
    app.set_home_visible(false);  // the editor page, as after opening a project
    ASSERT_TRUE(wait_for([&] { return w.editor->bridge->frames_drawn > 0; }));
    settle(window);

    // The left panel's "Контур" button opens the tool.
    QQuickItem* button = find_item(window.contentItem(), QStringLiteral("shapeSketch"));
    ASSERT_NE(button, nullptr);
    w.click(button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ASSERT_TRUE(wait_for([&] { return app.get_sketch_open(); }));
    EXPECT_TRUE(app.get_busy());
    EXPECT_EQ(w.editor->state.camera->pitch, 1.5707964f);
    settle(window);

    // Four corners, then the first point again closes the contour.
    const std::vector<glm::vec2> corners{{-40, -40}, {40, -40}, {40, 40}, {-40, 40}};
    for (glm::vec2 c : corners) {
        w.click(w.at(c));
        QTest::qWait(20);
    }
    ASSERT_EQ(app.get_sketch_point_count(), 4);
    EXPECT_EQ(w.editor->state.draft->sketch.points, corners);
    w.click(w.at(corners[0]));
    ASSERT_TRUE(app.get_sketch_closed());
    settle(window);
    QImage shot = window.grabWindow();
    EXPECT_TRUE(shot.save(screenshot_path("sketch_square_closed.png")));

    // The toolbar's "Экструдировать" is raised through the window interface.
    app.invoke_extrude_sketch();
    EXPECT_TRUE(app.get_sketch_calculating());
    ASSERT_TRUE(wait_for([&] { return app.get_sketch_extruding(); }));
    EXPECT_EQ(app.get_sketch_status(), "Высота: 10.0 мм");

    // Drag the height upwards with the mouse.
    const QPoint from = w.at({0, 0});
    QTest::mousePress(&window, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(&window, from - QPoint(0, 6 * i), 10);
    }
    QTest::mouseRelease(&window, Qt::LeftButton, {}, from - QPoint(0, 60), 10);
    const float height = w.editor->state.draft->height_mm();
    EXPECT_GT(height, 10.f);
    settle(window);
    shot = window.grabWindow();
    EXPECT_TRUE(shot.save(screenshot_path("sketch_extruded_preview.png")));

    // "Готово": placed, selected, the tool closed.
    app.invoke_extrude_sketch();
    EXPECT_FALSE(app.get_sketch_open());
    EXPECT_FALSE(app.get_busy());
    const Scene& scene = *w.editor->state.scene;
    ASSERT_EQ(scene.objects().size(), 1u);
    EXPECT_EQ(scene.objects()[0].name, "Выдавленный контур");
    EXPECT_NEAR(scene.objects()[0].transform.scale.y * 10.f, height, 1e-4);
    EXPECT_EQ(*w.editor->state.selected, std::optional<ObjectId>(scene.objects()[0].id));
    EXPECT_TRUE(app.get_unsaved());
    EXPECT_EQ(app.get_status_text(), "Контур создан");
    settle(window);
    shot = window.grabWindow();
    EXPECT_TRUE(shot.save(screenshot_path("sketch_placed.png")));
    join_workers();
}

TEST(SketchWindow, FramesKeepComingWhileASlowMergeRuns) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
    auto started = start_editor(QUrl(), no_dialogs());
    ASSERT_TRUE(started.ok()) << started.error().toStdString();
    Editor& e = *started.value();
    AppWindow& app = *e.main->app;
    QQuickWindow& window = *e.main->window;
    app.set_home_visible(false);
    ASSERT_TRUE(wait_for([&] { return e.bridge->frames_drawn > 0; }));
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
    install_combine_handler(app, JobCells{e.state.scene, e.state.selected, e.state.scene_changed, e.state.current_path},
                            work);
    app.invoke_combine_scene(false);
    ASSERT_TRUE(app.get_busy());
    const auto drawn = e.bridge->frames_drawn;
    for (int i = 0; i < 10; ++i) {
        *e.state.view_changed = true;  // as an orbit would
        settle(window);
    }
    EXPECT_GE(e.bridge->frames_drawn, drawn + 8) << "frames stopped while the merge computed";
    EXPECT_TRUE(app.get_busy());
    *open = true;
    ASSERT_TRUE(wait_for([&] { return !app.get_busy(); }));
    EXPECT_EQ(app.get_status_text(), "Объекты объединены");
    EXPECT_EQ(e.state.scene->objects().size(), 1u);
    join_workers();
}

int main(int argc, char** argv) {
    prepare_platform();
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
