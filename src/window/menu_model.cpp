/*
 * Constant tables list the menus and their entries, and the functions below them answer questions
 * about those tables without keeping any state. A key stroke goes to match_shortcut, which walks
 * the entries in table order and filters them through entry_enabled and condition_holds. The entry
 * it finds carries an action, and action_call turns that into a callback name and argument for the
 * caller to raise. Returned spans, pointers and views refer to static data, so they stay valid for
 * the whole run.
 */
#include "window/menu_model.hpp"

#include <array>
#include <cctype>

namespace vx::window {
namespace {

constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};

constexpr Shortcut ctrl(char letter) { return Shortcut{ShortcutKey::Letter, letter, kCtrl}; }
constexpr Shortcut ctrl_shift(char letter) { return Shortcut{ShortcutKey::Letter, letter, kCtrlShift}; }
// Empty modifiers mean the bare key: match_shortcut compares them exactly, so Ctrl+Delete is not
// Delete.
constexpr Shortcut named(ShortcutKey key) { return Shortcut{key, 0, {}}; }
constexpr Shortcut none() { return Shortcut{}; }
constexpr MenuEntry separator() { return MenuEntry{true, {}, {}, MenuCondition::Always, MenuAction::None}; }
constexpr MenuEntry entry(std::string_view title, Shortcut shortcut, MenuCondition condition,
                          MenuAction action) {
    return MenuEntry{false, title, shortcut, condition, action};
}

using C = MenuCondition;
using A = MenuAction;

constexpr std::array kFile{
    entry("Главная", none(), C::Always, A::ShowHome),
    separator(),
    entry("Открыть", ctrl('o'), C::A, A::OpenProject),
    entry("Сохранить", ctrl('s'), C::B, A::SaveProject),
    entry("Сохранить как…", ctrl_shift('s'), C::B, A::SaveProjectAs),
    separator(),
    entry("Импорт STL…", ctrl('i'), C::B, A::ImportStl),
    entry("Экспорт STL…", none(), C::B, A::ExportStl),
};

constexpr std::array kEdit{
    entry("Отменить", ctrl('z'), C::C, A::Undo),
    entry("Повторить", ctrl_shift('z'), C::C, A::Redo),
    separator(),
    entry("Копировать", ctrl('c'), C::D, A::CopyObjects),
    entry("Вырезать", ctrl('x'), C::D, A::CutObjects),
    entry("Вставить", ctrl('v'), C::E, A::PasteObjects),
    entry("Выделить всё", ctrl('a'), C::C, A::SelectAll),
    separator(),
    entry("Создать копию", ctrl('d'), C::C, A::DuplicateObject),
    entry("Удалить", named(ShortcutKey::Delete), C::C, A::DeleteSelected),
    separator(),
    entry("Настройки…", none(), C::Always, A::ShowSettings),
};

// The F in the first title is plain text: that entry has no shortcut, so match_shortcut cannot
// return it.
constexpr std::array kView{
    entry("Показать выбранное (F)", none(), C::Always, A::FitSelected),
    entry("Показать сцену", named(ShortcutKey::Home), C::Always, A::FitScene),
};

constexpr std::array kHelp{
    entry("О Vexorin", none(), C::Always, A::ShowAbout),
};

// Each Menu holds a span over an array above, not a copy, so those arrays need static storage.
constexpr std::array kMenus{
    Menu{"Файл", kFile},
    Menu{"Правка", kEdit},
    Menu{"Вид", kView},
    Menu{"Справка", kHelp},
};

// Changes ASCII A to Z only, whatever the locale; other characters pass through.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Keys a line edit uses itself: the caret keys, deleting, and Ctrl with the editing letters.
bool line_edit_key(const Shortcut& s) {
    if (s.modifiers.alt || s.modifiers.meta) return false;
    if (s.key == ShortcutKey::Home || s.key == ShortcutKey::Delete) return !s.modifiers.ctrl && !s.modifiers.shift;
    if (s.key != ShortcutKey::Letter || !s.modifiers.ctrl) return false;
    // Ctrl+Shift+Z is redo in a line edit; Ctrl+Shift+S is not an editing key and stays a
    // shortcut.
    if (s.modifiers.shift) return s.letter == 'z';
    return s.letter == 'a' || s.letter == 'c' || s.letter == 'v' || s.letter == 'x' || s.letter == 'z' || s.letter == 'y';
}

}  // namespace

