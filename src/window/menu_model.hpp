// The window's menu bar as a table: menus, entries, separators, shortcuts and the conditions that
// enable entries, plus shortcut matching. Plain C++ so the drawn bar, the key filter and the tests
// share one source.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vx::window {

enum class MenuCondition : int {
    Always = 0,
    A = 1,  // not busy
    B = 2,  // editor page, not busy
    C = 3,  // editor page, not busy, no line edit focused
    D = 4,  // C and something selected
    E = 5,  // C and something to paste
};

enum class MenuAction : int {
    None = 0,
    ShowHome,
    OpenProject,
    SaveProject,
    SaveProjectAs,
    ImportStl,
    ExportStl,
    Undo,
    Redo,
    CopyObjects,
    CutObjects,
    PasteObjects,
    SelectAll,
    DuplicateObject,  // empty object id: the current selection
    DeleteSelected,
    ShowSettings,
    FitSelected,  // fit_view(true)
    FitScene,     // fit_view(false)
    ShowAbout,
};

enum class ShortcutKey : int { None = 0, Letter, Delete, Home };

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct Shortcut {
    ShortcutKey key = ShortcutKey::None;
    char letter = 0;  // lower-case Latin letter when key is Letter
    Modifiers modifiers;
};

struct MenuEntry {
    bool separator = false;
    std::string_view title;
    Shortcut shortcut;  // key None: no shortcut
    MenuCondition condition = MenuCondition::Always;
    MenuAction action = MenuAction::None;
};

struct Menu {
    std::string_view title;
    std::span<const MenuEntry> entries;
};

// The window properties the conditions read.
struct MenuFlags {
    bool busy = false;
    bool home_visible = true;
    bool editing = false;  // a line edit has keyboard focus
    std::size_t selected_count = 0;  // rows of group_ids
    bool can_paste = false;
};

// A key press as the menu compares it: a letter (any case) or a named key, and the held modifiers.
struct KeyStroke {
    ShortcutKey key = ShortcutKey::None;
    char letter = 0;
    Modifiers modifiers;
};

std::span<const Menu> menu_bar();
bool condition_holds(MenuCondition condition, const MenuFlags& flags);
bool entry_enabled(const MenuEntry& entry, const MenuFlags& flags);
// The enabled entry whose shortcut is exactly this stroke, or none; while a line edit is edited, the
// keys it uses itself (Home, Delete, Ctrl+A/C/V/X/Y/Z) are never shortcuts.
const MenuEntry* match_shortcut(const KeyStroke& stroke, const MenuFlags& flags);
// "Ctrl+Shift+S", "Delete", "Home"; empty without a shortcut.
std::string shortcut_text(const Shortcut& shortcut);

// Window callback raised by an action: its name and the argument it carries.
struct ActionCall {
    std::string_view callback;  // e.g. "fit_view"
    enum class Arg { None, EmptyText, True, False } arg = Arg::None;
};
ActionCall action_call(MenuAction action);

}  // namespace vx::window
