// The keyboard hook without a window: physical key codes, the action and text tables, and the key
// procedure judged by the callbacks it raises on a real AppWindow with recording handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QtTest/qtestspontaneevent.h>

#include "../qt_test_main.hpp"
#include "shortcuts/shortcuts.hpp"
#include "window/window.hpp"
#include "windows_frame/windows_frame.hpp"

using namespace vx;
using namespace vx::shortcuts;

namespace {

// Named members that are left out stay false. C++ wants the names in the order of their
// declaration, which is why shift stands before control in the combined constants.
constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{.control = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrlShift{.shift = true, .control = true};
constexpr Modifiers kCtrlAlt{.control = true, .alt = true};
constexpr Modifiers kCtrlSuper{.control = true, .super = true};
constexpr Modifiers kSuper{.super = true};

// Every callback the hook may raise, recorded by name (with its argument where it has one).
struct Recorder {
    // A real window object whose state the key procedure reads and whose callbacks it raises.
    AppWindow app{nullptr};
    std::vector<std::string> calls;
    Recorder() {
        // Builds a handler that appends a fixed name. The name is kept as a bare pointer, which
        // works because the callers pass string literals, and those live as long as the program.
        auto rec = [this](const char* name) { return [this, name] { calls.emplace_back(name); }; };
        app.on_open_project(rec("open_project"));
        app.on_save_project(rec("save_project"));
        app.on_save_project_as(rec("save_project_as"));
        app.on_import_stl(rec("import_stl"));
        app.on_undo(rec("undo"));
        app.on_redo(rec("redo"));
        // Callbacks with an argument write it in brackets, so a wrong argument fails the
        // comparison as a wrong name would. An empty id gives "duplicate_object()".
        app.on_duplicate_object([this](const QString& id) { calls.push_back("duplicate_object(" + id.toStdString() + ")"); });
        app.on_copy_objects(rec("copy_objects"));
        app.on_cut_objects(rec("cut_objects"));
        app.on_paste_objects(rec("paste_objects"));
        app.on_delete_selected(rec("delete_selected"));
        app.on_select_all(rec("select_all"));
        app.on_deselect(rec("deselect"));
        app.on_fit_view([this](bool sel) { calls.push_back(sel ? "fit_view(true)" : "fit_view(false)"); });
        app.on_commit_text(rec("commit_text"));
        app.on_cancel_sketch(rec("cancel_sketch"));
        app.on_sketch_change([this](int c) { calls.push_back("sketch_change(" + std::to_string(c) + ")"); });
        app.on_extrude_sketch(rec("extrude_sketch"));
    }
    // Puts the window into the state a table row describes. The four flags are set independently,
    // so a row for sketch mode has to ask for busy itself when it wants the combination that
    // occurs in use.
    void set(bool home, bool editing, bool busy, bool sketch) {
        app.set_home_visible(home);
        app.input_state()->set_editing(editing);
        app.set_busy(busy);
        app.set_sketch_open(sketch);
    }
};

// Joins the names with single spaces, which lets a table row state both the callbacks and their
// order in one string. No calls give an empty string.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

}  // namespace

TEST(PhysicalKeys, X11AndWindowsCodesNameTheSamePositions) {
    // The same key under three numberings. For the keys of the main block the X11 code is the scan
    // code plus 8: A is 0x1E, which is 30, and 30 + 8 = 38. Delete and the keypad Enter are
    // extended keys: the second column marks them with the prefix 0xE0 in the high byte, the third
    // with the bit 0x100, so Delete is 0xE053 in one and 0x153 in the other.
    struct Row {
        Key key;
        std::uint32_t x11, set1, windows_native;
    };
    const Row rows[] = {
        {Key::KeyA, 38, 0x1E, 0x1E},       {Key::KeyC, 54, 0x2E, 0x2E},      {Key::KeyD, 40, 0x20, 0x20},
        {Key::KeyF, 41, 0x21, 0x21},       {Key::KeyI, 31, 0x17, 0x17},      {Key::KeyO, 32, 0x18, 0x18},
        {Key::KeyS, 39, 0x1F, 0x1F},       {Key::KeyV, 55, 0x2F, 0x2F},      {Key::KeyX, 53, 0x2D, 0x2D},
        {Key::KeyY, 29, 0x15, 0x15},       {Key::KeyZ, 52, 0x2C, 0x2C},      {Key::Backspace, 22, 0x0E, 0x0E},
        {Key::Delete, 119, 0xE053, 0x153}, {Key::Enter, 36, 0x1C, 0x1C},     {Key::NumpadEnter, 104, 0xE01C, 0x11C},
        {Key::Escape, 9, 0x01, 0x01},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(key_from_x11_keycode(r.x11), r.key) << r.x11;
        EXPECT_EQ(key_from_scan_code(r.set1), r.key) << r.set1;
        EXPECT_EQ(key_from_windows_native(r.windows_native), r.key) << r.windows_native;
    }
    // The plain 0x53 (keypad period) and 0x1C without the extended bit are other keys.
    EXPECT_EQ(key_from_scan_code(0x53), std::nullopt);
    EXPECT_EQ(key_from_windows_native(0x53), std::nullopt);
    // Codes 0 and 8 lie below the first key, and subtracting 8 from 0 would wrap round in unsigned
    // arithmetic. 96 and 111 are the codes of the keypad Enter and Delete with the 8 left out, 104
    // - 8 and 119 - 8, so they catch a forgotten offset. The largest value checks that a table
    // lookup stays within its bounds.
    for (std::uint32_t code : {0u, 8u, 10u, 65u, 111u, 96u, 264u, 0xFFFFFFFFu}) EXPECT_EQ(key_from_x11_keycode(code), std::nullopt) << code;
    // A toolkit event without a native code (a synthetic one) has no position.
    QKeyEvent synthetic(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, "z");
    EXPECT_EQ(physical_key(synthetic), std::nullopt);
}

// Tests the choice of command on its own, with no window. The function says what a key combination
// means, not whether the command may run now: Ctrl+S and Ctrl+D give their codes on the home side
// too, and the key procedure then eats them there without raising a callback.
TEST(ShortcutAction, FullTableWithItsNegatives) {
    // The editor flag is false on the home side. A code of nullopt means that the combination is
    // no shortcut and the key should go on to whoever wants it.
    struct Row {
        std::optional<Key> key;
        Modifiers mods;
        bool editing, editor;
        std::optional<int> code;
    };
    using K = Key;
    // A named empty value keeps the negative rows as short as the positive ones.
    const std::optional<int> none;
    const Row rows[] = {
        // open: everywhere, also while editing
        {K::KeyO, kCtrl, false, true, kOpenProject}, {K::KeyO, kCtrl, true, false, kOpenProject},
        {K::KeyO, kCtrlShift, false, true, none}, {K::KeyO, kNone, false, true, none},
        // save and save as: also while editing
        {K::KeyS, kCtrl, true, true, kSaveProject}, {K::KeyS, kCtrlShift, true, true, kSaveProjectAs},
        {K::KeyS, kCtrl, false, false, kSaveProject}, {K::KeyS, kShift, false, true, none},
        // not while a field is edited
        {K::KeyI, kCtrl, false, true, kImportStl}, {K::KeyI, kCtrl, true, true, none},
        {K::KeyZ, kCtrl, false, true, kUndo}, {K::KeyZ, kCtrlShift, false, true, kRedo},
        {K::KeyZ, kCtrl, true, true, none}, {K::KeyZ, kNone, false, true, none},
        {K::KeyY, kCtrl, false, true, kRedo}, {K::KeyY, kCtrlShift, false, true, none},
        {K::KeyD, kCtrl, false, true, kDuplicate}, {K::KeyD, kCtrl, false, false, kDuplicate},
        {K::KeyD, kCtrl, true, true, none},
        // editor side only
        {K::KeyC, kCtrl, false, true, kCopy}, {K::KeyC, kCtrl, false, false, none}, {K::KeyC, kCtrl, true, true, none},
        {K::KeyX, kCtrl, false, true, kCut}, {K::KeyX, kCtrl, false, false, none},
        {K::KeyV, kCtrl, false, true, kPaste}, {K::KeyV, kCtrlShift, false, true, none},
        {K::KeyA, kCtrl, false, true, kSelectAll}, {K::KeyA, kCtrl, false, false, none}, {K::KeyA, kNone, false, true, none},
        {K::Delete, kNone, false, true, kDeleteSelected}, {K::Backspace, kNone, false, true, kDeleteSelected},
        {K::Delete, kShift, false, true, none}, {K::Delete, kCtrl, false, true, none},
        {K::Backspace, kNone, true, true, none}, {K::Delete, kNone, false, false, none},
        {K::Escape, kNone, false, true, kDeselect}, {K::Escape, kShift, false, true, kDeselect},
        {K::Escape, kCtrl, false, true, none}, {K::Escape, kNone, true, true, none}, {K::Escape, kNone, false, false, none},
        {K::KeyF, kNone, false, true, kFitSelection}, {K::KeyF, kShift, false, true, none},
        {K::KeyF, kCtrl, false, true, none}, {K::KeyF, kNone, false, false, none}, {K::KeyF, kNone, true, true, none},
        // Alt or Super held, or no physical code: never a shortcut
        {K::KeyZ, kCtrlAlt, false, true, none}, {K::KeyS, kCtrlSuper, false, true, none},
        {K::KeyO, kCtrlAlt, false, true, none}, {K::Delete, kSuper, false, true, none},
        {K::Escape, Modifiers{.alt = true}, false, true, none}, {std::nullopt, kCtrl, false, true, none},
        // keys with no command outside sketch mode
        {K::Enter, kNone, false, true, none}, {K::NumpadEnter, kCtrl, false, true, none},
    };
    for (const Row& r : rows) {
        // A missing key prints as -1, since an empty optional has no number to show.
        EXPECT_EQ(action(r.key, r.mods, r.editing, r.editor), r.code)
            << "key " << (r.key ? int(*r.key) : -1) << " ctrl " << r.mods.control << " shift " << r.mods.shift
            << " alt " << r.mods.alt << " super " << r.mods.super << " editing " << r.editing << " editor " << r.editor;
    }
}

// The letter comes from the position of the key and not from the character it types, so Ctrl+Z
// reaches a text field under a non-Latin layout as well. Only the editing commands of a field are
// covered: S and D give nothing here and stay with the application.
TEST(ShortcutAction, TextShortcutsAreLatinLettersForControlOnly) {
    EXPECT_EQ(text_shortcut(Key::KeyA, kCtrl), 'a');
    EXPECT_EQ(text_shortcut(Key::KeyC, kCtrl), 'c');
    EXPECT_EQ(text_shortcut(Key::KeyV, kCtrl), 'v');
    EXPECT_EQ(text_shortcut(Key::KeyX, kCtrl), 'x');
    EXPECT_EQ(text_shortcut(Key::KeyY, kCtrl), 'y');
    EXPECT_EQ(text_shortcut(Key::KeyZ, kCtrlShift), 'z');  // Shift allowed: redo in the field
    EXPECT_EQ(text_shortcut(Key::KeyZ, kNone), std::nullopt);
    EXPECT_EQ(text_shortcut(Key::KeyZ, kCtrlAlt), std::nullopt);
    EXPECT_EQ(text_shortcut(Key::KeyZ, kCtrlSuper), std::nullopt);
    EXPECT_EQ(text_shortcut(Key::KeyS, kCtrl), std::nullopt);
    EXPECT_EQ(text_shortcut(Key::KeyD, kCtrl), std::nullopt);
    EXPECT_EQ(text_shortcut(std::nullopt, kCtrl), std::nullopt);
}

// The rows also fix which state wins. Sketch mode is judged before busy, as it sets busy itself
// and its keys would otherwise be swallowed. A field being edited takes its text shortcuts even
// then: Ctrl+Z goes to the field as "z press", while without a field it raises sketch_change(3).
TEST(KeyProcedure, TableOverSketchBusyHomeEditingRepeatAndRelease) {
    // The first four flags are the state of the window and the next four members describe the key
    // event. Consumed means that the toolkit must not see the event any more; a row can be
    // consumed without any callback, which is how an unwanted shortcut is kept from reaching
    // another handler.
    struct Row {
        const char* what;
        bool home, editing, busy, sketch;
        std::optional<Key> key;
        Modifiers mods;
        bool press, repeat;
        bool consumed;
        const char* calls;  // callbacks raised, in order
        const char* resent;  // letter re-sent to the field, "" for none
    };
    using K = Key;
    // Commands that are allowed during editing raise commit_text first, so that Ctrl+S saves the
    // value just typed and not the one before it. On the home side the same key still commits but
    // does not save, and while busy it does neither. Repeats differ by key: a held Ctrl+Z is eaten
    // and undoes once, but in a field each repeat is passed on, as a held key should keep working
    // on text. In sketch mode a repeated Enter passes through, unlike a repeated Delete.
    const Row rows[] = {
        {"undo in the editor", false, false, false, false, K::KeyZ, kCtrl, true, false, true, "undo", ""},
        {"redo", false, false, false, false, K::KeyZ, kCtrlShift, true, false, true, "redo", ""},
        {"held undo repeats are eaten", false, false, false, false, K::KeyZ, kCtrl, true, true, true, "", ""},
        {"release passes", false, false, false, false, K::KeyZ, kCtrl, false, false, false, "", ""},
        {"copy", false, false, false, false, K::KeyC, kCtrl, true, false, true, "copy_objects", ""},
        {"paste", false, false, false, false, K::KeyV, kCtrl, true, false, true, "paste_objects", ""},
        {"duplicate with the empty id", false, false, false, false, K::KeyD, kCtrl, true, false, true, "duplicate_object()", ""},
        {"fit frames the selection", false, false, false, false, K::KeyF, kNone, true, false, true, "fit_view(true)", ""},
        {"Shift+Escape deselects", false, false, false, false, K::Escape, kShift, true, false, true, "deselect", ""},
        {"Ctrl+Escape does not", false, false, false, false, K::Escape, kCtrl, true, false, false, "", ""},
        {"Ctrl+Alt+Z passes", false, false, false, false, K::KeyZ, kCtrlAlt, true, false, false, "", ""},
        {"no physical key passes", false, false, false, false, std::nullopt, kCtrl, true, false, false, "", ""},
        {"plain Z passes", false, false, false, false, K::KeyZ, kNone, true, false, false, "", ""},
        // busy: swallowed
        {"busy undo", false, false, true, false, K::KeyZ, kCtrl, true, false, true, "", ""},
        {"busy open", false, false, true, false, K::KeyO, kCtrl, true, false, true, "", ""},
        {"busy plain key passes", false, false, true, false, K::KeyZ, kNone, true, false, false, "", ""},
        // editing a field
        {"save commits first", false, true, false, false, K::KeyS, kCtrl, true, false, true, "commit_text save_project", ""},
        {"save as commits first", false, true, false, false, K::KeyS, kCtrlShift, true, false, true, "commit_text save_project_as", ""},
        {"Ctrl+Z goes to the field", false, true, false, false, K::KeyZ, kCtrl, true, false, true, "", "z press"},
        {"Ctrl+Z repeat to the field", false, true, false, false, K::KeyZ, kCtrl, true, true, true, "", "z repeat"},
        {"Ctrl+Z release to the field", false, true, false, false, K::KeyZ, kCtrl, false, false, true, "", "z release"},
        {"Ctrl+A to the field", false, true, false, false, K::KeyA, kCtrl, true, false, true, "", "a press"},
        {"Ctrl+Shift+Z to the field", false, true, false, false, K::KeyZ, kCtrlShift, true, false, true, "", "z press"},
        {"Delete in a field passes", false, true, false, false, K::Delete, kNone, true, false, false, "", ""},
        {"open while editing", false, true, false, false, K::KeyO, kCtrl, true, false, true, "commit_text open_project", ""},
        {"busy while editing: nothing", false, true, true, false, K::KeyS, kCtrl, true, false, true, "", ""},
        // home side
        {"home open", true, false, false, false, K::KeyO, kCtrl, true, false, true, "open_project", ""},
        {"home save eaten", true, false, false, false, K::KeyS, kCtrl, true, false, true, "", ""},
        {"home save as eaten", true, false, false, false, K::KeyS, kCtrlShift, true, false, true, "", ""},
        {"home import eaten", true, false, false, false, K::KeyI, kCtrl, true, false, true, "", ""},
        {"home undo eaten", true, false, false, false, K::KeyZ, kCtrl, true, false, true, "", ""},
        {"home redo eaten", true, false, false, false, K::KeyY, kCtrl, true, false, true, "", ""},
        {"home duplicate eaten", true, false, false, false, K::KeyD, kCtrl, true, false, true, "", ""},
        {"home copy passes", true, false, false, false, K::KeyC, kCtrl, true, false, false, "", ""},
        {"home select all passes", true, false, false, false, K::KeyA, kCtrl, true, false, false, "", ""},
        {"home delete passes", true, false, false, false, K::Delete, kNone, true, false, false, "", ""},
        {"home escape passes", true, false, false, false, K::Escape, kNone, true, false, false, "", ""},
        {"home F passes", true, false, false, false, K::KeyF, kNone, true, false, false, "", ""},
        {"home field save: commit only", true, true, false, false, K::KeyS, kCtrl, true, false, true, "commit_text", ""},
        // sketch mode (which also sets busy)
        {"sketch escape cancels", false, false, true, true, K::Escape, kNone, true, false, true, "cancel_sketch", ""},
        {"sketch escape repeat eaten", false, false, true, true, K::Escape, kNone, true, true, true, "", ""},
        {"sketch escape while editing", false, true, true, true, K::Escape, kCtrl, true, false, true, "cancel_sketch", ""},
        {"sketch escape release passes", false, false, true, true, K::Escape, kNone, false, false, false, "", ""},
        {"sketch Ctrl+Z undoes a step", false, false, true, true, K::KeyZ, kCtrl, true, false, true, "sketch_change(3)", ""},
        {"sketch Super+Z undoes a step", false, false, true, true, K::KeyZ, kSuper, true, false, true, "sketch_change(3)", ""},
        {"sketch Z passes", false, false, true, true, K::KeyZ, kNone, true, false, false, "", ""},
        {"sketch backspace", false, false, true, true, K::Backspace, kNone, true, false, true, "sketch_change(1)", ""},
        {"sketch Shift+Backspace", false, false, true, true, K::Backspace, kShift, true, false, true, "sketch_change(1)", ""},
        {"sketch delete", false, false, true, true, K::Delete, kNone, true, false, true, "sketch_change(1)", ""},
        {"sketch enter extrudes", false, false, true, true, K::Enter, kNone, true, false, true, "extrude_sketch", ""},
        {"sketch numpad enter", false, false, true, true, K::NumpadEnter, kNone, true, false, true, "extrude_sketch", ""},
        {"sketch Ctrl+S passes", false, false, true, true, K::KeyS, kCtrl, true, false, false, "", ""},
        {"sketch Ctrl+O passes", false, false, true, true, K::KeyO, kCtrl, true, false, false, "", ""},
        {"sketch F passes", false, false, true, true, K::KeyF, kNone, true, false, false, "", ""},
        {"sketch no key passes", false, false, true, true, std::nullopt, kNone, true, false, false, "", ""},
        {"sketch shortcut repeat eaten", false, false, true, true, K::KeyZ, kCtrl, true, true, true, "", ""},
        {"sketch delete repeat eaten", false, false, true, true, K::Delete, kNone, true, true, true, "", ""},
        {"sketch enter repeat passes", false, false, true, true, K::Enter, kNone, true, true, false, "", ""},
        {"sketch release passes", false, false, true, true, K::Backspace, kNone, false, false, false, "", ""},
        {"sketch field Ctrl+Z to the field", false, true, true, true, K::KeyZ, kCtrl, true, false, true, "", "z press"},
        {"sketch field backspace passes", false, true, true, true, K::Backspace, kNone, true, false, false, "", ""},
    };
    for (const Row& r : rows) {
        // A new window for each row, so neither flags nor recorded calls carry over from the row
        // before.
        Recorder rec;
        rec.set(r.home, r.editing, r.busy, r.sketch);
        // Stays empty unless the sink is called, which is what the rows with "" expect.
        std::string resent;
        // Stands in for the text field: it takes the Latin letter and the phase of the key and
        // writes them down in the wording of the table. It assigns and does not append, so only
        // the last letter would be seen.
        const LetterSink sink = [&](char letter, Resend kind) {
            resent = std::string(1, letter) + (kind == Resend::Press ? " press" : kind == Resend::Repeat ? " repeat" : " release");
        };
        // The last member marks an event as synthesised. It is false for the whole table and true
        // in the next test.
        KeyInput in{r.key, r.press, r.repeat, false};
        const bool consumed = key_procedure(rec.app, r.mods, in, sink);
        EXPECT_EQ(consumed, r.consumed) << r.what;
        EXPECT_EQ(joined(rec.calls), r.calls) << r.what;
        EXPECT_EQ(resent, r.resent) << r.what;
    }
}

// Keys that were made by the program must not be judged again. A letter handed to a field is such
// an event, and treating it as fresh input could send it round once more.
TEST(KeyProcedure, SynthesisedEventsPassUntouched) {
    Recorder rec;
    // Sketch mode makes the check a strict one: Ctrl+Z and Escape would raise callbacks here if
    // they came from the keyboard.
    rec.set(false, false, false, true);
    for (Key k : {Key::KeyZ, Key::Escape, Key::Enter}) {
        // The sink is left empty because no letter may be sent on for these events.
        EXPECT_FALSE(key_procedure(rec.app, kCtrl, KeyInput{k, true, false, true}, {}));
    }
    EXPECT_TRUE(rec.calls.empty());
}

TEST(KeyHook, ModifierChangesAndFocusLossReachTheToolkit) {
    // The result names all four modifiers in a fixed order with the state each should have, not
    // only those that changed. Super is called Meta in Qt.
    EXPECT_EQ(modifier_sync(kCtrl), (std::vector<std::pair<Qt::Key, bool>>{
                                        {Qt::Key_Control, true}, {Qt::Key_Meta, false}, {Qt::Key_Shift, false}, {Qt::Key_Alt, false}}));
    EXPECT_EQ(modifier_sync(Modifiers{.shift = true, .alt = true, .super = true}),
              (std::vector<std::pair<Qt::Key, bool>>{
                  {Qt::Key_Control, false}, {Qt::Key_Meta, true}, {Qt::Key_Shift, true}, {Qt::Key_Alt, true}}));

    // The hook follows the held modifiers from the events and forgets them when focus leaves.
    struct Sink : QWindow {
        std::vector<std::pair<int, bool>> keys;
        // Records key events and still hands them to the base class, so the window behaves as
        // usual.
        bool event(QEvent* e) override {
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
                keys.emplace_back(static_cast<QKeyEvent*>(e)->key(), e->type() == QEvent::KeyPress);
            return QWindow::event(e);
        }
    } window;
    Recorder rec;
    rec.set(false, false, false, false);
    // Carries what the hook remembers between events, so one state must be used for a whole
    // sequence.
    HookState state;
    // Like the windowing layer: the state before the press; Qt reports it with Control then held.
    QKeyEvent ctrl_down(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    // The hook returns false, so the event is not consumed. It is called directly and not
    // delivered through the window, so the keys recorded below are just those the hook sent
    // itself.
    EXPECT_FALSE(hook_key_event(state, rec.app, window, ctrl_down));
    // The event still reports no modifier, so the hook has to work this out from the key that is
    // going down.
    EXPECT_TRUE(state.modifiers.control);
    EXPECT_EQ(window.keys, (std::vector<std::pair<int, bool>>{
                               {Qt::Key_Control, true}, {Qt::Key_Meta, false}, {Qt::Key_Shift, false}, {Qt::Key_Alt, false}}));
    // Emptied so that the next comparison sees only what the loss of focus sends.
    window.keys.clear();
    hook_focus_lost(state, window);  // Alt+Tab away with Control held
    // The release of Control will go to another window. If the state were kept, the next plain Z
    // would count as Ctrl+Z.
    EXPECT_EQ(state.modifiers, Modifiers{});
    // Releases are sent for all four modifiers although only Control was held.
    EXPECT_EQ(window.keys, (std::vector<std::pair<int, bool>>{
                               {Qt::Key_Control, false}, {Qt::Key_Meta, false}, {Qt::Key_Shift, false}, {Qt::Key_Alt, false}}));
}

// Holding Ctrl+Z must undo once. The hook cannot rely on Qt's repeat mark alone, so the sequence
// below mixes marked and unmarked pairs and counts the callbacks.
TEST(KeyHook, HeldKeyRepeatsCountOnceAlsoWhenQtMissedTheirPairing) {
#ifdef _WIN32
    // The event below carries an X11 code, which means another key on Windows.
    GTEST_SKIP() << "X11 key codes";
#endif
    QWindow window;
    Recorder rec;
    rec.set(false, false, false, false);
    HookState state;
    // A system key event at time t of the key at the position of Z (X11 key code 52) with Control held.
    auto send = [&](QEvent::Type type, ulong t, bool marked) {
        // The 52 is the native scan code and the only thing that tells the hook which position was
        // pressed; the two zeros are the native virtual key and modifiers. The last argument is
        // Qt's own repeat mark.
        QKeyEvent e(type, Qt::Key_Z, Qt::ControlModifier, 52, 0, 0, QString(), marked);
        // The time is what joins a release to the press after it, so it has to be set by hand.
        e.setTimestamp(t);
        // Events built in code do not count as coming from the windowing system unless they are
        // marked so, and the hook passes synthesised events untouched.
        QSpontaneKeyEvent::setSpontaneous(&e);
        return hook_key_event(state, rec.app, window, e);
    };
    EXPECT_TRUE(send(QEvent::KeyPress, 100, false));
    EXPECT_EQ(joined(rec.calls), "undo");
    // X11 repeats as release + press with one timestamp; Qt missed the first pair, caught the second.
    EXPECT_FALSE(send(QEvent::KeyRelease, 600, false));
    // Not marked as a repeat, but it shares the time 600 with the release before it, so it is
    // taken as the same hold: consumed, with no second undo.
    EXPECT_TRUE(send(QEvent::KeyPress, 600, false));
    EXPECT_FALSE(send(QEvent::KeyRelease, 640, true));
    // Here Qt's mark is present, and the outcome must be the same as for the unmarked pair.
    EXPECT_TRUE(send(QEvent::KeyPress, 640, true));
    EXPECT_EQ(joined(rec.calls), "undo") << "holding undoes once";
    EXPECT_FALSE(send(QEvent::KeyRelease, 650, false));  // let go
    // The release at 650 and this press at 700 have different times, so this is a new press and
    // undoes again.
    EXPECT_TRUE(send(QEvent::KeyPress, 700, false));      // and pressed again
    EXPECT_EQ(joined(rec.calls), "undo undo");
}

// Covers two small calculations of the window frame that need no window.
TEST(WindowFrame, StaleResizesAndCaptionDpi) {
    EXPECT_FALSE(resize_is_stale(800, 600, std::pair{800, 600}));
    // The event says 800 wide while the native window is already 1024, so the event is out of
    // date. With a zero in the size or no native size to compare with, nothing counts as stale.
    EXPECT_TRUE(resize_is_stale(800, 600, std::pair{1024, 600}));
    EXPECT_FALSE(resize_is_stale(0, 0, std::pair{1024, 600}));  // minimised
    EXPECT_FALSE(resize_is_stale(800, 0, std::pair{1024, 600}));
    EXPECT_FALSE(resize_is_stale(800, 600, std::nullopt));  // native window out of reach
    // The result is the scale times 96, rounded: 1.25 x 96 = 120.
    EXPECT_EQ(windows_frame::dpi_for_scale(1.f), 96u);
    EXPECT_EQ(windows_frame::dpi_for_scale(1.25f), 120u);
    EXPECT_EQ(windows_frame::dpi_for_scale(1.5f), 144u);
    EXPECT_EQ(windows_frame::dpi_for_scale(0.0052083335f), 1u);  // 0.5 rounds away from zero
    // Negative values and NaN give 0, and a huge scale stops at the largest 32-bit number. The
    // limits must be applied before the conversion, because turning a float that does not fit into
    // an unsigned integer is undefined in C++.
    EXPECT_EQ(windows_frame::dpi_for_scale(-2.f), 0u);
    EXPECT_EQ(windows_frame::dpi_for_scale(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(windows_frame::dpi_for_scale(1e30f), 4294967295u);
}

// The tests create windows, and Qt needs an application object before the first of them, so the
// usual test main cannot be used.
int main(int argc, char** argv) {
    // Has to run first, since Qt picks its platform while the application object is being built.
    vx::test::offscreen_without_display();
    return vx::test::run_with_application<QApplication>(argc, argv);
}
