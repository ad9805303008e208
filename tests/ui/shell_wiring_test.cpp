// Every button, swatch and field of the window raises exactly one window callback with its
// arguments, driven by real mouse and key events; plus the enabled states, words and tooltip texts
// that the window root computes for them.
#include <string>
#include <vector>

#include "shell_fixture.hpp"

using shell_test::settle;

namespace {

// Overloads that turn one callback argument into text. Strings are put in quotes, so a string "1"
// and the integer 1 stay distinguishable in a recorded call.
std::string arg(const QString& s) { return "\"" + s.toStdString() + "\""; }
// Without this overload a bool would be promoted to int, and combine_scene(false) would be
// recorded as combine_scene(0), the same text as a callback that passes a number.
std::string arg(bool b) { return b ? "true" : "false"; }
std::string arg(int v) { return QString::number(v).toStdString(); }
// QString::number keeps six significant digits by default, which hides the noise of widening a
// float: 0.1f still reads 0.1.
std::string arg(float v) { return QString::number(double(v)).toStdString(); }

// Builds the text of one call, for instance choose_mode(2) or begin_drag(1.5, 2). The recording
// handlers and the expected values both go through it, so a mismatch is a difference in name or
// arguments and not in formatting.
template <class... A>
std::string call(const char* name, A... args) {
    std::string out = std::string(name) + "(";
    // The fold below runs left to right and clears this flag after the first argument, so the
    // separator goes in front of the later ones and a call without arguments ends up as name().
    bool first = true;
    ((out += (first ? "" : ", ") + arg(args), first = false), ...);
    return out + ")";
}

// Editor has no visibility flag of its own: it is what remains when the flags of the other three
// pages are all off.
enum class Page { Editor, Home, NewProject, Settings };

// Fixture that turns each window callback into a line of text in calls. A test puts the window
// into a known state, empties the list, sends input and compares the whole list, so a missing,
// doubled or unexpected callback shows up alike.
class ShellWiring : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // A fatal failure inside the base SetUp returns from that function alone, so it has to be
        // checked here before the handlers are installed on the window.
        if (HasFatalFailure()) return;
        record_everything();
    }

    // Installs a recorder on the callbacks listed below. A callback missing from this list would
    // go unnoticed by the tests that expect silence, so a new one in the window needs its entry
    // here.
    void record_everything() {
        vx::AppWindow& a = app();
// For callbacks without arguments. The macro pastes the name into the on_ setter and also turns it
// into the recorded text, so the two can't drift apart.
#define VX_RECORD0(n) a.on_##n([this] { calls.push_back(call(#n)); });
// For callbacks with arguments. The generic lambda takes whatever number and types the callback
// passes, and call() picks the matching arg overload for each of them.
#define VX_RECORD(n, ...) a.on_##n([this](auto... v) { calls.push_back(call(#n, v...)); });
        VX_RECORD0(add_cube) VX_RECORD0(add_sphere) VX_RECORD0(add_cylinder) VX_RECORD0(add_cone)
        VX_RECORD0(add_pyramid) VX_RECORD0(add_torus) VX_RECORD0(apply_grid_settings)
        VX_RECORD(apply_values) VX_RECORD0(begin_new_project) VX_RECORD0(begin_sketch)
        VX_RECORD0(cancel_new_project) VX_RECORD0(cancel_sketch) VX_RECORD(choose_mode)
        VX_RECORD0(choose_project_folder) VX_RECORD(close_tab) VX_RECORD(combine_scene) VX_RECORD0(copy_objects)
        VX_RECORD0(create_project) VX_RECORD0(cut_objects) VX_RECORD(delete_library_project)
        VX_RECORD(delete_object) VX_RECORD0(delete_selected) VX_RECORD0(deselect)
        VX_RECORD(duplicate_library_project) VX_RECORD(duplicate_object) VX_RECORD(edit_drag)
        VX_RECORD0(export_stl) VX_RECORD0(extrude_sketch) VX_RECORD0(finish_drag) VX_RECORD(fit_view)
        VX_RECORD0(import_stl) VX_RECORD(nudge) VX_RECORD(open_library_project) VX_RECORD0(open_project)
        VX_RECORD(orbit) VX_RECORD(pan) VX_RECORD0(paste_objects) VX_RECORD(pick) VX_RECORD0(redo)
        VX_RECORD(rename) VX_RECORD0(save_project) VX_RECORD0(save_project_as) VX_RECORD0(select_all)
        VX_RECORD(select_object) VX_RECORD(set_color) VX_RECORD(set_hole) VX_RECORD0(show_about)
        VX_RECORD0(show_home) VX_RECORD0(show_settings) VX_RECORD(sketch_change) VX_RECORD(sketch_pointer)
        VX_RECORD(switch_tab) VX_RECORD0(undo) VX_RECORD(zoom)
#undef VX_RECORD0
#undef VX_RECORD
        a.on_begin_drag([this](float x, float y) {
            // This handler is written out because it has to return a bool, while the lambdas made
            // by the macros return nothing.
            calls.push_back(call("begin_drag", x, y));
            return false;
        });
    }

    // Sets all three flags on each call, so the page shown before is switched off in the same step
    // and at most one of them is on.
    void show_page(Page p) {
        app().set_home_visible(p == Page::Home);
        app().set_new_project_visible(p == Page::NewProject);
        app().set_settings_visible(p == Page::Settings);
        settle();
    }

    // An object selected, nothing running, both merges possible.
    void editor_ready() {
        // Brings back the state that an earlier loop pass may have changed, such as a name with
        // typed characters in it or a busy flag, so that passes don't depend on their order.
        show_page(Page::Editor);
        app().set_primitive_kind(1);
        app().set_can_combine(true);
        app().set_can_intersect(true);
        app().set_busy(false);
        app().set_object_name(QStringLiteral("Куб 1"));
        app().set_color_hex(QStringLiteral("#5B9DDD"));
        settle();
        // Cleared after the settle, so that callbacks raised by the state changes themselves, such
        // as a field committing as it loses focus, aren't counted against the next action.
        calls.clear();
    }

    // Recorded calls in the order in which they were raised.
    std::vector<std::string> calls;
};

