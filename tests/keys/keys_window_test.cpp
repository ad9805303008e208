// Key routing, menu shortcuts, arrow bindings and focus tracking through real key and mouse events
// on the real main window.
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlApplicationEngine>

#include "keys_fixture.hpp"

namespace keys_test {
namespace {

// The helpers here only send input and let the event loop settle. The usual pattern is to show the
// editor, put the focus somewhere known with a click, clear the calls that click recorded, send
// keys, then compare `take()` with the expected text.
class KeyRouting : public WindowTest {
protected:
    void press_in_viewport() {
        QQuickItem* area = item(QStringLiteral("viewportPointer"));
        ASSERT_NE(area, nullptr);
        // The click must not turn into a drag, so the answer is forced to false for its duration
        // and then restored for the test. The click itself records begin_drag and pick, which is
        // why callers usually clear `calls` afterwards.
        const bool answer = drag_answer;
        drag_answer = false;
        QTest::mouseClick(win(), Qt::LeftButton, Qt::NoModifier, scene_point(area, QPointF(300, 300)));
        drag_answer = answer;
        settle(10);
    }
    void focus_field(const QString& name) {
        QQuickItem* field = item(name);
        ASSERT_NE(field, nullptr);
        // Focus is given by a real click, so the window's own focus tracking runs as it would for
        // a user.
        click_item(field);
        ASSERT_TRUE(field->hasActiveFocus()) << name.toStdString();
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // A click is a press and a release, both sent with the given modifiers.
        QTest::keyClick(win(), static_cast<Qt::Key>(k), m);
        settle(5);
    }
};

// The window opens on the home page, under which the editor takes no keys: the root scope keeps
// its focus flag and holds the active focus as soon as the editor shows.
TEST_F(KeyRouting, RootScopeHoldsFocusAfterConstruction) {
    EXPECT_TRUE(root_scope()->hasFocus());
    app().set_home_visible(false);
    settle();
    EXPECT_EQ(focus_item(), root_scope());
}

// Plain arrows move along x and z, and Ctrl with Up or Down moves along y. Any other modifier must
// silence the arrow, apart from the keypad flag, which marks where the key sits and not a held
// key.
TEST_F(KeyRouting, ArrowBindingsNudgeWithExactModifiersOnly) {
    show_editor();
    press_in_viewport();
    ASSERT_EQ(focus_item(), root_scope());
    // Drops the begin_drag and pick recorded by the click above.
    calls.clear();
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* expected;
    };
    const Case cases[] = {
        {Qt::Key_Left, Qt::NoModifier, "nudge(-1,0,0)"},
        {Qt::Key_Right, Qt::NoModifier, "nudge(1,0,0)"},
        {Qt::Key_Up, Qt::NoModifier, "nudge(0,0,-1)"},
        {Qt::Key_Down, Qt::NoModifier, "nudge(0,0,1)"},
        {Qt::Key_Up, Qt::ControlModifier, "nudge(0,1,0)"},
        {Qt::Key_Down, Qt::ControlModifier, "nudge(0,-1,0)"},
        {Qt::Key_Left, Qt::ShiftModifier, ""},
        {Qt::Key_Up, Qt::AltModifier, ""},
        {Qt::Key_Left, Qt::ControlModifier, ""},
        {Qt::Key_Right, Qt::ControlModifier, ""},
        {Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, ""},
        {Qt::Key_Down, Qt::MetaModifier, ""},
        {Qt::Key_Left, Qt::KeypadModifier, "nudge(-1,0,0)"},  // keypad arrows with NumLock off
    };
    for (const auto& c : cases) {
        // The key code and the modifiers are added to any failure message, since all the cases
        // share the same checks.
        SCOPED_TRACE(c.key);
        SCOPED_TRACE(static_cast<int>(c.mods));
        key(c.key, c.mods);
        EXPECT_EQ(take(), c.expected);
        // An arrow must not move the focus either, or the next case would start from another item.
        EXPECT_EQ(focus_item(), root_scope());
    }
}

TEST_F(KeyRouting, ArrowsNudgeAfterAButtonButStayInAFocusedField) {
    show_editor();
    // A click on a shape button leaves the keyboard with the root scope: the arrows nudge at once, and
    // Space and Return press the button no more.
    click_item(item(QStringLiteral("shapeCube")));
    EXPECT_EQ(take(), "add_cube");
    EXPECT_EQ(focus_item(), root_scope());
    key(Qt::Key_Left);
    key(Qt::Key_Up, Qt::ControlModifier);
    key(Qt::Key_Space);
    key(Qt::Key_Return);
    // Only the two arrows left a trace: a second "add_cube" here would mean that Space or Return
    // had pressed the button.
    EXPECT_EQ(take(), "nudge(-1,0,0) nudge(0,1,0)");
    // A button holding the keyboard (reached by Tab) has no use for the arrows: they nudge too.
    find_item(item(QStringLiteral("shapeCube")), QStringLiteral("buttonFocus"))->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Right);
    // Unlike after the mouse click, the button itself now holds the active focus, so Space does
    // press it.
    key(Qt::Key_Space);
    EXPECT_EQ(take(), "nudge(1,0,0) add_cube");
    // With a page shown the arrows reach nothing.
    app().set_home_visible(true);
    key(Qt::Key_Right);
    EXPECT_EQ(take(), "");
    app().set_home_visible(false);
    // Puts the focus back on the root scope after the page is hidden, so the next arrow is checked
    // from a known state.
    press_in_viewport();
    calls.clear();
    key(Qt::Key_Left);
    EXPECT_EQ(take(), "nudge(-1,0,0)");

