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

using namespace vx;
using namespace vx::app;
namespace fs = std::filesystem;

namespace {

// X key codes (evdev + 8) of the positions used here.
constexpr int kKeyZ = 52, kKeyY = 29, kKeyA = 38, kKeyC = 54, kKeyV = 55, kKeyS = 39, kKeyL = 46, kKeyJ = 44;
constexpr int kDelete = 119, kLeft = 113, kUp = 111, kRight = 114, kDown = 116, kEnd = 115;

bool has_display() { return !qEnvironmentVariableIsEmpty("DISPLAY") && QGuiApplication::platformName() == "xcb"; }
QString xdotool() { return QStandardPaths::findExecutable(QStringLiteral("xdotool")); }

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        ADD_FAILURE() << program.toStdString() << " did not finish";
    } else if (p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                      << QString::fromUtf8(p.readAllStandardError()).toStdString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString layout_now() {
    for (const QString& line : run(QStringLiteral("setxkbmap"), {QStringLiteral("-query")}).split('\n')) {
        if (line.startsWith(QStringLiteral("layout:"))) return line.section(':', 1).trimmed();
    }
    return {};
}

bool wait_for(const std::function<bool()>& done, int timeout_ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QTest::qWait(10);
    }
    return true;
}

QString screenshot_path(const char* name) {
    const QString dir = QStringLiteral(VEXORIN_TEST_BUILD_DIR) + "/screenshots";
    QDir().mkpath(dir);
    return dir + "/" + name;
}

QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* c : root->childItems()) {
        if (QQuickItem* found = find_item(c, name)) return found;
    }
    return nullptr;
}

// Counts the key events the X server delivered to the window (before the window's own key filter).
struct KeyLog : QObject {
    int presses = 0, repeats = 0, releases = 0;
    QString last_text;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (!k->spontaneous()) return false;  // the hook's own re-sent keys
        if (e->type() == QEvent::KeyRelease) {
            if (!k->isAutoRepeat()) ++releases;
        } else if (k->isAutoRepeat()) {
            ++repeats;
        } else {
            ++presses;
            last_text = k->text();
        }
        return false;
    }
};

class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!has_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
        if (xdotool().isEmpty())
            GTEST_SKIP() << "xdotool is not installed: real X key events cannot be sent (apt-get install xdotool)";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty())
            << "setxkbmap (x11-xkb-utils) is needed to switch the layout";
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("USERPROFILE");
        run(QStringLiteral("setxkbmap"), {QStringLiteral("ru")});
        ASSERT_EQ(layout_now(), "ru");
        auto started = start_editor({}, fake.dialogs());
        ASSERT_TRUE(started.ok()) << started.error().toStdString();
        editor = std::move(started.value());
        window().installEventFilter(&log);
        window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
        focus_window();
        // A project of its own, so the editor is shown and Ctrl+S has a file to write.
        app().invoke_begin_new_project();
        app().set_project_name(QStringLiteral("Раскладка"));
        app().invoke_create_project();
        ASSERT_FALSE(app().get_home_visible()) << app().get_project_status().toStdString();
        ASSERT_TRUE(editor->state.current_path->has_value());
        QTest::qWait(50);
    }
    void TearDown() override {
        editor.reset();
        QTest::qWait(20);
    }

    AppWindow& app() { return *editor->main->app; }
    QQuickWindow& window() { return *editor->main->window; }
    Scene& scene() { return *editor->state.scene; }
    std::size_t count() { return scene().objects().size(); }
    QStringList group() { return app().get_group_ids()->to_list(); }

    void focus_window() {
        window().requestActivate();
        run(xdotool(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window().winId())});
        ASSERT_TRUE(wait_for([&] { return window().isActive(); })) << "the window never got the keyboard";
    }
    // Puts the keyboard back on the root focus scope, where the arrows nudge.
    void focus_root() {
        QQuickItem* scope = find_item(window().contentItem(), QStringLiteral("rootFocusScope"));
        ASSERT_NE(scope, nullptr);
        scope->forceActiveFocus();
        ASSERT_TRUE(wait_for([&] { return window().activeFocusItem() == scope; }));
    }

    // One chord, e.g. {"ctrl", 52}: pressed in order, released in reverse, through XTEST.
    void chord(const QString& spec, int expected_presses) {
        const int before = log.presses;
        run(xdotool(), {QStringLiteral("key"), spec});
        ASSERT_TRUE(wait_for([&] { return log.presses >= before + expected_presses; }))
            << "the window did not receive " << spec.toStdString();
        QTest::qWait(30);
    }
    void ctrl(int keycode) { chord(QStringLiteral("ctrl+%1").arg(keycode), 2); }
    void key(int keycode) { chord(QString::number(keycode), 1); }
    void click(QQuickItem* item) {
        const QPoint p = window().mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        run(xdotool(), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(80);
    }
    void shot(const char* name) {
        window().requestUpdate();
        QTest::qWait(250);
        const QImage image = window().grabWindow();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(screenshot_path(name)));
    }
    void add_cubes(int n) {
        for (int i = 0; i < n; ++i) app().invoke_add_cube();
    }

    QTemporaryDir home;
    testing_support::FakeDialogs fake;
    std::unique_ptr<Editor> editor;
    KeyLog log;
};

}  // namespace

