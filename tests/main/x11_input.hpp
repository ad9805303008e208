// Real X input for the window tests: xdotool sends key and pointer events through XTEST to the
// focused window, setxkbmap switches the display's layout, and a log counts what the window received.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QQuickWindow>
#include <QQuickItem>
#include <QStandardPaths>
#include <QStyleHints>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "app_fixture.hpp"
#include "main/main.hpp"

namespace vx::app::testing_support {

// X key codes (evdev + 8) of the positions used by the tests. xdotool takes a number for a key code
// only when it is no key name: "9" would be the digit nine, so Escape goes by its name.
constexpr int kKeyZ = 52, kKeyY = 29, kKeyA = 38, kKeyC = 54, kKeyV = 55, kKeyS = 39, kKeyL = 46, kKeyJ = 44;
constexpr int kDelete = 119, kLeft = 113, kUp = 111, kRight = 114, kDown = 116, kEnd = 115;
constexpr int kBackspace = 22, kEnter = 36, kKeyF = 41, kKeyO = 32;

inline QString xdotool() { return QStandardPaths::findExecutable(QStringLiteral("xdotool")); }

inline QString run(const QString& program, const QStringList& args) {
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

// One line of `setxkbmap -query` ("layout", "options").
inline QString xkb_setting(const QString& name) {
    for (const QString& line : run(QStringLiteral("setxkbmap"), {QStringLiteral("-query")}).split('\n')) {
        if (line.startsWith(name + QLatin1Char(':'))) return line.section(':', 1).trimmed();
    }
    return {};
}
inline QString layout_now() { return xkb_setting(QStringLiteral("layout")); }

// The display's layout and options before the tests switched them, put back after every test.
struct XkbSettings {
    QString layout, options;
};
inline XkbSettings& original_layout() {
    static XkbSettings settings;
    return settings;
}
inline void restore_layout() {
    if (!has_display() || QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty()) return;
    const XkbSettings& o = original_layout();
    const QString layout = o.layout.isEmpty() ? QStringLiteral("us") : o.layout;
    QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout, QStringLiteral("-option"),
                                                    QString(), QStringLiteral("-option"), o.options});
}

// The toolkit's rule for a press that continues the last one into a double click: the pointer has not
// left the last press by more than the double-click distance on either axis since.
inline bool within_double_click(QPoint a, QPoint b) {
    const int d = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    return std::abs(a.x() - b.x()) <= d && std::abs(a.y() - b.y()) <= d;
}

// Counts the key events the X server delivered to the window (before the window's own key filter), and
// the clicks, double clicks and wheel turns.
struct KeyLog : QObject {
    int presses = 0, repeats = 0, releases = 0;
    int buttons = 0;  // mouse buttons released (the end of a click) or wheel turns
    int double_clicks = 0;
    // The last press (global), while the pointer stays near enough for a press to make it a double click.
    std::optional<QPoint> press_spot;
    QString last_text;
    bool eventFilter(QObject*, QEvent* e) override {
        if ((e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::Wheel) && e->spontaneous()) ++buttons;
        if (e->spontaneous() && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove ||
                                 e->type() == QEvent::MouseButtonDblClick)) {
            const QPoint at = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
            if (e->type() == QEvent::MouseButtonPress) {
                press_spot = at;
            } else if (e->type() == QEvent::MouseButtonDblClick) {
                ++double_clicks;
            } else if (press_spot && !within_double_click(*press_spot, at)) {
                press_spot.reset();
            }
        }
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

// Switches the display's layout before the editor starts; skips the test without xdotool.
inline void use_layout(const QStringList& setxkbmap_arguments) {
    if (xdotool().isEmpty())
        GTEST_SKIP() << "xdotool is not installed: real X key events cannot be sent (apt-get install xdotool)";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty())
        << "setxkbmap (x11-xkb-utils) is needed to switch the layout";
    run(QStringLiteral("setxkbmap"), setxkbmap_arguments);
    ASSERT_EQ(layout_now(), setxkbmap_arguments.back());
}

