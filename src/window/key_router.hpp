// The window's key routing: one event filter on the window sends every key first to the controller's
// raw-key hook, then to the shortcuts of the enabled menu entries; what is left goes to the focused
// element (the root focus scope's arrow bindings when it holds focus, else the toolkit's delivery).
// While a menu is open it has the keyboard focus and every key goes to it alone.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "window/menu_model.hpp"
#include "window/window.hpp"

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

namespace vx {
namespace window {

MenuFlags menu_flags(const AppWindow& app);
// The focus scope that holds the arrow bindings, or null.
QQuickItem* root_focus_scope(QQuickWindow* window);
// Whether the editor's arrow bindings act with the keyboard focus on `focus`: on the root focus scope,
// and on a push button, which has no use for the arrows (so Tab to "Куб", Space, → moves the new cube).
// Never while a page covers the editor (the root scope is disabled then).
bool arrows_reach_editor(QQuickItem* focus, QQuickItem* root_scope);
// Raises the action's callback with its fixed arguments.
void activate_menu_action(AppWindow& app, MenuAction action);
KeyStroke key_stroke(const QKeyEvent& event);
// The nudge vector of the root focus scope's arrow bindings, or none.
std::optional<std::array<int, 3>> arrow_nudge(int key, Qt::KeyboardModifiers modifiers);

// Lists that make their rows only near the view (a ListView whose `tabThroughRows` is true) still take
// Tab through every row in row order: from a row's last stop to the next row's first, into the first
// row from before the list and the last from after it, scrolling each row into view. False when the
// window's own Tab order is right (within a row, or no such list near).
bool tab_across_rows(QQuickItem* focus, bool forward);
// Makes the focused row the list's current one, which the view keeps while it is scrolled away.
void keep_focused_row(QQuickItem* focus);

class KeyRouter : public QObject {
    Q_OBJECT
public:
    KeyRouter(QQuickWindow* window, AppWindow* app);
    void set_raw_key_hook(RawKeyHook hook) { hook_ = std::move(hook); }
    // The element that holds the arrow bindings.
    QQuickItem* root_focus_scope() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool route_press(QKeyEvent& event);
    // A popup menu holds the keyboard focus.
    bool menu_has_keyboard() const;
    QPointer<QQuickWindow> window_;
    QPointer<AppWindow> app_;
    RawKeyHook hook_;
    QSet<int> swallowed_releases_;  // keys whose press a menu shortcut consumed
};

// The drawn menu bar's view of the menu table (QML singleton `MenuTable`).
class MenuTable : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList menus READ menus CONSTANT)
public:
    explicit MenuTable(QObject* parent = nullptr) : QObject(parent) {}
    // [{title, entries: [{separator, title, shortcut, condition, action}]}]
    QVariantList menus() const;
    Q_INVOKABLE bool enabled(int condition, bool busy, bool home_visible, bool editing, int selected_count,
                             bool can_paste) const;
    // Chosen in the drawn bar: raises the entry's callback when its entry is enabled right now.
    Q_INVOKABLE void activate(int menu, int entry);
};

// A push button clicked with the pointer does not keep the keyboard in the editor: once its action has
// run, the root focus scope has the keyboard again, so the arrows move what the click made and Space
// or Return press nothing. On a page (the root scope is disabled there) the button keeps the focus,
// as a page's controls do. In QML: `PointerFocus.clicked(focusScope)` after the click's action.
class PointerFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit PointerFocus(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE void clicked(QQuickItem* focus_scope) const;
};

// Selects a line edit's whole text when Tab or Shift+Tab brings the keyboard to it, as form fields do,
// so that typing replaces the value ("120 Tab 80 Tab 60"). A click places the caret as usual.
// In QML: `SelectOnTab { field: input }`.
class SelectOnTab : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* field READ field WRITE set_field NOTIFY fieldChanged)
public:
    explicit SelectOnTab(QObject* parent = nullptr) : QObject(parent) {}
    QQuickItem* field() const { return field_; }
    void set_field(QQuickItem* field);

signals:
    void fieldChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickItem> field_;
};

}  // namespace window

// Installs the key routing on the main window once; later calls return the same router.
window::KeyRouter* install_key_router(QQuickWindow* window, AppWindow* app);

}  // namespace vx
