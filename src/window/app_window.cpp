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

// Items of the markup are found through the visual tree: their QObject parent is not always the item.
QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
}
}  // namespace

AppWindow::AppWindow(QObject* parent) : QObject(parent) {
    input_state_ = new InputState(this);
    busy_ = false;
    can_combine_ = false;
    can_intersect_ = false;
    can_paste_ = false;
    color_hex_ = QString();
    edit_mode_ = 0;
    grid_caption_ = QString();
    grid_length_ = QStringLiteral("400");
    grid_status_ = QString();
    grid_width_ = QStringLiteral("400");
    group_ids_ = new StringRowModel(this);
    home_visible_ = true;
    new_project_open_ = false;
    new_project_visible_ = false;
    object_color_ = QColor(0x80, 0x80, 0x80);
    object_name_ = QString();
    open_tabs_ = new TabRowModel(this);
    panel_top_ = 0.0f;
    position_x_ = QString();
    position_y_ = QString();
    position_z_ = QString();
    primitive_kind_ = 0;
    project_folder_ = QString();
    project_name_ = QString();
    project_status_ = QString();
    projects_ = new ProjectRowModel(this);
    properties_top_ = 32.0f;
    rotation_x_ = QString();
    rotation_y_ = QString();
    rotation_z_ = QString();
    scene_objects_ = new SceneRowModel(this);
    selection_is_hole_ = false;
    selection_text_ = QStringLiteral("Ничего не выбрано");
    settings_visible_ = false;
    size_x_ = QString();
    size_y_ = QString();
    size_z_ = QString();
    sketch_calculating_ = false;
    sketch_closed_ = false;
    sketch_extruding_ = false;
    sketch_open_ = false;
    sketch_point_count_ = 0;
    sketch_smooth_ = true;
    sketch_status_ = QString();
    status_text_ = QString();
    system_title_stable_ = false;
    tab_transition_ = false;
    unsaved_ = false;
    viewport_image_ = vx::ViewportTexture{};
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

void AppWindow::set_busy(bool value) {
    if (busy_ == value) return;
    busy_ = value;
    emit busyChanged();
}

void AppWindow::set_can_combine(bool value) {
    if (can_combine_ == value) return;
    can_combine_ = value;
    emit can_combineChanged();
}

void AppWindow::set_can_intersect(bool value) {
    if (can_intersect_ == value) return;
    can_intersect_ = value;
    emit can_intersectChanged();
}

void AppWindow::set_can_paste(bool value) {
    if (can_paste_ == value) return;
    can_paste_ = value;
    emit can_pasteChanged();
}

void AppWindow::set_color_hex(const QString& value) {
    if (color_hex_ == value) return;
    color_hex_ = value;
    emit color_hexChanged();
}

void AppWindow::set_edit_mode(int value) {
    if (edit_mode_ == value) return;
    edit_mode_ = value;
    emit edit_modeChanged();
}

void AppWindow::set_grid_caption(const QString& value) {
    if (grid_caption_ == value) return;
    grid_caption_ = value;
    emit grid_captionChanged();
}

void AppWindow::set_grid_length(const QString& value) {
    if (grid_length_ == value) return;
    grid_length_ = value;
    emit grid_lengthChanged();
}

void AppWindow::set_grid_status(const QString& value) {
    if (grid_status_ == value) return;
    grid_status_ = value;
    emit grid_statusChanged();
}

void AppWindow::set_grid_width(const QString& value) {
    if (grid_width_ == value) return;
    grid_width_ = value;
    emit grid_widthChanged();
}

void AppWindow::set_home_visible(bool value) {
    if (home_visible_ == value) return;
    home_visible_ = value;
    emit home_visibleChanged();
}

void AppWindow::set_new_project_open(bool value) {
    if (new_project_open_ == value) return;
    new_project_open_ = value;
    emit new_project_openChanged();
}

void AppWindow::set_new_project_visible(bool value) {
    if (new_project_visible_ == value) return;
    new_project_visible_ = value;
    emit new_project_visibleChanged();
}

void AppWindow::set_object_color(QColor value) {
    if (object_color_ == value) return;
    object_color_ = value;
    emit object_colorChanged();
}

void AppWindow::set_object_name(const QString& value) {
    if (object_name_ == value) return;
    object_name_ = value;
    emit object_nameChanged();
}

void AppWindow::set_panel_top(float value) {
    if (std::memcmp(&panel_top_, &value, sizeof value) == 0) return;
    panel_top_ = value;
    emit panel_topChanged();
}

void AppWindow::set_position_x(const QString& value) {
    if (position_x_ == value) return;
    position_x_ = value;
    emit position_xChanged();
}

void AppWindow::set_position_y(const QString& value) {
    if (position_y_ == value) return;
    position_y_ = value;
    emit position_yChanged();
}

void AppWindow::set_position_z(const QString& value) {
    if (position_z_ == value) return;
    position_z_ = value;
    emit position_zChanged();
}

void AppWindow::set_primitive_kind(int value) {
    if (primitive_kind_ == value) return;
    primitive_kind_ = value;
    emit primitive_kindChanged();
}

void AppWindow::set_project_folder(const QString& value) {
    if (project_folder_ == value) return;
    project_folder_ = value;
    emit project_folderChanged();
}

void AppWindow::set_project_name(const QString& value) {
    if (project_name_ == value) return;
    project_name_ = value;
    emit project_nameChanged();
}

void AppWindow::set_project_status(const QString& value) {
    if (project_status_ == value) return;
    project_status_ = value;
    emit project_statusChanged();
}

void AppWindow::set_properties_top(float value) {
    if (std::memcmp(&properties_top_, &value, sizeof value) == 0) return;
    properties_top_ = value;
    emit properties_topChanged();
}

void AppWindow::set_rotation_x(const QString& value) {
    if (rotation_x_ == value) return;
    rotation_x_ = value;
    emit rotation_xChanged();
}

void AppWindow::set_rotation_y(const QString& value) {
    if (rotation_y_ == value) return;
    rotation_y_ = value;
    emit rotation_yChanged();
}

void AppWindow::set_rotation_z(const QString& value) {
    if (rotation_z_ == value) return;
    rotation_z_ = value;
    emit rotation_zChanged();
}

void AppWindow::set_selection_is_hole(bool value) {
    if (selection_is_hole_ == value) return;
    selection_is_hole_ = value;
    emit selection_is_holeChanged();
}

void AppWindow::set_selection_text(const QString& value) {
    if (selection_text_ == value) return;
    selection_text_ = value;
    emit selection_textChanged();
}

void AppWindow::set_settings_visible(bool value) {
    if (settings_visible_ == value) return;
    settings_visible_ = value;
    emit settings_visibleChanged();
}

void AppWindow::set_size_x(const QString& value) {
    if (size_x_ == value) return;
    size_x_ = value;
    emit size_xChanged();
}

void AppWindow::set_size_y(const QString& value) {
    if (size_y_ == value) return;
    size_y_ = value;
    emit size_yChanged();
}

void AppWindow::set_size_z(const QString& value) {
    if (size_z_ == value) return;
    size_z_ = value;
    emit size_zChanged();
}

void AppWindow::set_sketch_calculating(bool value) {
    if (sketch_calculating_ == value) return;
    sketch_calculating_ = value;
    emit sketch_calculatingChanged();
}

void AppWindow::set_sketch_closed(bool value) {
    if (sketch_closed_ == value) return;
    sketch_closed_ = value;
    emit sketch_closedChanged();
}

void AppWindow::set_sketch_extruding(bool value) {
    if (sketch_extruding_ == value) return;
    sketch_extruding_ = value;
    emit sketch_extrudingChanged();
}

void AppWindow::set_sketch_open(bool value) {
    if (sketch_open_ == value) return;
    sketch_open_ = value;
    emit sketch_openChanged();
}

void AppWindow::set_sketch_point_count(int value) {
    if (sketch_point_count_ == value) return;
    sketch_point_count_ = value;
    emit sketch_point_countChanged();
}

void AppWindow::set_sketch_smooth(bool value) {
    if (sketch_smooth_ == value) return;
    sketch_smooth_ = value;
    emit sketch_smoothChanged();
}

void AppWindow::set_sketch_status(const QString& value) {
    if (sketch_status_ == value) return;
    sketch_status_ = value;
    emit sketch_statusChanged();
}

void AppWindow::set_status_text(const QString& value) {
    if (status_text_ == value) return;
    status_text_ = value;
    emit status_textChanged();
}

void AppWindow::set_system_title_stable(bool value) {
    if (system_title_stable_ == value) return;
    system_title_stable_ = value;
    emit system_title_stableChanged();
}

void AppWindow::set_tab_transition(bool value) {
    if (tab_transition_ == value) return;
    tab_transition_ = value;
    emit tab_transitionChanged();
}

void AppWindow::set_unsaved(bool value) {
    if (unsaved_ == value) return;
    unsaved_ = value;
    emit unsavedChanged();
}

void AppWindow::set_viewport_image(vx::ViewportTexture value) {
    if (viewport_image_ == value) return;
    viewport_image_ = value;
    emit viewport_imageChanged();
}

void AppWindow::set_workspace_top(float value) {
    if (std::memcmp(&workspace_top_, &value, sizeof value) == 0) return;
    workspace_top_ = value;
    emit workspace_topChanged();
}

}  // namespace vx
