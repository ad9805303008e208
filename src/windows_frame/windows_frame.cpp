#include "windows_frame/windows_frame.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace vx::windows_frame {

QIcon load_program_icon() {
    // The same 256 px image serves every platform; Windows also embeds it as icon resource 1.
    QIcon icon(QStringLiteral(":/vexorin/icon-256.png"));
    if (icon.availableSizes().isEmpty()) return QIcon();
    return icon;
}

void set_window_icon(QWindow& window, const QIcon& icon) {
    if (!icon.isNull()) window.setIcon(icon);
}

Result<void, QString> install(QWindow& window) {
    if (!QCoreApplication::instance()) return Err{QStringLiteral("no event loop to schedule the frame tweaks on")};
#ifdef _WIN32
    // The caption-icon and redraw tweaks need the native window, which exists once the loop runs.
    QPointer<QWindow> target(&window);
    QTimer::singleShot(0, &window, [target] {
        if (!target) return;
        target->winId();
    });
#else
    (void)window;
#endif
    return {};
}

}  // namespace vx::windows_frame
