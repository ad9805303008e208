/*
 * Checks the menu table as plain data, with no window: what the bar holds, which entries a given
 * MenuFlags leaves enabled, which entry a key stroke finds, and which callback an action names.
 * layout() turns the whole bar into text through menu_bar(), entry_enabled() and shortcut_text(),
 * so the first two tests compare the full bar in one string. The shortcut test goes through
 * match_shortcut() and the last one through action_call(). Each test builds its flags by value, so
 * none depends on another having run.
 */
#include "window/menu_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::window {
namespace {

// Every menu written as one line: titles, "|" for separators, "[x]" for disabled entries,
// shortcut text in braces.
std::string layout(const MenuFlags& flags) {
    std::string out;
    for (const Menu& menu : menu_bar()) {
        out += std::string(menu.title) + ":";
        for (const MenuEntry& e : menu.entries) {
            // The separator test comes first so that nothing else of a separator entry is read: it
            // adds " |" and goes on to the next entry.
            if (e.separator) {
                out += " |";
                continue;
            }
            out += " ";
            // The mark sits directly before the title, so a disabled save entry reads
            // "[x]Сохранить{Ctrl+S}".
            if (!entry_enabled(e, flags)) out += "[x]";
            out += std::string(e.title);
            const std::string keys = shortcut_text(e.shortcut);
            // An entry whose shortcut text is empty gets no braces. That is how "Показать
            // выбранное (F)" comes out: the "(F)" is part of the title, not a shortcut the model
            // reports.
            if (!keys.empty()) out += "{" + keys + "}";
        }
        // The last menu gets its line end too, so each expected text must finish with "\n".
        out += "\n";
    }
    return out;
}

// Compares the bar in a state where no entry is disabled, so the text has no "[x]" and shows only
// titles, order, separators and shortcuts. Adding, renaming or moving an entry means changing this
// text and the four texts in the next test.
TEST(MenuModel, MenusEntriesSeparatorsAndShortcutTexts) {
    // Designated initializers must follow the order in which MenuFlags declares its fields, so
    // reordering that struct breaks the initializers here. Fields left out keep their defaults.
    const MenuFlags editor{.home_visible = false, .selected_count = 1, .can_paste = true};
    EXPECT_EQ(layout(editor),
              "Файл: Главная | Открыть{Ctrl+O} Сохранить{Ctrl+S} Сохранить как…{Ctrl+Shift+S} | "
              "Импорт STL…{Ctrl+I} Экспорт STL…\n"
              "Правка: Отменить{Ctrl+Z} Повторить{Ctrl+Shift+Z} | Копировать{Ctrl+C} Вырезать{Ctrl+X} "
              "Вставить{Ctrl+V} Выделить всё{Ctrl+A} | Создать копию{Ctrl+D} Удалить{Delete} | Настройки…\n"
              "Вид: Показать выбранное (F) Показать сцену{Home}\n"
              "Справка: О Vexorin\n");
}

// Each case fixes the state of the whole bar, so a condition attached to the wrong entry shows up
// even if the entry meant to change is right.
TEST(MenuModel, EnabledStatesFollowConditionsAToE) {
    struct Case {
        const char* name;
        MenuFlags flags;
        const char* expected;
    };
    // Of the 18 entries, the idle home page disables 12, a busy editor 13 (opening a project is
    // blocked too), and an edited field only the 8 editing entries, leaving the file menu usable.
    // With nothing selected or copied just copy, cut and paste go; duplicate and delete stay
    // enabled. Settings, the view entries and the about entry stay enabled throughout.
    const Case cases[] = {
        {"home page, idle", {.home_visible = true},
         "Файл: Главная | Открыть{Ctrl+O} [x]Сохранить{Ctrl+S} [x]Сохранить как…{Ctrl+Shift+S} | "
         "[x]Импорт STL…{Ctrl+I} [x]Экспорт STL…\n"
         "Правка: [x]Отменить{Ctrl+Z} [x]Повторить{Ctrl+Shift+Z} | [x]Копировать{Ctrl+C} [x]Вырезать{Ctrl+X} "
         "[x]Вставить{Ctrl+V} [x]Выделить всё{Ctrl+A} | [x]Создать копию{Ctrl+D} [x]Удалить{Delete} | Настройки…\n"
         "Вид: Показать выбранное (F) Показать сцену{Home}\n"
         "Справка: О Vexorin\n"},
        {"editor, busy", {.busy = true, .home_visible = false, .selected_count = 2, .can_paste = true},
         "Файл: Главная | [x]Открыть{Ctrl+O} [x]Сохранить{Ctrl+S} [x]Сохранить как…{Ctrl+Shift+S} | "
         "[x]Импорт STL…{Ctrl+I} [x]Экспорт STL…\n"
         "Правка: [x]Отменить{Ctrl+Z} [x]Повторить{Ctrl+Shift+Z} | [x]Копировать{Ctrl+C} [x]Вырезать{Ctrl+X} "
         "[x]Вставить{Ctrl+V} [x]Выделить всё{Ctrl+A} | [x]Создать копию{Ctrl+D} [x]Удалить{Delete} | Настройки…\n"
         "Вид: Показать выбранное (F) Показать сцену{Home}\n"
         "Справка: О Vexorin\n"},
        {"editor, field focused", {.home_visible = false, .editing = true, .selected_count = 1, .can_paste = true},
         "Файл: Главная | Открыть{Ctrl+O} Сохранить{Ctrl+S} Сохранить как…{Ctrl+Shift+S} | "
         "Импорт STL…{Ctrl+I} Экспорт STL…\n"
         "Правка: [x]Отменить{Ctrl+Z} [x]Повторить{Ctrl+Shift+Z} | [x]Копировать{Ctrl+C} [x]Вырезать{Ctrl+X} "
         "[x]Вставить{Ctrl+V} [x]Выделить всё{Ctrl+A} | [x]Создать копию{Ctrl+D} [x]Удалить{Delete} | Настройки…\n"
         "Вид: Показать выбранное (F) Показать сцену{Home}\n"
         "Справка: О Vexorin\n"},
        {"editor, nothing selected, nothing copied", {.home_visible = false},
         "Файл: Главная | Открыть{Ctrl+O} Сохранить{Ctrl+S} Сохранить как…{Ctrl+Shift+S} | "
         "Импорт STL…{Ctrl+I} Экспорт STL…\n"
         "Правка: Отменить{Ctrl+Z} Повторить{Ctrl+Shift+Z} | [x]Копировать{Ctrl+C} [x]Вырезать{Ctrl+X} "
         "[x]Вставить{Ctrl+V} Выделить всё{Ctrl+A} | Создать копию{Ctrl+D} Удалить{Delete} | Настройки…\n"
         "Вид: Показать выбранное (F) Показать сцену{Home}\n"
         "Справка: О Vexorin\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout(c.flags), c.expected);
    }
    // Paste follows can_paste alone among D/E's extra inputs.
    const MenuFlags pastable{.home_visible = false, .can_paste = true};
    EXPECT_TRUE(condition_holds(MenuCondition::E, pastable));
    EXPECT_FALSE(condition_holds(MenuCondition::D, pastable));
}

// A stroke has to agree with the entry's modifiers exactly, and the entry has to be enabled in the
// given flags. A stroke that belongs to a disabled entry counts as no match, which leaves the key
// free for the focused text field.
TEST(MenuModel, ShortcutsMatchExactModifiersAndEnabledEntriesOnly) {
    const MenuFlags editor{.home_visible = false, .selected_count = 1, .can_paste = true};
    // Differs from the editor flags in the editing field alone, so any change in the result for
    // the same stroke comes from that field.
    const MenuFlags editing{.home_visible = false, .editing = true, .selected_count = 1, .can_paste = true};
    const MenuFlags home{.home_visible = true};
    const Modifiers none{};
    const Modifiers ctrl{.ctrl = true};
    const Modifiers ctrl_shift{.ctrl = true, .shift = true};
    const Modifiers ctrl_alt{.ctrl = true, .alt = true};
    const Modifiers ctrl_meta{.ctrl = true, .meta = true};
    const Modifiers shift{.shift = true};
    auto letter = [](char c, Modifiers m) { return KeyStroke{ShortcutKey::Letter, c, m}; };
    // Named keys carry 0 as their letter; only ShortcutKey::Letter strokes use the character.
    auto key = [](ShortcutKey k, Modifiers m) { return KeyStroke{k, 0, m}; };
    struct Case {
        const char* name;
        KeyStroke stroke;
        MenuFlags flags;
        MenuAction expected;
    };
    // The letter's case must not matter, because Shift is already given as a modifier: 's' and 'S'
    // with Ctrl both save, and both with Ctrl+Shift save as. The empty stroke at the end must find
    // nothing even though the bar has entries without a shortcut, such as "Настройки…".
    const Case cases[] = {
        {"Ctrl+S saves", letter('s', ctrl), editor, MenuAction::SaveProject},
        {"Ctrl+S with an upper-case letter", letter('S', ctrl), editor, MenuAction::SaveProject},
        {"Ctrl+Shift+S is save as, never save", letter('s', ctrl_shift), editor, MenuAction::SaveProjectAs},
        {"Ctrl+Shift+S upper-case", letter('S', ctrl_shift), editor, MenuAction::SaveProjectAs},
        {"Ctrl+Alt+S matches nothing", letter('s', ctrl_alt), editor, MenuAction::None},
        {"Ctrl+Meta+S matches nothing", letter('s', ctrl_meta), editor, MenuAction::None},
        {"plain S matches nothing", letter('s', none), editor, MenuAction::None},
        {"Ctrl+Z undoes", letter('z', ctrl), editor, MenuAction::Undo},
        {"Ctrl+Shift+Z redoes", letter('z', ctrl_shift), editor, MenuAction::Redo},
        {"Ctrl+Z while editing goes to the field", letter('z', ctrl), editing, MenuAction::None},
        {"Ctrl+A while editing goes to the field", letter('a', ctrl), editing, MenuAction::None},
        {"Delete while editing goes to the field", key(ShortcutKey::Delete, none), editing, MenuAction::None},
        {"Delete deletes", key(ShortcutKey::Delete, none), editor, MenuAction::DeleteSelected},
        {"Shift+Delete matches nothing", key(ShortcutKey::Delete, shift), editor, MenuAction::None},
        {"Ctrl+S while editing still saves", letter('s', ctrl), editing, MenuAction::SaveProject},
        {"Ctrl+O on the home page opens", letter('o', ctrl), home, MenuAction::OpenProject},
        {"Ctrl+S on the home page does nothing", letter('s', ctrl), home, MenuAction::None},
        {"Home frames the scene on the home page", key(ShortcutKey::Home, none), home, MenuAction::FitScene},
        {"Home frames the scene in the editor", key(ShortcutKey::Home, none), editor, MenuAction::FitScene},
        // The entry stays enabled while a field is edited, but the key moves the caret there.
        {"Home while editing goes to the field", key(ShortcutKey::Home, none), editing, MenuAction::None},
        {"Home in a field of a home-side page goes to the field", key(ShortcutKey::Home, none),
         MenuFlags{.home_visible = true, .editing = true}, MenuAction::None},
        {"Ctrl+O while editing still opens", letter('o', ctrl), editing, MenuAction::OpenProject},
        {"Ctrl+Home matches nothing", key(ShortcutKey::Home, ctrl), editor, MenuAction::None},
        {"Ctrl+D duplicates", letter('d', ctrl), editor, MenuAction::DuplicateObject},
        {"Ctrl+Y is the hook's key, not the menu's", letter('y', ctrl), editor, MenuAction::None},
        {"Ctrl+C with nothing selected", letter('c', ctrl), MenuFlags{.home_visible = false}, MenuAction::None},
        {"no key", KeyStroke{}, editor, MenuAction::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MenuEntry* e = match_shortcut(c.stroke, c.flags);
        // match_shortcut() gives a null pointer when nothing matches; it is mapped to
        // MenuAction::None here so that hits and misses share one expected column.
        EXPECT_EQ(e ? e->action : MenuAction::None, c.expected);
    }
}

// An action becomes a callback name plus one fixed argument, and both are compared.
TEST(MenuModel, ActionsRaiseTheirCallbacksWithFixedArguments) {
    using Arg = ActionCall::Arg;
    struct Case {
        MenuAction action;
        const char* callback;
        Arg arg;
    };
    // FitSelected and FitScene name the same callback, so only the argument tells them apart: True
    // for the selection, False for the scene. None maps to an empty name, the value the loop below
    // relies on.
    const Case cases[] = {
        {MenuAction::DuplicateObject, "duplicate_object", Arg::EmptyText},
        {MenuAction::FitSelected, "fit_view", Arg::True},
        {MenuAction::FitScene, "fit_view", Arg::False},
        {MenuAction::ExportStl, "export_stl", Arg::None},
        {MenuAction::ShowAbout, "show_about", Arg::None},
        {MenuAction::None, "", Arg::None},
    };
    for (const auto& c : cases) {
        const ActionCall call = action_call(c.action);
        EXPECT_EQ(call.callback, c.callback);
        EXPECT_EQ(call.arg, c.arg);
    }
    // Every entry has a callback.
    for (const Menu& menu : menu_bar())
        for (const MenuEntry& e : menu.entries)
            if (!e.separator) {
                // An empty name is what None gives, so an entry added to the bar without a
                // callback for its action fails here, with its title in the message.
                EXPECT_FALSE(action_call(e.action).callback.empty()) << e.title;
            }
}

}  // namespace
}  // namespace vx::window
