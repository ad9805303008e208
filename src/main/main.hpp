// The application controller's spine: start-up, the shared UI-thread state, the status line, the
// per-frame viewport bridge and the worker threads of background jobs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QPointer>
#include <QString>
#include <QThread>

#include "base/base.hpp"
#include "main/dialogs.hpp"
#include "scene/scene.hpp"
#include "settings/settings.hpp"
#include "viewport/viewport.hpp"
#include "window/window.hpp"

class QQuickWindow;
class QRhiCommandBuffer;
class QTimer;
class QWindow;

namespace vx::sketch_ui {
struct Draft;
}

namespace vx::app {

// ---- Shared state -------------------------------------------------------------------------------

// A single-threaded shared cell: every handler, timer and the bridge holds its own reference.
template <class T>
using Cell = std::shared_ptr<T>;

template <class T>
Cell<T> make_cell(T value) {
    return std::make_shared<T>(std::move(value));
}

inline constexpr float kPasteOffsetMm = 20.f;

struct Drag;  // the viewport drag in progress (main/drag.hpp)
struct OpenTab;  // main/tabs.hpp

// The controller's cells, in creation order. The sketch draft, the open tabs and the drag record are
// added by the handlers that own them.
struct AppState {
    Cell<std::optional<std::filesystem::path>> current_path;
    Cell<Scene> scene;
    Cell<std::vector<OpenTab>> tabs;
    Cell<std::optional<std::size_t>> active_tab;
    Cell<bool> scene_changed;
    Cell<std::optional<ObjectId>> selected;
    Cell<Camera> camera;
    Cell<bool> view_changed;
    Cell<sketch_ui::Draft> draft;
    Cell<GridSettings> grid;
    Cell<std::optional<Drag>> drag;
    Cell<std::vector<Object>> clipboard;
    Cell<float> paste_offset;
};

// Weak handle of the main window's interface bound to the thread that made it: a handler that finds
// the window gone, or runs on another thread, does nothing.
struct WeakWindow {
    QPointer<AppWindow> app;
    QThread* thread = nullptr;
    WeakWindow() = default;
    explicit WeakWindow(AppWindow* a) : app(a), thread(QThread::currentThread()) {}
    AppWindow* lock() const { return QThread::currentThread() == thread ? app.data() : nullptr; }
};

// Asks the toolkit for a new frame (the bridge then draws what the flags say).
void request_redraw(AppWindow& app);

// ---- Numbers shown in the window --------------------------------------------------------------------

// Shortest decimal text that reads back as the same float, never with an exponent: 400, 12.5, 0.1.
QString plain_number(float value);

// ---- Status line ------------------------------------------------------------------------------------

inline constexpr int kStatusClearMs = 15000;

// The only writer of status_text: shows the text; a non-empty text is cleared 15 s later unless a newer
// message came; an empty text clears at once and cancels the pending clear.
void show_status(AppWindow& app, const QString& text);
// The thread's clear timer (null before the first message) and its interval, for tests.
QTimer* status_timer_for_testing();
void set_status_clear_ms_for_testing(int ms);

// ---- Viewport bridge --------------------------------------------------------------------------------

// Size of the 3D view: physical pixels for the renderer and the logical height for the grid step.
struct ViewSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float logical_height = 0;
    bool operator==(const ViewSize&) const = default;
};

// From the window: W - round(520 s) by H - round(s x top); none unless both are positive.
std::optional<ViewSize> view_size_from_window(std::uint32_t width_px, std::uint32_t height_px, float scale,
                                              float workspace_top);
// From the viewport item, whose height already leaves out a drawn menu bar: its logical size x scale.
std::optional<ViewSize> view_size_from_item(double item_width, double item_height, float scale);
// The current 3D view of the main window (item when present, else the window formula).
std::optional<ViewSize> viewport_size(AppWindow& app);
float viewport_logical_height(AppWindow& app);

// "Сетка: 10 × 10 мм · 400 × 400 мм".
QString grid_caption_text(float step_mm, float width_mm, float length_mm);

// What the bridge reads and writes of the shared state.
struct BridgeCells {
    Cell<bool> scene_changed;
    Cell<Scene> scene;
    Cell<std::optional<ObjectId>> selected;
    Cell<bool> view_changed;
    Cell<Camera> camera;
    Cell<GridSettings> grid;
    // The sketch tool's contour, preview and closed flag; consulted only while sketch_open is set.
    std::function<std::optional<SketchView>()> sketch_view;
};

struct FrameOutcome {
    bool drawn = false;
    bool resized = false;
    bool published = false;
};

// Writes the renderer's texture into viewport_image. A refused texture is reported on standard error
// and the image is emptied (the old texture was destroyed by the resize, so it cannot stay shown).
bool publish_texture(AppWindow& app, QRhiTexture* texture);

