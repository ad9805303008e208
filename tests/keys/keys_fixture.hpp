// The real main window under the test display, with every callback the viewport, the menu and the
// keys raise recorded as text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QQmlContext>
#include <QQmlExpression>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "base/base.hpp"
#include "window/key_router.hpp"
#include "window/window.hpp"
#include "../window_items.hpp"

namespace keys_test {

inline void ensure_application() {
    if (QCoreApplication::instance()) return;
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    static int argc = 1;
    static char name[] = "test_keys_window";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

using vx::window_items::find_item;
using vx::window_items::park_display_pointer;

inline void settle(int ms = 30) {
    QCoreApplication::processEvents();
    QTest::qWait(ms);
    QCoreApplication::processEvents();
}

inline std::string f(float v) { return vx::format_float_plain(v); }

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensure_application(); }

    void SetUp() override {
        auto made = vx::create_main_window();
        ASSERT_TRUE(made.ok()) << made.error().toStdString();
        main_ = std::move(made).value();
        app().set_system_title_stable(true);
        app().set_workspace_top(56);
        app().set_panel_top(56);
        app().set_properties_top(56);
        record_callbacks();
        // The display's own pointer rests outside the window, so no real enter or motion event
        // lands among the synthetic ones of a test.
        park_display_pointer();
        win()->show();
        win()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win()));
        settle();
    }
    void TearDown() override {
        main_.reset();
        settle(10);
    }

    void record_callbacks() {
        auto& a = app();
        auto log = [this](std::string s) { calls.push_back(std::move(s)); };
        a.on_pick([=](float x, float y) { log("pick(" + f(x) + "," + f(y) + ")"); });
        a.on_begin_drag([=, this](float x, float y) {
            log("begin_drag(" + f(x) + "," + f(y) + ")");
            return drag_answer;
        });
        a.on_edit_drag([=](float x, float y) { log("edit_drag(" + f(x) + "," + f(y) + ")"); });
        a.on_finish_drag([=] { log("finish_drag"); });
        a.on_orbit([=](float x, float y) { log("orbit(" + f(x) + "," + f(y) + ")"); });
        a.on_pan([=](float x, float y) { log("pan(" + f(x) + "," + f(y) + ")"); });
        a.on_zoom([=](float d) { log("zoom(" + f(d) + ")"); });
        a.on_sketch_pointer([=](int p, float x, float y) {
            log("sketch(" + std::to_string(p) + "," + f(x) + "," + f(y) + ")");
        });
        a.on_nudge([=](int x, int y, int z) {
            log("nudge(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + ")");
        });
        a.on_show_home([=] { log("show_home"); });
        a.on_open_project([=] { log("open_project"); });
        a.on_save_project([=] { log("save_project"); });
        a.on_save_project_as([=] { log("save_project_as"); });
        a.on_import_stl([=] { log("import_stl"); });
        a.on_export_stl([=] { log("export_stl"); });
        a.on_undo([=] { log("undo"); });
        a.on_redo([=] { log("redo"); });
        a.on_copy_objects([=] { log("copy_objects"); });
        a.on_cut_objects([=] { log("cut_objects"); });
        a.on_paste_objects([=] { log("paste_objects"); });
        a.on_select_all([=] { log("select_all"); });
        a.on_duplicate_object([=](QString id) { log("duplicate_object(" + id.toStdString() + ")"); });
        a.on_delete_selected([=] { log("delete_selected"); });
        a.on_show_settings([=] { log("show_settings"); });
        a.on_fit_view([=](bool s) { log(std::string("fit_view(") + (s ? "true" : "false") + ")"); });
        a.on_show_about([=] { log("show_about"); });
        a.on_rename([=, this](QString n) {
            log("rename(" + n.toStdString() + ")" + (app().get_text_editing() ? " editing" : ""));
        });
        a.on_set_color([=](QString c) { log("set_color(" + c.toStdString() + ")"); });
        a.on_add_cube([=] { log("add_cube"); });
    }

    std::string joined() const {
        std::string s;
        for (const auto& c : calls) s += (s.empty() ? "" : " ") + c;
        return s;
    }
    std::string take() {
        std::string s = joined();
        calls.clear();
        return s;
    }

    vx::AppWindow& app() { return *main_->app; }
    QQuickWindow* win() { return main_->window; }
    QQuickItem* item(const QString& name) {
        QQuickItem* found = find_item(win()->contentItem(), name);
        EXPECT_NE(found, nullptr) << "no item " << name.toStdString();
        return found;
    }
    QQuickItem* focus_item() { return win()->activeFocusItem(); }
    QQuickItem* root_scope() { return item(QStringLiteral("rootFocusScope")); }

    // The editor page with one selected cube, so the properties fields are enabled.
    void show_editor() {
        app().set_home_visible(false);
        app().set_primitive_kind(1);
        app().set_object_name(QStringLiteral("Куб 1"));
        settle();
    }

    QPoint scene_point(QQuickItem* it, QPointF local) { return it->mapToScene(local).toPoint(); }
    QPoint centre_of(QQuickItem* it) { return scene_point(it, QPointF(it->width() / 2, it->height() / 2)); }

    void click_item(QQuickItem* it) {
        ASSERT_NE(it, nullptr);
        QTest::mouseClick(win(), Qt::LeftButton, Qt::NoModifier, centre_of(it));
        settle(10);
    }

    void save_screenshot(const QString& file) {
        settle(250);
        const QString dir = QStringLiteral(VEXORIN_TEST_BUILD_DIR "/screenshots");
        QDir().mkpath(dir);
        const QImage shot = win()->grabWindow();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + file));
    }

    std::unique_ptr<vx::MainWindow> main_;
    std::vector<std::string> calls;
    bool drag_answer = false;
};

// The drawn menu bar's parts, as its QML exposes them.
class MenuBarTest : public WindowTest {
protected:
    QQuickItem* bar() { return item(QStringLiteral("appMenuBar")); }
    QObject* menu(int i) {
        QQmlExpression expr(qmlContext(bar()), bar(), QStringLiteral("menuAt(%1)").arg(i));
        return expr.evaluate().value<QObject*>();
    }
    QQuickItem* title(int i) {
        QQuickItem* t = nullptr;
        QMetaObject::invokeMethod(bar(), "itemAt", Q_RETURN_ARG(QQuickItem*, t), Q_ARG(int, i));
        return t;
    }
    QQuickItem* entry(QObject* m, int i) {
        QQuickItem* it = nullptr;
        QMetaObject::invokeMethod(m, "itemAt", Q_RETURN_ARG(QQuickItem*, it), Q_ARG(int, i));
        return it;
    }
};

}  // namespace keys_test
