#include "app_shared/app_shared.hpp"

#include <charconv>

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>

namespace vx::app {

namespace {
thread_local QPointer<QTimer> t_status_timer;
int g_status_clear_ms = kStatusClearMs;
}  // namespace

QString plain_number(float value) {
    char buf[96];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return QString();
    return QString::fromLatin1(buf, static_cast<int>(end - buf));
}

void request_redraw(AppWindow& app) {
    if (QQuickWindow* w = app.window()) w->update();
}

void show_status(AppWindow& app, const QString& text) {
    app.set_status_text(text);
    if (!t_status_timer) {
        // Owned by the application object of this thread, so it goes before the toolkit does.
        t_status_timer = new QTimer(QCoreApplication::instance());
        t_status_timer->setSingleShot(true);
        t_status_timer->setTimerType(Qt::PreciseTimer);  // a coarse 15 s timer may fire up to 750 ms late
    }
    QTimer* timer = t_status_timer;
    timer->stop();
    QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
    if (text.isEmpty()) return;
    QPointer<AppWindow> weak(&app);
    QObject::connect(timer, &QTimer::timeout, timer, [weak] {
        if (weak) weak->set_status_text(QString());
    });
    timer->start(g_status_clear_ms);
}

QTimer* status_timer_for_testing() { return t_status_timer; }
void set_status_clear_ms_for_testing(int ms) { g_status_clear_ms = ms; }

}  // namespace vx::app
