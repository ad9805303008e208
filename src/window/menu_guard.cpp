#include "window/menu_guard.hpp"

#include <vector>

#include <QMetaEnum>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace vx::window {

namespace {

// Popups are reached through their public properties: the Controls classes have no public header.
struct OpenMenu {
    QObject* popup = nullptr;
    QQuickItem* box = nullptr;     // the popup's own item, as drawn
    QQuickItem* parent = nullptr;  // the item it belongs to, for popups that leave presses there alone
};

int close_policy_flag(const QObject* popup, const char* name) {
    const QMetaObject* mo = popup->metaObject();
    const int index = mo->indexOfEnumerator("ClosePolicyFlag");
    return index < 0 ? 0 : mo->enumerator(index).keyToValue(name);
}

// The popup's item: the one that holds its content item.
QQuickItem* popup_box(const QObject* popup) {
    for (auto* it = popup->property("contentItem").value<QQuickItem*>(); it; it = it->parentItem()) {
        if (it->inherits("QQuickPopupItem")) return it;
    }
    return nullptr;
}

// Open popups that close when the user presses outside them: the menus of the bar and the row menu.
std::vector<OpenMenu> open_menus(QQuickWindow& window) {
    std::vector<OpenMenu> out;
    for (QObject* o : window.findChildren<QObject*>()) {
        if (!o->inherits("QQuickPopup") || !o->property("opened").toBool()) continue;
        const int policy = o->property("closePolicy").toInt();
        const int outside = close_policy_flag(o, "CloseOnPressOutside");
        const int outside_parent = close_policy_flag(o, "CloseOnPressOutsideParent");
        if (!(policy & (outside | outside_parent))) continue;
        OpenMenu m{o, popup_box(o), nullptr};
        if (!(policy & outside)) m.parent = o->property("parent").value<QQuickItem*>();
        out.push_back(m);
    }
    return out;
}

bool holds(const QQuickItem* item, QPointF scene_position) {
    return item && item->isVisible() && item->contains(item->mapFromScene(scene_position));
}

}  // namespace

MenuPressGuard::MenuPressGuard(QQuickWindow* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("menuPressGuard"));
    if (window) window->installEventFilter(this);
}

bool MenuPressGuard::dismiss_menus(QPointF scene_position) {
    const std::vector<OpenMenu> menus = open_menus(*window_);
    if (menus.empty()) return false;
    for (const OpenMenu& m : menus) {
        // Inside a menu the press is the menu's; on the menu bar it is the bar's (its titles switch
        // and close the menus themselves).
        if (holds(m.box, scene_position) || holds(m.parent, scene_position)) return false;
    }
    for (const OpenMenu& m : menus) QMetaObject::invokeMethod(m.popup, "close");
    return true;
}

bool MenuPressGuard::eventFilter(QObject* watched, QEvent* event) {
    // Compared as a plain object, without reading the guarded pointer as a QQuickWindow: during the
    // window's destruction it no longer is one (the guard is the window's child).
    if (window_.isNull() || watched != parent()) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto& press = static_cast<QMouseEvent&>(*event);
        if (swallowed_.testFlag(press.button())) return true;
        if (!dismiss_menus(press.scenePosition())) return false;
        swallowed_ |= press.button();
        return true;
    }
    case QEvent::MouseMove:
        return swallowed_ != Qt::NoButton;
    case QEvent::MouseButtonRelease: {
        auto& release = static_cast<QMouseEvent&>(*event);
        if (!swallowed_.testFlag(release.button())) return false;
        swallowed_ &= ~Qt::MouseButtons(release.button());
        return true;
    }
    default:
        return false;
    }
}

}  // namespace vx::window
