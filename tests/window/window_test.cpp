// AppWindow's interface as the window and the controller see it: the member table, the accessors'
// change signals, the callback rules and the persistent row models.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>

#include "../qt_test_main.hpp"
#include "window/window.hpp"

using namespace vx;

namespace {

// The access kind decides which checks a property gets in the table test: Rw must be writable,
// Read and List must not be. Rw and Read both need a notify signal, while List must be constant
// instead.
enum Access { Rw, Read, List };

// A row is looked up by name, so the order of the table has no effect on the tests.
struct PropertyRow {
    const char* name;
    // Compared as text with the name the meta-object reports, so namespaces and the pointer star
    // have to be spelled out.
    const char* type;
    Access access;
    // Holds the form value_text() gives the default, not a C++ literal: a float of 32 is "32", a
    // colour is "#" plus eight hex digits with alpha first, a list model is "rows N". It is read
    // as UTF-8.
    const char* default_text;
};

// Every property with its type and default value as the window declares them.
const PropertyRow kProperties[] = {
    {"busy", "bool", Rw, "false"},
    {"can_combine", "bool", Rw, "false"},
    {"can_intersect", "bool", Rw, "false"},
    {"can_paste", "bool", Rw, "false"},
    {"color_hex", "QString", Rw, ""},
    {"edit_mode", "int", Rw, "0"},
    {"editor_icon", "QImage", Rw, "image 256x256"},
    {"grid_caption", "QString", Rw, ""},
    {"grid_length", "QString", Rw, "400"},
    {"grid_status", "QString", Rw, ""},
    {"grid_width", "QString", Rw, "400"},
    {"group_ids", "vx::StringRowModel*", List, "rows 0"},
    {"home_visible", "bool", Rw, "true"},
    {"new_project_open", "bool", Rw, "false"},
    {"new_project_visible", "bool", Rw, "false"},
    {"object_color", "QColor", Rw, "#ff808080"},
    {"object_name", "QString", Rw, ""},
    {"open_tabs", "vx::TabRowModel*", List, "rows 0"},
    {"panel_top", "float", Rw, "0"},
    {"position_x", "QString", Rw, ""},
    {"position_y", "QString", Rw, ""},
    {"position_z", "QString", Rw, ""},
    {"primitive_kind", "int", Rw, "0"},
    {"project_folder", "QString", Rw, ""},
    {"project_name", "QString", Rw, ""},
    {"project_status", "QString", Rw, ""},
    {"projects", "vx::ProjectRowModel*", List, "rows 0"},
    {"properties_top", "float", Rw, "32"},
    {"rotation_x", "QString", Rw, ""},
    {"rotation_y", "QString", Rw, ""},
    {"rotation_z", "QString", Rw, ""},
    {"scene_objects", "vx::SceneRowModel*", List, "rows 0"},
    {"selection_is_hole", "bool", Rw, "false"},
    {"selection_text", "QString", Rw, "Ничего не выбрано"},
    {"settings_visible", "bool", Rw, "false"},
    {"size_x", "QString", Rw, ""},
    {"size_y", "QString", Rw, ""},
    {"size_z", "QString", Rw, ""},
    {"sketch_calculating", "bool", Rw, "false"},
    {"sketch_closed", "bool", Rw, "false"},
    {"sketch_extruding", "bool", Rw, "false"},
    {"sketch_open", "bool", Rw, "false"},
    {"sketch_point_count", "int", Rw, "0"},
    {"sketch_smooth", "bool", Rw, "true"},
    {"sketch_status", "QString", Rw, ""},
    {"status_text", "QString", Rw, ""},
    {"system_title_stable", "bool", Rw, "false"},
    {"tab_transition", "bool", Rw, "false"},
    {"text_editing", "bool", Read, "false"},
    {"unsaved", "bool", Rw, "false"},
    {"viewport_image", "vx::ViewportTexture", Rw, "empty"},
    {"workspace_top", "float", Rw, "48"},
};

// The name leaves out the "invoke_" prefix of the method on AppWindow. Result and arguments are
// meta-type names, so a parameter taken by const reference to QString is also listed as plain
// "QString".
struct CallbackRow {
    const char* name;
    const char* result;
    std::vector<const char*> args;
};

// Holds 56 rows, the same number the callback test expects to find on the window. A new callback
// needs both a row here and a higher count there.
const CallbackRow kCallbacks[] = {
    {"add_cube", "void", {}},
    {"add_sphere", "void", {}},
    {"add_cylinder", "void", {}},
    {"add_cone", "void", {}},
    {"add_pyramid", "void", {}},
    {"add_torus", "void", {}},
    {"apply_grid_settings", "void", {}},
    {"apply_values", "void", {"int", "QString", "QString", "QString"}},
    {"begin_drag", "bool", {"float", "float"}},
    {"begin_new_project", "void", {}},
    {"begin_sketch", "void", {}},
    {"cancel_new_project", "void", {}},
    {"cancel_sketch", "void", {}},
    {"choose_mode", "void", {"int"}},
    {"choose_project_folder", "void", {}},
    {"close_tab", "void", {"QString"}},
    {"combine_scene", "void", {"bool"}},
    {"commit_text", "void", {}},
    {"copy_objects", "void", {}},
    {"create_project", "void", {}},
    {"cut_objects", "void", {}},
    {"delete_library_project", "void", {"QString"}},
    {"delete_object", "void", {"QString"}},
    {"delete_selected", "void", {}},
    {"deselect", "void", {}},
    {"duplicate_library_project", "void", {"QString"}},
    {"duplicate_object", "void", {"QString"}},
    {"edit_drag", "void", {"float", "float"}},
    {"export_stl", "void", {}},
    {"extrude_sketch", "void", {}},
    {"finish_drag", "void", {}},
    {"fit_view", "void", {"bool"}},
    {"import_stl", "void", {}},
    {"nudge", "void", {"int", "int", "int"}},
    {"open_library_project", "void", {"QString"}},
    {"open_project", "void", {}},
    {"orbit", "void", {"float", "float"}},
    {"pan", "void", {"float", "float"}},
    {"paste_objects", "void", {}},
    {"pick", "void", {"float", "float"}},
    {"redo", "void", {}},
    {"rename", "void", {"QString"}},
    {"save_project", "void", {}},
    {"save_project_as", "void", {}},
    {"select_all", "void", {}},
    {"select_object", "void", {"QString", "bool"}},
    {"set_color", "void", {"QString"}},
    {"set_hole", "void", {"QString"}},
    {"show_about", "void", {}},
    {"show_home", "void", {}},
    {"show_settings", "void", {}},
    {"sketch_change", "void", {"int"}},
    {"sketch_pointer", "void", {"int", "float", "float"}},
    {"switch_tab", "void", {"QString"}},
    {"undo", "void", {}},
    {"zoom", "void", {"float"}},
};

// Turns a property value into the text used in the table. The exact meta-type is tested before
// reading, because QVariant would otherwise convert quietly between types, for example an int to a
// bool.
QString value_text(const QVariant& v) {
    const QMetaType t = v.metaType();
    if (t == QMetaType::fromType<bool>()) return v.toBool() ? "true" : "false";
    if (t == QMetaType::fromType<int>()) return QString::number(v.toInt());
    if (t == QMetaType::fromType<float>()) return QString::number(static_cast<double>(v.toFloat()));
    if (t == QMetaType::fromType<QString>()) return v.toString();
    if (t == QMetaType::fromType<QColor>()) return v.value<QColor>().name(QColor::HexArgb);
    if (t == QMetaType::fromType<QImage>()) {
        const QImage img = v.value<QImage>();
        return img.isNull() ? "null" : QString("image %1x%2").arg(img.width()).arg(img.height());
    }
    // Only the texture pointer counts here; a size without a texture still reads as "empty".
    if (t == QMetaType::fromType<ViewportTexture>()) return v.value<ViewportTexture>().texture ? "texture" : "empty";
    if (auto* model = qvariant_cast<QAbstractListModel*>(v)) return QString("rows %1").arg(model->rowCount());
    // Second route to a list model, going through QObject* and a checked cast, for pointer types
    // the direct cast above gives nothing for.
    if (t.flags() & QMetaType::PointerToQObject) {
        auto* model = qobject_cast<QAbstractListModel*>(v.value<QObject*>());
        if (model) return QString("rows %1").arg(model->rowCount());
    }
    // No default in the table is "?", so a property of a type not handled above, or a null model
    // pointer, fails the comparison instead of passing unnoticed.
    return "?";
}

// Linear search by exact, case-sensitive name. The result points into the static table, or is
// nullptr for an unknown name, which callers have to check before use.
const PropertyRow* find_property(const QString& name) {
    for (const PropertyRow& row : kProperties) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

}  // namespace

// Walks the properties the window really has and looks each one up, then compares the counts.
// Together these catch a property missing from the table as well as a row whose property is gone.
TEST(AppWindowTable, PropertiesMatchTheTableWithTypesDefaultsAndSignals) {
    AppWindow app(nullptr);
    const QMetaObject* mo = app.metaObject();
    int own = 0;
    // Starting at propertyOffset() skips what the base class declares, such as QObject's
    // objectName.
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const PropertyRow* row = find_property(p.name());
        // Has to be an ASSERT, since the row is dereferenced right below.
        ASSERT_NE(row, nullptr) << "property not in the table: " << p.name();
        ++own;
        SCOPED_TRACE(p.name());
        EXPECT_STREQ(p.typeName(), row->type);
        EXPECT_EQ(value_text(p.read(&app)), QString::fromUtf8(row->default_text));
        EXPECT_EQ(p.isWritable(), row->access == Rw);
        if (row->access == List) {
            EXPECT_TRUE(p.isConstant()) << "a list model is never replaced";
        } else {
            // Text_editing comes this way too: it cannot be written but still has to announce
            // changes. The signal name must be the property name plus "Changed", as in
            // "busyChanged".
            ASSERT_TRUE(p.hasNotifySignal());
            EXPECT_EQ(QByteArray(p.notifySignal().name()), QByteArray(p.name()) + "Changed");
        }
    }
    // Each property found had a row, so 52 properties against 52 rows with distinct names means
    // the two sets are equal. Adding a property changes both numbers.
    EXPECT_EQ(own, 52);
    EXPECT_EQ(std::size(kProperties), 52u);
}