// The editor with a project of its own, in a focused window, the display switched to the Russian layout
// (alone, or active with a Latin layout beside it).
class RealInputEditor : public EditorWindowTest {
public:
    explicit RealInputEditor(bool with_latin = false) : latin_too(with_latin) {}
    // xdotool sends key codes in the first group, so the Russian layout comes first.
    QStringList layout_arguments() const {
        return {QStringLiteral("-layout"), latin_too ? QStringLiteral("ru,us") : QStringLiteral("ru")};
    }
    void before_start() override { use_layout(layout_arguments()); }
    void SetUp() override {
        EditorWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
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
        settle(window());
    }
    void TearDown() override {
        EditorWindowTest::TearDown();
        restore_layout();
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

    // One chord such as "ctrl+52" (X key codes): pressed in order, released in reverse, through XTEST.
    void chord(const QString& keys, int expected_presses) {
        const int before = log.presses;
        run(xdotool(), {QStringLiteral("key"), keys});
        ASSERT_TRUE(wait_for([&] { return log.presses >= before + expected_presses; }))
            << "the window did not receive " << keys.toStdString();
    }
    void ctrl(int keycode) { chord(QStringLiteral("ctrl+%1").arg(keycode), 2); }
    void key(int keycode) { chord(QString::number(keycode), 1); }
    // Presses a key by its X name ("Home", "shift+Tab") or digit; waits until the window has it.
    void press(const QString& keys) { chord(keys, static_cast<int>(keys.count(QLatin1Char('+'))) + 1); }
    void type_digits(const QString& digits) {
        for (QChar c : digits) press(QString(c));
    }

    QQuickItem* named(const QString& name, QQuickItem* under = nullptr) {
        QQuickItem* found = find_item(under ? under : window().contentItem(), name);
        EXPECT_NE(found, nullptr) << "no item " << name.toStdString();
        return found;
    }
    QQuickItem* focus() { return window().activeFocusItem(); }
    // The nearest ancestor (or the item itself) that has an object name.
    static QString name_of(QQuickItem* it) {
        for (; it; it = it->parentItem()) {
            if (!it->objectName().isEmpty()) return it->objectName();
        }
        return QStringLiteral("<none>");
    }
    static QQuickItem* ancestor_named(QQuickItem* it, const QString& name) {
        for (; it; it = it->parentItem()) {
            if (it->objectName() == name) return it;
        }
        return nullptr;
    }
    // Whether the item lies whole inside the visible area of `view`.
    static bool inside(QQuickItem* it, QQuickItem* view) {
        const QRectF r = it->mapRectToItem(view, QRectF(0, 0, it->width(), it->height()));
        return r.top() >= -0.5 && r.left() >= -0.5 && r.bottom() <= view->height() + 0.5 && r.right() <= view->width() + 0.5;
    }

    QPoint global_centre(QQuickItem* it) {
        return window().mapToGlobal(it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint());
    }
    // The pointer moved there; waits until the window knows it.
    void move_pointer(QPoint p) {
        run(xdotool(), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        EXPECT_TRUE(wait_for([&] { return QCursor::pos() == p; })) << "the pointer did not arrive";
    }
    // A mouse button (1 left, 3 right, 4 and 5 the wheel up and down) pressed over an item; each
    // click waits until the window has received it. A button click is a single click, as when a user
    // comes back to the spot later: right after a press at the same spot the toolkit would take it as
    // a double click (and a text field as a triple click, which selects all without taking focus), so
    // the pointer first steps off that spot. Further clicks of `times` continue the first.
    void button(QQuickItem* it, int which, int times = 1) {
        ASSERT_NE(it, nullptr);
        const QPoint at = global_centre(it);
        const bool press = which >= 1 && which <= 3;
        if (press) step_off_last_press(at);
        move_pointer(at);
        const int double_clicks = log.double_clicks;
        for (int i = 0; i < times; ++i) {
            const int before = log.buttons;
            run(xdotool(), {QStringLiteral("click"), QString::number(which)});
            ASSERT_TRUE(wait_for([&] { return log.buttons > before; })) << "the window did not receive button " << which;
            if (press && i == 0)
                ASSERT_EQ(log.double_clicks, double_clicks) << name_of(it).toStdString() << ": a double click";
        }
    }
    // Moves the pointer beyond the double-click distance of the last press when `to` is within it, and
    // waits until the window has that motion, so that a press at `to` starts a new click.
    void step_off_last_press(QPoint to) {
        if (!log.press_spot || !within_double_click(*log.press_spot, to)) return;
        const int d = QGuiApplication::styleHints()->mouseDoubleClickDistance() + 1;
        const QPoint spot = *log.press_spot;
        const QPoint off = spot + QPoint(spot.x() - d >= window().x() ? -d : d, 0);
        run(xdotool(), {QStringLiteral("mousemove"), QString::number(off.x()), QString::number(off.y())});
        // Until then the motion back could be merged with this one, and the press would still count.
        ASSERT_TRUE(wait_for([&] { return !log.press_spot; }))
            << "the window did not see the pointer leave the last press";
    }
    void park_pointer() { move_pointer(QPoint(1910, 1070)); }
    // Resized, and a frame of the new size is on screen.
    void resize_window(int w, int h) {
        window().resize(w, h);
        ASSERT_TRUE(wait_for([&] { return window().width() == w && window().height() == h; })) << w << "x" << h;
        settle(window());
    }
    void click(QQuickItem* item) { button(item, 1); }
    // What is on screen now, once still; written out only if the test fails.
    QImage shot(const char* name) { return picture(QString::fromUtf8(name)); }
    void add_cubes(int n) {
        for (int i = 0; i < n; ++i) app().invoke_add_cube();
    }

    using EditorWindowTest::dialogs;
    using EditorWindowTest::editor;
    const bool latin_too;
    KeyLog log;
};

// The test program's main: notes the display's layout first and leaves it so at the end.
inline int run_real_input_tests(int argc, char** argv) {
    prepare_platform();
    // Without a display the tests report themselves skipped instead of the program aborting.
    vx::test::offscreen_without_display();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (has_display() && !QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty())
        original_layout() = XkbSettings{layout_now(), xkb_setting(QStringLiteral("options"))};
    const int status = RUN_ALL_TESTS();
    restore_layout();
    return status;
}

}  // namespace vx::app::testing_support
