// A window interface without a window and a fresh set of controller cells, for handler tests; and the
// started editor in its real window, for the display tests that drive it with real input.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "../comma_locale.hpp"
#include "../window_items.hpp"
#include "../window_pixels.hpp"
#include "fake_dialogs.hpp"
#include "home_fixture.hpp"
#include "main/listing.hpp"
#include "main/main.hpp"
#include "main/selection.hpp"
#include "test_main.hpp"

// Readable failure messages for texts of the window.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vx::app::testing_support {

inline AppState fresh_state() {
    AppState s;
    s.current_path = make_cell(std::optional<std::filesystem::path>());
    s.scene = make_cell(Scene());
    s.scene_changed = make_cell(false);
    s.selected = make_cell(std::optional<ObjectId>());
    s.camera = make_cell(Camera());
    s.view_changed = make_cell(false);
    s.grid = make_cell(GridSettings());
    s.clipboard = make_cell(std::vector<Object>());
    s.paste_offset = make_cell(kPasteOffsetMm);
    return s;
}

inline cmd::AddObject add_command(std::string name, Primitive primitive, float x = 0, bool hole = false) {
    cmd::AddObject add;
    add.name = std::move(name);
    add.primitive = std::move(primitive);
    add.transform.translation_mm = glm::vec3(x, 0, 0);
    add.color = Color(0.25f, 0.6f, 0.9f, 1.f);
    add.is_hole = hole;
    return add;
}

// Adds an object straight to the scene and returns its id.
inline ObjectId add_object(Scene& scene, std::string name, Primitive primitive = Cube{}, float x = 0,
                           bool hole = false) {
    auto r = scene.apply(add_command(std::move(name), std::move(primitive), x, hole));
    EXPECT_TRUE(r.ok());
    return r.ok() && r.value() ? *r.value() : 0;
}

inline QStringList group_ids(const AppWindow& app) { return app.get_group_ids()->to_list(); }

inline QString id_text(ObjectId id) { return QString::number(id); }

// The editor page with no field focused and nothing running: the guards let handlers act.
struct HandlerFixture : ::testing::Test {
    AppWindow app{nullptr};
    AppState state = fresh_state();
    Scene& scene() { return *state.scene; }
    std::optional<ObjectId>& selected() { return *state.selected; }
    HandlerFixture() { app.set_home_visible(false); }
};

// Switches the process to a locale with a decimal comma (C and Qt).
inline bool use_comma_locale() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    return vx::test::use_comma_c_locale();
}

inline void restore_c_locale() {
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
}

// ---- The editor in its real window (display tests) ----------------------------------------------------

inline bool has_display() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") && QGuiApplication::platformName() == QLatin1String("xcb");
}

// The ceiling is generous: a machine busy with other work may take seconds for a frame or a job.
inline bool wait_for(const std::function<bool()>& done, int timeout_ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        QTest::qWait(10);
    }
    return true;
}

// Renders fresh frames and waits until they are on screen. update() rather than requestUpdate(): the
// basic render loop skips a requested frame when nothing in the scene graph changed.
inline void settle(QQuickWindow& window) { vx::window_items::frames_drawn(&window, 2, 5000); }

using vx::window_items::find_item;
using vx::window_items::find_items;