// One control to click, the page on which it can be reached and the complete text of the single
// call it must raise.
struct Row {
    const char* control;
    Page page;
    std::string expected;
};

}  // namespace

// Comparing with a one-element list checks the count, the name and the arguments together. A click
// that also reached something beneath the button would add a second entry and fail.
TEST_F(ShellWiring, EachControlRaisesExactlyOneCallback) {
    // The home button is listed for two pages because it has to work from the settings page as
    // well as from the editor.
    const Row rows[] = {
        {"shapeCube", Page::Editor, call("add_cube")},
        {"shapeSphere", Page::Editor, call("add_sphere")},
        {"shapeCylinder", Page::Editor, call("add_cylinder")},
        {"shapeCone", Page::Editor, call("add_cone")},
        {"shapePyramid", Page::Editor, call("add_pyramid")},
        {"shapeTorus", Page::Editor, call("add_torus")},
        {"shapeSketch", Page::Editor, call("begin_sketch")},
        {"modeView", Page::Editor, call("choose_mode", 0)},
        {"modeMove", Page::Editor, call("choose_mode", 1)},
        {"modeRotate", Page::Editor, call("choose_mode", 2)},
        {"modeSize", Page::Editor, call("choose_mode", 3)},
        {"holeButton", Page::Editor, call("set_hole", QString())},
        {"unionButton", Page::Editor, call("combine_scene", false)},
        {"intersectButton", Page::Editor, call("combine_scene", true)},
        {"swatchE85A59", Page::Editor, call("set_color", QStringLiteral("#E85A59"))},
        {"swatchED9B4E", Page::Editor, call("set_color", QStringLiteral("#ED9B4E"))},
        {"swatchE8CF62", Page::Editor, call("set_color", QStringLiteral("#E8CF62"))},
        {"swatch6FBC82", Page::Editor, call("set_color", QStringLiteral("#6FBC82"))},
        {"swatch5B9DDD", Page::Editor, call("set_color", QStringLiteral("#5B9DDD"))},
        {"swatchA78ACB", Page::Editor, call("set_color", QStringLiteral("#A78ACB"))},
        {"homeButton", Page::Editor, call("show_home")},
        {"settingsButton", Page::Editor, call("show_settings")},
        {"newProjectButton", Page::Home, call("begin_new_project")},
        {"openFileButton", Page::Home, call("open_project")},
        {"chooseFolderButton", Page::NewProject, call("choose_project_folder")},
        {"cancelNewProjectButton", Page::NewProject, call("cancel_new_project")},
        {"createProjectButton", Page::NewProject, call("create_project")},
        {"applySettingsButton", Page::Settings, call("apply_grid_settings")},
        {"homeButton", Page::Settings, call("show_home")},
    };
    for (const Row& r : rows) {
        editor_ready();
        // Has to follow editor_ready, which switches to the editor page itself. The list is
        // emptied once more because changing the page may raise callbacks of its own.
        show_page(r.page);
        calls.clear();
        click(item(QString::fromLatin1(r.control)));
        EXPECT_EQ(calls, std::vector<std::string>{r.expected}) << r.control;
    }
}

