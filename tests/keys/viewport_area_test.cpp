// The viewport's pointer area and its overlays through real mouse and wheel events.
#include <QWheelEvent>

#include "keys_fixture.hpp"

namespace keys_test {
namespace {

// Drives the main window with synthetic mouse and wheel events and compares what the window asked
// of the application. The Viewport tests press, move, release and turn the wheel over the pointer
// area, then read the requests made so far as one string through take(), in order and with their
// coordinates. The drag_answer flag decides whether a press counts as having grabbed an object.
// The Overlays tests instead change application properties and check the geometry, texts, fades
// and drawn pixels of the hint, caption, toast and busy bar. Both groups hide the home page first.
class Viewport : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // An ASSERT that fails in the base SetUp only returns from that function, so without this
        // check the code below would go on with a window that may not exist.
        if (HasFatalFailure()) return;
        app().set_home_visible(false);
        area = item(QStringLiteral("viewportPointer"));
        ASSERT_NE(area, nullptr);
        settle();
        // Anything the window asked for while starting up is dropped after the settle, so the
        // first take() of a test holds only what its own events caused.
        calls.clear();
    }
    // Test coordinates start at (300, 200) of the area, clear of the toolbars over the view.
    QPoint at(float x, float y) { return scene_point(area, QPointF(x + 300, y + 200)); }
    void press(Qt::MouseButton b, float x, float y, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::mousePress(win(), b, m, at(x, y));
    }
    // QTest keeps track of the held buttons and sends them with the move.
    void move(float x, float y, Qt::MouseButtons, Qt::KeyboardModifiers = Qt::NoModifier) {
        // The button and modifier arguments of this helper are unnamed and dropped. A Ctrl or
        // Shift named by a test therefore travels with the press and release only, and the
        // gestures below are expected to keep the kind chosen at the press.
        QTest::mouseMove(win(), at(x, y));
    }
    void release(Qt::MouseButton b, float x, float y, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::mouseRelease(win(), b, m, at(x, y));
    }
    void wheel(int dy, Qt::MouseButtons held = Qt::NoButton) {
        // The wheel turns at one fixed spot, (400, 300) of the area. The event is built by hand,
        // so QTest adds no buttons to it and a wheel turn during a drag has to name the held
        // button itself.
        const QPoint p = at(100, 100);
        QWheelEvent e(p, win()->mapToGlobal(p), QPoint(), QPoint(0, dy), held, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        // sendEvent delivers before it returns, so the zoom request takes its place in order
        // between the mouse events around it.
        QGuiApplication::sendEvent(win(), &e);
    }
    QQuickItem* area = nullptr;
};

TEST_F(Viewport, PointerAreaCoversTheViewAndTheImage) {
    const QRectF r = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
    const QQuickItem* image = item(QStringLiteral("viewportImage"));
    EXPECT_EQ(r, image->mapRectToScene(QRectF(0, 0, image->width(), image->height())));
    // The side panels take 520 px together at any width: 220 on the left and 300 on the right, as
    // the geometry test at width 1000 shows (220 + 480 + 300).
    EXPECT_EQ(area->width(), win()->width() - 520);
}

TEST_F(Viewport, LeftClickOnEmptySpaceAsksForADragThenPicks) {
    press(Qt::LeftButton, 30, 40);
    release(Qt::LeftButton, 30, 40);
    // The press first asks whether a drag can start there. With drag_answer left alone nothing is
    // grabbed, so the release at the same spot becomes a pick. Both carry area coordinates: 30 +
    // 300 and 40 + 200.
    EXPECT_EQ(take(), "begin_drag(330,240) pick(330,240)");
}

TEST_F(Viewport, LeftDragOfAnObjectNeverPicks) {
    drag_answer = true;
    press(Qt::LeftButton, 30, 40);
    move(33, 40, Qt::LeftButton);
    move(33, 45, Qt::LeftButton);
    release(Qt::LeftButton, 33, 45);
    // Each move reports the step since the previous event, not the distance from the press: 33 -
    // 30 gives (3,0), then 45 - 40 gives (0,5).
    EXPECT_EQ(take(), "begin_drag(330,240) edit_drag(3,0) edit_drag(0,5) finish_drag");
    // Even without movement a started drag does not pick.
    press(Qt::LeftButton, 30, 40);
    release(Qt::LeftButton, 30, 40);
    EXPECT_EQ(take(), "begin_drag(330,240) finish_drag");
}

TEST_F(Viewport, FivePixelsOfTravelSuppressThePick) {
    // Ctrl + left orbits; 4 px of travel still picks, 5 px does not.
    press(Qt::LeftButton, 10, 10, Qt::ControlModifier);
    move(12, 10, Qt::LeftButton, Qt::ControlModifier);
    move(12, 12, Qt::LeftButton, Qt::ControlModifier);
    release(Qt::LeftButton, 12, 12, Qt::ControlModifier);
    // Travel adds the two axes: 2 + 2 = 4 still picks. The pick uses the place of the release,
    // (312,212), not that of the press.
    EXPECT_EQ(take(), "orbit(2,0) orbit(0,2) pick(312,212)");
    press(Qt::LeftButton, 10, 10, Qt::ControlModifier);
    move(13, 12, Qt::LeftButton, Qt::ControlModifier);
    release(Qt::LeftButton, 13, 12, Qt::ControlModifier);
    // Here travel is 3 + 2 = 5 although the straight line is only about 3.6 px long, so a change
    // to straight-line distance would have to move the limit too.
    EXPECT_EQ(take(), "orbit(3,2)");
    // Plain left on empty space: 5 px of travel without a gesture does not pick either.
    press(Qt::LeftButton, 10, 10);
    move(13, 12, Qt::LeftButton);
    release(Qt::LeftButton, 13, 12);
    EXPECT_EQ(take(), "begin_drag(310,210)");
}

TEST_F(Viewport, RightAndMiddleButtonsOrbitAndPanButNeverPick) {
    press(Qt::RightButton, 50, 50);
    release(Qt::RightButton, 50, 50);
    // A right click without movement has to stay silent: no orbit by zero and no pick.
    EXPECT_EQ(take(), "");
    press(Qt::RightButton, 50, 50);
    move(55, 48, Qt::RightButton);
    release(Qt::RightButton, 55, 48);
    EXPECT_EQ(take(), "orbit(5,-2)");
    press(Qt::RightButton, 50, 50, Qt::ShiftModifier);
    move(51, 50, Qt::RightButton, Qt::ShiftModifier);
    release(Qt::RightButton, 51, 50, Qt::ShiftModifier);
    // Shift turns the right button's orbit into a pan. The move itself carries no Shift, so the
    // modifier seen at the press has to decide.
    EXPECT_EQ(take(), "pan(1,0)");
    press(Qt::MiddleButton, 50, 50);
    move(50, 57, Qt::MiddleButton);
    release(Qt::MiddleButton, 50, 57);
    EXPECT_EQ(take(), "pan(0,7)");
}

TEST_F(Viewport, SketchModeSendsPointerPhasesAndNeverPicks) {
    app().set_sketch_open(true);
    settle();
    press(Qt::LeftButton, 20, 30);
    move(25, 31, Qt::LeftButton);
    release(Qt::LeftButton, 25, 31);
    // The first number is the phase: 0 for the press, 1 for a move, 2 for the release. The
    // positions are absolute area coordinates, unlike the steps that orbit and pan report.
    EXPECT_EQ(take(), "sketch(0,320,230) sketch(1,325,231) sketch(2,325,231)");
    // Right drag pans in a sketch, orbits once it extrudes; Ctrl + left likewise.
    press(Qt::RightButton, 20, 30);
    move(21, 30, Qt::RightButton);
    release(Qt::RightButton, 21, 30);
    press(Qt::LeftButton, 20, 30, Qt::ControlModifier);
    move(22, 30, Qt::LeftButton, Qt::ControlModifier);
    release(Qt::LeftButton, 22, 30, Qt::ControlModifier);
    // The flag changes between two gestures without a settle, so the very next press has to see it
    // already.
    app().set_sketch_extruding(true);
    press(Qt::RightButton, 20, 30);
    move(21, 30, Qt::RightButton);
    release(Qt::RightButton, 21, 30);
    press(Qt::LeftButton, 20, 30, Qt::ControlModifier);
    move(22, 30, Qt::LeftButton, Qt::ControlModifier);
    release(Qt::LeftButton, 22, 30, Qt::ControlModifier);
    // One take() covers all four gestures. The right drags travel 1 px and the Ctrl + left drags 2
    // px, so each entry shows which gesture made it.
    EXPECT_EQ(take(), "pan(1,0) pan(2,0) orbit(1,0) orbit(2,0)");
}

TEST_F(Viewport, PressesWhileCalculatingOnlyTakeFocus) {
    app().set_primitive_kind(1);
    app().set_sketch_open(true);
    app().set_sketch_calculating(true);
    settle();
    // Give a button the focus first, then press in the view.
    QQuickItem* cube = item(QStringLiteral("shapeCube"));
    cube->forceActiveFocus();
    // Without this check the last expectation could pass merely because the focus had never left
    // the root scope.
    ASSERT_NE(focus_item(), item(QStringLiteral("rootFocusScope")));
    press(Qt::LeftButton, 20, 30);
    move(30, 30, Qt::LeftButton);
    release(Qt::LeftButton, 30, 30);
    press(Qt::RightButton, 20, 30);
    move(30, 30, Qt::RightButton);
    release(Qt::RightButton, 30, 30);
    // Neither a sketch phase, an orbit nor a pan may come out of these 10 px drags while the
    // sketch is calculating.
    EXPECT_EQ(take(), "");
    EXPECT_EQ(focus_item(), item(QStringLiteral("rootFocusScope")));
}

TEST_F(Viewport, WheelZoomsAlsoDuringADragAndIsAccepted) {
    wheel(120);
    drag_answer = true;
    press(Qt::LeftButton, 30, 40);
    wheel(-240, Qt::LeftButton);
    move(31, 40, Qt::LeftButton);
    release(Qt::LeftButton, 31, 40);
    // The wheel must not end the drag: the move after the zoom still reports a step of (1,0), and
    // the release finishes the drag as usual.
    EXPECT_EQ(take(), "zoom(120) begin_drag(330,240) zoom(-240) edit_drag(1,0) finish_drag");
}

TEST_F(Viewport, SecondButtonRestartsTheGesture) {
    drag_answer = true;
    press(Qt::LeftButton, 30, 40);
    move(35, 40, Qt::LeftButton);
    press(Qt::RightButton, 35, 40);
    move(36, 41, Qt::LeftButton | Qt::RightButton);
    release(Qt::RightButton, 36, 41);
    move(40, 41, Qt::LeftButton);
    release(Qt::LeftButton, 40, 41);
    // The right press at (35, 40) takes the gesture over, so the next move is an orbit by (1,1)
    // although the left button is still held. After the right release the left button's last move
    // and its release ask for nothing: no edit_drag, no finish_drag and no pick.
    EXPECT_EQ(take(), "begin_drag(330,240) edit_drag(5,0) orbit(1,1)");
}

// ---- overlays -----------------------------------------------------------------------------------

class Overlays : public WindowTest {
protected:
    QRectF in_main(const QString& name) {
        QQuickItem* it = item(name);
        // A missing item yields an empty rectangle, so the comparison in the test fails instead of
        // the test crashing on a null item.
        if (!it) return {};
        return it->mapRectToItem(item(QStringLiteral("mainArea")), QRectF(0, 0, it->width(), it->height()));
    }
    double main_height() { return item(QStringLiteral("mainArea"))->height(); }
    // True when the change just made started the item's opacity animation (a fade, not a jump) and
    // the value then arrives at its end. Looks at the animation itself: sampled values alone can miss
    // every step between when a busy machine delivers one frame for the whole animation.
    bool animates(QQuickItem* it, const char* animation, double end) {
        QObject* fade = it->findChild<QObject*>(QLatin1String(animation));
        // This has to run straight after the property change. A settle in between could let the
        // animation end, and a proper fade would then be taken for a jump.
        if (!fade || !fade->property("running").toBool()) return false;
        // Waits for both the end of the animation and the exact end value, with a bound on the
        // rounds so that a value that never arrives gives false rather than a hang.
        for (int i = 0; i < 200 && (fade->property("running").toBool() || it->opacity() != end); ++i)
            settle(10);
        return it->opacity() == end;
    }
    void resize(int w, int h) {
        win()->resize(w, h);
        // A window takes its new size only when the platform reports it, so the size is polled
        // first. The settle after the loop then lets the items inside be laid out for it.
        for (int i = 0; i < 100 && (win()->width() != w || win()->height() != h); ++i) settle(10);
        settle();
    }
};

TEST_F(Overlays, TabTransitionDimsTheImageBriefly) {
    app().set_home_visible(false);
    QQuickItem* layer = item(QStringLiteral("viewportLayer"));
    EXPECT_EQ(layer->opacity(), 1.0);
    app().set_tab_transition(true);
    EXPECT_TRUE(animates(layer, "viewportLayerFade", 0.94));
    app().set_tab_transition(false);
    EXPECT_TRUE(animates(layer, "viewportLayerFade", 1.0));
}

TEST_F(Overlays, HintAndGridCaptionTexts) {
    app().set_home_visible(false);
    app().set_grid_caption(QStringLiteral("Сетка: 10 × 10 мм · 400 × 400 мм"));
    settle();
    EXPECT_EQ(item(QStringLiteral("hintLine"))->property("text").toString(),
              QStringLiteral("ЛКМ: выбор · ПКМ: вращение · Средняя: сдвиг · Колесо: масштаб"));
    EXPECT_EQ(item(QStringLiteral("gridCaption"))->property("text").toString(),
              QStringLiteral("Сетка: 10 × 10 мм · 400 × 400 мм · F — выбранное · Home — вся сцена"));
    app().set_sketch_open(true);
    settle();
    EXPECT_EQ(item(QStringLiteral("gridCaption"))->property("text").toString(),
              QStringLiteral("Сетка: 10 × 10 мм · 400 × 400 мм"));
    EXPECT_TRUE(item(QStringLiteral("gridCaption"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("hintLine"))->isVisible());
}

TEST_F(Overlays, GeometryAtWidth1000) {
    app().set_home_visible(false);
    resize(1000, 700);
    const double h = main_height();
    // At width 1000 the view is 1000 - 520 = 480 px wide. The hint and the caption are inset by 18
    // px on each side (220 + 18 = 238, 480 - 36 = 444), and the toast by 16 px (236 and 448).
    EXPECT_EQ(in_main(QStringLiteral("viewportPointer")), QRectF(220, 56, 480, h - 56));
    const QRectF hint = in_main(QStringLiteral("hintLine"));
    EXPECT_EQ(hint.x(), 238);
    EXPECT_EQ(hint.width(), 444);
    EXPECT_EQ(hint.y(), h - 30);
    const QRectF caption = in_main(QStringLiteral("gridCaption"));
    EXPECT_EQ(caption.x(), 238);
    EXPECT_EQ(caption.width(), 444);
    EXPECT_EQ(caption.y(), h - 49);
    const QRectF toast = in_main(QStringLiteral("statusToast"));
    EXPECT_EQ(toast.x(), 236);
    EXPECT_EQ(toast.width(), 448);
    resize(1300, 760);
    // At width 1300 the view is 780 px wide and the insets alone would allow 748, so this checks
    // the toast's upper limit of 480.
    EXPECT_EQ(in_main(QStringLiteral("statusToast")).width(), 480);
}

TEST_F(Overlays, ToastFadesInRisesAndHidesInSketchMode) {
    app().set_home_visible(false);
    ASSERT_TRUE(vx::window_items::at_rest(win()));
    QQuickItem* toast = item(QStringLiteral("statusToast"));
    QQuickItem* text = item(QStringLiteral("statusToastText"));
    const double h = main_height();
    EXPECT_EQ(toast->opacity(), 0.0);
    // The hidden toast rests 8 px lower than the shown one, h - 60 against h - 68, and that
    // difference is its rise.
    EXPECT_EQ(in_main(QStringLiteral("statusToast")).bottom(), h - 60);
    EXPECT_EQ(text->property("text").toString(), QString());

    app().set_status_text(QStringLiteral("Цвет изменён"));
    EXPECT_TRUE(animates(toast, "statusToastFade", 1.0));
    const QImage shot = picture(QStringLiteral("keys_toast_message.png"));
    expect_drawn(shot, QStringLiteral("statusToastText"));
    EXPECT_EQ(toast->opacity(), 1.0);
    EXPECT_EQ(in_main(QStringLiteral("statusToast")).bottom(), h - 68);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Цвет изменён"));
    EXPECT_EQ(toast->height(), text->height() + 28);

    // A long message wraps and the box grows upwards.
    const double one_line = toast->height();
    app().set_status_text(QString(QStringLiteral("Очень длинное сообщение ")).repeated(6));
    // The new height follows from wrapping the text, so it is awaited. The bottom edge must stay
    // at h - 68 afterwards, which proves that the extra lines grow upwards.
    EXPECT_TRUE(eventually([&] { return toast->height() > one_line; }));
    EXPECT_TRUE(vx::window_items::at_rest(win()));
    EXPECT_EQ(in_main(QStringLiteral("statusToast")).bottom(), h - 68);

    // The message is still set here, so it is the sketch alone that hides the toast.
    app().set_sketch_open(true);
    EXPECT_TRUE(vx::window_items::at_rest(win()));
    EXPECT_EQ(toast->opacity(), 0.0);
    app().set_sketch_open(false);
    app().set_status_text(QString());
    EXPECT_TRUE(vx::window_items::at_rest(win()));
    EXPECT_EQ(toast->opacity(), 0.0);
    EXPECT_EQ(in_main(QStringLiteral("statusToast")).bottom(), h - 60);
}

TEST_F(Overlays, BusyShowsTheOperationTextAndAMovingBar) {
    app().set_home_visible(false);
    // The bar exists only while the program is busy: the loader holds no item before and after, so
    // no animation keeps running in an idle window.
    EXPECT_EQ(item(QStringLiteral("busyBarLoader"))->property("item").value<QObject*>(), nullptr);
    app().set_busy(true);
    // The bar runs while busy, so what is awaited is the toast's fade in.
    EXPECT_TRUE(eventually([&] { return item(QStringLiteral("statusToast"))->opacity() == 1.0; }));
    QQuickItem* text = item(QStringLiteral("statusToastText"));
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Выполняется операция…"));
    EXPECT_EQ(item(QStringLiteral("statusToast"))->opacity(), 1.0);
    QQuickItem* bar = item(QStringLiteral("busyBar"));
    QQuickItem* segment = item(QStringLiteral("busySegment"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(segment, nullptr);
    const double w = bar->width();
    // The toast is at its full 480 px here, and the bar leaves 12 px on each side, which gives
    // 456.
    EXPECT_EQ(w, 480 - 24);
    EXPECT_EQ(bar->height(), 3);
    EXPECT_EQ(bar->mapToItem(item(QStringLiteral("statusToast")), QPointF(0, 0)), QPointF(12, text->height() + 21));
    EXPECT_EQ(segment->width(), 0.3 * w);
    // The segment moves with the clock and stays within its cycle's range.
    std::vector<double> xs;
    for (int i = 0; i < 8; ++i) {
        xs.push_back(segment->x());
        settle(60);
    }
    bool moved = false;
    for (double x : xs) {
        // For a bar 456 px wide the segment is 136.8 px wide and its x runs from -136.8 to 775.2.
        // It starts hidden at the left and travels past the right end.
        EXPECT_GE(x, -0.3 * w - 0.01);
        EXPECT_LE(x, 1.7 * w + 0.01);
        if (x != xs.front()) moved = true;
    }
    EXPECT_TRUE(moved);
    const QImage shot = drawn_picture(QStringLiteral("keys_toast_busy.png"));
    expect_drawn(shot, QStringLiteral("statusToastText"));
    // The segment is drawn in the muted colour on the darker track.
    const QRect seg = vx::pixels::rect_of(segment, shot).intersected(vx::pixels::rect_of(bar, shot));
    // The picture may catch the segment outside the bar, where there is nothing to measure, so the
    // colour is checked only when more than 4 px of it show. The margins keep blended edge pixels
    // out of the share.
    if (seg.width() > 4)
        EXPECT_GT(vx::pixels::share_near(shot, seg.adjusted(2, 1, -2, -1), QColor(0xbb, 0xbb, 0xbb), 30), 0.8);
    // A message replaces the operation text; the bar stays while busy.
    app().set_status_text(QStringLiteral("Импорт…"));
    settle();
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Импорт…"));
    app().set_busy(false);
    settle();
    EXPECT_EQ(item(QStringLiteral("busyBarLoader"))->property("item").value<QObject*>(), nullptr);
}

}  // namespace
}  // namespace keys_test
