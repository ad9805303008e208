// Entry point of the window tests: the GUI application must exist before any window.
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "../qt_test_main.hpp"

int main(int argc, char** argv) {
    // The frame code runs on the UI thread only with the basic render loop.
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    return vx::test::run_with_application<QGuiApplication>(argc, argv);
}