// Checks the signatures through the meta-object, which is where QML finds these methods as well.
// Overloads or default arguments would show up as extra methods and upset the count.
TEST(AppWindowTable, CallbacksMatchTheTableWithArgumentAndResultTypes) {
    AppWindow app(nullptr);
    const QMetaObject* mo = app.metaObject();
    int invokers = 0;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        // Signals and other invokable methods of the window are passed over; the prefix alone
        // marks a callback.
        if (!m.name().startsWith("invoke_")) continue;
        ++invokers;
        // Seven is the length of "invoke_", so "invoke_undo" becomes "undo".
        const QByteArray name = m.name().mid(7);
        const CallbackRow* row = nullptr;
        for (const CallbackRow& c : kCallbacks) {
            if (name == c.name) row = &c;
        }
        ASSERT_NE(row, nullptr) << "callback not in the table: " << name.constData();
        SCOPED_TRACE(name.constData());
        EXPECT_STREQ(m.typeName(), row->result);
        // Stops the test on a mismatch, because the loop below indexes the row's arguments by the
        // method's parameter count.
        ASSERT_EQ(m.parameterCount(), static_cast<int>(row->args.size()));
        for (int a = 0; a < m.parameterCount(); ++a) EXPECT_STREQ(m.parameterMetaType(a).name(), row->args[a]);
    }
    EXPECT_EQ(invokers, 56);
}

