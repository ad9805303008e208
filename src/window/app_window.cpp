#include "window/window.hpp"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QtGui/private/qrhi_p.h>

namespace vx {

namespace {
AppWindow* g_current = nullptr;
}  // namespace

AppWindow::AppWindow(QObject* parent) : QObject(parent) {
    input_state_ = new InputState(this);
    grid_length_ = QStringLiteral("400");
    grid_width_ = QStringLiteral("400");
    group_ids_ = new StringRowModel(this);
    home_visible_ = true;
    object_color_ = QColor(0x80, 0x80, 0x80);
    open_tabs_ = new TabRowModel(this);
    projects_ = new ProjectRowModel(this);
    properties_top_ = 32.0f;
    scene_objects_ = new SceneRowModel(this);
    selection_text_ = QStringLiteral("Ничего не выбрано");
    sketch_smooth_ = true;
    workspace_top_ = 48.0f;
    editor_icon_ = QImage(QStringLiteral(":/vexorin/icon-256.png"));
    connect(input_state_, &InputState::editingChanged, this, &AppWindow::text_editingChanged);
    // The window's own commit: focus to the root focus scope, so the edited field loses focus and commits.
    commit_text_handler_ = [this] {
        if (!window_) return;
        QQuickItem* root = window_->contentItem();
        // Declared items are QObject children of the Window object, not of its content item.
        QQuickItem* scope = window_->findChild<QQuickItem*>(QStringLiteral("rootFocusScope"));
        if (scope) {
            scope->forceActiveFocus();
        } else if (root) {
            root->forceActiveFocus();
        }
    };
    if (!g_current) g_current = this;
}

AppWindow::~AppWindow() {
    if (g_current == this) g_current = nullptr;
}

AppWindow* AppWindow::current() { return g_current; }

AppWindow* AppWindow::create(QQmlEngine*, QJSEngine*) {
    AppWindow* app = g_current;
    if (!app) app = new AppWindow(nullptr);  // markup loaded without a program (tools); the engine owns it
    else QJSEngine::setObjectOwnership(app, QJSEngine::CppOwnership);
    return app;
}

InputState* InputState::create(QQmlEngine*, QJSEngine*) {
    AppWindow* app = AppWindow::create(nullptr, nullptr);
    QJSEngine::setObjectOwnership(app->input_state(), QJSEngine::CppOwnership);
    return app->input_state();
}

void InputState::set_editing(bool value) {
    if (editing_ == value) return;
    editing_ = value;
    emit editingChanged();
}

bool AppWindow::get_text_editing() const { return input_state_->editing(); }

void AppWindow::attach_window(QQuickWindow* window) {
    window_ = window;
    if (window_ && !editor_icon_.isNull()) window_->setIcon(QIcon(QPixmap::fromImage(editor_icon_)));
}

void AppWindow::set_viewport_item(QQuickItem* item) { viewport_item_ = item; }

void AppWindow::set_editor_icon(QImage value) {
    if (editor_icon_ == value) return;
    editor_icon_ = value;
    if (window_) {
        // An empty image leaves the icon that the windowing layer was given for the program.
        window_->setIcon(value.isNull() ? QGuiApplication::windowIcon() : QIcon(QPixmap::fromImage(value)));
    }
    emit editor_iconChanged();
}

}  // namespace vx