TEST_F(Shortcuts, ObjectShortcutsActByPhysicalKeyUnderTheRussianLayout) {
    add_cubes(3);
    ASSERT_EQ(count(), 3u);
    focus_root();

    // The key at the position of Z types "я": the layout really is Russian for this window.
    key(kKeyZ);
    EXPECT_EQ(log.last_text, "я");
    EXPECT_EQ(count(), 3u);

    ctrl(kKeyZ);
    EXPECT_EQ(count(), 2u) << "Ctrl+Z undid one step";

    // Held: the X server repeats the key; the repeats are consumed and do nothing.
    const int repeats = log.repeats;
    run(xdotool(), {QStringLiteral("keydown"), QStringLiteral("ctrl"), QString::number(kKeyZ)});
    QTest::qWait(1200);
    run(xdotool(), {QStringLiteral("keyup"), QString::number(kKeyZ), QStringLiteral("ctrl")});
    QTest::qWait(100);
    std::printf("held Ctrl+Z: %d repeats delivered\n", log.repeats - repeats);
    EXPECT_GT(log.repeats, repeats) << "no auto-repeat arrived, so holding was not tested";
    EXPECT_EQ(count(), 1u) << "holding Ctrl+Z undoes once";

    ctrl(kKeyY);
    EXPECT_EQ(count(), 2u) << "Ctrl+Y redid";

    ctrl(kKeyA);
    EXPECT_EQ(group().size(), 2) << "Ctrl+A selected all";
    ctrl(kKeyC);
    EXPECT_TRUE(app().get_can_paste());
    ctrl(kKeyV);
    EXPECT_EQ(count(), 4u) << "Ctrl+V pasted both copies";
    EXPECT_EQ(group().size(), 2) << "the pasted copies are selected";
    shot("shortcuts_ru_pasted.png");

    key(kDelete);
    EXPECT_EQ(count(), 2u) << "Delete removed the selection";
    EXPECT_TRUE(group().isEmpty());

    // Arrows nudge the primary object by one grid step.
    const ObjectId id = scene().objects().front().id;
    app().invoke_select_object(QString::number(id), false);
    focus_root();
    const float step = editor->state.camera->grid_step(viewport_logical_height(app()));
    const glm::vec3 start = scene().get(id)->transform.translation_mm;
    struct Arrow {
        QString spec;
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
        chord(a.spec, a.presses);
        const glm::vec3 now = scene().get(id)->transform.translation_mm;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(now[i], start[i] + step * a.offset[i]) << a.spec.toStdString() << " axis " << i;
    }
    shot("shortcuts_ru_nudged.png");
}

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
    EXPECT_TRUE(fake->save_requests.empty()) << "into the project's own file";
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
    EXPECT_TRUE(fake->save_requests.empty());
}

int main(int argc, char** argv) {
    prepare_platform();
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Leave the display's keyboard as the other window tests expect it.
    if (has_display() && !QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty()) {
        QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
    }
    return status;
}
