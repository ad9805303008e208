// The main window's interface to the program: the AppWindow singleton (properties, callbacks, row
// models), the InputState global and the ViewportImage item that shows the 3D view's texture.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "base/base.hpp"

class QJSEngine;
class QKeyEvent;
class QQmlApplicationEngine;
class QQmlEngine;

// Kept incomplete here so that includers do not pull in Qt's private RHI header;
// viewport_image.cpp includes it where the texture's format and size are read.
class QRhiTexture;

namespace vx {

// ---- Rows of the list properties ----------------------------------------------------------------

struct ProjectRow {
    QString folder;  // the folder that holds the project file
    QString name;    // file name without extension
    QString path;    // full path
    bool operator==(const ProjectRow&) const = default;
};

struct TabRow {
    QString name;
    QString path;
    // Both flags default to false, so TabRow{name, path} is an inactive tab with nothing unsaved.
    // The two strings before them have the same type, so swapping their order would still compile
    // at such places and exchange name and path.
    bool active = false;
    bool unsaved = false;
    bool operator==(const TabRow&) const = default;
};

// The state flags are part of the row's value: selecting an object makes its row unequal to the
// earlier one, though the id stays the same. The id is text, so it passes through QML unchanged,
// whereas a JavaScript number holds whole numbers exactly only up to 2^53.
struct SceneRow {
    QString id;    // decimal ObjectId; the QML role is objectId ("id" is reserved there)
    QString name;  // name, or name + " · Отверстие" for a hole
    bool hole = false;
    bool selected = false;
    bool operator==(const SceneRow&) const = default;
};

// Persistent list models: set_rows updates the rows in place (rows matched by their key: object id,
// path, or the text itself), so a ListView keeps its position and its open row menus. The four lists
// share this base; each names only its roles (row_models.cpp).
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;
    // A list has no child rows, so a valid parent gets 0. Returning count() there as well would
    // let code that walks the model as a tree find all the rows nested inside each row without
    // end. rowCount() with no argument passes the invalid root index and gives the full count.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }
    // Pure virtual because moc does not accept Q_OBJECT in a class template: the property, the
    // signal and get() live in this plain class, and RowModel supplies what depends on the row
    // type through virtual functions.
    virtual int count() const = 0;
    // Every role of a row by its name; empty for a row outside the list.
    Q_INVOKABLE QVariantMap get(int row) const { return row_values(row); }
signals:
    // A binding on count is evaluated again only after this signal; the insert and remove signals
    // of QAbstractItemModel do not refresh a property. Code that changes the number of rows has to
    // emit it as well.
    void countChanged();
protected:
    virtual QVariantMap row_values(int row) const = 0;
};

// The rows of one list; its roles are the model's Role enumeration, named in row_models.cpp.
template <class R>
class RowModel : public RowListModel {
public:
    using Row = R;
    using RowListModel::RowListModel;
    int count() const override { return static_cast<int>(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Gives the model's own storage, not a copy. The next set_rows may move or replace the
    // elements, so a caller that needs rows across such a call copies them first.
    const std::vector<Row>& rows() const { return rows_; }
    void set_rows(std::vector<Row> rows);
protected:
    QVariantMap row_values(int row) const override;
    // Protected, not private, because StringRowModel reads it directly. Changing it without the
    // begin and end calls of QAbstractItemModel would leave attached views showing stale rows.
    std::vector<Row> rows_;
};

class ProjectRowModel : public RowModel<ProjectRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    // Custom roles start above Qt::UserRole, which is 256, to stay clear of Qt's built-in ones
    // such as DisplayRole. That makes FolderRole 257, NameRole 258 and PathRole 259.
    enum Role { FolderRole = Qt::UserRole + 1, NameRole, PathRole };
    using RowModel::RowModel;
};

class TabRowModel : public RowModel<TabRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    // Role numbers belong to one model only: NameRole is 257 here but 258 in ProjectRowModel and
    // SceneRowModel, so a number taken from one list must not be passed to another's data().
    enum Role { NameRole = Qt::UserRole + 1, PathRole, ActiveRole, UnsavedRole };
    using RowModel::RowModel;
};

class SceneRowModel : public RowModel<SceneRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { ObjectIdRole = Qt::UserRole + 1, NameRole, HoleRole, SelectedRole };
    using RowModel::RowModel;
};

// group_ids: the selected objects' decimal ids in selection order; one role, "value" (also modelData).
class StringRowModel : public RowModel<QString> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { ValueRole = Qt::UserRole + 1 };
    using RowModel::RowModel;
    // Hides the base class's get, which is not virtual. Called on a StringRowModel, and so also
    // from QML, which looks methods up on the real type, it gives the text; called in C++ through
    // a RowListModel pointer it gives the map of roles.
    Q_INVOKABLE QString get(int row) const;
    QStringList to_list() const { return QStringList(rows_.begin(), rows_.end()); }
};

// These lines keep includers from instantiating the templates themselves; data, roleNames,
// set_rows and row_values have no body in this header. A new row type therefore needs an explicit
// instantiation beside those bodies, or the program fails to link.
extern template class RowModel<ProjectRow>;
extern template class RowModel<TabRow>;
extern template class RowModel<SceneRow>;
extern template class RowModel<QString>;

// ---- The 3D view's image ------------------------------------------------------------------------

// A renderer-owned texture shown by ViewportImage. Empty while `texture` is null.
struct ViewportTexture {
    // Gives a plain value type a meta-object without making it a QObject, so it can still be
    // copied and compared. The macro ends in a private section, which is why the struct needs the
    // public label after it. No field is declared as a property, so markup can pass the value
    // along but not read into it.
    Q_GADGET
public:
    // A bare address that keeps nothing alive. The renderer has to replace or clear the image in
    // AppWindow before it destroys the texture, because ViewportImage hands the stored pointer to
    // the scene graph when it paints.
    QRhiTexture* texture = nullptr;
    QSize size;
    // Equality means same address and same size, not same picture. After new pixels are drawn into
    // the same 800 by 600 texture the value is still equal, so set_viewport_image emits nothing; a
    // repaint then depends on something else calling update() on the item.
    bool operator==(const ViewportTexture&) const = default;
};

