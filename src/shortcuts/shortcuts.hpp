// The editor's keyboard shortcuts, matched on the physical key position so that they work the same
// with a Russian or any other layout. The hook sees every key of the main window before the menu
// shortcuts and the focused element do, and either consumes it or passes it on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <Qt>

class QKeyEvent;
class QWindow;

namespace vx {
class AppWindow;
}

namespace vx::shortcuts {

// The key positions the hook knows, named like the W3C UI Events `code` values.
enum class Key {
    KeyA,
    KeyC,
    KeyD,
    KeyF,
    KeyI,
    KeyO,
    KeyS,
    KeyV,
    KeyX,
    KeyY,
    KeyZ,
    Backspace,
    Delete,
    Enter,
    NumpadEnter,
    Escape,
};

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;  // the Windows key; Qt calls it Meta
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};
Modifiers modifiers_from_qt(Qt::KeyboardModifiers modifiers);

// Windows set-1 scan code (extended keys as 0xE0xx) of a position, and back.
std::optional<Key> key_from_scan_code(std::uint32_t scan_code);
// X11 key code (evdev code + 8).
std::optional<Key> key_from_x11_keycode(std::uint32_t keycode);
// Qt's nativeScanCode() on Windows: the scan code with the extended flag as bit 8.
std::optional<Key> key_from_windows_native(std::uint32_t native);
// The position of a toolkit key event on this platform; none for an event without a native code.
std::optional<Key> physical_key(const QKeyEvent& event);

// Command codes of `action`, each raising one window callback.
enum Command : int {
    kOpenProject = 0,
    kSaveProject = 1,
    kSaveProjectAs = 2,
    kImportStl = 3,
    kUndo = 4,
    kRedo = 5,
    kDuplicate = 6,
    kCopy = 7,
    kCut = 8,
    kPaste = 9,
    kDeleteSelected = 10,
    kSelectAll = 11,
    kDeselect = 12,
    kFitSelection = 13,
};

// The shortcut a key stands for, or none (also whenever Alt or Super is held or there is no key).
std::optional<int> action(std::optional<Key> key, Modifiers modifiers, bool text_editing, bool editor_shown);
// The Latin letter a text field should see for Ctrl plus this key (select all, copy, paste, …).
std::optional<char> text_shortcut(std::optional<Key> key, Modifiers modifiers);
// Raises the command's callback on the window.
void raise_command(AppWindow& app, int code);

// One key event as the key procedure sees it.
struct KeyInput {
    std::optional<Key> key;
    bool press = true;  // false: a release
    bool repeat = false;
    bool synthesised = false;  // made by the toolkit or by the hook itself, not by the user
};

// How a re-sent letter reaches the toolkit: pressed, press repeated, released.
enum class Resend { Press, Repeat, Release };
using LetterSink = std::function<void(char letter, Resend kind)>;

// The key procedure for one event, reading the window's flags now. Raises callbacks on `app`; a
// letter for a text field goes to `resend`. True: the event is consumed.
bool key_procedure(AppWindow& app, Modifiers modifiers, const KeyInput& input, const LetterSink& resend);

// Key presses (true) and releases (false) that bring the toolkit's modifier state to `modifiers`, in
// the order Control, Meta, Shift, Alt.
std::vector<std::pair<Qt::Key, bool>> modifier_sync(Modifiers modifiers);
// Sends them to the window (not spontaneous, so the hook lets them through).
void sync_modifiers(QWindow& window, Modifiers modifiers);

// A resize the window has outgrown: neither side 0 and not the client area's current size.
bool resize_is_stale(int width, int height, std::optional<std::pair<int, int>> client_size);

// The hook's own state.
struct HookState {
    Modifiers modifiers;  // the last native modifier state
    // The last key release the system sent: X11 repeats a held key as a release and a press with one
    // timestamp, and Qt, which pairs them by looking ahead in its queue, misses a pair split between
    // two reads and reports both as real. A press with the release's code and time is a repeat.
    std::uint32_t released_code = 0;
    std::uint64_t released_at = 0;
};

// Whether this key event repeats a held key (also a repeat Qt did not mark); remembers releases.
bool is_repeat(HookState& state, const QKeyEvent& event);

// Everything the hook does for one key event of the window: modifier tracking, then the key procedure.
// Letters are re-sent to `window`.
bool hook_key_event(HookState& state, AppWindow& app, QWindow& window, QKeyEvent& event);
// Focus left the window: nothing is held any more.
void hook_focus_lost(HookState& state, QWindow& window);

// Installs the hook on the main window's key filter, with its focus, resize and scale watchers.
void install(AppWindow& app);

}  // namespace vx::shortcuts
