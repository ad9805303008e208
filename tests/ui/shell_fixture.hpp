// Loads the real main window under the test display and finds its regions by object name.
#pragma once

#include <string>
#include <vector>

#include <qpa/qwindowsysteminterface.h>

#include "../window_fixture.hpp"

namespace shell_test {

using namespace vx::window_test;

class ShellTest : public WindowFixture {
protected:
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
};

}  // namespace shell_test