// Wraps a renderer texture as the window's image; refuses a null texture or one of another format.
Result<ViewportTexture, QString> wrap_viewport_texture(QRhiTexture* texture);

// ---- InputState ---------------------------------------------------------------------------------

class InputState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool editing READ editing WRITE set_editing NOTIFY editingChanged)
public:
    explicit InputState(QObject* parent) : QObject(parent) {}  // not default-constructible: see AppWindow
    bool editing() const { return editing_; }
    void set_editing(bool value);
    // The InputState of the current AppWindow (the one QML sees).
    static InputState* create(QQmlEngine* engine, QJSEngine* js);
signals:
    void editingChanged();
private:
    bool editing_ = false;
};

// ---- AppWindow ----------------------------------------------------------------------------------

template <class R, class... A, class... P>
R raise_callback(std::function<R(A...)>& slot, P&&... args) {
    // The handler is taken out while it runs, so raising the same callback from inside it does nothing.
    std::function<R(A...)> handler = std::move(slot);
    // A moved-from std::function is only guaranteed to be valid, not empty. Clearing it makes the
    // state certain, and both a nested raise and PutBack depend on an empty slot.
    slot = nullptr;
    // Reached when nothing is installed and also on a nested raise. The caller gets a
    // value-initialised R: nothing for void, false for invoke_begin_drag.
    if (!handler) return R();
    struct PutBack {
        std::function<R(A...)>& slot;
        std::function<R(A...)>& handler;
        ~PutBack() {
            if (!slot) slot = std::move(handler);  // a handler installed meanwhile wins
        }
    } put_back{slot, handler};
    // put_back is destroyed after the call returns or throws, so the handler goes back on both
    // paths. If the running handler A installs B for the same callback, the slot is no longer
    // empty at that point, B stays and A is dropped. If A clears the slot instead, it is still
    // empty and A is put back. The object that owns the slot must outlive the call, since the slot
    // is touched on the way out.
    return handler(std::forward<P>(args)...);
}

// Holds the interface's state and passes its requests on. The program writes state through the
// set_ functions, whose change signals refresh bindings in markup; markup raises invoke_
// functions, which run the handler installed with the matching on_ function. The invoke_ functions
// change no property themselves, so a request shows in these properties only after some code has
// called a setter. The four list properties are CONSTANT: the model pointer stays the same while
// its rows change.
class AppWindow : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON

    Q_PROPERTY(bool busy READ get_busy WRITE set_busy NOTIFY busyChanged)
    Q_PROPERTY(bool can_combine READ get_can_combine WRITE set_can_combine NOTIFY can_combineChanged)
    Q_PROPERTY(bool can_intersect READ get_can_intersect WRITE set_can_intersect NOTIFY can_intersectChanged)
    Q_PROPERTY(bool can_paste READ get_can_paste WRITE set_can_paste NOTIFY can_pasteChanged)
    Q_PROPERTY(QString color_hex READ get_color_hex WRITE set_color_hex NOTIFY color_hexChanged)
    Q_PROPERTY(int edit_mode READ get_edit_mode WRITE set_edit_mode NOTIFY edit_modeChanged)
    Q_PROPERTY(QImage editor_icon READ get_editor_icon WRITE set_editor_icon NOTIFY editor_iconChanged)
    Q_PROPERTY(QString grid_caption READ get_grid_caption WRITE set_grid_caption NOTIFY grid_captionChanged)
    Q_PROPERTY(QString grid_length READ get_grid_length WRITE set_grid_length NOTIFY grid_lengthChanged)
    Q_PROPERTY(QString grid_status READ get_grid_status WRITE set_grid_status NOTIFY grid_statusChanged)
    Q_PROPERTY(QString grid_width READ get_grid_width WRITE set_grid_width NOTIFY grid_widthChanged)
    Q_PROPERTY(StringRowModel* group_ids READ get_group_ids CONSTANT)
    Q_PROPERTY(bool home_visible READ get_home_visible WRITE set_home_visible NOTIFY home_visibleChanged)
    Q_PROPERTY(bool new_project_open READ get_new_project_open WRITE set_new_project_open NOTIFY new_project_openChanged)
    Q_PROPERTY(bool new_project_visible READ get_new_project_visible WRITE set_new_project_visible NOTIFY new_project_visibleChanged)
    Q_PROPERTY(QColor object_color READ get_object_color WRITE set_object_color NOTIFY object_colorChanged)
    Q_PROPERTY(QString object_name READ get_object_name WRITE set_object_name NOTIFY object_nameChanged)
    Q_PROPERTY(TabRowModel* open_tabs READ get_open_tabs CONSTANT)
    Q_PROPERTY(float panel_top READ get_panel_top WRITE set_panel_top NOTIFY panel_topChanged)
    Q_PROPERTY(QString position_x READ get_position_x WRITE set_position_x NOTIFY position_xChanged)
    Q_PROPERTY(QString position_y READ get_position_y WRITE set_position_y NOTIFY position_yChanged)
    Q_PROPERTY(QString position_z READ get_position_z WRITE set_position_z NOTIFY position_zChanged)
    Q_PROPERTY(int primitive_kind READ get_primitive_kind WRITE set_primitive_kind NOTIFY primitive_kindChanged)
    Q_PROPERTY(QString project_folder READ get_project_folder WRITE set_project_folder NOTIFY project_folderChanged)
    Q_PROPERTY(QString project_name READ get_project_name WRITE set_project_name NOTIFY project_nameChanged)
    Q_PROPERTY(QString project_status READ get_project_status WRITE set_project_status NOTIFY project_statusChanged)
    Q_PROPERTY(ProjectRowModel* projects READ get_projects CONSTANT)
    Q_PROPERTY(float properties_top READ get_properties_top WRITE set_properties_top NOTIFY properties_topChanged)
    Q_PROPERTY(QString rotation_x READ get_rotation_x WRITE set_rotation_x NOTIFY rotation_xChanged)
    Q_PROPERTY(QString rotation_y READ get_rotation_y WRITE set_rotation_y NOTIFY rotation_yChanged)
    Q_PROPERTY(QString rotation_z READ get_rotation_z WRITE set_rotation_z NOTIFY rotation_zChanged)
    Q_PROPERTY(SceneRowModel* scene_objects READ get_scene_objects CONSTANT)
    Q_PROPERTY(bool selection_is_hole READ get_selection_is_hole WRITE set_selection_is_hole NOTIFY selection_is_holeChanged)
    Q_PROPERTY(QString selection_text READ get_selection_text WRITE set_selection_text NOTIFY selection_textChanged)
    Q_PROPERTY(bool settings_visible READ get_settings_visible WRITE set_settings_visible NOTIFY settings_visibleChanged)
    Q_PROPERTY(QString size_x READ get_size_x WRITE set_size_x NOTIFY size_xChanged)
    Q_PROPERTY(QString size_y READ get_size_y WRITE set_size_y NOTIFY size_yChanged)
    Q_PROPERTY(QString size_z READ get_size_z WRITE set_size_z NOTIFY size_zChanged)
    Q_PROPERTY(bool sketch_calculating READ get_sketch_calculating WRITE set_sketch_calculating NOTIFY sketch_calculatingChanged)
    Q_PROPERTY(bool sketch_closed READ get_sketch_closed WRITE set_sketch_closed NOTIFY sketch_closedChanged)
    Q_PROPERTY(bool sketch_extruding READ get_sketch_extruding WRITE set_sketch_extruding NOTIFY sketch_extrudingChanged)
    Q_PROPERTY(bool sketch_open READ get_sketch_open WRITE set_sketch_open NOTIFY sketch_openChanged)
    Q_PROPERTY(int sketch_point_count READ get_sketch_point_count WRITE set_sketch_point_count NOTIFY sketch_point_countChanged)
    Q_PROPERTY(bool sketch_smooth READ get_sketch_smooth WRITE set_sketch_smooth NOTIFY sketch_smoothChanged)
    Q_PROPERTY(QString sketch_status READ get_sketch_status WRITE set_sketch_status NOTIFY sketch_statusChanged)
    Q_PROPERTY(QString status_text READ get_status_text WRITE set_status_text NOTIFY status_textChanged)
    Q_PROPERTY(bool system_title_stable READ get_system_title_stable WRITE set_system_title_stable NOTIFY system_title_stableChanged)
    Q_PROPERTY(bool tab_transition READ get_tab_transition WRITE set_tab_transition NOTIFY tab_transitionChanged)
    Q_PROPERTY(bool text_editing READ get_text_editing NOTIFY text_editingChanged)
    Q_PROPERTY(bool unsaved READ get_unsaved WRITE set_unsaved NOTIFY unsavedChanged)
    Q_PROPERTY(vx::ViewportTexture viewport_image READ get_viewport_image WRITE set_viewport_image NOTIFY viewport_imageChanged)
    Q_PROPERTY(float workspace_top READ get_workspace_top WRITE set_workspace_top NOTIFY workspace_topChanged)