// A button holding the keyboard presses again on Space, Return and Enter; one clicked with the mouse
// has given the keyboard back to the editor, so the same keys press nothing.
TEST_F(ShellWiring, FocusedButtonRepeatsOnSpaceAndReturnAClickedOneDoesNot) {
    editor_ready();
    auto keys = [&] {
        QTest::keyClick(win(), Qt::Key_Space);
        QTest::keyClick(win(), Qt::Key_Return);
        // The keypad modifier makes this the Enter of the number pad, a different key from the
        // Return above.
        QTest::keyClick(win(), Qt::Key_Enter, Qt::KeypadModifier);
    };
    QQuickItem* button = item(QStringLiteral("unionButton"));
    click(button);
    keys();
    // One entry, from the click itself: the three keys sent after it have added nothing.
    EXPECT_EQ(calls, std::vector<std::string>(1, call("combine_scene", false)));
    EXPECT_EQ(win()->activeFocusItem(), item(QStringLiteral("rootFocusScope")));
    calls.clear();
    // The keyboard focus belongs to an inner item of the button, not to the button item. The Tab
    // reason makes this look like arriving by keyboard.
    shell_test::find_item(button, QStringLiteral("buttonFocus"))->forceActiveFocus(Qt::TabFocusReason);
    keys();
    // Three entries, one each for Space, Return and keypad Enter.
    EXPECT_EQ(calls, std::vector<std::string>(3, call("combine_scene", false)));
}

TEST_F(ShellWiring, NameAndHexFieldsCommitOnEnterAndOnFocusLoss) {
    struct Field {
        const char* name;
        const char* callback;
        // Pointer to the getter of the window property behind the field, so that one loop body can
        // read either the name or the colour.
        QString (vx::AppWindow::*value)() const;
    };
    for (const Field f : {Field{"nameField", "rename", &vx::AppWindow::get_object_name},
                          Field{"hexField", "set_color", &vx::AppWindow::get_color_hex}}) {
        editor_ready();
        QQuickItem* field = item(QString::fromLatin1(f.name));
        click(field);
        // A click may leave the cursor anywhere in the text. End makes sure that the 9 is
        // appended, turning "Куб 1" into "Куб 19".
        QTest::keyClick(win(), Qt::Key_End);
        type_text("9");
        // Read from the window and not from the field: this shows that typing already updates the
        // property although no callback has been raised yet. Neither starting value ends in 9, so
        // the check below can't pass by accident.
        const QString typed = (app().*f.value)();
        EXPECT_TRUE(typed.endsWith(QLatin1Char('9'))) << f.name;
        EXPECT_TRUE(calls.empty()) << f.name << ": typing raises nothing";
        QTest::keyClick(win(), Qt::Key_Return);
        EXPECT_EQ(calls, std::vector<std::string>{call(f.callback, typed)}) << f.name;
        calls.clear();
        // Return has left the focus in the field, so moving it away now is a separate commit. It
        // raises the same text again although nothing was edited in between.
        item(QStringLiteral("rootFocusScope"))->forceActiveFocus();
        settle(5);
        EXPECT_EQ(calls, std::vector<std::string>{call(f.callback, typed)}) << f.name << " focus loss";
    }
}

