// While a contour is drawn, what the window turns down says why where the user looks, with real X input
// (xdotool, and the close request as a window manager sends it): a click on another tab, the home
// button, the gear and the window's close request leave the tool open and the sketch panel's message
// line tells what holds the window; after Esc the status line shows no busy message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <xcb/xcb.h>

#include "main/main.hpp"
#include "main/tabs.hpp"
#include "x11_input.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

const QString kFinish = QStringLiteral("Сначала завершите или отмените контур (Esc)");

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return a;
}

class SketchRefusals : public RealInputEditor {
protected:
    void SetUp() override {
        RealInputEditor::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A second project, so the strip has another tab to click.
        app().invoke_begin_new_project();
        app().set_project_name(QStringLiteral("Второй"));
        app().invoke_create_project();
        ASSERT_EQ(editor->state.tabs->size(), 2u);
        ASSERT_EQ(*editor->state.active_tab, std::optional<std::size_t>(1));
        settle(window());
    }

    // The tab whose title reads `title`.
    QQuickItem* tab_titled(const QString& title) {
        for (QQuickItem* tab : find_items(window().contentItem(), QStringLiteral("tab"))) {
            QQuickItem* label = find_item(tab, QStringLiteral("tabTitle"));
            if (tab->isVisible() && label && label->property("text").toString() == title) return tab;
        }
        ADD_FAILURE() << "no tab " << title.toStdString();
        return nullptr;
    }

    // A left click at an offset from the 3D view's centre, as the pointer gives it.
    void click_view(QPointF offset) {
        QQuickItem* view = app().viewport_item();
        ASSERT_NE(view, nullptr);
        const QPoint at = window().mapToGlobal(view->mapToScene(QPointF(view->width() / 2, view->height() / 2) + offset).toPoint());
        step_off_last_press(at);
        move_pointer(at);
        const int before = log.buttons;
        run(xdotool(), {QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(wait_for([&] { return log.buttons > before; })) << "the window did not receive the click";
    }

    // What a window manager sends when its close button is clicked: WM_DELETE_WINDOW through the X server.
    void request_close() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_NE(x11, nullptr);
        xcb_connection_t* c = x11->connection();
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(window().winId());
        event.type = atom(c, "WM_PROTOCOLS");
        event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c);
    }

    // The sketch panel's message line on screen: its text, and how many of its pixels are light text.
    struct PanelLine {
        QString text;
        int light_pixels = 0;
        double panel_grey = 0;  // mean grey of the panel around it
    };
    PanelLine panel_line(const QImage& shot) {
        PanelLine line;
        QQuickItem* label = find_item(window().contentItem(), QStringLiteral("sketchStatus"));
        if (!label || !label->isVisible()) return line;
        line.text = label->property("text").toString();
        const qreal dpr = window().effectiveDevicePixelRatio();
        const QRect r = QRectF(label->mapRectToScene(QRectF(0, 0, label->width(), label->height())).topLeft() * dpr,
                               QSizeF(label->width(), label->height()) * dpr).toRect();
        long long grey = 0, pixels = 0;
        for (int y = r.top(); y <= r.bottom() && y < shot.height(); ++y) {
            for (int x = r.left(); x <= r.right() && x < shot.width(); ++x, ++pixels) {
                const int g = qGray(shot.pixel(x, y));
                line.light_pixels += g > 180;
                grey += g;
            }
        }
        line.panel_grey = pixels ? double(grey) / double(pixels) : 255;
        return line;
    }

    bool toast_shown() {
        QQuickItem* toast = find_item(window().contentItem(), QStringLiteral("statusToast"));
        return toast && toast->isVisible() && toast->opacity() > 0;
    }
    // Visible texts of the window that read `text`.
    int visible_texts(const QString& text) {
        int n = 0;
        std::function<void(QQuickItem*, bool)> walk = [&](QQuickItem* it, bool shown) {
            shown = shown && it->isVisible() && it->opacity() > 0;
            if (shown && it->property("text").toString() == text) ++n;
            for (QQuickItem* child : it->childItems()) walk(child, shown);
        };
        walk(window().contentItem(), true);
        return n;
    }
};

}  // namespace

TEST_F(SketchRefusals, EachRefusedRequestSaysWhyInTheSketchPanelAndEscLeavesNoBusyMessage) {
    click(named(QStringLiteral("shapeSketch")));
    ASSERT_TRUE(wait_for([&] { return app().get_sketch_open(); })) << "the palette's Контур did not open the tool";
    park_pointer();

    struct Refusal {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Refusal> refusals = {
        {"another tab", [&] { click(find_item(tab_titled(QStringLiteral("Раскладка")), QStringLiteral("tabSwitchArea"))); }},
        {"home button", [&] { click(named(QStringLiteral("homeButton"))); }},
        {"gear", [&] { click(named(QStringLiteral("settingsButton"))); }},
        {"close request", [&] { request_close(); }},
    };
    const std::vector<QPointF> points = {{-120, -80}, {120, -80}, {120, 80}, {-120, 80}};
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE(refusals[i].what);
        // A point of the contour first: its refresh empties the panel's line, so each message is new.
        click_view(points[i]);
        ASSERT_TRUE(wait_for([&] { return app().get_sketch_point_count() == int(i + 1); })) << "no point added";
        ASSERT_EQ(app().get_sketch_status(), QString());
        refusals[i].act();
        ASSERT_TRUE(wait_for([&] { return app().get_sketch_status() == kFinish; }))
            << "the panel says: " << app().get_sketch_status().toStdString();
        park_pointer();
        const QImage image = [&] {
            settle(window());
            return window().grabWindow();
        }();
        const std::string name = "sketch_refusal_" + std::to_string(i + 1) + ".png";
        pictures.keep(QString::fromStdString(name), image);
        const PanelLine line = panel_line(image);
        std::printf("%s: panel line \"%s\", %d light pixels, grey %.1f\n", refusals[i].what,
                    line.text.toStdString().c_str(), line.light_pixels, line.panel_grey);
        EXPECT_EQ(line.text, kFinish);
        EXPECT_GT(line.light_pixels, 60) << "the message line shows no text";
        EXPECT_LT(line.panel_grey, 110) << "the message line is not on the dark panel";
        // Nothing else moved: the tool, the tab, the page and the window are as they were.
        EXPECT_TRUE(app().get_sketch_open());
        EXPECT_EQ(*editor->state.active_tab, std::optional<std::size_t>(1));
        EXPECT_FALSE(app().get_home_visible());
        EXPECT_FALSE(app().get_settings_visible());
        EXPECT_TRUE(window().isVisible());
        EXPECT_EQ(app().get_status_text(), QString()) << "a message went to the hidden status line";
    }

    // Esc closes the tool; the status line comes back without a busy message.
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(wait_for([&] { return !app().get_sketch_open(); })) << "Esc did not close the tool";
    settle(window());
    EXPECT_EQ(app().get_status_text(), QString());
    EXPECT_FALSE(toast_shown()) << "the toast shows: " << app().get_status_text().toStdString();
    EXPECT_EQ(visible_texts(QStringLiteral("Дождитесь завершения вычисления")), 0);
    shot("sketch_refusal_5_after_esc.png");

    // The tab that was refused before now answers.
    click(find_item(tab_titled(QStringLiteral("Раскладка")), QStringLiteral("tabSwitchArea")));
    EXPECT_TRUE(wait_for([&] { return *editor->state.active_tab == std::optional<std::size_t>(0); }));
}

int main(int argc, char** argv) { return run_real_input_tests(argc, argv); }
