// The real main window under the test display, as the window's own tests open it: the application
// object, the window with the tops the controller sets, the display's pointer parked outside it, and
// the items found by object name.
#pragma once

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "window/window.hpp"
#include "window_items.hpp"
#include "window_pixels.hpp"

namespace vx::window_test {

using window_items::find_item;
using window_items::find_items;
using window_items::park_display_pointer;

// Programs with their own main() made the application already; the others get it here, set up as
// start-up sets it (basic render loop, OpenGL, Fusion).
inline void ensure_application() {
    if (QCoreApplication::instance()) return;
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

inline void settle(int ms = 40) {
    QCoreApplication::processEvents();
    QTest::qWait(ms);
    QCoreApplication::processEvents();
}

// Waits until the condition holds (an animation ended, a delegate came); the ceiling is generous, so
// a machine busy with other work does not fail the test. False when it never held.
inline bool eventually(const std::function<bool()>& done, int ceiling_ms = 30000) {
    return QTest::qWaitFor(done, ceiling_ms);
}

class WindowFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensure_application(); }

    void SetUp() override {
        auto made = create_main_window();
        ASSERT_TRUE(made.ok()) << made.error().toStdString();
        main_ = std::move(made).value();
        // What the controller does before the event loop runs.
        app().set_system_title_stable(true);
        app().set_workspace_top(56);
        app().set_panel_top(56);
        app().set_properties_top(56);
        before_show();
        // The display's own pointer rests outside the window, so no real enter or motion event
        // lands among the synthetic ones of a test.
        park_display_pointer();
        win()->show();
        if (activate_on_show) win()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win()));
        settle();
    }
    void TearDown() override {
        if (HasFailure() && main_) pictures_.keep(pixels::test_name() + QStringLiteral("-at-end.png"), win()->grabWindow());
        pictures_.write_if_failed();
        main_.reset();
        settle(10);
    }
    // Handlers a test suite installs before the window is shown.
    virtual void before_show() {}

    AppWindow& app() { return *main_->app; }
    QQuickWindow* win() { return main_->window; }
    QQuickItem* item(const QString& name) {
        QQuickItem* found = find_item(win()->contentItem(), name);
        EXPECT_NE(found, nullptr) << "no item " << name.toStdString();
        return found;
    }

    QPoint centre_of(QQuickItem* it) {
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
    }

    // The window as drawn once its animations have ended, to read its pixels; written out under
    // that name only if the test fails.
    QImage picture(const QString& name) {
        EXPECT_TRUE(window_items::at_rest(win())) << "animations still running for " << name.toStdString();
        return drawn_picture(name);
    }
    // The same while an endless animation (the busy bar) runs: the frames drawn so far.
    QImage drawn_picture(const QString& name) {
        EXPECT_TRUE(window_items::frames_drawn(win()));
        QImage shot = win()->grabWindow();
        EXPECT_FALSE(shot.isNull());
        pictures_.keep(name, shot);
        pixels::expect_rows_drawn_as_selected(win(), shot);
        return shot;
    }
    // Where the item lies in a picture of the window.
    QRect in_picture(const QString& name, const QImage& shot) { return pixels::rect_of(item(name), shot); }
    // The item is drawn whole inside the picture, with text or lines on its ground.
    void expect_drawn(const QImage& shot, const QString& name, int min_ink = 40) {
        QQuickItem* it = item(name);
        if (!it) return;
        EXPECT_TRUE(it->isVisible()) << name.toStdString() << " is hidden";
        const QRect r = pixels::rect_of(it, shot);
        EXPECT_FALSE(r.isEmpty()) << name.toStdString() << " lies outside the window";
        EXPECT_GE(pixels::ink_in(shot, r), min_ink) << "nothing drawn in " << name.toStdString();
    }

    std::unique_ptr<MainWindow> main_;
    bool activate_on_show = false;  // take the keyboard focus of the display
    pixels::FailurePictures pictures_;
};

}  // namespace vx::window_test