    // In the name field Left moves the cursor.
    focus_field(QStringLiteral("nameField"));
    auto* field = item(QStringLiteral("nameField"));
    // A position inside the text leaves room to move: Left takes the cursor from 3 to 2, and no
    // nudge may be recorded.
    field->setProperty("cursorPosition", 3);
    key(Qt::Key_Left);
    EXPECT_EQ(field->property("cursorPosition").toInt(), 2);
    EXPECT_TRUE(app().get_text_editing());
    EXPECT_EQ(take(), "");
}

// Each shortcut is matched with its exact set of modifiers: Ctrl+S saves, Ctrl+Shift+S saves under
// a new name, and adding Alt or Meta to Ctrl+S gives nothing. Entries that are disabled at this
// point, such as Copy, must stay silent although their keys match.
TEST_F(KeyRouting, MenuShortcutsNeedExactModifiers) {
    show_editor();
    press_in_viewport();
    calls.clear();
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* expected;
    };
    const Case cases[] = {
        {Qt::Key_S, Qt::ControlModifier, "save_project"},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "save_project_as"},
        {Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, ""},
        {Qt::Key_S, Qt::ControlModifier | Qt::MetaModifier, ""},
        {Qt::Key_S, Qt::NoModifier, ""},
        {Qt::Key_O, Qt::ControlModifier, "open_project"},
        {Qt::Key_I, Qt::ControlModifier, "import_stl"},
        {Qt::Key_Z, Qt::ControlModifier, "undo"},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "redo"},
        {Qt::Key_A, Qt::ControlModifier, "select_all"},
        {Qt::Key_D, Qt::ControlModifier, "duplicate_object()"},
        {Qt::Key_Delete, Qt::NoModifier, "delete_selected"},
        {Qt::Key_Home, Qt::NoModifier, "fit_view(false)"},
        {Qt::Key_C, Qt::ControlModifier, ""},  // nothing selected
        {Qt::Key_V, Qt::ControlModifier, ""},  // nothing copied
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SCOPED_TRACE(static_cast<int>(c.mods));
        key(c.key, c.mods);
        EXPECT_EQ(take(), c.expected);
    }
    // A group id enables Copy and Cut, and the paste flag enables Paste, so the same keys that
    // were silent in the table now raise their callbacks.
    app().set_group_ids({QStringLiteral("1")});
    app().set_can_paste(true);
    key(Qt::Key_C, Qt::ControlModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(take(), "copy_objects cut_objects paste_objects");
}