public:
    // No default argument: Qt 6.4 would default-construct a second instance for the QML singleton
    // instead of calling create().
    explicit AppWindow(QObject* parent);
    ~AppWindow() override;

    // The instance that QML's App singleton resolves to; set by the constructor, cleared by the destructor.
    static AppWindow* current();
    static AppWindow* create(QQmlEngine* engine, QJSEngine* js);

    InputState* input_state() const { return input_state_; }
    // The toolkit window that shows this interface (for focus and the window icon); may be null.
    QQuickWindow* window() const { return window_; }
    void attach_window(QQuickWindow* window);
    // The 3D view's image item, registered by the item itself; may be null.
    QQuickItem* viewport_item() const { return viewport_item_; }
    // ViewportImage passes itself here when its markup is complete and passes null from its
    // destructor, but only if it is still the registered item, so that an older item cannot
    // unregister its successor.
    void set_viewport_item(QQuickItem* item);

    bool get_busy() const { return busy_; }
    // The pattern of the plain setters below: assign stores the value and then emits, so a
    // listener that calls the getter already sees the new value. set_busy(true) twice in a row
    // emits once. The flag is only information: the invoke_ functions run their handlers while
    // busy is true as well.
    void set_busy(bool value) { assign(busy_, value, &AppWindow::busyChanged); }
    bool get_can_combine() const { return can_combine_; }
    void set_can_combine(bool value) { assign(can_combine_, value, &AppWindow::can_combineChanged); }
    bool get_can_intersect() const { return can_intersect_; }
    void set_can_intersect(bool value) { assign(can_intersect_, value, &AppWindow::can_intersectChanged); }
    bool get_can_paste() const { return can_paste_; }
    void set_can_paste(bool value) { assign(can_paste_, value, &AppWindow::can_pasteChanged); }
    QString get_color_hex() const { return color_hex_; }
    // color_hex and object_color are separate fields and neither setter updates the other, so a
    // caller that changes the colour has to set both to keep them in step.
    void set_color_hex(const QString& value) { assign(color_hex_, value, &AppWindow::color_hexChanged); }
    int get_edit_mode() const { return edit_mode_; }
    // Stores any int without a range check. invoke_choose_mode does not write here: it only runs
    // its handler, and the property changes when something calls this setter.
    void set_edit_mode(int value) { assign(edit_mode_, value, &AppWindow::edit_modeChanged); }
    QImage get_editor_icon() const { return editor_icon_; }
    void set_editor_icon(QImage value);
    QString get_grid_caption() const { return grid_caption_; }
    void set_grid_caption(const QString& value) { assign(grid_caption_, value, &AppWindow::grid_captionChanged); }
    QString get_grid_length() const { return grid_length_; }
    void set_grid_length(const QString& value) { assign(grid_length_, value, &AppWindow::grid_lengthChanged); }
    QString get_grid_status() const { return grid_status_; }
    void set_grid_status(const QString& value) { assign(grid_status_, value, &AppWindow::grid_statusChanged); }
    QString get_grid_width() const { return grid_width_; }
    void set_grid_width(const QString& value) { assign(grid_width_, value, &AppWindow::grid_widthChanged); }
    StringRowModel* get_group_ids() const { return group_ids_; }
    // Bypasses assign, since the property's value is the model pointer, which stays the same. The
    // rows reach markup through the model's own signals, and the same holds for the other three
    // list setters.
    void set_group_ids(std::vector<StringRowModel::Row> rows) { group_ids_->set_rows(std::move(rows)); }
    bool get_home_visible() const { return home_visible_; }
    // Nothing ties home_visible, new_project_visible and settings_visible together. Setting one
    // leaves the others as they are, so the caller decides which combinations can occur.
    void set_home_visible(bool value) { assign(home_visible_, value, &AppWindow::home_visibleChanged); }
    bool get_new_project_open() const { return new_project_open_; }
    void set_new_project_open(bool value) { assign(new_project_open_, value, &AppWindow::new_project_openChanged); }
    bool get_new_project_visible() const { return new_project_visible_; }
    void set_new_project_visible(bool value) { assign(new_project_visible_, value, &AppWindow::new_project_visibleChanged); }
    QColor get_object_color() const { return object_color_; }
    // QColor equality includes the colour model. Pure red given as HSV after the same red given as
    // RGB is therefore a change and emits the signal, although it looks the same.
    void set_object_color(QColor value) { assign(object_color_, value, &AppWindow::object_colorChanged); }
    QString get_object_name() const { return object_name_; }
    void set_object_name(const QString& value) { assign(object_name_, value, &AppWindow::object_nameChanged); }
    TabRowModel* get_open_tabs() const { return open_tabs_; }
    void set_open_tabs(std::vector<TabRowModel::Row> rows) { open_tabs_->set_rows(std::move(rows)); }
    float get_panel_top() const { return panel_top_; }
    void set_panel_top(float value) { assign(panel_top_, value, &AppWindow::panel_topChanged); }
    QString get_position_x() const { return position_x_; }
    // Position, rotation and size are kept and compared as text: "10" followed by "10.0" is a
    // change and emits. Nothing here parses the strings, so text that is no number is stored just
    // as well.
    void set_position_x(const QString& value) { assign(position_x_, value, &AppWindow::position_xChanged); }
    QString get_position_y() const { return position_y_; }
    void set_position_y(const QString& value) { assign(position_y_, value, &AppWindow::position_yChanged); }
    QString get_position_z() const { return position_z_; }
    void set_position_z(const QString& value) { assign(position_z_, value, &AppWindow::position_zChanged); }
    int get_primitive_kind() const { return primitive_kind_; }
    void set_primitive_kind(int value) { assign(primitive_kind_, value, &AppWindow::primitive_kindChanged); }
    QString get_project_folder() const { return project_folder_; }
    void set_project_folder(const QString& value) { assign(project_folder_, value, &AppWindow::project_folderChanged); }
    QString get_project_name() const { return project_name_; }
    void set_project_name(const QString& value) { assign(project_name_, value, &AppWindow::project_nameChanged); }
    QString get_project_status() const { return project_status_; }
    void set_project_status(const QString& value) { assign(project_status_, value, &AppWindow::project_statusChanged); }
    ProjectRowModel* get_projects() const { return projects_; }
    void set_projects(std::vector<ProjectRowModel::Row> rows) { projects_->set_rows(std::move(rows)); }
    float get_properties_top() const { return properties_top_; }
    void set_properties_top(float value) { assign(properties_top_, value, &AppWindow::properties_topChanged); }
    QString get_rotation_x() const { return rotation_x_; }
    void set_rotation_x(const QString& value) { assign(rotation_x_, value, &AppWindow::rotation_xChanged); }
    QString get_rotation_y() const { return rotation_y_; }
    void set_rotation_y(const QString& value) { assign(rotation_y_, value, &AppWindow::rotation_yChanged); }
    QString get_rotation_z() const { return rotation_z_; }
    void set_rotation_z(const QString& value) { assign(rotation_z_, value, &AppWindow::rotation_zChanged); }
    SceneRowModel* get_scene_objects() const { return scene_objects_; }
    void set_scene_objects(std::vector<SceneRowModel::Row> rows) { scene_objects_->set_rows(std::move(rows)); }
    bool get_selection_is_hole() const { return selection_is_hole_; }
    void set_selection_is_hole(bool value) { assign(selection_is_hole_, value, &AppWindow::selection_is_holeChanged); }
    QString get_selection_text() const { return selection_text_; }
    void set_selection_text(const QString& value) { assign(selection_text_, value, &AppWindow::selection_textChanged); }
    bool get_settings_visible() const { return settings_visible_; }
    void set_settings_visible(bool value) { assign(settings_visible_, value, &AppWindow::settings_visibleChanged); }
    QString get_size_x() const { return size_x_; }
    void set_size_x(const QString& value) { assign(size_x_, value, &AppWindow::size_xChanged); }
    QString get_size_y() const { return size_y_; }
    void set_size_y(const QString& value) { assign(size_y_, value, &AppWindow::size_yChanged); }
    QString get_size_z() const { return size_z_; }
    void set_size_z(const QString& value) { assign(size_z_, value, &AppWindow::size_zChanged); }
    bool get_sketch_calculating() const { return sketch_calculating_; }
    // ViewportPointerArea reads sketch_open, sketch_extruding and sketch_calculating when a button
    // goes down and again for a click, but not on moves. A change made in the middle of a drag
    // therefore reaches the gesture code with the next press or click.
    void set_sketch_calculating(bool value) { assign(sketch_calculating_, value, &AppWindow::sketch_calculatingChanged); }
    bool get_sketch_closed() const { return sketch_closed_; }
    void set_sketch_closed(bool value) { assign(sketch_closed_, value, &AppWindow::sketch_closedChanged); }
    bool get_sketch_extruding() const { return sketch_extruding_; }
    void set_sketch_extruding(bool value) { assign(sketch_extruding_, value, &AppWindow::sketch_extrudingChanged); }
    bool get_sketch_open() const { return sketch_open_; }
    // Each setter emits at once, so listeners can see the states in between. Calling
    // set_sketch_open(false) before set_sketch_extruding(false) lets a listener of the first
    // signal find sketch_open false and sketch_extruding still true.
    void set_sketch_open(bool value) { assign(sketch_open_, value, &AppWindow::sketch_openChanged); }
    int get_sketch_point_count() const { return sketch_point_count_; }
    void set_sketch_point_count(int value) { assign(sketch_point_count_, value, &AppWindow::sketch_point_countChanged); }
    bool get_sketch_smooth() const { return sketch_smooth_; }
    void set_sketch_smooth(bool value) { assign(sketch_smooth_, value, &AppWindow::sketch_smoothChanged); }
    QString get_sketch_status() const { return sketch_status_; }
    void set_sketch_status(const QString& value) { assign(sketch_status_, value, &AppWindow::sketch_statusChanged); }
    QString get_status_text() const { return status_text_; }
    void set_status_text(const QString& value) { assign(status_text_, value, &AppWindow::status_textChanged); }
    bool get_system_title_stable() const { return system_title_stable_; }
    void set_system_title_stable(bool value) { assign(system_title_stable_, value, &AppWindow::system_title_stableChanged); }
    bool get_tab_transition() const { return tab_transition_; }
    void set_tab_transition(bool value) { assign(tab_transition_, value, &AppWindow::tab_transitionChanged); }
    // Read-only for markup and without a field in this class, unlike the other flags. assign does
    // not handle it, so the code behind its value has to emit text_editingChanged itself when the
    // answer changes.
    bool get_text_editing() const;
    bool get_unsaved() const { return unsaved_; }
    void set_unsaved(bool value) { assign(unsaved_, value, &AppWindow::unsavedChanged); }
    vx::ViewportTexture get_viewport_image() const { return viewport_image_; }
    // The path from the renderer to the screen: on a real change the signal makes ViewportImage
    // copy the image and call update(), and its next updatePaintNode puts the texture into the
    // node. An image with a null texture takes the same path and removes the picture.
    void set_viewport_image(ViewportTexture value) { assign(viewport_image_, value, &AppWindow::viewport_imageChanged); }
    float get_workspace_top() const { return workspace_top_; }
    void set_workspace_top(float value) { assign(workspace_top_, value, &AppWindow::workspace_topChanged); }

    // Callbacks: invoke_<name> raises, on_<name> installs the one handler (replacing any earlier one).
    Q_INVOKABLE void invoke_add_cube() { return raise_callback(add_cube_handler_); }
    // An empty function uninstalls the handler, and invoke_add_cube then returns at once. There is
    // one slot per callback and no list, so two parts of the program that both want the event need
    // one handler that serves both.
    void on_add_cube(std::function<void()> handler) { add_cube_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_add_sphere() { return raise_callback(add_sphere_handler_); }
    void on_add_sphere(std::function<void()> handler) { add_sphere_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_add_cylinder() { return raise_callback(add_cylinder_handler_); }
    void on_add_cylinder(std::function<void()> handler) { add_cylinder_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_add_cone() { return raise_callback(add_cone_handler_); }
    void on_add_cone(std::function<void()> handler) { add_cone_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_add_pyramid() { return raise_callback(add_pyramid_handler_); }
    void on_add_pyramid(std::function<void()> handler) { add_pyramid_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_add_torus() { return raise_callback(add_torus_handler_); }
    void on_add_torus(std::function<void()> handler) { add_torus_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_apply_grid_settings() { return raise_callback(apply_grid_settings_handler_); }
    void on_apply_grid_settings(std::function<void()> handler) { apply_grid_settings_handler_ = std::move(handler); }
    // The three texts go through unchanged, next to the mode; checking and converting them is the
    // handler's part. The handler takes QString by value, so it has its own copies even if it
    // changes the properties the arguments came from.
    Q_INVOKABLE void invoke_apply_values(int mode, const QString& x, const QString& y, const QString& z) { return raise_callback(apply_values_handler_, mode, x, y, z); }
    void on_apply_values(std::function<void(int, QString, QString, QString)> handler) { apply_values_handler_ = std::move(handler); }
    // The only callback with an answer, which ViewportPointerArea hands back to the gesture code
    // that asked. With no handler, or while the handler is already running, the answer is false.
    Q_INVOKABLE bool invoke_begin_drag(float x, float y) { return raise_callback(begin_drag_handler_, x, y); }
    void on_begin_drag(std::function<bool(float, float)> handler) { begin_drag_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_begin_new_project() { return raise_callback(begin_new_project_handler_); }
    void on_begin_new_project(std::function<void()> handler) { begin_new_project_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_begin_sketch() { return raise_callback(begin_sketch_handler_); }
    void on_begin_sketch(std::function<void()> handler) { begin_sketch_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_cancel_new_project() { return raise_callback(cancel_new_project_handler_); }
    void on_cancel_new_project(std::function<void()> handler) { cancel_new_project_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_cancel_sketch() { return raise_callback(cancel_sketch_handler_); }
    void on_cancel_sketch(std::function<void()> handler) { cancel_sketch_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_choose_mode(int mode) { return raise_callback(choose_mode_handler_, mode); }
    void on_choose_mode(std::function<void(int)> handler) { choose_mode_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_choose_project_folder() { return raise_callback(choose_project_folder_handler_); }
    void on_choose_project_folder(std::function<void()> handler) { choose_project_folder_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_close_tab(const QString& path) { return raise_callback(close_tab_handler_, path); }
    void on_close_tab(std::function<void(QString)> handler) { close_tab_handler_ = std::move(handler); }
    // One callback serves both operations, and the flag tells them apart. can_combine and
    // can_intersect are not consulted here, so a call made while they are false still reaches the
    // handler. The same goes for can_paste and invoke_paste_objects.
    Q_INVOKABLE void invoke_combine_scene(bool intersect) { return raise_callback(combine_scene_handler_, intersect); }
    void on_combine_scene(std::function<void(bool)> handler) { combine_scene_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_commit_text() { return raise_callback(commit_text_handler_); }
    void on_commit_text(std::function<void()> handler) { commit_text_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_copy_objects() { return raise_callback(copy_objects_handler_); }
    void on_copy_objects(std::function<void()> handler) { copy_objects_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_create_project() { return raise_callback(create_project_handler_); }
    void on_create_project(std::function<void()> handler) { create_project_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_cut_objects() { return raise_callback(cut_objects_handler_); }
    void on_cut_objects(std::function<void()> handler) { cut_objects_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_delete_library_project(const QString& path) { return raise_callback(delete_library_project_handler_, path); }
    void on_delete_library_project(std::function<void(QString)> handler) { delete_library_project_handler_ = std::move(handler); }
    // The id is decimal text as in SceneRow::id. It is not checked against the current rows, so
    // the handler can be given the id of an object that is already gone.
    Q_INVOKABLE void invoke_delete_object(const QString& id) { return raise_callback(delete_object_handler_, id); }
    void on_delete_object(std::function<void(QString)> handler) { delete_object_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_delete_selected() { return raise_callback(delete_selected_handler_); }
    void on_delete_selected(std::function<void()> handler) { delete_selected_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_deselect() { return raise_callback(deselect_handler_); }
    void on_deselect(std::function<void()> handler) { deselect_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_duplicate_library_project(const QString& path) { return raise_callback(duplicate_library_project_handler_, path); }
    void on_duplicate_library_project(std::function<void(QString)> handler) { duplicate_library_project_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_duplicate_object(const QString& id) { return raise_callback(duplicate_object_handler_, id); }
    void on_duplicate_object(std::function<void(QString)> handler) { duplicate_object_handler_ = std::move(handler); }
    // A call raised while the handler is still running is dropped and not queued, so its dx and dy
    // are lost; the same applies to invoke_orbit, invoke_pan and the delta of invoke_zoom.
    Q_INVOKABLE void invoke_edit_drag(float dx, float dy) { return raise_callback(edit_drag_handler_, dx, dy); }
    void on_edit_drag(std::function<void(float, float)> handler) { edit_drag_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_export_stl() { return raise_callback(export_stl_handler_); }
    void on_export_stl(std::function<void()> handler) { export_stl_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_extrude_sketch() { return raise_callback(extrude_sketch_handler_); }
    void on_extrude_sketch(std::function<void()> handler) { extrude_sketch_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_finish_drag() { return raise_callback(finish_drag_handler_); }
    void on_finish_drag(std::function<void()> handler) { finish_drag_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_fit_view(bool selected) { return raise_callback(fit_view_handler_, selected); }
    void on_fit_view(std::function<void(bool)> handler) { fit_view_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_import_stl() { return raise_callback(import_stl_handler_); }
    void on_import_stl(std::function<void()> handler) { import_stl_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_nudge(int dx, int dy, int dz) { return raise_callback(nudge_handler_, dx, dy, dz); }
    void on_nudge(std::function<void(int, int, int)> handler) { nudge_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_open_library_project(const QString& path) { return raise_callback(open_library_project_handler_, path); }
    void on_open_library_project(std::function<void(QString)> handler) { open_library_project_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_open_project() { return raise_callback(open_project_handler_); }
    void on_open_project(std::function<void()> handler) { open_project_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_orbit(float dx, float dy) { return raise_callback(orbit_handler_, dx, dy); }
    void on_orbit(std::function<void(float, float)> handler) { orbit_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_pan(float dx, float dy) { return raise_callback(pan_handler_, dx, dy); }
    void on_pan(std::function<void(float, float)> handler) { pan_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_paste_objects() { return raise_callback(paste_objects_handler_); }
    void on_paste_objects(std::function<void()> handler) { paste_objects_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_pick(float x, float y) { return raise_callback(pick_handler_, x, y); }
    void on_pick(std::function<void(float, float)> handler) { pick_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_redo() { return raise_callback(redo_handler_); }
    void on_redo(std::function<void()> handler) { redo_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_rename(const QString& name) { return raise_callback(rename_handler_, name); }
    void on_rename(std::function<void(QString)> handler) { rename_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_save_project() { return raise_callback(save_project_handler_); }
    void on_save_project(std::function<void()> handler) { save_project_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_save_project_as() { return raise_callback(save_project_as_handler_); }
    void on_save_project_as(std::function<void()> handler) { save_project_as_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_select_all() { return raise_callback(select_all_handler_); }
    void on_select_all(std::function<void()> handler) { select_all_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_select_object(const QString& id, bool additive) { return raise_callback(select_object_handler_, id, additive); }
    void on_select_object(std::function<void(QString, bool)> handler) { select_object_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_set_color(const QString& colour) { return raise_callback(set_color_handler_, colour); }
    void on_set_color(std::function<void(QString)> handler) { set_color_handler_ = std::move(handler); }
    // Carries an id but no wanted state, so whether the object becomes a hole or stops being one
    // is decided by the handler.
    Q_INVOKABLE void invoke_set_hole(const QString& id) { return raise_callback(set_hole_handler_, id); }
    void on_set_hole(std::function<void(QString)> handler) { set_hole_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_show_about() { return raise_callback(show_about_handler_); }
    void on_show_about(std::function<void()> handler) { show_about_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_show_home() { return raise_callback(show_home_handler_); }
    void on_show_home(std::function<void()> handler) { show_home_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_show_settings() { return raise_callback(show_settings_handler_); }
    void on_show_settings(std::function<void()> handler) { show_settings_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_sketch_change(int change) { return raise_callback(sketch_change_handler_, change); }
    void on_sketch_change(std::function<void(int)> handler) { sketch_change_handler_ = std::move(handler); }
    // phase is a plain int that ViewportPointerArea takes from window::SketchPointer and passes on
    // without checking it. The gesture code and the handler must agree on its values.
    Q_INVOKABLE void invoke_sketch_pointer(int phase, float x, float y) { return raise_callback(sketch_pointer_handler_, phase, x, y); }
    void on_sketch_pointer(std::function<void(int, float, float)> handler) { sketch_pointer_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_switch_tab(const QString& path) { return raise_callback(switch_tab_handler_, path); }
    void on_switch_tab(std::function<void(QString)> handler) { switch_tab_handler_ = std::move(handler); }
    // The guard against nested raising works per callback, as each has its own slot. The undo
    // handler may raise redo, but an undo raised inside it does nothing.
    Q_INVOKABLE void invoke_undo() { return raise_callback(undo_handler_); }
    void on_undo(std::function<void()> handler) { undo_handler_ = std::move(handler); }
    Q_INVOKABLE void invoke_zoom(float delta) { return raise_callback(zoom_handler_, delta); }
    void on_zoom(std::function<void(float)> handler) { zoom_handler_ = std::move(handler); }

signals:
    // Change signals carry no value; a listener reads it through the getter. The four list
    // properties have none, because their pointers are constant. A new plain property needs its
    // Q_PROPERTY line, getter, setter, signal and field together.
    void busyChanged();
    void can_combineChanged();
    void can_intersectChanged();
    void can_pasteChanged();
    void color_hexChanged();
    void edit_modeChanged();
    void editor_iconChanged();
    void grid_captionChanged();
    void grid_lengthChanged();
    void grid_statusChanged();
    void grid_widthChanged();
    void home_visibleChanged();
    void new_project_openChanged();
    void new_project_visibleChanged();
    void object_colorChanged();
    void object_nameChanged();
    void panel_topChanged();
    void position_xChanged();
    void position_yChanged();
    void position_zChanged();
    void primitive_kindChanged();
    void project_folderChanged();
    void project_nameChanged();
    void project_statusChanged();
    void properties_topChanged();
    void rotation_xChanged();
    void rotation_yChanged();
    void rotation_zChanged();
    void selection_is_holeChanged();
    void selection_textChanged();
    void settings_visibleChanged();
    void size_xChanged();
    void size_yChanged();
    void size_zChanged();
    void sketch_calculatingChanged();
    void sketch_closedChanged();
    void sketch_extrudingChanged();
    void sketch_openChanged();
    void sketch_point_countChanged();
    void sketch_smoothChanged();
    void sketch_statusChanged();
    void status_textChanged();
    void system_title_stableChanged();
    void tab_transitionChanged();
    void text_editingChanged();
    void unsavedChanged();
    void viewport_imageChanged();
    void workspace_topChanged();

private:
    // A property's setter: stores the value and emits its change signal only on a real change. Floats
    // compare by their bits: a NaN equals its own copy, and -0 differs from 0.
    template <class T>
    static bool same_value(const T& a, const T& b) { return a == b; }
    // Chosen for float arguments because a plain function wins over an equally good template. With
    // == a NaN would differ from itself, and setting the same NaN again would emit each time; here
    // the second call is silent.
    static bool same_value(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    template <class T>
    void assign(T& field, const T& value, void (AppWindow::*changed)()) {
        // This return also ends feedback loops: when a listener writes the value it has just been
        // told back into the property, the second call finds it equal and stops.
        if (same_value(field, value)) return;
        field = value;
        (this->*changed)();
    }

    // This pointer and the next are weak and turn null when their object is destroyed. The engine
    // owns the window, and MainWindow destroys the engine before this object, so a plain pointer
    // would dangle during the rest of the teardown.
    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> viewport_item_;
    InputState* input_state_ = nullptr;
    // The empty braces start flags at false and numbers at 0. They matter for the first set call
    // as well: set_busy(false) while the field still has its start value is no change and emits
    // nothing.
    bool busy_{};
    bool can_combine_{};
    bool can_intersect_{};
    bool can_paste_{};
    QString color_hex_{};
    int edit_mode_{};
    QImage editor_icon_{};
    QString grid_caption_{};
    QString grid_length_{};
    QString grid_status_{};
    QString grid_width_{};
    // The four model pointers have no initialiser, so the constructor has to set them before
    // anything uses a getter or a list setter; the setters follow the pointer without testing it.
    StringRowModel* group_ids_;
    bool home_visible_{};
    bool new_project_open_{};
    bool new_project_visible_{};
    // A default QColor is invalid and not black, so setting black over this start value counts as
    // a change and emits.
    QColor object_color_{};
    QString object_name_{};
    TabRowModel* open_tabs_;
    float panel_top_{};
    QString position_x_{};
    QString position_y_{};
    QString position_z_{};
    int primitive_kind_{};
    QString project_folder_{};
    QString project_name_{};
    QString project_status_{};
    ProjectRowModel* projects_;
    float properties_top_{};
    QString rotation_x_{};
    QString rotation_y_{};
    QString rotation_z_{};
    SceneRowModel* scene_objects_;
    bool selection_is_hole_{};
    QString selection_text_{};
    bool settings_visible_{};
    QString size_x_{};
    QString size_y_{};
    QString size_z_{};
    bool sketch_calculating_{};
    bool sketch_closed_{};
    bool sketch_extruding_{};
    bool sketch_open_{};
    int sketch_point_count_{};
    bool sketch_smooth_{};
    QString sketch_status_{};
    QString status_text_{};
    bool system_title_stable_{};
    bool tab_transition_{};
    bool unsaved_{};
    // Starts with a null texture and the default QSize, which is -1 by -1. ViewportTexture{}
    // therefore equals this start value, while a null texture with size 0 by 0 does not and emits,
    // although ViewportImage shows nothing for both.
    vx::ViewportTexture viewport_image_{};
    float workspace_top_{};
    std::function<void()> add_cube_handler_;
    std::function<void()> add_sphere_handler_;
    std::function<void()> add_cylinder_handler_;
    std::function<void()> add_cone_handler_;
    std::function<void()> add_pyramid_handler_;
    std::function<void()> add_torus_handler_;
    std::function<void()> apply_grid_settings_handler_;
    std::function<void(int, QString, QString, QString)> apply_values_handler_;
    std::function<bool(float, float)> begin_drag_handler_;
    std::function<void()> begin_new_project_handler_;
    std::function<void()> begin_sketch_handler_;
    std::function<void()> cancel_new_project_handler_;
    std::function<void()> cancel_sketch_handler_;
    std::function<void(int)> choose_mode_handler_;
    std::function<void()> choose_project_folder_handler_;
    std::function<void(QString)> close_tab_handler_;
    std::function<void(bool)> combine_scene_handler_;
    std::function<void()> commit_text_handler_;
    std::function<void()> copy_objects_handler_;
    std::function<void()> create_project_handler_;
    std::function<void()> cut_objects_handler_;
    std::function<void(QString)> delete_library_project_handler_;
    std::function<void(QString)> delete_object_handler_;
    std::function<void()> delete_selected_handler_;
    std::function<void()> deselect_handler_;
    std::function<void(QString)> duplicate_library_project_handler_;
    std::function<void(QString)> duplicate_object_handler_;
    std::function<void(float, float)> edit_drag_handler_;
    std::function<void()> export_stl_handler_;
    std::function<void()> extrude_sketch_handler_;
    std::function<void()> finish_drag_handler_;
    std::function<void(bool)> fit_view_handler_;
    std::function<void()> import_stl_handler_;
    std::function<void(int, int, int)> nudge_handler_;
    std::function<void(QString)> open_library_project_handler_;
    std::function<void()> open_project_handler_;
    std::function<void(float, float)> orbit_handler_;
    std::function<void(float, float)> pan_handler_;
    std::function<void()> paste_objects_handler_;
    std::function<void(float, float)> pick_handler_;
    std::function<void()> redo_handler_;
    std::function<void(QString)> rename_handler_;
    std::function<void()> save_project_handler_;
    std::function<void()> save_project_as_handler_;
    std::function<void()> select_all_handler_;
    std::function<void(QString, bool)> select_object_handler_;
    std::function<void(QString)> set_color_handler_;
    std::function<void(QString)> set_hole_handler_;
    std::function<void()> show_about_handler_;
    std::function<void()> show_home_handler_;
    std::function<void()> show_settings_handler_;
    std::function<void(int)> sketch_change_handler_;
    std::function<void(int, float, float)> sketch_pointer_handler_;
    std::function<void(QString)> switch_tab_handler_;
    std::function<void()> undo_handler_;
    std::function<void(float)> zoom_handler_;
};

// Shows ViewportTexture images: App.viewport_image unless its own `image` property is set.
class ViewportImage : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ViewportImage(QQuickItem* parent = nullptr);
    ~ViewportImage() override;
    // What the item currently shows (tests).
    ViewportTexture shown() const { return image_; }
    // Tells whether the last painted frame was flipped vertically. It is false before the first
    // frame and keeps its old value on a pass that has nothing to draw.
    bool mirrored() const { return mirrored_; }

protected:
    // The scene graph calls this while the GUI thread is blocked, on the render thread if the
    // render loop is threaded. That is why it may read image_ and write mirrored_ without a lock,
    // and why scene graph nodes are created and deleted only here.
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    // Runs after the markup's initial properties are set. QML makes this call, so an item built in
    // C++ alone does not start following the AppWindow by itself.
    void componentComplete() override;
    void releaseResources() override;

private:
    // Looks the AppWindow up once. If there is none yet the item stays empty and does not try
    // again, so the AppWindow has to exist before the markup is loaded.
    void follow_app();
    ViewportTexture image_;
    bool mirrored_ = false;
    // Weak, because the item and the AppWindow can end in either order. In a MainWindow the item
    // goes first and can still unregister itself; if the AppWindow has gone earlier, the pointer
    // is null and the destructor skips that step.
    QPointer<AppWindow> app_;
};

// ---- The window itself --------------------------------------------------------------------------

// The running main window: the QML engine with the loaded markup, the interface and the toolkit window.
struct MainWindow {
    // Declared ahead of engine, so the automatic destruction in reverse order also ends the engine
    // first. Bindings in the markup can refer to the AppWindow until the engine is gone.
    std::unique_ptr<AppWindow> app;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Not to be deleted through this pointer. It is a plain one and does not turn null when the
    // engine destroys the window, unlike AppWindow::window().
    QQuickWindow* window = nullptr;  // owned by the engine
    // Constructor and destructor are only declared here because the engine's type is incomplete,
    // and unique_ptr needs the full type to delete it.
    MainWindow();
    ~MainWindow();  // the engine (and with it the window) goes first, then the interface
    // Declaring the move constructor as deleted also removes copying, so a MainWindow stays at one
    // address for life and is handed around as a unique_ptr, the way create_main_window returns
    // it.
    MainWindow(MainWindow&&) = delete;
};

// Registers the Vexorin QML module's types; safe to call more than once.
void register_qml_types();
// Builds AppWindow, then loads the window markup (qrc:/Vexorin/Main.qml unless `markup` is given).
// The error is the engine's description of why no window came up.
Result<std::unique_ptr<MainWindow>, QString> create_main_window(const QUrl& markup = {});

// Keys: the window routes every key press and release first to this hook (the controller's raw-key
// handler; true consumes the event), then to the enabled menu shortcuts, then to the focused element.
// Events that the hook sends to the window itself are not spontaneous and skip it.
using RawKeyHook = std::function<bool(QKeyEvent&)>;
void set_raw_key_hook(QQuickWindow* window, RawKeyHook hook);

// The window's close request (title-bar button, Alt+F4, QWindow::close): the hook answers true to let
// the window close, false to keep it open. Without a hook the window closes. A request that arrives
// while the hook is still running (inside a modal question) keeps the window open.
using CloseRequestHook = std::function<bool()>;
void set_close_request_hook(QQuickWindow* window, CloseRequestHook hook);

}  // namespace vx

// Makes the type storable in a QVariant. The macro specialises a Qt template, so it stands outside
// the namespace with the full name, and it has to come after the complete definition of the
// struct.
Q_DECLARE_METATYPE(vx::ViewportTexture)
