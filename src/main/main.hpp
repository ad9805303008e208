// The application controller's spine: start-up, the controller's cells and the per-frame viewport
// bridge. What the sketch tool shares with it (cells, status line, workers) is in app_shared.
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

#include "app_shared/app_shared.hpp"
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

// ---- Viewport bridge --------------------------------------------------------------------------------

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