TEST_F(ShellWiring, PageFieldsRaiseNothing) {
    struct Field {
        const char* name;
        Page page;
    };
    // These fields just store their text in window properties. Typing, both Enter keys and focus
    // loss are all tried, since each of the commit actions raises a callback in the name and
    // colour fields.
    for (const Field f : {Field{"projectNameField", Page::NewProject}, Field{"gridWidthField", Page::Settings},
                          Field{"gridLengthField", Page::Settings}}) {
        editor_ready();
        show_page(f.page);
        calls.clear();
        click(item(QString::fromLatin1(f.name)));
        type_text("12");
        QTest::keyClick(win(), Qt::Key_Return);
        QTest::keyClick(win(), Qt::Key_Enter, Qt::KeypadModifier);
        item(QStringLiteral("rootFocusScope"))->forceActiveFocus();
        settle(5);
        EXPECT_TRUE(calls.empty()) << f.name << " raised " << (calls.empty() ? "" : calls.front());
    }
    // These three properties aren't touched by editor_ready, so they can be read after the loop.
    // The name field was empty and now holds 12; the grid fields held 400 and got 12 appended,
    // giving 40012.
    EXPECT_EQ(app().get_project_name(), QStringLiteral("12"));
    EXPECT_EQ(app().get_grid_width(), QStringLiteral("40012"));
    EXPECT_EQ(app().get_grid_length(), QStringLiteral("40012"));
}