// The whole program started as it starts for a user, in a temporary home folder (so the projects
// folder, its settings and the recent list are the test's own), with scripted dialogs.
class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!has_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
        ASSERT_TRUE(home_.valid());
        before_start();
        if (HasFatalFailure()) return;
        since_start.start();
        auto started = start_editor(QUrl(), dialogs.dialogs());
        ASSERT_TRUE(started.ok()) << started.error().toStdString();
        editor = std::move(started).value();
    }
    void TearDown() override {
        if (HasFailure() && editor) pictures.keep(vx::pixels::test_name() + QStringLiteral("-at-end.png"), window().grabWindow());
        pictures.write_if_failed();
        join_workers();
        editor.reset();
    }
    // Runs in the temporary home before the editor starts (files a user already has).
    virtual void before_start() {}

    AppWindow& app() { return *editor->main->app; }
    QQuickWindow& window() { return *editor->main->window; }
    AppState& state() { return editor->state; }
    std::filesystem::path home() const { return home_.path(); }
    std::filesystem::path projects_dir() const { return home_.projects(); }

    // Waits for the first drawn frame and for the window to be shown and active.
    void wait_until_shown() {
        ASSERT_TRUE(wait_for([&] { return editor->bridge->frames_drawn > 0; })) << "no frame drawn";
        window().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        library_settled();
    }
    // The cards follow the files once the listing's worker is done and the list has laid them out.
    void library_settled() {
        ASSERT_TRUE(wait_for([&] { return library_idle(app()); })) << "the listing never ended";
        settle(window());
    }

    QQuickItem* item(const QString& name) {
        QQuickItem* found = find_item(window().contentItem(), name);
        EXPECT_NE(found, nullptr) << "no item " << name.toStdString();
        return found;
    }
    bool exists(const QString& name) { return find_item(window().contentItem(), name) != nullptr; }
    static QPoint centre_of(const QQuickItem* it) {
        return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
    }

    // A left click as a mouse gives it: the pointer moves there, presses and releases.
    void click_at(QPoint p) {
        QTest::mouseMove(&window(), p);
        QTest::mousePress(&window(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(&window(), Qt::LeftButton, Qt::NoModifier, p, 20);
        QTest::qWait(20);
    }
    void click(const QString& name) {
        QQuickItem* it = item(name);
        ASSERT_NE(it, nullptr);
        ASSERT_TRUE(it->isVisible()) << name.toStdString() << " is hidden";
        click_at(centre_of(it));
    }
    // Typed key by key; letters beyond Latin-1 come as a keyboard layout sends them: text without a key code.
    void type(const QString& text) {
        for (QChar c : text) {
            const char latin = c.toLatin1();
            const Qt::Key key = (latin > ' ' && latin < 127) ? QTest::asciiToKey(latin)
                                : c == QLatin1Char(' ')     ? Qt::Key_Space
                                                            : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, &window(), key, QString(c), Qt::NoModifier);
        }
        QTest::qWait(20);
    }
    void select_all_and_type(const QString& text) {
        QTest::keyClick(&window(), Qt::Key_A, Qt::ControlModifier);
        type(text);
    }

    // The window as drawn once its animations have ended, to read its pixels; written out under
    // that name only if the test fails.
    QImage picture(const QString& name) {
        EXPECT_TRUE(vx::window_items::at_rest(&window())) << "animations still running for " << name.toStdString();
        QImage shot = window().grabWindow();
        EXPECT_FALSE(shot.isNull());
        pictures.keep(name, shot);
        vx::pixels::expect_rows_drawn_as_selected(&window(), shot);
        return shot;
    }
    // The middle of the 3D view shows a solid of that colour (the camera looks at the origin).
    void expect_view_shows(const QImage& shot, QColor colour, double share = 0.5) {
        QQuickItem* view = find_item(window().contentItem(), QStringLiteral("viewportImage"));
        ASSERT_NE(view, nullptr);
        const QRect r = vx::pixels::rect_of(view, shot);
        const QRect middle(r.center() - QPoint(20, 20), QSize(40, 40));
        EXPECT_GT(vx::pixels::share_of_hue(shot, middle, colour), share) << "the 3D view does not show the solid";
    }
    // The selected solid's yellow outline is drawn in the 3D view.
    void expect_outlined(const QImage& shot) {
        QQuickItem* view = find_item(window().contentItem(), QStringLiteral("viewportImage"));
        ASSERT_NE(view, nullptr);
        const QRect r = vx::pixels::rect_of(view, shot);
        EXPECT_GT(vx::pixels::share_of_hue(shot, r, QColor::fromRgbF(1.f, 0.75f, 0.12f), 12), 0.001) << "no selection outline";
    }
    // The item is drawn whole inside the picture, with text or lines on its ground.
    void expect_drawn(const QImage& shot, const QString& name, int min_ink = 40) {
        QQuickItem* it = find_item(window().contentItem(), name);
        ASSERT_NE(it, nullptr) << "no item " << name.toStdString();
        EXPECT_TRUE(it->isVisible()) << name.toStdString() << " is hidden";
        const QRect r = vx::pixels::rect_of(it, shot);
        EXPECT_FALSE(r.isEmpty()) << name.toStdString() << " lies outside the window";
        EXPECT_GE(vx::pixels::ink_in(shot, r), min_ink) << "nothing drawn in " << name.toStdString();
    }

    FakeDialogs dialogs;
    std::unique_ptr<Editor> editor;
    QElapsedTimer since_start;
    vx::pixels::FailurePictures pictures;

private:
    TemporaryHome home_;
};

}  // namespace vx::app::testing_support
