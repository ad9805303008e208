/*
 * Turns window or viewport item geometry into the 3D view's size, preferring the item's own size
 * and working from the window's only when there is no item.
 */
#include "app_shared/app_shared.hpp"

#include <QQuickItem>
#include <QQuickWindow>

namespace vx::app {

std::optional<ViewSize> view_size_from_window(std::uint32_t width_px, std::uint32_t height_px, float scale,
                                              float workspace_top) {
    const auto side = saturating_round<std::uint32_t>(static_cast<double>(520.f * scale));
    const auto top = saturating_round<std::uint32_t>(static_cast<double>(scale * workspace_top));
    // Checked before the unsigned subtractions below, which would otherwise wrap to huge sizes. At
    // scale 1.5 with top 56, a 1950 x 1140 window loses 780 and 84, leaving 1170 x 1056 and a
    // logical height of 760 - 56 = 704.
    if (width_px <= side || height_px <= top) return std::nullopt;
    return ViewSize{width_px - side, height_px - top,
                    static_cast<float>(height_px) / scale - workspace_top};
}

std::optional<ViewSize> view_size_from_item(double item_width, double item_height, float scale) {
    const auto w = saturating_round<std::uint32_t>(item_width * static_cast<double>(scale));
    const auto h = saturating_round<std::uint32_t>(item_height * static_cast<double>(scale));
    // Negative and NaN sizes saturate to 0, so they end here too.
    if (w == 0 || h == 0) return std::nullopt;
    return ViewSize{w, h, static_cast<float>(item_height)};
}

std::optional<ViewSize> viewport_size(AppWindow& app) {
    QQuickWindow* window = app.window();
    if (!window) return std::nullopt;
    const auto scale = static_cast<float>(window->effectiveDevicePixelRatio());
    // An item with no area yields none; the window formula is not tried then.
    if (QQuickItem* item = app.viewport_item()) return view_size_from_item(item->width(), item->height(), scale);
    return view_size_from_window(saturating_round<std::uint32_t>(window->width() * static_cast<double>(scale)),
                                 saturating_round<std::uint32_t>(window->height() * static_cast<double>(scale)),
                                 scale, app.get_workspace_top());
}

// Already in logical units, so no scale is applied; 0 when there is no window.
float viewport_logical_height(AppWindow& app) {
    QQuickWindow* window = app.window();
    if (!window) return 0.f;
    if (QQuickItem* item = app.viewport_item()) return static_cast<float>(item->height());
    return static_cast<float>(window->height()) - app.get_workspace_top();
}

}  // namespace vx::app
