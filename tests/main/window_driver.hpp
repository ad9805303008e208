// Drives the real editor window under a display the way a user does: mouse presses on items found by
// their object names, text typed into fields, keys arriving from the windowing layer with their X11
// key codes (as the keyboard hook sees real keys), menus opened from the menu bar, and a screenshot
// after each step. The projects folder is a temporary home folder; dialogs are scripted fakes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include "app_fixture.hpp"
#include "home_fixture.hpp"
#include "../window_pixels.hpp"
#include "main/main.hpp"
#include "project/project.hpp"

namespace vx::app::testing_support {

// X11 key codes (evdev code + 8) of the keys the tests press.
namespace x11 {
inline constexpr quint32 kA = 38, kC = 54, kS = 39, kV = 55, kX = 53, kY = 29, kZ = 52;
inline constexpr quint32 kDelete = 119, kEscape = 9, kReturn = 36;
}  // namespace x11

struct WindowDriver {
    TemporaryHome home;
    std::filesystem::path folder;  // the projects folder
    FakeDialogs fake;
    std::unique_ptr<Editor> editor;
    AppWindow* app = nullptr;
    QQuickWindow* window = nullptr;
    int shots = 0;
    vx::pixels::FailurePictures pictures;  // written if the test fails

    // Starts the editor over a fresh home folder; false (with a test failure) when it cannot.
    bool start() {
        if (!home.valid()) return false;
        folder = home.make_projects();
        return restart();
    }
    bool restart() {
        editor.reset();
        auto started = start_editor(QUrl(), fake.dialogs());
        EXPECT_TRUE(started.ok()) << (started.ok() ? std::string() : started.error().toStdString());
        if (!started.ok()) return false;
        editor = std::move(started.value());
        app = editor->main->app.get();
        window = editor->main->window;
        window->requestActivate();
        const bool active = QTest::qWaitForWindowActive(window, 5000);
        EXPECT_TRUE(active) << "the window never became active";
        const bool drawn = wait_for([&] { return editor->bridge->frames_drawn > 0; });
        EXPECT_TRUE(drawn) << "no first frame";
        library_settled();
        return active && drawn;
    }
    ~WindowDriver() {
        if (::testing::Test::HasFailure() && editor)
            pictures.keep(vx::pixels::test_name() + QStringLiteral("-at-end.png"), window->grabWindow());
        pictures.write_if_failed();
        editor.reset();
    }

    AppState& state() { return editor->state; }

    // An empty project saved under this name in the projects folder, opened from the home screen's
    // "Открыть файл…"; an empty path (with a test failure) when the editor does not show it.
    std::filesystem::path open_saved_project(const std::string& file_name) {
        const std::filesystem::path file = folder / file_name;
        EXPECT_TRUE(project::save(file, Scene()).ok());
        fake->open_answers = {file};
        if (!click(QStringLiteral("openFileButton"))) return {};
        EXPECT_FALSE(app->get_home_visible()) << "the project did not open";
        return app->get_home_visible() ? std::filesystem::path() : file;
    }

    // The cards follow the files once the listing's worker is done and the list has laid them out.
    void library_settled() {
        EXPECT_TRUE(wait_for([&] { return library_idle(*app); })) << "the listing never ended";
        settle();
    }
    // Lets the markup's animations end and fresh frames reach the screen.
    void settle() { EXPECT_TRUE(vx::window_items::at_rest(window)) << "animations kept running"; }

    // The window once still, kept as <prefix>_NN_<what>.png to be written if the test fails.
    QImage shot(const std::string& prefix, const std::string& what) {
        settle();
        const QString name = QString::fromStdString(prefix) + QStringLiteral("_%1_").arg(++shots, 2, 10, QLatin1Char('0')) +
                             QString::fromStdString(what) + ".png";
        QImage image = window->grabWindow();
        EXPECT_FALSE(image.isNull());
        pictures.keep(name, image);
        vx::pixels::expect_rows_drawn_as_selected(window, image);
        return image;
    }

    // ---- finding what the user sees ----

