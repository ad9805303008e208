// The real editor window under a display (Xvfb in CI): first frame, title, the grid in the 3D view,
// screenshots in the build folder, a resize that re-creates the texture, focus commit, the about box,
// and the real program starting as its own process.
#include <chrono>
#include <cstdio>

#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include "app_fixture.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

std::chrono::steady_clock::time_point g_process_start;

using EditorWindow = EditorWindowTest;

QRect viewport_rect_px(AppWindow& app, QQuickWindow& window) {
    QQuickItem* item = app.viewport_item();
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const qreal dpr = window.effectiveDevicePixelRatio();
    return QRect(QPoint(qRound(r.x() * dpr), qRound(r.y() * dpr)), QSize(qRound(r.width() * dpr), qRound(r.height() * dpr)));
}

struct ViewStats {
    double background = 0;  // share of pixels of the clear colour
    double lines = 0;       // share of lighter pixels (grid lines, axes)
    bool red_axis = false, blue_axis = false;
};

// The renderer clears to (0.12, 0.12, 0.12): about 31 per channel.
ViewStats view_stats(const QImage& shot, const QRect& r) {
    ViewStats s;
    qint64 bg = 0, lines = 0, total = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        for (int x = r.left(); x <= r.right(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            ++total;
            if (std::abs(c.red() - 31) <= 3 && std::abs(c.green() - 31) <= 3 && std::abs(c.blue() - 31) <= 3) ++bg;
            else if (c.red() + c.green() + c.blue() > 3 * 45) ++lines;
            if (c.red() > 150 && c.green() < 120 && c.blue() < 120) s.red_axis = true;
            if (c.blue() > 150 && c.red() < 130 && c.blue() > c.green() + 20) s.blue_axis = true;
        }
    }
    s.background = double(bg) / double(total);
    s.lines = double(lines) / double(total);
    return s;
}

// The camera looks at the origin: the green Y axis rises from the middle of the view into its empty
// upper half, and the grid lies below. A stretched, cut or upside-down image fails one of these.
void expect_upright_and_centred(const QImage& shot, const QRect& r) {
    const int y = r.top() + r.height() / 5;
    int green_x = -1;
    for (int x = r.left(); x <= r.right(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.green() > c.red() + 40 && c.green() > c.blue() + 40) {
            green_x = x;
            break;
        }
    }
    EXPECT_NEAR(green_x, r.center().x(), 3) << "Y axis not at the centre of the view";
    qint64 upper = 0, lower = 0;
    for (int yy = r.top(); yy <= r.bottom(); yy += 2) {
        for (int x = r.center().x() + 10; x <= r.right(); x += 2) {  // right of the toolbars and the Y axis
            const QColor c = shot.pixelColor(x, yy);
            if (c.red() + c.green() + c.blue() > 3 * 45) (yy < r.center().y() ? upper : lower)++;
        }
    }
    EXPECT_GT(lower, 4 * upper) << "the grid must lie in the lower half";
    for (QPoint p : {r.topLeft() + QPoint(3, 3), r.topRight() + QPoint(-3, 3)}) {
        EXPECT_NEAR(shot.pixelColor(p).red(), 31, 4) << p.x() << "," << p.y();
    }
}

}  // namespace

