/*
 * Draws the 3D scene inside a Qt Quick window's own frames and hands the resulting texture to the
 * window as its viewport image. Installing connects the scene graph's signals to a shared bridge:
 * initialization builds the renderer on the window's QRhi, each synchronization draws through the
 * frame's command buffer, and invalidation drops the renderer. Until a renderer exists, frames
 * pass without drawing.
 */
#include "main/main.hpp"

#include <cstdio>

#include <QQuickItem>
#include <QQuickWindow>
#include <QtGui/private/qrhi_p.h>

namespace vx::app {

QString grid_caption_text(float step_mm, float width_mm, float length_mm) {
    const QString step = plain_number(step_mm);
    return QStringLiteral("Сетка: ") + step + QStringLiteral(" × ") + step + QStringLiteral(" мм · ") +
           plain_number(width_mm) + QStringLiteral(" × ") + plain_number(length_mm) + QStringLiteral(" мм");
}

// A texture that cannot be wrapped is reported on stderr and replaced by an empty image, so the
// previous one does not stay on show.
bool publish_texture(AppWindow& app, QRhiTexture* texture) {
    auto wrapped = wrap_viewport_texture(texture);
    if (!wrapped) {
        const QByteArray line = (QStringLiteral("Не удалось показать 3D-сцену: ") + wrapped.error() + '\n').toUtf8();
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        app.set_viewport_image(ViewportTexture{});
        return false;
    }
    app.set_viewport_image(wrapped.value());
    return true;
}

namespace {

QRhi* window_rhi(QQuickWindow& window) {
    QSGRendererInterface* ri = window.rendererInterface();
    // RhiResource has meaning only when the scene graph runs on QRhi, so the API is tested before
    // the cast.
    if (!ri || !QSGRendererInterface::isApiRhiBased(ri->graphicsApi())) return nullptr;
    return static_cast<QRhi*>(ri->getResource(&window, QSGRendererInterface::RhiResource));
}

void bridge_setup(ViewportBridge& bridge) {
    if (!bridge.app.lock() || !bridge.window) return;
    QRhi* rhi = window_rhi(*bridge.window);
    if (!rhi) return;
    // Released first: assignment alone would build the new renderer while the old one still held
    // its resources.
    bridge.renderer.reset();
    bridge.renderer = std::make_unique<ViewportRenderer>(rhi);
    *bridge.cells.scene_changed = true;
}

void bridge_before_rendering(ViewportBridge& bridge) {
    AppWindow* app = bridge.app.lock();
    if (!app || !bridge.window || !bridge.renderer) return;
    QSGRendererInterface* ri = bridge.window->rendererInterface();
    // Also covers a null ri, which is dereferenced just below.
    if (!window_rhi(*bridge.window)) return;
    auto* swapchain =
        static_cast<QRhiSwapChain*>(ri->getResource(bridge.window.data(), QSGRendererInterface::RhiSwapchainResource));
    QRhiCommandBuffer* cb = swapchain ? swapchain->currentFrameCommandBuffer() : nullptr;
    if (!cb) return;
    const FrameOutcome out = bridge_frame(*bridge.renderer, cb, viewport_size(*app), bridge.cells, *app);
    if (out.published) ++bridge.textures_published;
    if (out.drawn) {
        ++bridge.frames_drawn;
        if (bridge.on_frame_drawn) bridge.on_frame_drawn();
    }
}

void bridge_teardown(ViewportBridge& bridge) { bridge.renderer.reset(); }

}  // namespace

Result<std::shared_ptr<ViewportBridge>, QString> install_viewport_bridge(AppWindow& app, QQuickWindow& window,
                                                                         BridgeCells cells) {
    static const char* kInstalled = "vexorinViewportBridge";
    if (window.property(kInstalled).toBool())
        return Err{QStringLiteral("a rendering notifier is installed on the window already")};
    if (!QSGRendererInterface::isApiRhiBased(QQuickWindow::graphicsApi()))
        return Err{QStringLiteral("the window's renderer supports no rendering notifier")};
    // Marked only after both checks, so a refused install leaves the window unmarked.
    window.setProperty(kInstalled, true);
    auto bridge = std::make_shared<ViewportBridge>();
    bridge->app = WeakWindow(&app);
    bridge->window = &window;
    bridge->cells = std::move(cells);
    // The handlers hold no ownership: once the caller drops the returned pointer, they find
    // nothing to lock and do nothing.
    std::weak_ptr<ViewportBridge> weak = bridge;
    QObject::connect(
        &window, &QQuickWindow::sceneGraphInitialized, &window,
        [weak] {
            if (auto b = weak.lock()) bridge_setup(*b);
        },
        Qt::DirectConnection);
    // The connection must be direct: a queued call could run after the frame, when its command
    // buffer is no longer current. With a threaded render loop the GUI thread is blocked during
    // this signal.
    QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &window,
        [weak] {
            if (auto b = weak.lock()) bridge_before_rendering(*b);
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::sceneGraphInvalidated, &window,
        [weak] {
            if (auto b = weak.lock()) bridge_teardown(*b);
        },
        Qt::DirectConnection);
    // Installed after the window rendered already: set up at once.
    if (window_rhi(window)) bridge_setup(*bridge);
    return bridge;
}

}  // namespace vx::app