    static void collect(QQuickItem* item, const std::function<bool(QQuickItem*)>& want, std::vector<QQuickItem*>& out) {
        if (!item) return;
        if (want(item)) out.push_back(item);
        for (QQuickItem* child : item->childItems()) collect(child, want, out);
    }
    // Visible items that pass `want`, in tree order.
    std::vector<QQuickItem*> visible_items(const std::function<bool(QQuickItem*)>& want) {
        std::vector<QQuickItem*> out;
        collect(window->contentItem(), [&](QQuickItem* i) { return i->isVisible() && want(i); }, out);
        return out;
    }
    // The object list's rows top to bottom, once the view has caught up with its model: new rows get
    // their items at the view's next layout, and a removed row's item lingers until its deferred deletion.
    std::vector<QQuickItem*> object_row_items() {
        auto is_row = [](QQuickItem* i) { return i->objectName() == "objectRow"; };
        const auto model_rows = static_cast<std::size_t>(app->get_scene_objects()->count());
        wait_for([&] { return visible_items(is_row).size() == model_rows; });
        auto items = visible_items(is_row);
        std::sort(items.begin(), items.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
        return items;
    }
    QQuickItem* item(const QString& name, QQuickItem* under = nullptr) {
        std::vector<QQuickItem*> out;
        collect(under ? under : window->contentItem(),
                [&](QQuickItem* i) { return i->objectName() == name && i->isVisible(); }, out);
        return out.empty() ? nullptr : out.front();
    }
    QString text_of(const QString& name, QQuickItem* under = nullptr) {
        QQuickItem* i = item(name, under);
        return i ? i->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }

    // ---- pointer ----

    QPoint centre_of(QQuickItem* i) const {
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }
    void click(QPoint p, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseMove(window, p);
        QTest::mousePress(window, Qt::LeftButton, modifiers, p);
        QTest::mouseRelease(window, Qt::LeftButton, modifiers, p, 30);
        QTest::qWait(30);
    }
    bool click(const QString& name, Qt::KeyboardModifiers modifiers = {}) {
        QQuickItem* i = item(name);
        EXPECT_NE(i, nullptr) << "no visible " << name.toStdString();
        if (!i) return false;
        click(centre_of(i), modifiers);
        return true;
    }
    // A menu of the drawn menu bar, then one of its entries, by their titles.
    bool choose_menu(const QString& menu, const QString& entry) {
        auto titled = [](const char* cls, const QString& text) {
            return [cls, text](QQuickItem* i) { return i->inherits(cls) && i->property("text").toString() == text; };
        };
        const auto bar_items = visible_items(titled("QQuickMenuBarItem", menu));
        EXPECT_EQ(bar_items.size(), 1u) << "menu " << menu.toStdString();
        if (bar_items.empty()) return false;
        click(centre_of(bar_items.front()));
        std::vector<QQuickItem*> entries;
        wait_for([&] {
            entries = visible_items(titled("QQuickMenuItem", entry));
            return !entries.empty() && entries.front()->width() > 0;
        });
        EXPECT_FALSE(entries.empty()) << "entry " << entry.toStdString();
        if (entries.empty()) return false;
        EXPECT_TRUE(entries.front()->isEnabled()) << "entry " << entry.toStdString() << " is disabled";
        settle();
        click(centre_of(entries.front()));
        settle();
        return true;
    }

    // ---- keyboard ----

    // A key as the X server delivers it: spontaneous, with its native key code, so the keyboard hook
    // matches it by position.
    void key(quint32 x11_code, int qt_key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}) {
        QWindowSystemInterface::handleExtendedKeyEvent(window, QEvent::KeyPress, qt_key, modifiers, x11_code, 0, 0,
                                                       text);
        QWindowSystemInterface::flushWindowSystemEvents();
        QWindowSystemInterface::handleExtendedKeyEvent(window, QEvent::KeyRelease, qt_key, modifiers, x11_code, 0, 0,
                                                       text);
        QWindowSystemInterface::flushWindowSystemEvents();
        QTest::qWait(20);
    }
    // Typing into the focused field. Letters outside ASCII arrive as a keyboard layout sends them: a
    // key event carrying the letter as its text and no position the shortcuts know.
    void type(const QString& text) {
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(window, static_cast<char>(c.unicode()));
                continue;
            }
            const int qt_key = static_cast<int>(c.toUpper().unicode());
            QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyPress, qt_key, Qt::NoModifier, QString(c));
            QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyRelease, qt_key, Qt::NoModifier, QString(c));
            QWindowSystemInterface::flushWindowSystemEvents();
        }
        QTest::qWait(20);
    }
    // Click into a field, select what it holds, type the new text and press Enter.
    void replace_text(QQuickItem* field, const QString& text) {
        ASSERT_NE(field, nullptr);
        click(centre_of(field));
        ASSERT_TRUE(field->hasActiveFocus()) << "the field took no focus";
        key(x11::kA, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));  // select all
        type(text);
        key(x11::kReturn, Qt::Key_Return, {}, QStringLiteral("\r"));
    }
};

}  // namespace vx::app::testing_support
