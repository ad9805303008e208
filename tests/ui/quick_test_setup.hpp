// What the Qt Quick Test runners of the window's markup set up: the basic render loop and the Fusion
// style as start-up sets them, the window's QML types, and the module's import path.
#pragma once

#include <QQmlEngine>
#include <QQuickStyle>

#include "window/window.hpp"

namespace vx::test {

inline void prepare_quick_tests() {
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    vx::register_qml_types();
}

inline void add_window_imports(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

}  // namespace vx::test
