/*
 * Turns key presses and menu choices into calls on the application object. An event filter on the
 * window offers each key press to an optional raw hook, then tries menu shortcuts, Tab movement
 * across rows and arrow nudges, and lets whatever is left go on to the window; an open menu
 * bypasses all of these. The menu table serves the same entries to the markup, and its choices end
 * in the same action switch as the shortcuts, judged by the same snapshot of application flags.
 * Smaller helpers hand focus back to the root scope after a click and select a field's text when
 * Tab enters it. The router must be installed before a raw hook is set.
 */
#include "window/key_router.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "window/window.hpp"

namespace vx {
namespace window {

// Takes a snapshot, not a live view: callers build a new one for each key press or menu choice.
// Without a group id model the selection counts as empty.
MenuFlags menu_flags(const AppWindow& app) {
    MenuFlags f;
    f.busy = app.get_busy();
    f.home_visible = app.get_home_visible();
    f.editing = app.input_state() && app.input_state()->editing();
    const StringRowModel* ids = app.get_group_ids();
    f.selected_count = ids ? static_cast<std::size_t>(ids->count()) : 0;
    f.can_paste = app.get_can_paste();
    return f;
}

// Checks no condition itself, so callers must first establish that the entry is enabled.
void activate_menu_action(AppWindow& app, MenuAction action) {
    switch (action) {
    case MenuAction::None: break;
    case MenuAction::ShowHome: app.invoke_show_home(); break;
    case MenuAction::OpenProject: app.invoke_open_project(); break;
    case MenuAction::SaveProject: app.invoke_save_project(); break;
    case MenuAction::SaveProjectAs: app.invoke_save_project_as(); break;
    case MenuAction::ImportStl: app.invoke_import_stl(); break;
    case MenuAction::ExportStl: app.invoke_export_stl(); break;
    case MenuAction::Undo: app.invoke_undo(); break;
    case MenuAction::Redo: app.invoke_redo(); break;
    case MenuAction::CopyObjects: app.invoke_copy_objects(); break;
    case MenuAction::CutObjects: app.invoke_cut_objects(); break;
    case MenuAction::PasteObjects: app.invoke_paste_objects(); break;
    case MenuAction::SelectAll: app.invoke_select_all(); break;
    case MenuAction::DuplicateObject: app.invoke_duplicate_object(QString()); break;
    case MenuAction::DeleteSelected: app.invoke_delete_selected(); break;
    case MenuAction::ShowSettings: app.invoke_show_settings(); break;
    case MenuAction::FitSelected: app.invoke_fit_view(true); break;
    case MenuAction::FitScene: app.invoke_fit_view(false); break;
    case MenuAction::ShowAbout: app.invoke_show_about(); break;
    }
}

namespace {

// An arrow on the keypad also carries the keypad flag; dropping it lets that key compare equal to
// "no modifiers" in arrow_nudge.
Modifiers modifiers_of(Qt::KeyboardModifiers m) {
    // Keypad and group-switch flags are not modifiers a user holds.
    return Modifiers{.ctrl = m.testFlag(Qt::ControlModifier),
                     .shift = m.testFlag(Qt::ShiftModifier),
                     .alt = m.testFlag(Qt::AltModifier),
                     .meta = m.testFlag(Qt::MetaModifier)};
}

// Tab or Shift+Tab (which arrives as Backtab) as the window's focus chain takes it: not with Ctrl or Alt.
bool is_tab(const QKeyEvent& event) {
    const int key = event.key();
    return (key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
           !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

}  // namespace

// Letters come out in lower case whatever Shift does, because Qt's key code is the same for both
// cases: Key_C is 2 past Key_A and gives 'c', with Shift reported only in the modifiers. Any other
// key leaves the default key in the stroke.
KeyStroke key_stroke(const QKeyEvent& event) {
    KeyStroke s;
    s.modifiers = modifiers_of(event.modifiers());
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        s.key = ShortcutKey::Letter;
        s.letter = static_cast<char>('a' + (key - Qt::Key_A));
    } else if (key == Qt::Key_Delete) {
        s.key = ShortcutKey::Delete;
    } else if (key == Qt::Key_Home) {
        s.key = ShortcutKey::Home;
    }
    return s;
}

// Returns unit steps along x, y and z. Modifiers must match exactly: Up gives (0, 0, -1), Ctrl+Up
// gives (0, 1, 0), while Shift+Up and Ctrl+Left give nothing and stay free for other handlers.
std::optional<std::array<int, 3>> arrow_nudge(int key, Qt::KeyboardModifiers modifiers) {
    const Modifiers m = modifiers_of(modifiers);
    const Modifiers none{};
    const Modifiers ctrl{.ctrl = true};
    if (m == none) {
        switch (key) {
        case Qt::Key_Left: return std::array{-1, 0, 0};
        case Qt::Key_Right: return std::array{1, 0, 0};
        case Qt::Key_Up: return std::array{0, 0, -1};
        case Qt::Key_Down: return std::array{0, 0, 1};
        default: return std::nullopt;
        }
    }
    if (m == ctrl) {
        if (key == Qt::Key_Up) return std::array{0, 1, 0};
        if (key == Qt::Key_Down) return std::array{0, -1, 0};
    }
    return std::nullopt;
}

QQuickItem* root_focus_scope(QQuickWindow* window) {
    // Declared items are QObject children of the Window object, not of its content item.
    return window ? window->findChild<QQuickItem*>(QStringLiteral("rootFocusScope")) : nullptr;
}

// Keeps arrows away from text fields and other controls that use them: focus must sit on the root
// scope itself or on an item named buttonFocus. A disabled root scope blocks nudging altogether.
bool arrows_reach_editor(QQuickItem* focus, QQuickItem* root_scope) {
    if (!focus || !root_scope || !root_scope->isEnabled()) return false;
    return focus == root_scope || focus->objectName() == QLatin1String("buttonFocus");
}

void PointerFocus::clicked(QQuickItem* focus_scope) const {
    // The action may have moved the focus on (a page, a field) or removed the button: then it stays.
    if (!focus_scope || !focus_scope->hasActiveFocus()) return;
    QQuickItem* root = root_focus_scope(focus_scope->window());
    if (root && root->isEnabled() && root->isVisible()) root->forceActiveFocus(Qt::MouseFocusReason);
}

// The window is the QObject parent, so it owns the router and deletes it. With a null window
// nothing is installed and the router stays idle.
KeyRouter::KeyRouter(QQuickWindow* window, AppWindow* app) : QObject(window), window_(window), app_(app) {
    setObjectName(QStringLiteral("keyRouter"));
    if (!window) return;
    window->installEventFilter(this);
    connect(window, &QQuickWindow::activeFocusItemChanged, this, [this] {
        if (window_) keep_focused_row(window_->activeFocusItem());
    });
}

// The qualification matters: inside the class the plain name finds this member, not the free
// function.
QQuickItem* KeyRouter::root_focus_scope() const { return window::root_focus_scope(window_); }

// Focus may be on an item deep inside the popup, so the whole parent chain is walked. The class is
// matched by name, which needs no private Qt header.
bool KeyRouter::menu_has_keyboard() const {
    if (!window_) return false;
    for (const QQuickItem* it = window_->activeFocusItem(); it; it = it->parentItem()) {
        if (it->inherits("QQuickPopupItem")) return true;
    }
    return false;
}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event) {
    // Compared as a plain object: during the window's destruction it is no longer a QQuickWindow.
    if (watched != static_cast<QObject*>(parent())) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto& key = static_cast<QKeyEvent&>(*event);
    // An open menu owns the keyboard: Esc closes it and the arrows move in it, and no key reaches
    // the editor's shortcuts or bindings behind it.
    const bool to_menu = menu_has_keyboard();
    // Keys the hook sends itself arrive non-spontaneous and skip it.
    if (!to_menu && key.spontaneous() && hook_ && hook_(key)) return true;
    // Swallows the release of a key whose press ran a shortcut, so no item sees a release without
    // its press. While a key is held, auto-repeat releases are swallowed too but leave it in the
    // set; only the final release removes it. This comes before the menu test, so it also holds if
    // a menu has taken the focus since the press.
    if (type == QEvent::KeyRelease) {
        if (!swallowed_releases_.contains(key.key())) return false;
        if (!key.isAutoRepeat()) swallowed_releases_.remove(key.key());
        return true;
    }
    if (to_menu) return false;
    return route_press(key);
}

// Order decides who wins: a matching shortcut comes before Tab and the arrows. False passes the
// press on to the window's normal handling.
bool KeyRouter::route_press(QKeyEvent& event) {
    if (!app_) return false;
    if (const MenuEntry* entry = match_shortcut(key_stroke(event), menu_flags(*app_))) {
        // Recorded before the action runs, since an action that spins its own event loop could
        // receive the release before it returns.
        swallowed_releases_.insert(event.key());
        activate_menu_action(*app_, entry->action);
        return true;
    }
    if (is_tab(event) && window_) {
        // Shift+Tab counts as backward whether it arrives as Backtab or as Tab with Shift held.
        const bool forward = event.key() == Qt::Key_Tab && !event.modifiers().testFlag(Qt::ShiftModifier);
        if (tab_across_rows(window_->activeFocusItem(), forward)) return true;
    }
    if (window_ && arrows_reach_editor(window_->activeFocusItem(), root_focus_scope())) {
        if (const auto v = arrow_nudge(event.key(), event.modifiers())) {
            app_->invoke_nudge((*v)[0], (*v)[1], (*v)[2]);
            return true;
        }
    }
    return false;
}

// List positions here are the indices activate() takes, and the condition number is in the form
// enabled() takes.
QVariantList MenuTable::menus() const {
    QVariantList out;
    for (const Menu& menu : menu_bar()) {
        QVariantList entries;
        for (const MenuEntry& e : menu.entries) {
            entries.push_back(QVariantMap{
                {QStringLiteral("separator"), e.separator},
                {QStringLiteral("title"), QString::fromUtf8(e.title.data(), static_cast<qsizetype>(e.title.size()))},
                {QStringLiteral("shortcut"), QString::fromStdString(shortcut_text(e.shortcut))},
                {QStringLiteral("condition"), static_cast<int>(e.condition)},
            });
        }
        out.push_back(QVariantMap{
            {QStringLiteral("title"), QString::fromUtf8(menu.title.data(), static_cast<qsizetype>(menu.title.size()))},
            {QStringLiteral("entries"), entries},
        });
    }
    return out;
}

bool MenuTable::enabled(int condition, bool busy, bool home_visible, bool editing, int selected_count,
                        bool can_paste) const {
    if (condition < 0 || condition > static_cast<int>(MenuCondition::E)) return false;
    // A negative count is clamped to 0 first; cast directly, -1 would become a huge selection.
    const MenuFlags f{busy, home_visible, editing, selected_count > 0 ? static_cast<std::size_t>(selected_count) : 0,
                      can_paste};
    return condition_holds(static_cast<MenuCondition>(condition), f);
}

// Indices come from the markup, so both are range-checked. The entry's condition is tested again
// on current flags, as the state may have changed since the menu was shown.
void MenuTable::activate(int menu, int entry) {
    const auto menus = menu_bar();
    if (menu < 0 || static_cast<std::size_t>(menu) >= menus.size()) return;
    const auto entries = menus[static_cast<std::size_t>(menu)].entries;
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries.size()) return;
    AppWindow* app = AppWindow::current();
    if (!app) return;
    const MenuEntry& e = entries[static_cast<std::size_t>(entry)];
    const MenuFlags flags = menu_flags(*app);
    if (!entry_enabled(e, flags)) return;
    // A field still edited under the menu commits first, as it does for the entry's shortcut, so
    // the action sees the typed text.
    if (flags.editing) app->invoke_commit_text();
    activate_menu_action(*app, e.action);
}

// Moves the filter from the old field to the new one, so a replaced field no longer triggers
// selection. Null just detaches.
void SelectOnTab::set_field(QQuickItem* field) {
    if (field_ == field) return;
    if (field_) field_->removeEventFilter(this);
    field_ = field;
    if (field_) field_->installEventFilter(this);
    emit fieldChanged();
}

// Selects only for Tab and Backtab, so a mouse click can still place the cursor. Returning false
// lets the field handle the focus event as usual.
bool SelectOnTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Before the field's own focus handling, which keeps a selection it finds.
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            QMetaObject::invokeMethod(field_, "selectAll");
    }
    return false;
}

}  // namespace window

// Safe to repeat for one window: a second call returns the existing router and ignores its app
// argument, so keys are not routed twice.
window::KeyRouter* install_key_router(QQuickWindow* window, AppWindow* app) {
    if (!window) return nullptr;
    if (auto* existing = window->findChild<window::KeyRouter*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new window::KeyRouter(window, app);
}

// Without an installed router the hook is dropped, not kept for later.
void set_raw_key_hook(QQuickWindow* window, RawKeyHook hook) {
    if (!window) return;
    if (auto* router = window->findChild<window::KeyRouter*>(QString(), Qt::FindDirectChildrenOnly))
        router->set_raw_key_hook(std::move(hook));
}

}  // namespace vx
