// Qt Quick Test runner for the shared widgets, with the window's QML module registered.
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

#include "window/window.hpp"

class WidgetSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        qputenv("QSG_RENDER_LOOP", "basic");
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        vx::register_qml_types();
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(ui_widgets, WidgetSetup)

#include "widgets_main.moc"
