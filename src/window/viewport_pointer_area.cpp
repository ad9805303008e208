/*
 * Feeds mouse and wheel events over the 3D view into the window::pointer_ functions and carries
 * out the calls they hand back. The press, move and release handlers share state_, and their sink
 * is raise, which turns a call into the matching AppWindow callback or moves the focus. Press,
 * release and a lost grab compare the mode before and after and emit pointerModeChanged on a
 * difference. A left click is reported after the release, and only if the press began here and the
 * pointer is still inside.
 */
#include "window/viewport_pointer_area.hpp"

#include <QMouseEvent>
#include <QQuickWindow>
#include <QWheelEvent>

#include "window/window.hpp"

namespace vx {

using window::GestureCall;
using window::PointerButton;
using window::PointerMode;

namespace {

PointerButton button_of(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return PointerButton::Left;
    case Qt::RightButton: return PointerButton::Right;
    case Qt::MiddleButton: return PointerButton::Middle;
    default: return PointerButton::Other;
    }
}

}  // namespace

ViewportPointerArea::ViewportPointerArea(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::AllButtons);
    setFlag(ItemAcceptsInputMethod, false);
}

// Read afresh for each press and click. Without an AppWindow the flags keep their default values.
window::GestureFlags ViewportPointerArea::flags() const {
    window::GestureFlags f;
    if (const AppWindow* app = AppWindow::current()) {
        f.sketch_open = app->get_sketch_open();
        f.sketch_extruding = app->get_sketch_extruding();
        f.sketch_calculating = app->get_sketch_calculating();
    }
    return f;
}

void ViewportPointerArea::focus_root_scope() {
    QQuickWindow* w = window();
    if (!w) return;
    QQuickItem* scope = w->findChild<QQuickItem*>(QStringLiteral("rootFocusScope"));
    // Items in the visual tree need not be QObject children of the window, so a second search
    // starts at its content item.
    if (!scope && w->contentItem())
        scope = w->contentItem()->findChild<QQuickItem*>(QStringLiteral("rootFocusScope"));
    if (scope) scope->forceActiveFocus(Qt::MouseFocusReason);
}

bool ViewportPointerArea::raise(const GestureCall& call) {
    // Handled before the AppWindow is looked up, so moving the focus works without one. The
    // visitor below has an overload for it only because std::visit must cover each alternative.
    if (std::holds_alternative<window::FocusRoot>(call)) {
        focus_root_scope();
        return false;
    }
    AppWindow* app = AppWindow::current();
    if (!app) return false;
    struct Raise {
        AppWindow& app;
        bool operator()(const window::FocusRoot&) const { return false; }
        bool operator()(const window::Pick& c) const { app.invoke_pick(c.x, c.y); return false; }
        bool operator()(const window::BeginDrag& c) const { return app.invoke_begin_drag(c.x, c.y); }
        bool operator()(const window::EditDrag& c) const { app.invoke_edit_drag(c.dx, c.dy); return false; }
        bool operator()(const window::FinishDrag&) const { app.invoke_finish_drag(); return false; }
        bool operator()(const window::Orbit& c) const { app.invoke_orbit(c.dx, c.dy); return false; }
        bool operator()(const window::Pan& c) const { app.invoke_pan(c.dx, c.dy); return false; }
        bool operator()(const window::Zoom& c) const { app.invoke_zoom(c.delta); return false; }
        bool operator()(const window::SketchPointer& c) const {
            app.invoke_sketch_pointer(c.phase, c.x, c.y);
            return false;
        }
    };
    return std::visit(Raise{*app}, call);
}

void ViewportPointerArea::after(PointerMode before) {
    if (state_.mode != before) emit pointerModeChanged();
}

void ViewportPointerArea::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const PointerMode before = state_.mode;
    if (event->button() == Qt::LeftButton) left_down_inside_ = true;
    const QPointF p = event->position();
    const auto m = event->modifiers();
    window::pointer_press(state_, flags(), button_of(event->button()), m.testFlag(Qt::ControlModifier),
                          m.testFlag(Qt::ShiftModifier), static_cast<float>(p.x()), static_cast<float>(p.y()),
                          [this](const GestureCall& c) { return raise(c); });
    after(before);
}

void ViewportPointerArea::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click already arrived as a press.
    event->accept();
}

void ViewportPointerArea::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPointF p = event->position();
    window::pointer_move(state_, static_cast<float>(p.x()), static_cast<float>(p.y()),
                         [this](const GestureCall& c) { return raise(c); });
}

void ViewportPointerArea::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const PointerMode before = state_.mode;
    const QPointF p = event->position();
    const float x = static_cast<float>(p.x());
    const float y = static_cast<float>(p.y());
    auto sink = [this](const GestureCall& c) { return raise(c); };
    window::pointer_release(state_, x, y, sink);
    after(before);
    if (event->button() == Qt::LeftButton) {
        // The release position decides: a press inside followed by a release at x = -5 is no
        // click, because the item's own coordinates start at 0.
        const bool click = left_down_inside_ && contains(p);
        // Cleared before the click is raised, so code run by the click already finds the press
        // finished.
        left_down_inside_ = false;
        if (click) window::pointer_click(state_, flags(), x, y, sink);
    }
}

void ViewportPointerArea::mouseUngrabEvent() {
    // Lost capture counts as a cancel; the last known position stands in for the pointer's.
    left_down_inside_ = false;
    // With no gesture running there is nothing to cancel, so no release is passed on.
    if (state_.mode == PointerMode::None) return;
    const PointerMode before = state_.mode;
    window::pointer_release(state_, state_.last_x, state_.last_y,
                            [this](const GestureCall& c) { return raise(c); });
    after(before);
}

void ViewportPointerArea::wheelEvent(QWheelEvent* event) {
    event->accept();
    float delta = static_cast<float>(event->angleDelta().y());
    // A usual mouse wheel notch gives an angle delta of 120. Some devices report only pixel
    // distances, so those stand in when the angle is 0: a pixel delta of 15 is passed on as 15,
    // without conversion between the two units.
    if (delta == 0.0f) delta = static_cast<float>(event->pixelDelta().y());
    window::pointer_wheel(delta, [this](const GestureCall& c) { return raise(c); });
}

}  // namespace vx