// One before-rendering step. Renderer is ViewportRenderer or a test double with the same calls.
template <class Renderer>
FrameOutcome bridge_frame(Renderer& renderer, QRhiCommandBuffer* cb, const std::optional<ViewSize>& view,
                          const BridgeCells& cells, AppWindow& app) {
    FrameOutcome out;
    if (!view) return out;  // too small: keep both flags, keep the previous image
    out.resized = renderer.resize(view->width, view->height);
    const bool sketch_open = app.get_sketch_open();
    const bool scene_was_changed = *cells.scene_changed;
    *cells.scene_changed = false;
    if (scene_was_changed) {
        renderer.sync_scene(cb, *cells.scene, sketch_open ? std::nullopt : *cells.selected,
                            sketch_open ? 0 : app.get_edit_mode());
        *cells.view_changed = false;
    } else {
        const bool view_was_changed = *cells.view_changed;
        *cells.view_changed = false;
        if (!view_was_changed && !out.resized) return out;
    }
    std::optional<SketchView> sketch;
    if (sketch_open && cells.sketch_view) sketch = cells.sketch_view();
    renderer.sync_sketch(cb, sketch, Camera(*cells.camera));
    const float step = cells.camera->grid_step(view->logical_height);
    renderer.sync_grid(cb, cells.grid->width_mm, cells.grid->length_mm, step);
    const QString caption = grid_caption_text(step, cells.grid->width_mm, cells.grid->length_mm);
    if (app.get_grid_caption() != caption) app.set_grid_caption(caption);
    renderer.draw(cb, Camera(*cells.camera));
    out.drawn = true;
    if (out.resized && renderer.target_texture()) out.published = publish_texture(app, renderer.target_texture());
    return out;
}

// The rendering notifier of the main window: set-up creates the renderer, before each frame runs
// bridge_frame, teardown drops the renderer. All on the UI thread (basic render loop).
struct ViewportBridge {
    WeakWindow app;
    QPointer<QQuickWindow> window;
    BridgeCells cells;
    std::unique_ptr<ViewportRenderer> renderer;
    std::uint64_t frames_drawn = 0;
    std::uint64_t textures_published = 0;
    std::function<void()> on_frame_drawn;  // for tests and the start-up timing
};

// Connects the bridge to the window's rendering signals; fails when the window does not render through
// a QRhi API or a bridge is installed on it already.
Result<std::shared_ptr<ViewportBridge>, QString> install_viewport_bridge(AppWindow& app, QQuickWindow& window,
                                                                         BridgeCells cells);

// ---- About box ----------------------------------------------------------------------------------------

inline constexpr const char* kAboutTitle = "О Vexorin";
QString about_text();
// Shows a modal information box owned by `owner` and returns when it is closed.
using AboutBox = std::function<void(QWindow& owner, const QString& title, const QString& text)>;
void show_native_about_box(QWindow& owner, const QString& title, const QString& text);
// The show_about handler: the box over the main window, or a status message when there is no native
// window to own it.
void install_about_handler(AppWindow& app, AboutBox box = show_native_about_box);

// ---- Background workers -----------------------------------------------------------------------------

// One result from one worker thread. The worker holds a share of the channel and nothing of the UI,
// so a late result lands in memory that still exists and is simply never read.
template <class T>
struct Channel {
    std::mutex mutex;
    std::optional<T> value;
    bool closed = false;  // the worker ended (with or without a value)

    // Non-blocking: the value once it arrived (taken out), else none.
    std::optional<T> take() {
        std::lock_guard lock(mutex);
        std::optional<T> v = std::move(value);
        value.reset();
        return v;
    }
    bool is_closed() {
        std::lock_guard lock(mutex);
        return closed;
    }
};

// Starts a worker; every worker is joined by join_workers() before the program's state goes away.
void start_worker(std::function<void()> work);
// The same, answering false when the system refuses a thread (the work then never runs).
bool try_start_worker(std::function<void()> work);
// Waits for every worker started so far (called when the event loop has returned).
void join_workers();
std::size_t running_workers();

template <class T>
std::shared_ptr<Channel<T>> start_job(std::function<T()> work) {
    auto channel = std::make_shared<Channel<T>>();
    start_worker([channel, work = std::move(work)] {
        std::optional<T> result;
        try {
            result = work();
        } catch (...) {
            // nothing may escape a worker: a closed channel without a value is an interrupted job
        }
        std::lock_guard lock(channel->mutex);
        channel->value = std::move(result);
        channel->closed = true;
    });
    return channel;
}

// ---- Start-up -------------------------------------------------------------------------------------------

// Before the application object exists: basic render loop, OpenGL (Direct3D 11 on Windows), Fusion style.
void prepare_platform();

// The running editor: window, shared state and the installed bridge.
struct Editor {
    std::unique_ptr<MainWindow> main;
    AppState state;
    std::optional<std::filesystem::path> settings_path;  // none when the projects folder is unknown
    std::shared_ptr<ViewportBridge> bridge;
    Dialogs dialogs;  // native unless a test brought its own
    ~Editor();
};

// Everything from the icon to the installed bridge, with the application object existing already.
// The error is the description written after "Error: ".
// Dialogs with no functions set are the native ones.
Result<std::unique_ptr<Editor>, QString> start_editor(const QUrl& markup = {}, Dialogs dialogs = {});

// The whole program: platform, application object, start-up, event loop; the process exit status.
int run_program(int argc, char** argv);

}  // namespace vx::app