// Writes each writable property three times: its present value, a different one, and that one
// again. The signal count must go 0, 1, 1, so bindings are not re-evaluated for writes that change
// nothing.
TEST(AppWindowProperties, ChangeSignalFiresOnlyOnRealChange) {
    AppWindow app(nullptr);
    const QMetaObject* mo = app.metaObject();
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        // Passes over the list models and text_editing, which have no setter.
        if (!p.isWritable()) continue;
        SCOPED_TRACE(p.name());
        const QVariant before = p.read(&app);
        // Stays invalid for a type with no branch below, and the assertion after the chain then
        // fails, so a property of a new type needs its own branch here.
        QVariant other;
        const QMetaType t = before.metaType();
        if (t == QMetaType::fromType<bool>()) other = !before.toBool();
        else if (t == QMetaType::fromType<int>()) other = before.toInt() + 3;
        else if (t == QMetaType::fromType<float>()) other = before.toFloat() + 1.5f;
        else if (t == QMetaType::fromType<QString>()) other = before.toString() + "x";
        else if (t == QMetaType::fromType<QColor>()) other = QColor(1, 2, 3);
        else if (t == QMetaType::fromType<QImage>()) other = QImage();
        else if (t == QMetaType::fromType<ViewportTexture>()) other = QVariant::fromValue(ViewportTexture{nullptr, QSize(4, 4)});
        ASSERT_TRUE(other.isValid());
        // The spy is attached after the default was read and before the first write, so it counts
        // the signals of these three writes alone.
        QSignalSpy spy(&app, p.notifySignal());
        ASSERT_TRUE(p.write(&app, before));
        EXPECT_EQ(spy.count(), 0) << "same value";
        ASSERT_TRUE(p.write(&app, other));
        EXPECT_EQ(spy.count(), 1) << "new value";
        ASSERT_TRUE(p.write(&app, other));
        EXPECT_EQ(spy.count(), 1) << "same new value again";
        EXPECT_EQ(p.read(&app), other);
    }
}

