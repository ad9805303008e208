// Keyboard shortcuts through the real window with real X key events under a Russian layout: xdotool
// presses physical keys (X key codes) through XTEST into the focused editor window, so every key
// passes the X server, Qt's xcb keyboard and the window's key filter exactly as a user's would.
// Under "ru" the key at the position of Z produces "я", and Qt's key code is Cyrillic too: only the
// physical-key hook can make Ctrl+Z undo.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "fake_dialogs.hpp"
#include "main/main.hpp"
#include "x11_input.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

using Shortcuts = RealInputEditor;

// "ru,us" with Russian active: with a Latin layout in the keymap Qt itself reports Ctrl+я as Ctrl+Z, so
// the hook and the menu shortcuts could both take it; one press must still act once.
struct ShortcutsWithLatinLayout : RealInputEditor {
    ShortcutsWithLatinLayout() : RealInputEditor(true) {}
};

}  // namespace

// Undo, redo, select all, copy, paste, delete and the arrows, each pressed once by its physical key.
void object_shortcuts(RealInputEditor& t, const std::string& tag) {
    t.add_cubes(3);
    ASSERT_EQ(t.count(), 3u);
    t.focus_root();

    // The key at the position of Z types "я": the layout really is Russian for this window.
    t.key(kKeyZ);
    EXPECT_EQ(t.log.last_text, "я");
    EXPECT_EQ(t.count(), 3u);

    t.ctrl(kKeyZ);
    EXPECT_EQ(t.count(), 2u) << "Ctrl+Z undid one step";

    // Held: the X server repeats the key; the repeats are consumed and do nothing.
    const int repeats = t.log.repeats, releases = t.log.releases;
    run(xdotool(), {QStringLiteral("keydown"), QStringLiteral("ctrl"), QString::number(kKeyZ)});
    EXPECT_TRUE(wait_for([&] { return t.log.repeats >= repeats + 5; })) << "no auto-repeat arrived";
    run(xdotool(), {QStringLiteral("keyup"), QString::number(kKeyZ), QStringLiteral("ctrl")});
    EXPECT_TRUE(wait_for([&] { return t.log.releases >= releases + 2; })) << "the keys were not released";
    std::printf("held Ctrl+Z: %d repeats delivered\n", t.log.repeats - repeats);
    EXPECT_GT(t.log.repeats, repeats) << "no auto-repeat arrived, so holding was not tested";
    EXPECT_EQ(t.count(), 1u) << "holding Ctrl+Z undoes once";

    t.ctrl(kKeyY);
    EXPECT_EQ(t.count(), 2u) << "Ctrl+Y redid";

    t.ctrl(kKeyA);
    EXPECT_EQ(t.group().size(), 2) << "Ctrl+A selected all";
    t.ctrl(kKeyC);
    EXPECT_TRUE(t.app().get_can_paste());
    t.ctrl(kKeyV);
    EXPECT_EQ(t.count(), 4u) << "Ctrl+V pasted both copies";
    EXPECT_EQ(t.group().size(), 2) << "the pasted copies are selected";
    t.shot(("shortcuts_" + tag + "_pasted.png").c_str());

    t.key(kDelete);
    EXPECT_EQ(t.count(), 2u) << "Delete removed the selection";
    EXPECT_TRUE(t.group().isEmpty());

    // Arrows nudge the primary object by one grid step.
    const ObjectId id = t.scene().objects().front().id;
    t.app().invoke_select_object(QString::number(id), false);
    t.focus_root();
    const float step = t.editor->state.camera->grid_step(viewport_logical_height(t.app()));
    const glm::vec3 start = t.scene().get(id)->transform.translation_mm;
    struct Arrow {
        QString chord;
        int presses;
        glm::vec3 offset;
    };
    const Arrow arrows[] = {{QString::number(kLeft), 1, {-1, 0, 0}},
                            {QString::number(kRight), 1, {0, 0, 0}},
                            {QString::number(kRight), 1, {1, 0, 0}},
                            {QString::number(kUp), 1, {1, 0, -1}},
                            {QString::number(kDown), 1, {1, 0, 0}},
                            {QStringLiteral("ctrl+%1").arg(kUp), 2, {1, 1, 0}},
                            {QStringLiteral("ctrl+%1").arg(kDown), 2, {1, 0, 0}},
                            {QStringLiteral("ctrl+%1").arg(kDown), 2, {1, -1, 0}}};
    for (const Arrow& a : arrows) {
        t.chord(a.chord, a.presses);
        const glm::vec3 now = t.scene().get(id)->transform.translation_mm;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(now[i], start[i] + step * a.offset[i]) << a.chord.toStdString() << " axis " << i;
    }
    t.shot(("shortcuts_" + tag + "_nudged.png").c_str());
}

TEST_F(Shortcuts, ObjectShortcutsActByPhysicalKeyUnderTheRussianLayout) { object_shortcuts(*this, "ru"); }

TEST_F(ShortcutsWithLatinLayout, ObjectShortcutsActOnceBesideALatinLayout) { object_shortcuts(*this, "ru_us"); }

