// The 3D view's pointer area: turns the pointer into the editor's gesture callbacks.
#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "window/pointer_gesture.hpp"

namespace vx {

class AppWindow;

class ViewportPointerArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int pointerMode READ pointer_mode NOTIFY pointerModeChanged)
public:
    explicit ViewportPointerArea(QQuickItem* parent = nullptr);
    int pointer_mode() const { return static_cast<int>(state_.mode); }

signals:
    void pointerModeChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent* event) override;

private:
    window::GestureFlags flags() const;
    bool raise(const window::GestureCall& call);
    void focus_root_scope();
    void after(window::PointerMode before);
    window::GestureState state_;
    bool left_down_inside_ = false;  // the left button went down on this area and is still held
};

}  // namespace vx