TEST_F(KeyRouting, BusyAndHomePageDisableTheirEntries) {
    // Home page: only Open and the always-enabled entries.
    key(Qt::Key_S, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_O, Qt::ControlModifier);
    key(Qt::Key_Home);
    // Four keys were sent and two callbacks came, so Save and Undo were blocked and the other two
    // ran in order.
    EXPECT_EQ(take(), "open_project fit_view(false)");
    show_editor();
    // Busy blocks Open, Save and Delete even with the editor showing; framing the scene remains
    // available.
    app().set_busy(true);
    key(Qt::Key_O, Qt::ControlModifier);
    key(Qt::Key_S, Qt::ControlModifier);
    key(Qt::Key_Delete);
    key(Qt::Key_Home);
    EXPECT_EQ(take(), "fit_view(false)");
}

TEST_F(KeyRouting, DisabledEntriesLeaveTheirKeysToTheFocusedField) {
    show_editor();
    // Meets the other conditions of Copy, Cut and Paste, which leaves text editing as the state
    // under test.
    app().set_group_ids({QStringLiteral("1")});
    app().set_can_paste(true);
    focus_field(QStringLiteral("nameField"));
    auto* field = item(QStringLiteral("nameField"));
    ASSERT_TRUE(app().get_text_editing());
    calls.clear();
    key(Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selected the field's text; select_all must not appear in the calls checked below.
    EXPECT_EQ(field->property("selectedText").toString(), QStringLiteral("Куб 1"));
    // Moving the cursor also drops the selection. Without this step Delete would remove the whole
    // name and not just its first letter.
    field->setProperty("cursorPosition", 0);
    key(Qt::Key_Delete);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("уб 1"));
    EXPECT_EQ(app().get_object_name(), QStringLiteral("уб 1"));  // two-way binding
    key(Qt::Key_Z, Qt::ControlModifier);  // the field's own undo
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Куб 1"));
    // Covers all three keys above: select_all, delete_selected and undo stayed silent while the
    // field used their keys.
    EXPECT_EQ(take(), "");
    EXPECT_TRUE(field->hasActiveFocus());
    // Save keeps its shortcut while editing.
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(take(), "save_project");
}

// Counts the key events an item receives.
struct KeyCounter : QObject {
    int presses = 0;
    int releases = 0;
    // Returning false lets the event go on to the watched item, so counting doesn't change what
    // the key does.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) ++presses;
        if (e->type() == QEvent::KeyRelease) ++releases;
        return false;
    }
};

// Home is the caret's key while a field has focus; elsewhere it frames the scene, and then neither its
// press nor its release reaches the focused element.
TEST_F(KeyRouting, HomeMovesTheCaretInAFocusedFieldAndFramesTheSceneElsewhere) {
    show_editor();
    focus_field(QStringLiteral("nameField"));
    auto* field = item(QStringLiteral("nameField"));
    // Starting at 3 makes the jump to 0 visible.
    field->setProperty("cursorPosition", 3);
    KeyCounter counter;
    field->installEventFilter(&counter);
    calls.clear();
    key(Qt::Key_Home);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(field->property("cursorPosition").toInt(), 0);
    // One press and one release show that the key reached the field whole and was not delivered
    // twice.
    EXPECT_EQ(counter.presses, 1);
    EXPECT_EQ(counter.releases, 1);
    key(Qt::Key_End);
    // End puts the caret behind the last character, whose position equals the text length.
    EXPECT_EQ(field->property("cursorPosition").toInt(), field->property("text").toString().size());
    EXPECT_EQ(take(), "");
    field->removeEventFilter(&counter);

    press_in_viewport();
    calls.clear();
    QQuickItem* scope = root_scope();
    // The zero counts below mean something only if the scope is the item that would receive the
    // keys.
    ASSERT_EQ(focus_item(), scope);
    KeyCounter at_root;
    scope->installEventFilter(&at_root);
    key(Qt::Key_Home);
    EXPECT_EQ(take(), "fit_view(false)");
    // The release has to be held back together with the press; otherwise the focused item would
    // get a release for a key it never saw go down.
    EXPECT_EQ(at_root.presses, 0);
    EXPECT_EQ(at_root.releases, 0);
    scope->removeEventFilter(&at_root);
}

