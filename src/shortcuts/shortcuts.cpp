/*
 * Turns key events of the main window into application commands by physical key position, so
 * shortcuts work under any keyboard layout. install hooks the window; hook_key_event then brings
 * modifiers up to date, works out the key and whether it repeats, and hands both to key_procedure.
 * That decides between sketch keys, editing letters resent to the text field, and commands raised
 * on AppWindow. The key hook and an event filter share one HookState, which the filter resets on
 * focus loss.
 */
#include "shortcuts/shortcuts.hpp"

#include <array>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>

#include "window/window.hpp"
#include "windows_frame/windows_frame.hpp"

namespace vx::shortcuts {

namespace {

struct ScanEntry {
    Key key;
    std::uint32_t scan;
};

// Scan codes of set 1, where extended keys carry an 0xE0 prefix. The prefix is what tells Enter
// (0x1C) from the numpad's Enter (0xE01C).
constexpr std::array kScanCodes{
    ScanEntry{Key::KeyA, 0x1E},      ScanEntry{Key::KeyC, 0x2E},   ScanEntry{Key::KeyD, 0x20},
    ScanEntry{Key::KeyF, 0x21},      ScanEntry{Key::KeyI, 0x17},   ScanEntry{Key::KeyO, 0x18},
    ScanEntry{Key::KeyS, 0x1F},      ScanEntry{Key::KeyV, 0x2F},   ScanEntry{Key::KeyX, 0x2D},
    ScanEntry{Key::KeyY, 0x15},      ScanEntry{Key::KeyZ, 0x2C},   ScanEntry{Key::Backspace, 0x0E},
    ScanEntry{Key::Delete, 0xE053},  ScanEntry{Key::Enter, 0x1C},  ScanEntry{Key::NumpadEnter, 0xE01C},
    ScanEntry{Key::Escape, 0x01},
};

// X11 numbers the keys by evdev code + 8; evdev codes equal set-1 codes for the non-extended keys.
constexpr std::uint32_t kX11Offset = 8;
// These two are extended keys, so subtracting the offset does not lead to their table entries: 119
// - 8 = 111, while the table holds 0xE053. key_from_x11_keycode therefore tests them first.
constexpr std::uint32_t kX11Delete = 111 + kX11Offset;
constexpr std::uint32_t kX11NumpadEnter = 96 + kX11Offset;

bool has(std::optional<Key> key, Key k) { return key && *key == k; }

}  // namespace

// Other Qt flags, such as the keypad one, are dropped, so they never look like a change of
// modifiers to hook_key_event.
Modifiers modifiers_from_qt(Qt::KeyboardModifiers m) {
    return Modifiers{.shift = m.testFlag(Qt::ShiftModifier),
                     .control = m.testFlag(Qt::ControlModifier),
                     .alt = m.testFlag(Qt::AltModifier),
                     .super = m.testFlag(Qt::MetaModifier)};
}

std::optional<Key> key_from_scan_code(std::uint32_t scan_code) {
    for (const ScanEntry& e : kScanCodes) {
        if (e.scan == scan_code) return e.key;
    }
    return std::nullopt;
}

std::optional<Key> key_from_x11_keycode(std::uint32_t keycode) {
    if (keycode == kX11Delete) return Key::Delete;
    if (keycode == kX11NumpadEnter) return Key::NumpadEnter;
    // The lower bound keeps the unsigned subtraction from wrapping, and the upper one keeps large
    // codes from matching the 0xE0xx entries. Example: keycode 38 gives 30, which is 0x1E, KeyA.
    if (keycode <= kX11Offset || keycode - kX11Offset > 0xFF) return std::nullopt;
    return key_from_scan_code(keycode - kX11Offset);
}

std::optional<Key> key_from_windows_native(std::uint32_t native) {
    // Bit 0x100 marks an extended key and is rewritten as the table's prefix: 0x153 becomes
    // 0xE053, Delete. A plain 0x53 finds no entry.
    if (native & 0x100u) return key_from_scan_code(0xE000u | (native & 0xFFu));
    if (native > 0xFFu) return key_from_scan_code(native);  // already in the 0xE0xx form
    return key_from_scan_code(native);
}

std::optional<Key> physical_key(const QKeyEvent& event) {
    const std::uint32_t code = event.nativeScanCode();
    // A zero code means the event names no physical key, as with events built by send_key.
    if (code == 0) return std::nullopt;
#ifdef _WIN32
    return key_from_windows_native(code);
#else
    return key_from_x11_keycode(code);
#endif
}

// Pure lookup from key and state to a command code. Alt or Super rules out every shortcut. Open
// and save work even while text is edited; the others need free, and those acting on the selection
// or clipboard also need the editor to be shown.
std::optional<int> action(std::optional<Key> key, Modifiers m, bool text_editing, bool editor_shown) {
    if (!key || m.alt || m.super) return std::nullopt;
    const bool ctrl_only = m.control && !m.shift;
    const bool ctrl_shift = m.control && m.shift;
    const bool plain = !m.control && !m.shift;
    const bool free = !text_editing;
    const bool editor = free && editor_shown;
    switch (*key) {
    case Key::KeyO: return ctrl_only ? std::optional(kOpenProject) : std::nullopt;
    case Key::KeyS:
        if (ctrl_only) return kSaveProject;
        if (ctrl_shift) return kSaveProjectAs;
        return std::nullopt;
    case Key::KeyI: return ctrl_only && free ? std::optional(kImportStl) : std::nullopt;
    case Key::KeyZ:
        if (!free) return std::nullopt;
        if (ctrl_only) return kUndo;
        if (ctrl_shift) return kRedo;
        return std::nullopt;
    case Key::KeyY: return ctrl_only && free ? std::optional(kRedo) : std::nullopt;
    case Key::KeyD: return ctrl_only && free ? std::optional(kDuplicate) : std::nullopt;
    case Key::KeyC: return ctrl_only && editor ? std::optional(kCopy) : std::nullopt;
    case Key::KeyX: return ctrl_only && editor ? std::optional(kCut) : std::nullopt;
    case Key::KeyV: return ctrl_only && editor ? std::optional(kPaste) : std::nullopt;
    case Key::Backspace:
    case Key::Delete: return plain && editor ? std::optional(kDeleteSelected) : std::nullopt;
    case Key::KeyA: return ctrl_only && editor ? std::optional(kSelectAll) : std::nullopt;
    // Shift is tolerated here, unlike with the plain keys around it.
    case Key::Escape: return !m.control && editor ? std::optional(kDeselect) : std::nullopt;
    case Key::KeyF: return plain && editor ? std::optional(kFitSelection) : std::nullopt;
    // Enter has no command outside sketch mode, where sketch_key handles it.
    case Key::Enter:
    case Key::NumpadEnter: return std::nullopt;
    }
    return std::nullopt;
}

// Shift is allowed beside Control, so Ctrl+Shift+Z also yields 'z'; the resent event carries Shift
// in its modifiers.
std::optional<char> text_shortcut(std::optional<Key> key, Modifiers m) {
    if (!key || !m.control || m.alt || m.super) return std::nullopt;
    switch (*key) {
    case Key::KeyA: return 'a';
    case Key::KeyC: return 'c';
    case Key::KeyV: return 'v';
    case Key::KeyX: return 'x';
    case Key::KeyY: return 'y';
    case Key::KeyZ: return 'z';
    default: return std::nullopt;
    }
}

void raise_command(AppWindow& app, int code) {
    switch (code) {
    case kOpenProject: app.invoke_open_project(); break;
    case kSaveProject: app.invoke_save_project(); break;
    case kSaveProjectAs: app.invoke_save_project_as(); break;
    case kImportStl: app.invoke_import_stl(); break;
    case kUndo: app.invoke_undo(); break;
    case kRedo: app.invoke_redo(); break;
    case kDuplicate: app.invoke_duplicate_object(QString()); break;
    case kCopy: app.invoke_copy_objects(); break;
    case kCut: app.invoke_cut_objects(); break;
    case kPaste: app.invoke_paste_objects(); break;
    case kDeleteSelected: app.invoke_delete_selected(); break;
    case kSelectAll: app.invoke_select_all(); break;
    case kDeselect: app.invoke_deselect(); break;
    case kFitSelection: app.invoke_fit_view(true); break;
    default: break;
    }
}

namespace {

// Sketch mode's own keys on a first press; none: not one of them.
std::optional<bool> sketch_key(AppWindow& app, Modifiers m, const KeyInput& in) {
    if (has(in.key, Key::KeyZ)) {
        if (!m.control && !m.super) return false;
        app.invoke_sketch_change(3);
        return true;
    }
    if (has(in.key, Key::Backspace) || has(in.key, Key::Delete)) {
        app.invoke_sketch_change(1);
        return true;
    }
    if (has(in.key, Key::Enter) || has(in.key, Key::NumpadEnter)) {
        app.invoke_extrude_sketch();
        return true;
    }
    return std::nullopt;
}

// Tests a numeric range, so it depends on the order of the command codes: a code inserted between
// these two is silenced on the home screen too.
bool raises_nothing_at_home(int code) { return (code >= kSaveProject && code <= kDuplicate) || code == kFitSelection; }

}  // namespace

// Returns true when the key is claimed. The order of the tests matters: sketch mode first, then
// letters for a text field, then commands.
bool key_procedure(AppWindow& app, Modifiers m, const KeyInput& in, const LetterSink& resend) {
    // Events the program sends itself, resent letters and modifier updates among them, go on to
    // their receiver untouched.
    if (in.synthesised) return false;
    const bool sketch_open = app.get_sketch_open();
    const bool editing = app.get_text_editing();
    // Tested ahead of the editing check, so Escape cancels the sketch even from a text field.
    // Repeats are claimed without cancelling again.
    if (sketch_open && has(in.key, Key::Escape) && in.press) {
        if (!in.repeat) app.invoke_cancel_sketch();
        return true;
    }
    if (sketch_open && !editing && in.press && !in.repeat) {
        const auto handled = sketch_key(app, m, in);
        return handled.value_or(false);
    }
    if (editing) {
        if (const auto letter = text_shortcut(in.key, m)) {
            // Release is tested first, so a release is never sent as a press or a repeat. Releases
            // are forwarded as well, giving the text field matching pairs.
            if (resend) resend(*letter, !in.press ? Resend::Release : in.repeat ? Resend::Repeat : Resend::Press);
            return true;
        }
    }
    if (!in.press) return false;
    const bool home = app.get_home_visible();
    const auto code = action(in.key, m, editing, !home);
    if (!code) return false;
    // The key is still claimed, so holding Ctrl+V pastes once and a shortcut pressed while busy
    // does not fall through to other handlers.
    if (in.repeat || app.get_busy()) return true;
    // While editing, only open and save get this far; the commit is invoked before either runs.
    if (editing) app.invoke_commit_text();
    if (home && raises_nothing_at_home(*code)) return true;
    raise_command(app, *code);
    return true;
}

std::vector<std::pair<Qt::Key, bool>> modifier_sync(Modifiers m) {
    return {{Qt::Key_Control, m.control}, {Qt::Key_Meta, m.super}, {Qt::Key_Shift, m.shift}, {Qt::Key_Alt, m.alt}};
}

namespace {

Qt::KeyboardModifiers qt_modifiers(Modifiers m) {
    Qt::KeyboardModifiers out;
    if (m.shift) out |= Qt::ShiftModifier;
    if (m.control) out |= Qt::ControlModifier;
    if (m.alt) out |= Qt::AltModifier;
    if (m.super) out |= Qt::MetaModifier;
    return out;
}

void send_key(QWindow& window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text,
              bool repeat) {
    QKeyEvent event(type, key, modifiers, text, repeat);
    QCoreApplication::sendEvent(&window, &event);  // not spontaneous: passes the hook
}

}  // namespace

// Sends an event for each of the four modifiers, changed or not. With only Control held, that is
// one press for Control and releases for Meta, Shift and Alt.
void sync_modifiers(QWindow& window, Modifiers modifiers) {
    const Qt::KeyboardModifiers held = qt_modifiers(modifiers);
    for (const auto& [key, pressed] : modifier_sync(modifiers))
        send_key(window, pressed ? QEvent::KeyPress : QEvent::KeyRelease, key, held, QString(), false);
}

// A zero size or an unknown client size counts as current, so such resizes are let through.
bool resize_is_stale(int width, int height, std::optional<std::pair<int, int>> client_size) {
    if (width == 0 || height == 0 || !client_size) return false;
    return client_size->first != width || client_size->second != height;
}

// X11 can report a held key as release and press pairs with the same time stamp. A release of code
// 38 at 5000 followed by a press of 38 at 5000 is a repeat; a press at 5040 is a new one. It must
// see each real event once and in order, since it stores the last release.
bool is_repeat(HookState& state, const QKeyEvent& event) {
    const std::uint32_t code = event.nativeScanCode();
    if (event.type() == QEvent::KeyRelease) {
        state.released_code = code;
        state.released_at = event.timestamp();
        return event.isAutoRepeat();
    }
    const bool paired = code != 0 && code == state.released_code && event.timestamp() == state.released_at;
    state.released_code = 0;
    return event.isAutoRepeat() || paired;
}

bool hook_key_event(HookState& state, AppWindow& app, QWindow& window, QKeyEvent& event) {
    const Modifiers now = modifiers_from_qt(event.modifiers());
    if (!(now == state.modifiers)) {
        // Stored before syncing: the events sent carry these same modifiers, so if they come back
        // through this function they compare equal and start no second round.
        state.modifiers = now;
        sync_modifiers(window, now);
    }
    KeyInput in;
    in.key = physical_key(event);
    in.press = event.type() == QEvent::KeyPress;
    in.synthesised = !event.spontaneous();
    // Synthesised events skip is_repeat, so they cannot disturb the remembered release.
    in.repeat = in.synthesised ? event.isAutoRepeat() : is_repeat(state, event);
    const Qt::KeyboardModifiers held = qt_modifiers(state.modifiers);
    QPointer<QWindow> target(&window);
    auto resend = [target, held](char letter, Resend kind) {
        if (!target) return;
        // Qt's letter keys are consecutive: 'c' - 'a' is 2, which gives Key_C. The letter is Latin
        // whatever the active layout.
        const int key = Qt::Key_A + (letter - 'a');
        const QString text = QString(QLatin1Char(letter));
        send_key(*target, kind == Resend::Release ? QEvent::KeyRelease : QEvent::KeyPress, key, held, text,
                 kind == Resend::Repeat);
    };
    return key_procedure(app, state.modifiers, in, resend);
}

// A modifier let go while another window has focus sends no release here, so all four are released
// now rather than staying stuck.
void hook_focus_lost(HookState& state, QWindow& window) {
    state.modifiers = Modifiers{};
    sync_modifiers(window, state.modifiers);
}

namespace {

// Focus, resize and scale events of the main window; keys come through the window's key filter.
class FrameWatcher : public QObject {
public:
    FrameWatcher(QWindow* window, std::shared_ptr<HookState> state) : QObject(window), state_(std::move(state)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window) return false;
        switch (event->type()) {
        case QEvent::FocusOut: hook_focus_lost(*state_, *window); return false;
        case QEvent::Resize: {
            const auto& resize = static_cast<const QResizeEvent&>(*event);
            // Qt reports logical sizes; multiplying by the pixel ratio gives device pixels: 801 at
            // 1.25 is 1001. Returning true stops a stale resize from reaching the window.
            const qreal dpr = window->devicePixelRatio();
            const int w = qRound(resize.size().width() * dpr);
            const int h = qRound(resize.size().height() * dpr);
            return resize_is_stale(w, h, windows_frame::client_size(*window));
        }
        default: return false;
        }
    }

private:
    std::shared_ptr<HookState> state_;
};

}  // namespace

void install(AppWindow& app) {
    QQuickWindow* window = app.window();
    // Without a window nothing is installed, so this has to be called once the window exists.
    if (!window) return;
    auto state = std::make_shared<HookState>();
    // The callbacks hold weak pointers and do nothing once the app or the window is gone.
    QPointer<AppWindow> weak(&app);
    QPointer<QQuickWindow> weak_window(window);
    set_raw_key_hook(window, [state, weak, weak_window](QKeyEvent& event) {
        if (!weak || !weak_window) return false;
        return hook_key_event(*state, *weak, *weak_window, event);
    });
    // The window owns the watcher as its parent and deletes it with itself.
    new FrameWatcher(window, state);
    QObject::connect(window, &QWindow::screenChanged, window, [weak_window](QScreen*) {
        if (weak_window) windows_frame::set_caption_icon(*weak_window, static_cast<float>(weak_window->devicePixelRatio()));
    });
}

}  // namespace vx::shortcuts