// NaN compares unequal to itself, so a setter using an ordinary float comparison would signal on
// both calls. Comparing the bits makes the second write a repeat, leaving one signal.
TEST(AppWindowProperties, FloatChangeIsBitwiseSoNaNDoesNotRepeatSignals) {
    AppWindow app(nullptr);
    QSignalSpy spy(&app, &AppWindow::workspace_topChanged);
    app.set_workspace_top(std::numeric_limits<float>::quiet_NaN());
    app.set_workspace_top(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(spy.count(), 1);
}

// The property mirrors the InputState object the window holds. Of the three calls only false to
// true and true to false are changes, hence two signals; the repeated true stays silent.
TEST(AppWindowProperties, TextEditingFollowsInputStateAndHasNoSetter) {
    AppWindow app(nullptr);
    QSignalSpy spy(&app, &AppWindow::text_editingChanged);
    EXPECT_FALSE(app.get_text_editing());
    app.input_state()->set_editing(true);
    EXPECT_TRUE(app.get_text_editing());
    app.input_state()->set_editing(true);
    app.input_state()->set_editing(false);
    EXPECT_FALSE(app.get_text_editing());
    EXPECT_EQ(spy.count(), 2);
    // The factory must hand out the window's own InputState, otherwise QML would report editing to
    // an object the window does not listen to.
    EXPECT_EQ(InputState::create(nullptr, nullptr), app.input_state());
}

// Both ways of reaching the singleton must give the instance the program constructed, not a second
// one, or QML would bind to a window object nobody updates.
TEST(AppWindowSingleton, QmlResolvesToTheProgramsInstance) {
    AppWindow app(nullptr);
    EXPECT_EQ(AppWindow::current(), &app);
    EXPECT_EQ(AppWindow::create(nullptr, nullptr), &app);
}

// ---- callbacks ----

TEST(AppWindowCallbacks, WithoutHandlerNothingHappensAndResultIsDefault) {
    AppWindow app(nullptr);
    // With no handler installed the result is the default of the return type, which for bool is
    // false.
    EXPECT_FALSE(app.invoke_begin_drag(10, 20));
    app.invoke_add_cube();
    app.invoke_apply_values(1, "1", "2", "3");
    app.invoke_commit_text();  // the window's own handler, without a window: nothing
    // Starts as true, so the false expected below proves that the call wrote its result.
    bool result = true;
    // A call by name matches argument types exactly, so the literals must be floats; a double
    // would not find the method.
    ASSERT_TRUE(QMetaObject::invokeMethod(&app, "invoke_begin_drag", Q_RETURN_ARG(bool, result), Q_ARG(float, 1.f),
                                          Q_ARG(float, 2.f)));
    EXPECT_FALSE(result);
}

// Arguments must arrive in order and untouched: the decimal comma, the leading space and the empty
// text reach the handler as given, which leaves any parsing to the handler.
TEST(AppWindowCallbacks, HandlerGetsArgumentsAndReturnsItsResult) {
    AppWindow app(nullptr);
    std::vector<QString> seen;
    app.on_apply_values([&](int mode, const QString& x, const QString& y, const QString& z) {
        seen = {QString::number(mode), x, y, z};
    });
    // Comparing the two arguments makes the result depend on their order: (5, 1) gives true and
    // (1, 5) gives false, so swapped arguments would be noticed.
    app.on_begin_drag([](float x, float y) { return x > y; });
    app.invoke_apply_values(3, "1,5", " 2", "");
    EXPECT_EQ(seen, (std::vector<QString>{"3", "1,5", " 2", ""}));
    EXPECT_TRUE(app.invoke_begin_drag(5, 1));
    EXPECT_FALSE(app.invoke_begin_drag(1, 5));
    // Raised the way QML raises it.
    bool result = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(&app, "invoke_begin_drag", Q_RETURN_ARG(bool, result), Q_ARG(float, 9.f),
                                          Q_ARG(float, 2.f)));
    EXPECT_TRUE(result);
}