// The hook sees keys before the shortcuts and bindings do. Returning true consumes the event, and
// returning false lets it continue on the normal route.
TEST_F(KeyRouting, ControllerHookComesFirstAndConsumesWhatItHandles) {
    show_editor();
    press_in_viewport();
    calls.clear();
    std::vector<std::string> seen;
    vx::set_raw_key_hook(win(), [&](QKeyEvent& e) {
        // Sending a key with Ctrl also sends press and release events for the Control key itself.
        // They are passed on unrecorded, so `seen` holds only the keys under test.
        if (e.key() == Qt::Key_Control) return false;
        seen.push_back((e.type() == QEvent::KeyPress ? "press " : "release ") + std::to_string(e.key()));
        // S and Left are consumed on press and on release, so neither save_project nor a nudge
        // follows. Z is let through and ends up as undo.
        return e.key() == Qt::Key_S || e.key() == Qt::Key_Left;
    });
    key(Qt::Key_S, Qt::ControlModifier);
    key(Qt::Key_Left);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(take(), "undo");
    const std::string s = std::to_string(Qt::Key_S), l = std::to_string(Qt::Key_Left),
                      z = std::to_string(Qt::Key_Z);
    const std::vector<std::string> expected{"press " + s, "release " + s, "press " + l, "release " + l,
                                            "press " + z, "release " + z};
    // The hook sees both halves of each key, including those of the key it lets through.
    EXPECT_EQ(seen, expected);
    // Keys the hook sends to the window itself pass it by and are routed normally.
    seen.clear();
    // The event is sent straight to the window object, without the path that the simulated key
    // clicks take.
    QKeyEvent resent(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::sendEvent(win(), &resent);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(take(), "save_project");
    // The hook refers to the local `seen`, so it must be removed before the test returns.
    vx::set_raw_key_hook(win(), nullptr);
}

TEST_F(KeyRouting, ShortcutWithoutHandlerDoesNothing) {
    show_editor();
    // An empty handler replaces the recorder. The shortcut is still enabled, and pressing it must
    // be harmless.
    app().on_save_project(nullptr);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(take(), "");
}

// ---- focus tracking and commit_text ------------------------------------------------------------

class Focus : public KeyRouting {};

TEST_F(Focus, CommitTextCommitsTheEditedFieldBeforeItReturns) {
    show_editor();
    focus_field(QStringLiteral("nameField"));
    EXPECT_TRUE(app().get_text_editing());
    QTest::keyClick(win(), 'X'); settle(5);
    // The typed letter reaches the object name through the binding at once, before any commit. The
    // commit only raises rename.
    ASSERT_EQ(app().get_object_name(), QStringLiteral("Куб 1X"));
    calls.clear();
    app().invoke_commit_text();
    // Synchronous: no event processing between the raise and these checks.
    EXPECT_EQ(joined(), "rename(Куб 1X)");
    EXPECT_FALSE(app().get_text_editing());
    EXPECT_EQ(focus_item(), root_scope());
    // Again with nothing focused: focus stays on the root, nothing commits.
    calls.clear();
    app().invoke_commit_text();
    // With no field being edited there is nothing to commit, so the call can be repeated without a
    // second rename.
    EXPECT_EQ(joined(), "");
    EXPECT_FALSE(app().get_text_editing());
    EXPECT_EQ(focus_item(), root_scope());
}

// Return and keypad Enter each commit once and leave the field focused, hence the suffix on both.
// Leaving the field then commits again even though the name hasn't changed.
TEST_F(Focus, EnterCommitsOnceAndFocusLossCommitsAgain) {
    show_editor();
    focus_field(QStringLiteral("nameField"));
    calls.clear();
    key(Qt::Key_Return);
    EXPECT_EQ(take(), "rename(Куб 1) editing");
    key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(take(), "rename(Куб 1) editing");
    press_in_viewport();
    // The commit is recorded ahead of the gesture, so the press is handled with the name already
    // committed.
    EXPECT_EQ(take(), "rename(Куб 1) begin_drag(300,300) pick(300,300)");
    EXPECT_FALSE(app().get_text_editing());
}

TEST_F(Focus, PressInTheViewportCommitsTheTypedName) {
    show_editor();
    focus_field(QStringLiteral("nameField"));
    QTest::keyClick(win(), 'Z'); settle(5);
    calls.clear();
    drag_answer = false;
    QQuickItem* area = item(QStringLiteral("viewportPointer"));
    // Press and release are sent apart so that the calls can be checked in between. There pick is
    // still missing, because it belongs to the release.
    QTest::mousePress(win(), Qt::LeftButton, Qt::NoModifier, scene_point(area, QPointF(350, 260)));
    // The commit comes before the gesture's own callbacks.
    EXPECT_EQ(joined(), "rename(Куб 1Z) begin_drag(350,260)");
    // Ends the gesture, so the button isn't left held down when the test finishes.
    QTest::mouseRelease(win(), Qt::LeftButton, Qt::NoModifier, scene_point(area, QPointF(350, 260)));
    EXPECT_FALSE(app().get_text_editing());
}

TEST_F(Focus, FromOneFieldStraightIntoAnotherKeepsEditing) {
    show_editor();
    focus_field(QStringLiteral("nameField"));
    std::vector<bool> changes;
    // Keeps the value after each change signal, so the end of the sequence can be checked as well
    // as the final state.
    QObject::connect(&app(), &vx::AppWindow::text_editingChanged, win(),
                     [&] { changes.push_back(app().get_text_editing()); });
    calls.clear();
    click_item(item(QStringLiteral("hexField")));
    ASSERT_TRUE(item(QStringLiteral("hexField"))->hasActiveFocus());
    // The field losing focus reacts first: editing false, then its commit; then the new field.
    EXPECT_EQ(take(), "rename(Куб 1)");
    EXPECT_TRUE(app().get_text_editing());
    // Accepts no signal at all as well as a drop to false followed by true. What must not happen
    // is that the last signal reports false while the second field is being edited.
    EXPECT_TRUE(changes.empty() || changes.back());
    // Leaving the hex field commits the colour.
    app().set_color_hex(QStringLiteral("#112233"));
    press_in_viewport();
    EXPECT_EQ(take(), "set_color(#112233) begin_drag(300,300) pick(300,300)");
    EXPECT_FALSE(app().get_text_editing());
}

// A grid field sets the same editing flag as the name field, but its value travels through the
// binding alone, so `commit_text` ends the editing without raising a callback.
TEST_F(Focus, GridFieldsTrackFocusButCommitNothing) {
    app().set_settings_visible(true);
    settle();
    focus_field(QStringLiteral("gridWidthField"));
    EXPECT_TRUE(app().get_text_editing());
    QTest::keyClick(win(), '5'); settle(5);
    calls.clear();
    app().invoke_commit_text();
    EXPECT_EQ(joined(), "");
    EXPECT_FALSE(app().get_text_editing());
    // The 5 was added behind the existing 400, and the value survives the end of editing.
    EXPECT_EQ(app().get_grid_width(), QStringLiteral("4005"));
}

TEST_F(Focus, FieldHiddenWhileFocusedEndsEditing) {
    show_editor();
    focus_field(QStringLiteral("nameField"));
    ASSERT_TRUE(app().get_text_editing());
    calls.clear();
    // Nothing is clicked here: the focused field disappears along with its panel, and the focus
    // must fall back to the root scope.
    app().set_sketch_open(true);  // hides the properties panel
    settle();
    EXPECT_FALSE(app().get_text_editing());
    EXPECT_EQ(focus_item(), root_scope());
    // Losing focus by being hidden commits just like losing it to a click, so the name isn't
    // dropped.
    EXPECT_EQ(take(), "rename(Куб 1)");
}

TEST_F(Focus, FieldDestroyedWhileFocusedEndsEditing) {
    // Built with the main window's own engine, so the new field can join that window's scene.
    QQmlComponent component(main_->engine.get());
    component.setData("import QtQuick\nimport Vexorin\nVxLineEdit { objectName: \"temporaryField\" }", QUrl());
    QObject* made = component.create();
    ASSERT_NE(made, nullptr) << component.errorString().toStdString();
    auto* field = qobject_cast<QQuickItem*>(made);
    // This sets only the visual parent, which puts the field into the window so that it can take
    // active focus. The object was created without an owner, so the test deletes it itself.
    field->setParentItem(item(QStringLiteral("mainArea")));
    field->setPosition(QPointF(400, 300));
    field->setSize(QSizeF(120, 30));
    field->forceActiveFocus();
    settle();
    ASSERT_TRUE(app().get_text_editing());
    // Deleted while it still has focus, so the editing flag must drop without the field being left
    // in the usual way.
    delete field;
    settle();
    EXPECT_FALSE(app().get_text_editing());
}

}  // namespace
}  // namespace keys_test