TEST_F(Shortcuts, FocusedFieldGetsLatinLettersAndIsCommittedBeforeASave) {
    add_cubes(2);
    QQuickItem* field = find_item(window().contentItem(), QStringLiteral("nameField"));
    ASSERT_NE(field, nullptr);
    click(field);
    ASSERT_TRUE(wait_for([&] { return field->hasActiveFocus(); })) << "the name field took no focus";
    ASSERT_TRUE(app().get_text_editing());
    const QString name = field->property("text").toString();
    ASSERT_EQ(name, QString::fromStdString(scene().objects().back().name));
    const std::size_t steps = scene().undo_stack().size();

    ctrl(kKeyA);
    EXPECT_EQ(field->property("selectedText").toString(), name) << "Ctrl+A selected the field's text";
    EXPECT_EQ(group().size(), 1) << "and not the objects";
    ctrl(kKeyC);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), name) << "Ctrl+C copied the text";
    EXPECT_FALSE(app().get_can_paste()) << "no objects were copied";
    key(kEnd);
    ctrl(kKeyV);
    EXPECT_EQ(field->property("text").toString(), name + name) << "Ctrl+V pasted the text";
    EXPECT_EQ(count(), 2u);
    ctrl(kKeyZ);
    EXPECT_EQ(field->property("text").toString(), name) << "Ctrl+Z undid the field's paste";
    EXPECT_EQ(scene().undo_stack().size(), steps) << "and not a scene step";
    EXPECT_EQ(count(), 2u);

    // Type a new name (Russian letters from the layout) and save without leaving the field.
    ctrl(kKeyA);
    chord(QStringLiteral("shift+%1").arg(kKeyL), 1);
    key(kKeyJ);
    key(kKeyV);
    EXPECT_EQ(field->property("text").toString(), "Дом");
    EXPECT_EQ(scene().objects().back().name, name.toStdString()) << "nothing committed while typing";
    shot("shortcuts_ru_field.png");
    ctrl(kKeyS);
    EXPECT_EQ(scene().objects().back().name, "Дом") << "the field was committed before the save";
    EXPECT_FALSE(app().get_text_editing());
    EXPECT_FALSE(app().get_unsaved()) << "Ctrl+S saved";
    EXPECT_TRUE(dialogs->save_requests.empty()) << "into the project's own file";
    std::ifstream in(**editor->state.current_path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("Дом"), std::string::npos) << "the saved file holds the typed name";
}

TEST_F(Shortcuts, NothingActsOnTheHomeScreenOrWhileBusy) {
    add_cubes(2);
    app().invoke_select_all();
    app().invoke_copy_objects();
    focus_root();
    const std::size_t steps = scene().undo_stack().size();
    const ObjectList before = scene().objects();
    const QStringList selection = group();
    auto unchanged = [&](const char* where) {
        EXPECT_EQ(scene().undo_stack().size(), steps) << where;
        EXPECT_TRUE(scene().objects() == before) << where;
        EXPECT_EQ(group(), selection) << where;
    };
    auto press_all = [&] {
        ctrl(kKeyZ);
        ctrl(kKeyY);
        key(kDelete);
        ctrl(kKeyV);
        key(kLeft);
        chord(QStringLiteral("ctrl+%1").arg(kUp), 2);
    };

    app().set_busy(true);
    press_all();
    ctrl(kKeyA);
    unchanged("busy");
    app().set_busy(false);

    app().invoke_show_home();
    ASSERT_TRUE(app().get_home_visible());
    shot("shortcuts_ru_home.png");
    press_all();
    ctrl(kKeyA);
    unchanged("home");
    EXPECT_TRUE(dialogs->save_requests.empty());
}

TEST_F(Shortcuts, SketchKeysActByPhysicalKeyAndOtherKeysDoNothingThere) {
    add_cubes(1);
    app().invoke_begin_sketch();
    ASSERT_TRUE(app().get_sketch_open());
    ASSERT_TRUE(app().get_busy());
    QQuickItem* view = app().viewport_item();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(vx::window_items::at_rest(&window()));
    const QPointF centre(view->width() / 2, view->height() / 2);
    for (QPointF offset : {QPointF(-90, -90), QPointF(90, -90), QPointF(90, 90), QPointF(-90, 90)}) {
        const QPoint p = view->mapToGlobal(centre + offset).toPoint();
        run(xdotool(), {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
        QTest::qWait(60);
    }
    ASSERT_EQ(app().get_sketch_point_count(), 4);
    focus_root();
    const std::size_t steps = scene().undo_stack().size();
    const bool unsaved = app().get_unsaved();

    key(kKeyZ);
    EXPECT_EQ(app().get_sketch_point_count(), 4) << "Z alone is no sketch key";
    ctrl(kKeyZ);
    EXPECT_EQ(app().get_sketch_point_count(), 3) << "Ctrl+Z undid the last sketch step";
    key(kBackspace);
    EXPECT_EQ(app().get_sketch_point_count(), 2) << "Backspace removed the last point";
    chord(QStringLiteral("shift+%1").arg(kDelete), 2);
    EXPECT_EQ(app().get_sketch_point_count(), 1) << "Shift+Delete too";
    // Other shortcuts are no commands while the tool is open.
    ctrl(kKeyS);
    ctrl(kKeyA);
    key(kKeyF);
    EXPECT_EQ(app().get_unsaved(), unsaved);
    EXPECT_TRUE(dialogs->save_requests.empty());
    EXPECT_EQ(group().size(), 1);
    EXPECT_EQ(scene().undo_stack().size(), steps);
    EXPECT_TRUE(app().get_sketch_open());
    shot("shortcuts_ru_sketch.png");
    chord(QStringLiteral("Escape"), 1);
    EXPECT_FALSE(app().get_sketch_open()) << "Escape closed the tool";
    EXPECT_FALSE(app().get_busy());
    EXPECT_EQ(count(), 1u);
}

int main(int argc, char** argv) { return run_real_input_tests(argc, argv); }