// A handler is out of its slot while it runs, which stops endless recursion. The outer call raises
// calls to 1, the nested one returns the default false without counting, and the next outer call
// brings calls to 2.
TEST(AppWindowCallbacks, RaiseInsideItsOwnHandlerDoesNothingAndHandlerStays) {
    AppWindow app(nullptr);
    int calls = 0;
    // Starts as true so that the false seen later must come from the nested call.
    bool inner = true;
    app.on_begin_drag([&](float, float) {
        ++calls;
        inner = app.invoke_begin_drag(0, 0);  // finds no handler
        return true;
    });
    EXPECT_TRUE(app.invoke_begin_drag(0, 0));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(inner);
    EXPECT_TRUE(app.invoke_begin_drag(0, 0));  // put back afterwards
    EXPECT_EQ(calls, 2);
}

// Only the running callback's own slot is empty, so undo may raise redo from inside its handler
// and both run once.
TEST(AppWindowCallbacks, OtherCallbacksStayRaisableInsideAHandler) {
    AppWindow app(nullptr);
    int undo = 0, redo = 0;
    app.on_redo([&] { ++redo; });
    app.on_undo([&] {
        ++undo;
        app.invoke_redo();
    });
    app.invoke_undo();
    EXPECT_EQ(undo, 1);
    EXPECT_EQ(redo, 1);
}

// Installing a handler replaces the former one instead of adding to it. The step of 3 therefore
// reaches only the second handler, making its sum 3.
TEST(AppWindowCallbacks, ReplacedHandlerIsTheOnlyOneCalled) {
    AppWindow app(nullptr);
    int first = 0, second = 0;
    app.on_zoom([&](float) { ++first; });
    app.on_zoom([&](float d) { second += static_cast<int>(d); });
    app.invoke_zoom(3);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 3);
    // A null handler clears the slot: the next raise does nothing and the sum stays at 3.
    app.on_zoom(nullptr);
    app.invoke_zoom(3);
    EXPECT_EQ(second, 3);
}

// Covers the two special ends of a run: the slot was filled again meanwhile, or the handler left
// by an exception.
TEST(AppWindowCallbacks, HandlerInstalledWhileRunningWinsAndThrowingHandlerIsPutBack) {
    AppWindow app(nullptr);
    int old_calls = 0, new_calls = 0;
    app.on_undo([&] {
        ++old_calls;
        // Fills the slot while the old handler is still running. Putting the old one back
        // afterwards must not overwrite this one, so the second raise counts in new_calls.
        app.on_undo([&] { ++new_calls; });
    });
    app.invoke_undo();
    app.invoke_undo();
    EXPECT_EQ(old_calls, 1);
    EXPECT_EQ(new_calls, 1);

    int throws = 0;
    // The exception has to reach the caller, and the handler must return to its slot during
    // unwinding. A count of 2 shows that the second raise still found it.
    app.on_redo([&] {
        ++throws;
        throw std::runtime_error("boom");
    });
    EXPECT_THROW(app.invoke_redo(), std::runtime_error);
    EXPECT_THROW(app.invoke_redo(), std::runtime_error);
    EXPECT_EQ(throws, 2);
}

// ---- row models ----

