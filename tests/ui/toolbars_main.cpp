// Qt Quick Test runner for the real window's toolbars and view overlays. The window interface gets
// recording handlers in place of the controller; choose_mode also sets the mode, as the controller does,
// so a press can be seen in the highlight.
#include <QDir>
#include <QQmlContext>
#include <QtQuickTest>

#include "quick_test_setup.hpp"

// The callbacks raised since the last take(), as "name(argument)".
class CallLog : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QStringList take() {
        QStringList out;
        out.swap(calls_);
        return out;
    }
    void add(const QString& call) { calls_ << call; }

private:
    QStringList calls_;
};

class ToolbarSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        vx::test::prepare_quick_tests();
        app_ = new vx::AppWindow(this);
        app_->on_choose_mode([this](int mode) {
            log_.add(QStringLiteral("choose_mode(%1)").arg(mode));
            app_->set_edit_mode(mode);
        });
        app_->on_set_hole([this](QString id) { log_.add(QStringLiteral("set_hole(\"%1\")").arg(id)); });
        app_->on_combine_scene([this](bool intersect) {
            log_.add(QStringLiteral("combine_scene(%1)").arg(intersect ? "true" : "false"));
        });
        // Presses that a disabled button lets through reach the 3D view: no drag starts there.
        app_->on_begin_drag([](float, float) { return false; });
        app_->on_sketch_pointer([this](int phase, float, float) {
            log_.add(QStringLiteral("sketch_pointer(%1)").arg(phase));
        });
        app_->on_zoom([this](float) { log_.add(QStringLiteral("zoom")); });
        app_->on_pick([this](float x, float y) { log_.add(QStringLiteral("pick(%1, %2)").arg(x).arg(y)); });
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        vx::test::add_window_imports(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("Calls"), &log_);
    }

private:
    vx::AppWindow* app_ = nullptr;
    CallLog log_;
};

QUICK_TEST_MAIN_WITH_SETUP(ui_toolbars, ToolbarSetup)

#include "toolbars_main.moc"