TEST_F(EditorWindow, FirstFrameShowsTheGridAndResizeRecreatesTheTexture) {
    Editor& e = *editor;
    AppWindow& app = this->app();
    QQuickWindow& window = this->window();

    bool swapped_after_draw = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        if (e.bridge->frames_drawn > 0) swapped_after_draw = true;
    });
    ASSERT_TRUE(wait_for([&] { return swapped_after_draw; })) << "no frame drawn";
    const auto from_process = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - g_process_start);
    std::printf("first frame: %lld ms after start_editor, %lld ms after process start\n",
                static_cast<long long>(since_start.elapsed()), static_cast<long long>(from_process.count()));

    EXPECT_EQ(window.title(), "Vexorin");
    EXPECT_EQ(window.size(), QSize(1300, 760));
    EXPECT_EQ(e.bridge->textures_published, 1u);
    ASSERT_NE(app.viewport_item(), nullptr);
    auto* image = qobject_cast<ViewportImage*>(app.viewport_item());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->mirrored()) << "OpenGL textures are bottom-up";
    const auto view = viewport_size(app);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(app.get_viewport_image().size, QSize(int(view->width), int(view->height)));
    EXPECT_EQ(image->shown(), app.get_viewport_image());
    EXPECT_EQ(app.get_grid_caption(), "Сетка: 10 × 10 мм · 400 × 400 мм");

    // The editor page (the home page covers the 3D view until a project is open).
    app.set_home_visible(false);
    settle(window);
    QImage shot = window.grabWindow();
    ASSERT_FALSE(shot.isNull());
    pictures.keep("editor_1300x760.png", shot);
    const QRect r = viewport_rect_px(app, window);
    ViewStats s = view_stats(shot, r);
    EXPECT_GT(s.background, 0.5) << "the 3D view is mostly its clear colour";
    EXPECT_GT(s.lines, 0.005) << "grid lines are drawn";
    EXPECT_LT(s.lines, 0.4);
    EXPECT_TRUE(s.red_axis);
    EXPECT_TRUE(s.blue_axis);
    expect_upright_and_centred(shot, r);

    // Resize: a new texture of the new size is handed over and fills the view.
    const QRhiTexture* before = app.get_viewport_image().texture;
    window.resize(1000, 640);
    ASSERT_TRUE(wait_for([&] { return e.bridge->textures_published == 2; })) << "texture not re-created";
    settle(window);
    const auto view2 = viewport_size(app);
    ASSERT_TRUE(view2.has_value());
    EXPECT_EQ(app.get_viewport_image().size, QSize(int(view2->width), int(view2->height)));
    EXPECT_NE(app.get_viewport_image().texture, nullptr);
    EXPECT_EQ(image->shown().texture, app.get_viewport_image().texture);
    (void)before;
    shot = window.grabWindow();
    pictures.keep("editor_1000x640.png", shot);
    const QRect r2 = viewport_rect_px(app, window);
    EXPECT_EQ(r2.width(), int(view2->width));
    s = view_stats(shot, r2);
    EXPECT_GT(s.background, 0.5);
    EXPECT_GT(s.lines, 0.005);
    expect_upright_and_centred(shot, r2);

    // Too small for a 3D view: nothing drawn, nothing published, flags kept; growing again draws.
    const auto drawn = e.bridge->frames_drawn;
    window.setMinimumSize(QSize(100, 100));
    window.resize(500, 400);
    ASSERT_TRUE(wait_for([&] { return window.width() == 500 && !viewport_size(app); }));
    settle(window);
    const auto drawn_small = e.bridge->frames_drawn;
    ASSERT_EQ(drawn_small, drawn) << "a frame for a view of no size";
    *e.state.view_changed = true;
    settle(window);
    EXPECT_EQ(e.bridge->frames_drawn, drawn);
    EXPECT_TRUE(*e.state.view_changed);
    shot = window.grabWindow();
    pictures.keep("editor_500x400.png", shot);
    window.resize(900, 600);
    ASSERT_TRUE(wait_for([&] { return e.bridge->frames_drawn > drawn; }));
    EXPECT_FALSE(*e.state.view_changed);
}

