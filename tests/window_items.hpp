// Finding the window's items by object name, shared by the tests that load the real window.
#pragma once

#include <algorithm>
#include <vector>

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QtQml/private/qabstractanimationjob_p.h>

#include "window_pixels.hpp"

namespace vx::window_items {

// Every item of that name, searched through the object tree and the visual tree: items made by Loaders
// and Repeaters sit in one or the other. In the order found, nearest the root first.
inline std::vector<QQuickItem*> find_items(QObject* root, const QString& name) {
    std::vector<QQuickItem*> found;
    std::vector<QObject*> queue{root};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        QObject* o = queue[i];
        auto* item = qobject_cast<QQuickItem*>(o);
        if (o != root && item && o->objectName() == name && std::find(found.begin(), found.end(), item) == found.end())
            found.push_back(item);
        for (QObject* c : o->children()) queue.push_back(c);
        if (item) {
            for (QQuickItem* c : item->childItems()) {
                if (c->parent() != o) queue.push_back(c);
            }
        }
    }
    return found;
}

inline QQuickItem* find_item(QObject* root, const QString& name) {
    const std::vector<QQuickItem*> found = find_items(root, name);
    return found.empty() ? nullptr : found.front();
}

// Draws fresh frames until `count` of them are on screen: what was changed before has been laid out
// and drawn. update(), not requestUpdate(): the basic render loop skips a requested frame when nothing
// in the scene changed. False when the frames never came.
inline bool frames_drawn(QQuickWindow* window, int count = 2, int ceiling_ms = 30000) {
    int swapped = 0;
    const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++swapped; });
    const bool done = QTest::qWaitFor(
        [&] {
            if (swapped < count) window->update();
            return swapped >= count;
        },
        ceiling_ms);
    QObject::disconnect(c);
    return done;
}

// Frame animations running under the root: they never end by themselves (the busy bar's clock).
inline int endless_animations(QObject* root) {
    int running = 0;
    std::vector<QObject*> queue{root};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        QObject* o = queue[i];
        if (o->inherits("QQuickFrameAnimation") && o->property("running").toBool()) ++running;
        for (QObject* c : o->children()) queue.push_back(c);
        if (auto* item = qobject_cast<QQuickItem*>(o))
            for (QQuickItem* c : item->childItems())
                if (c->parent() != o) queue.push_back(c);
    }
    return running;
}

// True while a markup animation that ends runs or is about to start: a colour fade, the toast's fade,
// a transition.
inline bool animating(QQuickWindow* window) {
    auto* timer = QQmlAnimationTimer::instance(false);
    if (!timer) return false;
    return timer->hasStartAnimationPending() ||
           timer->runningAnimationCount() > endless_animations(window->contentItem());
}

// Waits until the markup's animations have ended and what they left is on screen.
inline bool at_rest(QQuickWindow* window, int ceiling_ms = 30000) {
    if (!frames_drawn(window, 1, ceiling_ms)) return false;
    const bool ended = QTest::qWaitFor([&] { return !animating(window); }, ceiling_ms);
    return frames_drawn(window, 2, ceiling_ms) && ended;
}

// Puts the display's pointer in the screen's bottom-right corner, away from the window.
inline void park_display_pointer() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) QCursor::setPos(screen->geometry().bottomRight());
}

}  // namespace vx::window_items

namespace vx::pixels {

// The item's rectangle in the picture's pixels (a grab carries the window's device pixel ratio),
// clipped to the picture.
inline QRect rect_of(const QQuickItem* item, const QImage& image) {
    if (!item) return {};
    const qreal dpr = image.devicePixelRatio();
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect r(QPoint(int(scene.left() * dpr), int(scene.top() * dpr)),
                  QPoint(int(scene.right() * dpr) - 1, int(scene.bottom() * dpr) - 1));
    return r.intersected(image.rect());
}

// The object list as drawn: each row shown whole in the list is filled with the selection colour
// exactly when it is selected (a strip left of its label, away from the rounded corners).
inline void expect_rows_drawn_as_selected(QQuickWindow* window, const QImage& shot) {
    QQuickItem* list = window_items::find_item(window->contentItem(), QStringLiteral("objectListScroll"));
    if (!list || !list->isVisible()) return;
    // Under the home page, a dialog page or the sketch tool's scrim the list is covered or dimmed.
    for (const char* cover : {"homeScreen", "newProjectLayer", "settingsLayer", "sketchScrim"}) {
        QQuickItem* over = window_items::find_item(window->contentItem(), QString::fromLatin1(cover));
        if (over && over->isVisible()) return;
    }
    const QRect shown = rect_of(list, shot);
    const QColor selected(0x56, 0x56, 0x56);
    for (QQuickItem* row : window_items::find_items(window->contentItem(), QStringLiteral("objectRow"))) {
        if (!row->isVisible()) continue;
        const QRect r = rect_of(row, shot);
        if (r.height() < 20 || !shown.contains(r)) continue;
        const QRect strip(r.left() + 2, r.top() + 8, 5, r.height() - 16);
        const bool lit = share_near(shot, strip, selected, 6) > 0.9;
        EXPECT_EQ(lit, row->property("selected").toBool())
            << "row " << row->property("name").toString().toStdString() << " drawn "
            << (lit ? "selected" : "unselected");
    }
}

}  // namespace vx::pixels