std::span<const Menu> menu_bar() { return kMenus; }

bool condition_holds(MenuCondition condition, const MenuFlags& f) {
    // Shared base of C, D and E, so the selection and paste conditions can only narrow C.
    const bool c = !f.home_visible && !f.busy && !f.editing;
    switch (condition) {
    case C::Always: return true;
    case C::A: return !f.busy;
    case C::B: return !f.home_visible && !f.busy;
    case C::C: return c;
    case C::D: return c && f.selected_count > 0;
    case C::E: return c && f.can_paste;
    }
    // Reached only by a value outside the enum, which then counts as disabled.
    return false;
}

bool entry_enabled(const MenuEntry& e, const MenuFlags& flags) {
    // Separators carry the condition Always, so only this flag keeps them from counting as
    // enabled.
    return !e.separator && condition_holds(e.condition, flags);
}

const MenuEntry* match_shortcut(const KeyStroke& stroke, const MenuFlags& flags) {
    // Entries without a shortcut also have key None. Without this return, an unmapped key pressed
    // with no modifiers would match the first of them, "Главная", which is enabled under Always.
    if (stroke.key == ShortcutKey::None) return nullptr;
    for (const Menu& menu : kMenus) {
        for (const MenuEntry& e : menu.entries) {
            if (e.separator || e.shortcut.key != stroke.key) continue;
            // Only the stroke is lowered, so letters in the tables must be lower case.
            if (e.shortcut.key == ShortcutKey::Letter && e.shortcut.letter != lower(stroke.letter)) continue;
            // Exact equality keeps Ctrl+Shift+Z from triggering the Ctrl+Z entry, which comes
            // earlier in the table.
            if (!(e.shortcut.modifiers == stroke.modifiers)) continue;
            if (!entry_enabled(e, flags)) continue;
            // An entry that stays enabled while a field is edited ("Показать сцену") leaves the
            // field its keys: its shortcut acts only when no field has the keyboard.
            if (flags.editing && line_edit_key(e.shortcut)) continue;
            return &e;
        }
    }
    return nullptr;
}

std::string shortcut_text(const Shortcut& s) {
    std::string text;
    if (s.key == ShortcutKey::None) return text;
    if (s.modifiers.ctrl) text += "Ctrl+";
    if (s.modifiers.shift) text += "Shift+";
    if (s.modifiers.alt) text += "Alt+";
    if (s.modifiers.meta) text += "Meta+";
    switch (s.key) {
    // The cast matters because toupper is undefined for negative char values.
    case ShortcutKey::Letter: text += static_cast<char>(std::toupper(static_cast<unsigned char>(s.letter))); break;
    case ShortcutKey::Delete: text += "Delete"; break;
    case ShortcutKey::Home: text += "Home"; break;
    case ShortcutKey::None: break;
    }
    return text;
}

// There is no default case, so a compiler that checks enum switches can report an action missing
// here.
ActionCall action_call(MenuAction action) {
    using Arg = ActionCall::Arg;
    switch (action) {
    case A::None: return {};
    case A::ShowHome: return {"show_home"};
    case A::OpenProject: return {"open_project"};
    case A::SaveProject: return {"save_project"};
    case A::SaveProjectAs: return {"save_project_as"};
    case A::ImportStl: return {"import_stl"};
    case A::ExportStl: return {"export_stl"};
    case A::Undo: return {"undo"};
    case A::Redo: return {"redo"};
    case A::CopyObjects: return {"copy_objects"};
    case A::CutObjects: return {"cut_objects"};
    case A::PasteObjects: return {"paste_objects"};
    case A::SelectAll: return {"select_all"};
    case A::DuplicateObject: return {"duplicate_object", Arg::EmptyText};
    case A::DeleteSelected: return {"delete_selected"};
    case A::ShowSettings: return {"show_settings"};
    // Both fit actions raise the same callback and differ only in the argument.
    case A::FitSelected: return {"fit_view", Arg::True};
    case A::FitScene: return {"fit_view", Arg::False};
    case A::ShowAbout: return {"show_about"};
    }
    return {};
}

}  // namespace vx::window
