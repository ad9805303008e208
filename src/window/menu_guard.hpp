// A press outside an open menu closes the menu and goes no further: Qt Quick's menus close on such a
// press but let it through, so the click that only meant to dismiss a menu also deselected, picked or
// pressed whatever lay beneath. One event filter on the window takes the press (and its release)
// before the window delivers it.
#pragma once

#include <QObject>
#include <QPointer>

class QQuickWindow;

namespace vx::window {

class MenuPressGuard : public QObject {
    Q_OBJECT
public:
    explicit MenuPressGuard(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Closes the open menus when the press lies outside all of them; true when it did.
    bool dismiss_menus(QPointF scene_position);
    QPointer<QQuickWindow> window_;
    Qt::MouseButtons swallowed_;  // buttons whose press closed a menu: their moves and release go too
};

}  // namespace vx::window
