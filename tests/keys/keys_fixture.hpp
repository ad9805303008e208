// The real main window under the test display, with every callback the viewport, the menu and the
// keys raise recorded as text.
#pragma once

#include <string>
#include <vector>

#include <QQmlContext>
#include <QQmlExpression>

#include "base/base.hpp"
#include "window/key_router.hpp"
#include "../window_fixture.hpp"

namespace keys_test {

using namespace vx::window_test;

// Whole floats have to print without a decimal part, because the tests compare against text such
// as "begin_drag(300,300)".
inline std::string f(float v) { return vx::format_float_plain(v); }

// Each callback appends one piece of text to `calls` in the order it was raised. A test sends real
// events, lets them settle, and compares the joined text, so a single string comparison checks
// which callbacks ran, with what arguments, in what order, and that no other recorded callback
// ran.
class WindowTest : public WindowFixture {
protected:
    WindowTest() { activate_on_show = true; }
    void before_show() override { record_callbacks(); }

    // The handlers copy `log`, which holds `this`, so they write into the fixture that installed
    // them. Setting a handler again replaces its recorder, and that callback then leaves no text
    // in `calls`.
    void record_callbacks() {
        auto& a = app();
        auto log = [this](std::string s) { calls.push_back(std::move(s)); };
        a.on_pick([=](float x, float y) { log("pick(" + f(x) + "," + f(y) + ")"); });
        a.on_begin_drag([=, this](float x, float y) {
            log("begin_drag(" + f(x) + "," + f(y) + ")");
            // Read when the gesture starts, not when the handler is installed, so a test can
            // change the answer between two gestures. With false, a plain click goes on to raise
            // pick.
            return drag_answer;
        });
        a.on_edit_drag([=](float x, float y) { log("edit_drag(" + f(x) + "," + f(y) + ")"); });
        a.on_finish_drag([=] { log("finish_drag"); });
        a.on_orbit([=](float x, float y) { log("orbit(" + f(x) + "," + f(y) + ")"); });
        a.on_pan([=](float x, float y) { log("pan(" + f(x) + "," + f(y) + ")"); });
        a.on_zoom([=](float d) { log("zoom(" + f(d) + ")"); });
        a.on_sketch_pointer([=](int p, float x, float y) {
            log("sketch(" + std::to_string(p) + "," + f(x) + "," + f(y) + ")");
        });
        a.on_nudge([=](int x, int y, int z) {
            log("nudge(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + ")");
        });
        a.on_show_home([=] { log("show_home"); });
        a.on_open_project([=] { log("open_project"); });
        a.on_save_project([=] { log("save_project"); });
        a.on_save_project_as([=] { log("save_project_as"); });
        a.on_import_stl([=] { log("import_stl"); });
        a.on_export_stl([=] { log("export_stl"); });
        a.on_undo([=] { log("undo"); });
        a.on_redo([=] { log("redo"); });
        a.on_copy_objects([=] { log("copy_objects"); });
        a.on_cut_objects([=] { log("cut_objects"); });
        a.on_paste_objects([=] { log("paste_objects"); });
        a.on_select_all([=] { log("select_all"); });
        a.on_duplicate_object([=](QString id) { log("duplicate_object(" + id.toStdString() + ")"); });
        a.on_delete_selected([=] { log("delete_selected"); });
        a.on_show_settings([=] { log("show_settings"); });
        a.on_fit_view([=](bool s) { log(std::string("fit_view(") + (s ? "true" : "false") + ")"); });
        a.on_show_about([=] { log("show_about"); });
        a.on_rename([=, this](QString n) {
            // The suffix records the editing flag at the moment of the commit. Enter in the name
            // field gives "rename(Куб 1) editing", while a commit caused by losing focus gives
            // "rename(Куб 1)", because the flag has already dropped.
            log("rename(" + n.toStdString() + ")" + (app().get_text_editing() ? " editing" : ""));
        });
        a.on_set_color([=](QString c) { log("set_color(" + c.toStdString() + ")"); });
        a.on_add_cube([=] { log("add_cube"); });
    }

