// Loads the real main window under the test display and finds its regions by object name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include "window/window.hpp"
#include "../window_items.hpp"

namespace shell_test {

using vx::window_items::find_item;
using vx::window_items::find_items;
using vx::window_items::park_display_pointer;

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

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = vx::create_main_window();
        ASSERT_TRUE(made.ok()) << made.error().toStdString();
        main_ = std::move(made).value();
        // What the controller does before the event loop runs.
        app().set_system_title_stable(true);
        app().set_workspace_top(56);
        app().set_panel_top(56);
        app().set_properties_top(56);
        // The display's own pointer rests outside the window, so no real enter or motion event
        // lands among the synthetic ones of a test.
        park_display_pointer();
        win()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win()));
        settle();
    }
    void TearDown() override {
        main_.reset();
        settle(10);
    }

    vx::AppWindow& app() { return *main_->app; }
    QQuickWindow* win() { return main_->window; }

    QQuickItem* item(const QString& name) {
        QQuickItem* found = find_item(win()->contentItem(), name);
        EXPECT_NE(found, nullptr) << "no item " << name.toStdString();
        return found;
    }
    QQuickItem* main_area() { return item(QStringLiteral("mainArea")); }

    // The item's rectangle relative to another item (the main area by default).
    QRectF rect_of(const QString& name, QQuickItem* relative = nullptr) {
        QQuickItem* it = item(name);
        if (!it) return {};
        QQuickItem* base = relative ? relative : main_area();
        return it->mapRectToItem(base, QRectF(0, 0, it->width(), it->height()));
    }

    void resize(int w, int h) {
        win()->resize(w, h);
        for (int i = 0; i < 100 && (win()->width() != w || win()->height() != h); ++i) settle(10);
        settle();
        ASSERT_EQ(win()->width(), w);
        ASSERT_EQ(win()->height(), h);
    }

    QPoint centre_of(QQuickItem* it) {
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
    }

    void click(QQuickItem* it, Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_NE(it, nullptr);
        const QPoint p = centre_of(it);
        QTest::mouseMove(win(), p);
        QTest::mouseClick(win(), button, Qt::NoModifier, p);
        settle(10);
    }

    // A mouse-wheel notch through the windowing layer, as a real wheel delivers it.
    void wheel_at(QPoint p, int angle = -120) {
        QWindowSystemInterface::handleWheelEvent(win(), QPointF(p), QPointF(win()->mapToGlobal(p)), QPoint(),
                                                 QPoint(0, angle));
        QWindowSystemInterface::flushWindowSystemEvents();
        settle(400);
    }

    // Every item's place in the window and visibility, for "nothing moved" checks.
    struct Placed {
        std::string what;
        QRectF rect;
        bool visible;
        bool operator==(const Placed&) const = default;
    };
    std::vector<Placed> geometry_snapshot() {
        std::vector<Placed> out;
        std::vector<QQuickItem*> queue{win()->contentItem()};
        for (std::size_t i = 0; i < queue.size(); ++i) {
            QQuickItem* it = queue[i];
            out.push_back({std::string(it->metaObject()->className()) + " " + it->objectName().toStdString(),
                           it->mapRectToScene(QRectF(0, 0, it->width(), it->height())), it->isVisible()});
            for (QQuickItem* c : it->childItems()) queue.push_back(c);
        }
        return out;
    }
    static void expect_same_geometry(const std::vector<Placed>& a, const std::vector<Placed>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].rect, b[i].rect) << a[i].what;
            EXPECT_EQ(a[i].visible, b[i].visible) << a[i].what;
        }
    }

    void type_text(const char* text) {
        for (const char* c = text; *c; ++c) QTest::keyClick(win(), *c);
        settle(5);
    }

    void save_screenshot(const QString& file) {
        settle(200);
        const QString dir = QStringLiteral(VEXORIN_TEST_BUILD_DIR "/screenshots");
        QDir().mkpath(dir);
        const QImage shot = win()->grabWindow();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + file));
    }

    std::unique_ptr<vx::MainWindow> main_;
};

}  // namespace shell_test