TEST_F(EditorWindow, CommitTextMovesFocusToTheRootScope) {
    AppWindow& app = this->app();
    QQuickWindow& window = this->window();
    app.set_settings_visible(true);
    window.requestActivate();
    settle(window);
    QQuickItem* field = nullptr;
    std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        if (field || !item->isVisible()) return;
        if (item->inherits("QQuickTextInput") && item->isEnabled()) {
            field = item;
            return;
        }
        for (QQuickItem* child : item->childItems()) find(child);
    };
    find(window.contentItem());
    ASSERT_NE(field, nullptr) << "no line edit on the settings page";
    field->forceActiveFocus();
    ASSERT_TRUE(field->hasActiveFocus());
    EXPECT_TRUE(app.get_text_editing());
    app.invoke_commit_text();
    EXPECT_FALSE(field->hasActiveFocus());
    QQuickItem* scope = find_item(window.contentItem(), QStringLiteral("rootFocusScope"));
    ASSERT_NE(scope, nullptr);
    // Under the settings page the editor takes no keys: the scope holds focus once the editor shows.
    EXPECT_TRUE(scope->hasFocus());
    EXPECT_FALSE(app.get_text_editing());
}

TEST_F(EditorWindow, AboutBoxIsModalOverTheWindow) {
    AppWindow& app = this->app();
    settle(window());
    QString title, text;
    bool transient = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        title = box->windowTitle();
        text = box->text();
        transient = box->windowHandle() && box->windowHandle()->transientParent() == &window();
        box->accept();
    });
    poll.start(20);
    app.invoke_show_about();  // returns when the box is closed
    poll.stop();
    EXPECT_EQ(title, "О Vexorin");
    EXPECT_EQ(text, "Vexorin 0.1.0 · В разработке\n\nЛокальный 3D-редактор для обучения и творчества.");
    EXPECT_TRUE(transient);
    EXPECT_TRUE(app.get_status_text().isEmpty());
}

// The name typed in the properties panel, with the real controller behind the window: a menu
// opened over the field leaves the scene alone and its editing entries disabled; the entry then
// chosen renames the object once (one undo step) before it acts, and its menu is gone by then.
TEST_F(EditorWindow, MenuOverTheEditedNameRenamesOnceBeforeTheEntryActs) {
    Editor& e = *editor;
    AppWindow& app = *e.main->app;
    QQuickWindow& window = *e.main->window;
    app.set_home_visible(false);
    app.invoke_add_cube();
    window.requestActivate();
    settle(window);
    ASSERT_EQ(app.get_object_name(), QString::fromUtf8("Куб 1"));
    const std::size_t steps = e.state.scene->undo_stack().size();
    auto object_name = [&] { return e.state.scene->objects().front().name; };
    auto click = [&](QQuickItem* it) {
        const QPoint p = it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
        QTest::mouseMove(&window, p);
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, p);
        QTest::qWait(60);
    };
    QQuickItem* name_field = window.findChild<QQuickItem*>(QStringLiteral("nameField"));
    QQuickItem* bar = window.findChild<QQuickItem*>(QStringLiteral("appMenuBar"));
    ASSERT_NE(name_field, nullptr);
    ASSERT_NE(bar, nullptr);
    auto title = [&](int i) {
        QQuickItem* t = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, t), Q_ARG(int, i));
        return t;
    };
    auto menu = [&](int i) {
        QObject* m = nullptr;
        QMetaObject::invokeMethod(bar, "menuAt", Q_RETURN_ARG(QObject*, m), Q_ARG(int, i));
        return m;
    };
    auto entry = [&](int m, int i) {
        QQuickItem* it = nullptr;
        QMetaObject::invokeMethod(menu(m), "itemAt", Q_RETURN_ARG(QQuickItem*, it), Q_ARG(int, i));
        return it;
    };
    click(name_field);
    ASSERT_TRUE(name_field->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_End);
    QTest::keyClick(&window, 'X');
    QTest::qWait(20);

    click(title(1));
    ASSERT_TRUE(menu(1)->property("opened").toBool());
    EXPECT_TRUE(app.get_text_editing());
    EXPECT_FALSE(entry(1, 0)->isEnabled()) << "Отменить";
    EXPECT_FALSE(entry(1, 9)->isEnabled()) << "Удалить";
    EXPECT_EQ(object_name(), "Куб 1");
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::qWait(60);
    EXPECT_TRUE(name_field->hasActiveFocus());
    EXPECT_EQ(e.state.scene->undo_stack().size(), steps);

    std::string name_when_shown;
    bool menu_drawn = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        name_when_shown = object_name();
        menu_drawn = menu(3)->property("visible").toBool();
        box->accept();
    });
    poll.start(20);
    click(title(3));
    ASSERT_TRUE(menu(3)->property("opened").toBool());
    click(entry(3, 0));
    poll.stop();
    EXPECT_EQ(name_when_shown, "Куб 1X");
    EXPECT_FALSE(menu_drawn);
    EXPECT_EQ(e.state.scene->undo_stack().size(), steps + 1);
    EXPECT_FALSE(app.get_text_editing());
    // Nothing commits a second time when focus moves on.
    app.invoke_commit_text();
    EXPECT_EQ(e.state.scene->undo_stack().size(), steps + 1);
}