namespace {

// Builds rows whose name follows from the id and whose flags are both false, so equal ids give
// equal rows and a test must edit a row on purpose to make it differ.
std::vector<SceneRow> scene_rows(std::initializer_list<const char*> ids) {
    std::vector<SceneRow> rows;
    for (const char* id : ids) rows.push_back({id, QString("Куб ") + id, false, false});
    return rows;
}

// Reads through index() and data() as a view does, so it checks the model's interface and not just
// its stored rows.
QStringList ids_of(const SceneRowModel& m) {
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i) out << m.data(m.index(i), SceneRowModel::ObjectIdRole).toString();
    return out;
}

}  // namespace

// The role is called "objectId" because "id" has a special meaning in QML and cannot serve as an
// ordinary property name in a delegate.
TEST(RowModels, RolesUseObjectIdAndCountFollowsRows) {
    AppWindow app(nullptr);
    SceneRowModel* m = app.get_scene_objects();
    const auto roles = m->roleNames().values();
    EXPECT_TRUE(roles.contains("objectId"));
    EXPECT_FALSE(roles.contains("id"));
    EXPECT_TRUE(app.get_projects()->roleNames().values().contains("folder"));
    EXPECT_TRUE(app.get_open_tabs()->roleNames().values().contains("unsaved"));
    QSignalSpy count(m, &SceneRowModel::countChanged);
    app.set_scene_objects({{"7", "Сфера 1 · Отверстие", true, true}});
    EXPECT_EQ(m->property("count").toInt(), 1);
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(m->get(0).value("objectId").toString(), "7");
    EXPECT_TRUE(m->get(0).value("hole").toBool());
    // A row past the end gives an empty map, not an error.
    EXPECT_TRUE(m->get(5).isEmpty());
    // One row before and one after, so the content changes but countChanged must not fire again.
    app.set_scene_objects({{"7", "Сфера 1", false, true}});  // same row, new content
    EXPECT_EQ(count.count(), 1);
    app.set_group_ids({"7", "3"});
    EXPECT_EQ(app.get_group_ids()->to_list(), (QStringList{"7", "3"}));
    EXPECT_EQ(app.get_group_ids()->get(1), "3");
}

