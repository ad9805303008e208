/*
 * Sets a window's icon and, on Windows, adjusts its native frame. The install step only queues
 * work on the event loop; the queued callback obtains the native handle, sets the caption icon for
 * the window's scale and then subclasses the window. Failures inside that callback go to standard
 * error, since the caller has already been told of success.
 */
#include "windows_frame/windows_frame.hpp"

#include <cmath>
#include <cstdio>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#include <commctrl.h>
#endif

namespace vx::windows_frame {

namespace {

#ifdef _WIN32
void write_stderr(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// Drops WM_SETREDRAW: Qt's menus switch redrawing off and on, which leaves the frame flickering.
LRESULT CALLBACK frame_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
    if (message == WM_SETREDRAW) return 0;
    // The subclass must come off before the handle dies; the message still travels on down the
    // chain.
    if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, frame_proc, id);
    return DefSubclassProc(hwnd, message, wparam, lparam);
}
#endif

}  // namespace

QIcon load_program_icon() {
    // The same 256 px image serves every platform; Windows also embeds it as icon resource 1.
    QIcon icon(QStringLiteral(":/vexorin/icon-256.png"));
    // An icon built from a missing file is not null in Qt, so the empty size list reveals the
    // failure.
    if (icon.availableSizes().isEmpty()) return QIcon();
    return icon;
}

void set_window_icon(QWindow& window, const QIcon& icon) {
    if (!icon.isNull()) window.setIcon(icon);
}

std::uint32_t dpi_for_scale(float scale) {
    const double dpi = std::round(static_cast<double>(scale) * 96.0);
    // Limits are checked before the cast, because converting an out-of-range double is undefined.
    // A scale of 1.25 gives 120; zero and negative scales give 0.
    if (!(dpi > 0)) return 0;  // also NaN
    if (dpi >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(dpi);
}

#ifdef _WIN32
void configure_frame(void* hwnd) {
    if (!SetWindowSubclass(static_cast<HWND>(hwnd), frame_proc, 0, 0))
        write_stderr(QStringLiteral("Не удалось настроить обновление меню Windows\n"));
}

void set_caption_icon(QWindow& window, float scale) {
    const UINT dpi = dpi_for_scale(scale);
    // The small icon size follows the DPI: scale 1.5 gives 144 DPI, hence 24 pixels instead of 16.
    const int w = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    const int h = GetSystemMetricsForDpi(SM_CYSMICON, dpi);
    auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, w, h, 0));
    if (!icon) {
        write_stderr(QStringLiteral("Не удалось загрузить значок заголовка: ") +
                     QString::number(static_cast<qulonglong>(GetLastError())) + QLatin1Char('\n'));
        return;
    }
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    auto old = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
    if (old && old != icon) DestroyIcon(old);
}

std::optional<std::pair<int, int>> client_size(QWindow& window) {
    // Checked first because winId() would otherwise create the native window as a side effect of a
    // query.
    if (!window.handle()) return std::nullopt;
    RECT r{};
    if (!GetClientRect(reinterpret_cast<HWND>(window.winId()), &r)) return std::nullopt;
    return std::pair{static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)};
}
#else
void set_caption_icon(QWindow&, float) {}

std::optional<std::pair<int, int>> client_size(QWindow&) { return std::nullopt; }
#endif

Result<void, QString> install(QWindow& window) {
    if (!QCoreApplication::instance()) return Err{QStringLiteral("no event loop to schedule the frame tweaks on")};
#ifdef _WIN32
    // The native window exists once the event loop runs.
    QPointer<QWindow> target(&window);
    // With the window as context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(0, &window, [target] {
        if (!target) return;
        const WId id = target->winId();
        // winId() creates the platform window when needed, so a null handle here means there is
        // nothing to adjust.
        if (!target->handle()) return;
        set_caption_icon(*target, static_cast<float>(target->devicePixelRatio()));
        if (id) configure_frame(reinterpret_cast<void*>(id));
    });
#else
    (void)window;
#endif
    return {};
}

}  // namespace vx::windows_frame