TEST(EditorProgram, StartsAndShowsItsWindow) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
    const QString program = QStringLiteral(VEXORIN_TEST_BUILD_DIR) + "/src/main/vexorin";
    if (!QFile::exists(program)) GTEST_SKIP() << "vexorin not built";
    QTemporaryDir home;
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.remove("USERPROFILE");
    proc.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    proc.start(program, {});
    ASSERT_TRUE(proc.waitForStarted(3000));
    // The program's own top-level window: titled "Vexorin", 1300 x 760, with the program's process id.
    WId own_window = 0;
    auto own_window_mapped = [&] {
        QProcess info;
        info.start("xwininfo", {"-root", "-tree"});
        info.waitForFinished(2000);
        for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n')) {
            if (!line.contains("\"Vexorin\": (") || !line.contains("1300x760")) continue;
            const QString id = line.trimmed().section(' ', 0, 0);
            QProcess prop;
            prop.start("xprop", {"-id", id, "_NET_WM_PID"});
            prop.waitForFinished(2000);
            if (!QString::fromUtf8(prop.readAllStandardOutput()).contains(QString("= %1").arg(proc.processId())))
                continue;
            QProcess state;
            state.start("xwininfo", {"-id", id});
            state.waitForFinished(2000);
            if (!QString::fromUtf8(state.readAllStandardOutput()).contains("IsViewable")) continue;
            own_window = id.toULong(nullptr, 16);
            return true;
        }
        return false;
    };
    bool mapped = false;
    while (!mapped && t.elapsed() < 30000 && proc.state() == QProcess::Running) {
        mapped = own_window_mapped();
        if (!mapped) QTest::qWait(25);
    }
    const qint64 ms = t.elapsed();
    std::printf("real program: window mapped %lld ms after launch\n", static_cast<long long>(ms));
    EXPECT_TRUE(mapped) << QString::fromUtf8(proc.readAllStandardError()).toStdString();
    // Its window shows the home page drawn (text and cards on the page's ground, where a window not yet
    // drawn is of one colour), and the program is still up: it has not fallen over in its first frames.
    auto home_page_drawn = [&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(own_window).toImage();
        return !shot.isNull() && vx::pixels::ink_in(shot, shot.rect()) > 2000;
    };
    EXPECT_TRUE(mapped && wait_for([&] { return proc.state() != QProcess::Running || home_page_drawn(); }));
    EXPECT_TRUE(home_page_drawn()) << "the window was never drawn";
    EXPECT_EQ(proc.state(), QProcess::Running) << "the program ended";
    proc.terminate();
    if (!proc.waitForFinished(3000)) {
        proc.kill();
        proc.waitForFinished(3000);
    }
    const QString err = QString::fromUtf8(proc.readAllStandardError());
    EXPECT_FALSE(err.contains("Error:")) << err.toStdString();
}

int main(int argc, char** argv) {
    g_process_start = std::chrono::steady_clock::now();
    return run_window_tests(argc, argv);
}