TEST_F(ShellWiring, DisabledControlsRaiseNothing) {
    // A state applied on top of editor_ready, the controls that must then stay silent and some
    // that must still answer. The second list shows that the state disables particular controls
    // and not the whole window.
    struct Case {
        const char* what;
        std::function<void(vx::AppWindow&)> state;
        std::vector<const char*> silent;
        std::vector<const char*> live;
    };
    // With nothing selected the union button stays live, as it works on the scene. While busy,
    // changing the view mode and going home remain possible.
    const std::vector<Case> cases = {
        {"nothing selected", [](vx::AppWindow& a) { a.set_primitive_kind(0); },
         {"modeMove", "modeRotate", "modeSize", "holeButton"},
         {"modeView", "unionButton", "shapeCube"}},
        {"busy", [](vx::AppWindow& a) { a.set_busy(true); },
         {"shapeCube", "shapeSphere", "shapeCylinder", "shapeCone", "shapePyramid", "shapeTorus", "shapeSketch",
          "modeMove", "modeRotate", "modeSize", "holeButton", "unionButton", "intersectButton"},
         {"modeView", "homeButton"}},
        {"no merge possible", [](vx::AppWindow& a) { a.set_can_combine(false); a.set_can_intersect(false); },
         {"unionButton", "intersectButton"},
         {"holeButton"}},
    };
    for (const Case& c : cases) {
        for (const char* name : c.silent) {
            editor_ready();
            // Applied after editor_ready, which would otherwise overwrite it with the enabled
            // values.
            c.state(app());
            // No button left focused by an earlier case: the press below gives focus to nothing.
            item(QStringLiteral("rootFocusScope"))->forceActiveFocus();
            settle();
            click(item(QString::fromLatin1(name)));
            QTest::keyClick(win(), Qt::Key_Space);
            // Whatever the key set going has run and been drawn.
            ASSERT_TRUE(vx::window_items::at_rest(win()));
            // A press that a disabled button ignores stays with its bar or panel: not even the 3D view
            // beneath the bars hears of it.
            EXPECT_TRUE(calls.empty()) << c.what << ": " << name << " raised " << (calls.empty() ? "" : calls.front());
            // The dimmed look is checked together with the silence; anything from 0.44 to 0.46
            // passes.
            EXPECT_NEAR(item(QString::fromLatin1(name))->opacity(), 0.45, 0.01) << c.what << ": " << name;
        }
        for (const char* name : c.live) {
            editor_ready();
            c.state(app());
            settle();
            click(item(QString::fromLatin1(name)));
            // The count is enough here, because names and arguments are covered by the table of
            // the first test.
            EXPECT_EQ(calls.size(), 1u) << c.what << ": " << name;
        }
    }
    // Swatches and the two fields with nothing selected.
    editor_ready();
    app().set_primitive_kind(0);
    settle();
    EXPECT_FALSE(item(QStringLiteral("nameField"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("hexField"))->isEnabled());
    for (const char* group : {"positionGroup", "rotationGroup", "sizeGroup"})
        EXPECT_FALSE(item(QString::fromLatin1(group))->isEnabled()) << group;
    // Any non-zero kind counts as a selection: 2 enables the name field just as 1 does in
    // editor_ready.
    app().set_primitive_kind(2);
    settle();
    EXPECT_TRUE(item(QStringLiteral("nameField"))->isEnabled());
    // The swatches sit in the panel's content, hidden with nothing selected; they are inert even shown.
    QQuickItem* swatch = item(QStringLiteral("swatchE85A59"));
    app().set_primitive_kind(0);
    settle();
    QQuickItem* content = item(QStringLiteral("propertiesContent"));
    // With the content forced visible the click really lands on the swatch, so the silence comes
    // from its disabled state and not from being hidden.
    content->setVisible(true);
    settle();
    click(swatch);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ShellWiring, RootComputesWordsAndTooltipBodies) {
    editor_ready();
    QQuickItem* hole = item(QStringLiteral("holeButton"));
    QQuickItem* unite = item(QStringLiteral("unionButton"));
    QQuickItem* intersect = item(QStringLiteral("intersectButton"));
    auto label = [](QQuickItem* b) { return b->property("accessibleLabel").toString(); };
    auto tip = [](QQuickItem* b) { return b->property("tooltipText").toString(); };

    // The word names what a click would turn the selection into: a body offers the hole, and a
    // hole offers the body further down. The tooltip is this word, a line break and the
    // explanation.
    EXPECT_EQ(label(hole), QStringLiteral("Отверстие"));
    EXPECT_EQ(tip(hole), QStringLiteral("Отверстие\nОтверстие вычитает материал при объединении или экспорте STL. "
                                        "Сначала поместите его внутрь тела."));
    app().set_selection_is_hole(true);
    settle(5);
    EXPECT_EQ(label(hole), QStringLiteral("Тело"));
    EXPECT_EQ(tip(hole), QStringLiteral("Тело\nПревратить выбранное отверстие обратно в тело."));
    EXPECT_TRUE(hole->property("highlighted").toBool());

    EXPECT_EQ(label(unite), QStringLiteral("Объединить"));
    // Both merges are still allowed by editor_ready, so the changed word and the disabled state
    // come from the busy flag alone.
    app().set_busy(true);
    settle(5);
    EXPECT_EQ(label(unite), QStringLiteral("Вычисление…"));
    EXPECT_FALSE(unite->property("buttonEnabled").toBool()) << "disabled while busy even with can_combine";
    app().set_busy(false);
    settle(5);
    EXPECT_TRUE(unite->property("buttonEnabled").toBool());

    // Ending for the whole scene, used while fewer than two objects are grouped. The other ending
    // is for a real group.
    const QString all_tail = QStringLiteral(" объектов сцены: соединить тела и вычесть отверстия. Ctrl / ⌘ + щелчок в "
                                            "списке позволяет выбрать нужные объекты.");
    const QString some_tail = QStringLiteral(" выбранных объектов: соединить тела и вычесть отверстия. Отмена "
                                             "восстановит исходные фигуры.");
    auto intersect_body = [](int n) {
        return QStringLiteral("Оставить общий объём ") + QString::number(n) +
               QStringLiteral(" выбранных тел. Исходные тела заменяются результатом. Для выбора нескольких "
                              "используйте Ctrl / ⌘ + щелчок в списке. Отверстия не участвуют.");
    };
    // Three rows, so the whole-scene text has to say 3.
    app().set_scene_objects({{"1", "a", false, true}, {"2", "b", false, false}, {"3", "c", false, false}});
    struct Case {
        std::vector<QString> group;
        QString union_body;
    };
    // A group of one counts as no group: it still reads "ВСЕ 3". Two ids give 2. All three ids
    // give 3 with the group ending, so the choice depends on the size of the group and not on
    // whether it covers the scene.
    const Case cases[] = {
        {{}, QStringLiteral("Обработать ВСЕ 3") + all_tail},
        {{"1"}, QStringLiteral("Обработать ВСЕ 3") + all_tail},
        {{"1", "2"}, QStringLiteral("Обработать 2") + some_tail},
        {{"3", "1", "2"}, QStringLiteral("Обработать 3") + some_tail},
    };
    for (const Case& c : cases) {
        app().set_group_ids(c.group);
        settle(5);
        EXPECT_EQ(win()->property("unionTipBody").toString(), c.union_body) << c.group.size();
        EXPECT_EQ(tip(unite), QStringLiteral("Объединить\n") + c.union_body);
        // The intersection text uses the group size without a threshold: for the group of one it
        // says 1 while the union text says 3.
        const int n = int(c.group.size());
        EXPECT_EQ(win()->property("intersectTipBody").toString(), intersect_body(n));
        EXPECT_EQ(tip(intersect), QStringLiteral("Пересечение\n") + intersect_body(n));
    }
}

TEST_F(ShellWiring, HomeButtonHighlightedOnlyWhileHomeScreenShows) {
    QQuickItem* home = item(QStringLiteral("homeButton"));
    EXPECT_TRUE(home->property("highlighted").toBool());
    // The home flag is left alone throughout this test. The settings and new project pages each
    // suppress the highlight while on, and turning them off brings it back.
    app().set_settings_visible(true);
    settle(5);
    EXPECT_FALSE(home->property("highlighted").toBool());
    app().set_settings_visible(false);
    app().set_new_project_visible(true);
    settle(5);
    EXPECT_FALSE(home->property("highlighted").toBool());
    app().set_new_project_visible(false);
    settle(5);
    EXPECT_TRUE(home->property("highlighted").toBool());
}

TEST_F(ShellWiring, WithoutHandlersControlsDoNothing) {
    // A fresh interface: nothing installed. Clicking every kind of control must not crash or throw.
    main_.reset();
    // The window made by the fixture already carries the recorders, so a new one is created after
    // that one has been destroyed.
    auto made = vx::create_main_window();
    ASSERT_TRUE(made.ok());
    main_ = std::move(made).value();
    app().set_home_visible(false);
    // A new window has none of the state from editor_ready. Without a selection and a possible
    // merge, the mode, hole and union clicks would hit disabled buttons and exercise no callback.
    app().set_primitive_kind(1);
    app().set_can_combine(true);
    win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win()));
    settle();
    for (const char* name : {"shapeCube", "modeMove", "holeButton", "unionButton", "swatchE85A59", "settingsButton"})
        click(item(QString::fromLatin1(name)));
    EXPECT_TRUE(win()->isVisible());
}
