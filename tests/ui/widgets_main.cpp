// Qt Quick Test runner for the shared widgets, with the window's QML module registered.
#include <QtQuickTest>

#include "quick_test_setup.hpp"

class WidgetSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { vx::test::prepare_quick_tests(); }
    void qmlEngineAvailable(QQmlEngine* engine) { vx::test::add_window_imports(engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(ui_widgets, WidgetSetup)

#include "widgets_main.moc"