// Runs set_rows() from one list to another and counts the signals by kind. A reset would make
// views rebuild all their delegates, so the model has to express each difference as inserts,
// removes, moves and changes.
TEST(RowModels, UpdatesInPlaceWithoutReset) {
    struct Case {
        const char* what;
        std::vector<SceneRow> before, after;
        // These count signals, not rows. Filling an empty list with two rows is one insertion,
        // clearing two rows is two removals, and rows inserted between kept ones come one signal
        // each.
        int inserted, removed, moved, changed;
    };
    // The id stays the same in both edited lists, so the difference must appear as one change and
    // not as a removal plus an insertion.
    auto renamed = scene_rows({"1", "2", "3"});
    renamed[1].name = "Новое имя";
    auto selected = scene_rows({"1", "2", "3"});
    selected[2].selected = true;
    const Case cases[] = {
        {"unchanged", scene_rows({"1", "2", "3"}), scene_rows({"1", "2", "3"}), 0, 0, 0, 0},
        {"append", scene_rows({"1", "2"}), scene_rows({"1", "2", "3"}), 1, 0, 0, 0},
        {"delete in the middle", scene_rows({"1", "2", "3", "4"}), scene_rows({"1", "3", "4"}), 0, 1, 0, 0},
        {"rename one", scene_rows({"1", "2", "3"}), renamed, 0, 0, 0, 1},
        {"select one", scene_rows({"1", "2", "3"}), selected, 0, 0, 0, 1},
        // New rows at the end come in one insertion.
        {"undo of a merge", scene_rows({"1", "9"}), scene_rows({"1", "2", "3"}), 1, 1, 0, 0},
        {"reorder", scene_rows({"1", "2", "3"}), scene_rows({"3", "1", "2"}), 0, 0, 1, 0},
        {"clear", scene_rows({"1", "2"}), {}, 0, 2, 0, 0},
        {"from empty", {}, scene_rows({"5", "6"}), 1, 0, 0, 0},
        {"insert before the end", scene_rows({"1", "4"}), scene_rows({"1", "2", "3", "4"}), 2, 0, 0, 0},
        {"insert and append", scene_rows({"1", "4"}), scene_rows({"1", "2", "4", "5", "6"}), 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneRowModel m;
        // Loaded before the spies exist, so the first fill is not counted.
        m.set_rows(c.before);
        QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
        QSignalSpy ins(&m, &QAbstractItemModel::rowsInserted);
        QSignalSpy rem(&m, &QAbstractItemModel::rowsRemoved);
        QSignalSpy mov(&m, &QAbstractItemModel::rowsMoved);
        QSignalSpy chg(&m, &QAbstractItemModel::dataChanged);
        m.set_rows(c.after);
        EXPECT_EQ(m.rows(), c.after);
        EXPECT_EQ(reset.count(), 0);
        EXPECT_EQ(ins.count(), c.inserted);
        EXPECT_EQ(rem.count(), c.removed);
        EXPECT_EQ(mov.count(), c.moved);
        EXPECT_EQ(chg.count(), c.changed);
        QStringList want;
        for (const SceneRow& r : c.after) want << r.id;
        EXPECT_EQ(ids_of(m), want);
        int rows_inserted = 0;
        // The signal carries parent, first and last, with last included, hence the +1: inserting
        // rows 0 to 1 makes two rows.
        for (const QList<QVariant>& args : ins) rows_inserted += args.at(2).toInt() - args.at(1).toInt() + 1;
        int rows_removed = 0;
        for (const QList<QVariant>& args : rem) rows_removed += args.at(2).toInt() - args.at(1).toInt() + 1;
        // The announced ranges must account for the new size, since views track rows by them. For
        // "insert and append" that is 2 rows plus 1 plus 2, giving 5.
        EXPECT_EQ(static_cast<int>(c.before.size()) + rows_inserted - rows_removed, static_cast<int>(c.after.size()));
    }
}

// Removing "1" moves "3" from row 2 to row 1, and appending "8" leaves it there. The index
// survives only if its row is kept; a reset, or removing and inserting it again, would invalidate
// it.
TEST(RowModels, PersistentIndexFollowsItsRow) {
    SceneRowModel m;
    m.set_rows(scene_rows({"1", "2", "3", "4"}));
    QPersistentModelIndex third(m.index(2));
    m.set_rows(scene_rows({"2", "3", "4", "8"}));
    ASSERT_TRUE(third.isValid());
    EXPECT_EQ(third.data(SceneRowModel::ObjectIdRole).toString(), "3");
    EXPECT_EQ(third.row(), 1);
}

// Keys need not be unique in a list of strings. With repeats the test fixes only the final
// content, not which signals lead to it, and covers both growing from one "c" to two and shrinking
// to a single row.
TEST(RowModels, RepeatedKeysStillEndEqual) {
    StringRowModel m;
    m.set_rows({"a", "b", "a", "c"});
    m.set_rows({"a", "a", "c", "c", "b"});
    EXPECT_EQ(m.to_list(), (QStringList{"a", "a", "c", "c", "b"}));
    m.set_rows({"c"});
    EXPECT_EQ(m.to_list(), (QStringList{"c"}));
}

// Titles and paths stay the same while the first flag flips in both tabs. Matching by path turns
// that into two change signals, one per row, and no removal, so the tabs keep their delegates.
TEST(RowModels, TabsAndProjectsKeepIdentityByPath) {
    TabRowModel tabs;
    tabs.set_rows({{"А", "/p/a.vxn", true, false}, {"Б", "/p/b.vxn", false, true}});
    QSignalSpy chg(&tabs, &QAbstractItemModel::dataChanged);
    QSignalSpy rem(&tabs, &QAbstractItemModel::rowsRemoved);
    tabs.set_rows({{"А", "/p/a.vxn", false, false}, {"Б", "/p/b.vxn", true, true}});
    EXPECT_EQ(chg.count(), 2);
    EXPECT_EQ(rem.count(), 0);
    ProjectRowModel projects;
    projects.set_rows({{"/p", "a", "/p/a.vxn"}});
    EXPECT_EQ(projects.data(projects.index(0), ProjectRowModel::FolderRole).toString(), "/p");
    EXPECT_EQ(projects.get(0).value("path").toString(), "/p/a.vxn");
}

// The display setup runs before the application object exists, because Qt chooses its platform
// plugin while constructing QGuiApplication.
int main(int argc, char** argv) {
    vx::test::offscreen_without_display();
    return vx::test::run_with_application<QGuiApplication>(argc, argv);
}
