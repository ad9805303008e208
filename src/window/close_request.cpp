#include "window/window.hpp"

#include <QEvent>

namespace vx {

namespace {

// Sees the close event before the window handles it; an ignored event keeps the window open.
class CloseRequestFilter : public QObject {
public:
    explicit CloseRequestFilter(QQuickWindow* window) : QObject(window) {
        setObjectName(QStringLiteral("closeRequestFilter"));
        window->installEventFilter(this);
    }
    CloseRequestHook hook;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || watched != parent()) return false;
        if (!hook) return false;
        if (running_) {
            event->ignore();
            return true;
        }
        running_ = true;
        CloseRequestHook h = hook;  // the hook may be replaced while a question is open
        const bool close = h();
        running_ = false;
        if (close) return false;
        event->ignore();
        return true;
    }

private:
    bool running_ = false;
};

}  // namespace

void set_close_request_hook(QQuickWindow* window, CloseRequestHook hook) {
    if (!window) return;
    auto* filter = dynamic_cast<CloseRequestFilter*>(
        window->findChild<QObject*>(QStringLiteral("closeRequestFilter"), Qt::FindDirectChildrenOnly));
    if (!filter) filter = new CloseRequestFilter(window);
    filter->hook = std::move(hook);
}

}  // namespace vx