    std::string joined() const {
        std::string s;
        // Entries are separated by one space with none in front: "undo" and "redo" give "undo
        // redo", and no calls give an empty string.
        for (const auto& c : calls) s += (s.empty() ? "" : " ") + c;
        return s;
    }
    std::string take() {
        std::string s = joined();
        // Clearing here makes the next check see only what was raised after this one; `joined()`
        // leaves the record in place.
        calls.clear();
        return s;
    }

    QQuickItem* focus_item() { return win()->activeFocusItem(); }
    QQuickItem* root_scope() { return item(QStringLiteral("rootFocusScope")); }

    // The editor page with one selected cube, so the properties fields are enabled.
    void show_editor() {
        // The group ids and the paste flag are left alone, so Copy, Cut and Paste stay disabled
        // until a test sets them.
        app().set_home_visible(false);
        app().set_primitive_kind(1);
        app().set_object_name(QStringLiteral("Куб 1"));
        settle();
    }

    // Mouse events take whole window pixels, so the item's local point is mapped to the scene and
    // rounded.
    QPoint scene_point(QQuickItem* it, QPointF local) { return it->mapToScene(local).toPoint(); }

    void click_item(QQuickItem* it) {
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_NE(it, nullptr);
        QTest::mouseClick(win(), Qt::LeftButton, Qt::NoModifier, centre_of(it));
        settle(10);
    }

    std::vector<std::string> calls;
    // The open menu as drawn: a dark panel, each entry's title on it, the disabled ones dimmer than
    // the enabled ones.
    void expect_menu_drawn(const QImage& shot, QObject* m) {
        ASSERT_NE(m, nullptr);
        auto* background = qvariant_cast<QQuickItem*>(m->property("background"));
        ASSERT_NE(background, nullptr);
        EXPECT_LT(vx::pixels::mean_colour(shot, vx::pixels::rect_of(background, shot)).lightness(), 90) << "a light menu";
        // Both start outside the 0 to 255 range of lightness, so "no such entry seen" can be told
        // apart from a real reading.
        int dimmest_enabled = 256, brightest_disabled = -1;
        for (int i = 0;; ++i) {
            QQuickItem* e = nullptr;
            QMetaObject::invokeMethod(m, "itemAt", Q_RETURN_ARG(QQuickItem*, e), Q_ARG(int, i));
            // There is no count here: a null item past the last index ends the loop.
            if (!e) break;
            // Separators, hidden entries and collapsed ones have no title to measure and would
            // spoil the brightness comparison.
            if (!e->isVisible() || e->height() < 8 || !e->inherits("QQuickMenuItem")) continue;
            const QRect r = vx::pixels::rect_of(e, shot);
            EXPECT_GT(vx::pixels::ink_in(shot, r), 20) << "entry " << i << " has no title drawn";
            const int light = vx::pixels::brightest(shot, r);
            if (e->isEnabled()) dimmest_enabled = std::min(dimmest_enabled, light);
            else brightest_disabled = std::max(brightest_disabled, light);
        }
        // Compared only if the menu had both kinds of entry. With the brightest disabled title at
        // 150, the dimmest enabled one must be above 180.
        if (brightest_disabled >= 0 && dimmest_enabled <= 255)
            EXPECT_LT(brightest_disabled + 30, dimmest_enabled) << "disabled entries drawn as bright as enabled ones";
    }
    bool drag_answer = false;
};

// The drawn menu bar's parts, as its QML exposes them.
class MenuBarTest : public WindowTest {
protected:
    QQuickItem* bar() { return item(QStringLiteral("appMenuBar")); }
    QObject* menu(int i) {
        // Evaluated in the bar's own QML context, so `menu(3)` runs `menuAt(3)` on the bar.
        QQmlExpression expr(qmlContext(bar()), bar(), QStringLiteral("menuAt(%1)").arg(i));
        return expr.evaluate().value<QObject*>();
    }
    QQuickItem* title(int i) {
        QQuickItem* t = nullptr;
        QMetaObject::invokeMethod(bar(), "itemAt", Q_RETURN_ARG(QQuickItem*, t), Q_ARG(int, i));
        return t;
    }
    QQuickItem* entry(QObject* m, int i) {
        QQuickItem* it = nullptr;
        // Separators take up an index too, so `i` counts them along with the entries.
        QMetaObject::invokeMethod(m, "itemAt", Q_RETURN_ARG(QQuickItem*, it), Q_ARG(int, i));
        return it;
    }
};

}  // namespace keys_test
