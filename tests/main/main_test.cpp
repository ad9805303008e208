// The controller's spine without a visible window: the bridge's frame logic with a stand-in renderer,
// the view and grid arithmetic, the status line's clear timer, the about box, workers and start-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <QtGui/private/qrhi_p.h>
#include <QtGui/private/qrhinull_p.h>

#include "main/main.hpp"
#include "test_main.hpp"

using namespace vx;
using namespace vx::app;

namespace {

// A QRhi without a GPU, so the bridge gets real texture objects to publish.
QRhi* null_rhi() {
    // The device is made on the first call and kept until the program ends, so it outlives the
    // textures that the fixtures create from it and destroy after each test.
    static std::unique_ptr<QRhi> rhi = [] {
        QRhiNullInitParams params;
        return std::unique_ptr<QRhi>(QRhi::create(QRhi::Null, &params));
    }();
    return rhi.get();
}

// Records what the bridge asks of the renderer; resize behaves like the real one (true only for a new
// size, and then a new target texture).
struct FakeRenderer {
    // Names in call order. BridgeFixture::frame() empties the list first, so a comparison covers
    // one frame only; the recorded arguments below are not reset and keep their last values.
    std::vector<std::string> calls;
    std::uint32_t width = 0, height = 0;
    std::unique_ptr<QRhiTexture> texture;
    // Read only when resize makes a texture, so a test that wants another format must set it
    // before the frame that changes the size.
    QRhiTexture::Format format = QRhiTexture::RGBA8;
    std::optional<ObjectId> scene_selected;
    int scene_mode = -1;
    bool sketch_given = false;
    float grid_step = 0, grid_w = 0, grid_l = 0;

    bool resize(std::uint32_t w, std::uint32_t h) {
        // Logged before the size check, so "resize" stands in the list of a frame that changes
        // nothing as well.
        calls.push_back("resize");
        // Width and height start at 0, so the first real size counts as new and yields the first
        // texture.
        if (w == width && h == height) return false;
        width = w;
        height = h;
        // The new texture is made before reset destroys the old one, so the two pointers differ
        // and a test can tell them apart by address.
        texture.reset(null_rhi()->newTexture(format, QSize(int(w), int(h))));
        texture->create();
        return true;
    }
    void sync_scene(QRhiCommandBuffer*, const Scene&, std::optional<ObjectId> selected, int mode) {
        calls.push_back("scene");
        scene_selected = selected;
        scene_mode = mode;
    }
    void sync_sketch(QRhiCommandBuffer*, const std::optional<SketchView>& view, const Camera&) {
        calls.push_back("sketch");
        sketch_given = view.has_value();
    }
    void sync_grid(QRhiCommandBuffer*, float w, float l, float step) {
        calls.push_back("grid");
        grid_w = w;
        grid_l = l;
        grid_step = step;
    }
    void draw(QRhiCommandBuffer*, const Camera&) { calls.push_back("draw"); }
    // Null until the first resize. The pointer is borrowed: the next change of size destroys the
    // texture behind it.
    QRhiTexture* target_texture() const { return texture.get(); }
};

// Runs bridge_frame on shared cells that the tests alter between frames, with the fake renderer in
// place of a real one. The view size is handed in directly, so no window is needed.
struct BridgeFixture : testing::Test {
    AppWindow app{nullptr};
    FakeRenderer renderer;
    // Both change flags start raised, as for a first frame. The scene is empty, so the selected id
    // 4 names no object; the tests only check that the id is passed through. The sketch source
    // stays unset until a test provides one.
    BridgeCells cells{make_cell(true),          make_cell(Scene()), make_cell(std::optional<ObjectId>(4)),
                      make_cell(true),          make_cell(Camera()), make_cell(GridSettings()),
                      {}};
    // Width and height in physical pixels, then the height in logical ones; at scale 1 the two
    // heights agree.
    std::optional<ViewSize> view = ViewSize{760, 744, 744};

    // Runs one frame with a null command buffer, which works because the fake ignores that
    // argument in each of its calls.
    FrameOutcome frame() {
        renderer.calls.clear();
        return bridge_frame(renderer, nullptr, view, cells, app);
    }
    using Calls = std::vector<std::string>;
};

}  // namespace

// Raised flags and a size the renderer has not seen give the full sequence. The scene comes before
// the sketch and grid, and draw is last, after everything it shows has been brought up to date.
TEST_F(BridgeFixture, FirstFrameRebuildsDrawsAndPublishes) {
    app.set_edit_mode(2);
    const FrameOutcome out = frame();
    EXPECT_EQ(renderer.calls, (Calls{"resize", "scene", "sketch", "grid", "draw"}));
    EXPECT_TRUE(out.drawn && out.resized && out.published);
    // A drawn frame lowers both flags; left raised, they would make the next frame repeat the
    // work.
    EXPECT_FALSE(*cells.scene_changed);
    EXPECT_FALSE(*cells.view_changed);
    EXPECT_EQ(renderer.scene_selected, std::optional<ObjectId>(4));
    EXPECT_EQ(renderer.scene_mode, 2);
    EXPECT_FALSE(renderer.sketch_given);
    EXPECT_EQ(app.get_viewport_image().texture, renderer.target_texture());
    EXPECT_EQ(app.get_viewport_image().size, QSize(760, 744));
    EXPECT_EQ(app.get_grid_caption(), QString("Сетка: 10 × 10 мм · 400 × 400 мм"));
}

// A scene change runs everything, a camera move skips only the scene upload, and a new size
// redraws like a camera move but also publishes the new texture. With no reason to draw, the frame
// ends after resize.
TEST_F(BridgeFixture, RebuildRedrawOrNothingByTheFlags) {
    // Uses up the raised flags and the first resize, so that the table starts from a settled 760 ×
    // 744 view.
    frame();
    struct Case {
        const char* what;
        bool scene_changed, view_changed;
        std::optional<ViewSize> view;
        Calls calls;
        bool drawn, published;
    };
    // The order matters: the row with the new size is last because the renderer keeps 800 × 600
    // afterwards. Placed earlier, it would make the next 760 × 744 row a resize too.
    const Case cases[] = {
        {"nothing changed", false, false, ViewSize{760, 744, 744}, {"resize"}, false, false},
        {"camera moved", false, true, ViewSize{760, 744, 744}, {"resize", "sketch", "grid", "draw"}, true, false},
        {"scene changed", true, false, ViewSize{760, 744, 744}, {"resize", "scene", "sketch", "grid", "draw"}, true, false},
        {"both flags", true, true, ViewSize{760, 744, 744}, {"resize", "scene", "sketch", "grid", "draw"}, true, false},
        {"resize alone", false, false, ViewSize{800, 600, 600}, {"resize", "sketch", "grid", "draw"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *cells.scene_changed = c.scene_changed;
        *cells.view_changed = c.view_changed;
        view = c.view;
        // Taken before the frame, to show that a redraw without a resize goes into the texture the
        // window already has.
        const QRhiTexture* before = app.get_viewport_image().texture;
        const FrameOutcome out = frame();
        EXPECT_EQ(renderer.calls, c.calls);
        EXPECT_EQ(out.drawn, c.drawn);
        EXPECT_EQ(out.published, c.published);
        EXPECT_FALSE(*cells.scene_changed);
        EXPECT_FALSE(*cells.view_changed);
        if (!c.published) {
            EXPECT_EQ(app.get_viewport_image().texture, before) << "texture handed over only after a resize";
        } else {
            EXPECT_EQ(app.get_viewport_image().texture, renderer.target_texture());
        }
    }
}

// Without a size the bridge leaves before it touches the renderer. The flags must stay raised, or
// a change made while the view is too small would never reach the screen.
TEST_F(BridgeFixture, TooSmallViewKeepsFlagsAndImage) {
    frame();
    const ViewportTexture shown = app.get_viewport_image();
    *cells.scene_changed = true;
    *cells.view_changed = true;
    view = std::nullopt;
    const FrameOutcome out = frame();
    EXPECT_TRUE(renderer.calls.empty());
    EXPECT_FALSE(out.drawn);
    EXPECT_TRUE(*cells.scene_changed);
    EXPECT_TRUE(*cells.view_changed);
    EXPECT_EQ(app.get_viewport_image(), shown);
    // Growing again rebuilds what changed meanwhile.
    view = ViewSize{900, 700, 700};
    // The new size alone would not bring "scene" into the list, as the "resize alone" case shows;
    // its presence proves that the kept flag was honoured.
    frame();
    EXPECT_EQ(renderer.calls, (Calls{"resize", "scene", "sketch", "grid", "draw"}));
}

// While the sketch tool is open the renderer gets no selection and mode 0, although the cell still
// holds id 4 and the window's edit mode is 1. Neither is overwritten, so both return once the tool
// closes.
TEST_F(BridgeFixture, SketchOpenHidesSelectionAndGizmoAndDrawsTheContour) {
    int asked = 0;
    // Counts the calls, so the test can tell an unasked source from one that returned nothing.
    cells.sketch_view = [&] {
        ++asked;
        return std::optional<SketchView>(SketchView{});
    };
    app.set_edit_mode(1);
    app.set_sketch_open(true);
    frame();
    EXPECT_EQ(renderer.scene_selected, std::nullopt);
    EXPECT_EQ(renderer.scene_mode, 0);
    EXPECT_TRUE(renderer.sketch_given);
    EXPECT_EQ(asked, 1);
    // The first frame lowered the flags, and the scene flag has to be raised again below for the
    // selection and mode to be sent anew.
    app.set_sketch_open(false);
    *cells.scene_changed = true;
    frame();
    EXPECT_EQ(renderer.scene_selected, std::optional<ObjectId>(4));
    EXPECT_EQ(renderer.scene_mode, 1);
    EXPECT_FALSE(renderer.sketch_given);
    EXPECT_EQ(asked, 1) << "the draft is not consulted while the tool is closed";
}

// The signal spy counts writes that change the caption. The grid is synced on each redraw, but the
// text is written only when the step or the grid size gives a different one.
TEST_F(BridgeFixture, CaptionWrittenOnlyWhenItsTextChanges) {
    QSignalSpy spy(&app, &AppWindow::grid_captionChanged);
    frame();
    EXPECT_EQ(spy.count(), 1);
    *cells.view_changed = true;
    frame();
    EXPECT_EQ(spy.count(), 1) << "same step and grid: no write";
    // Coming closer from the starting distance refines the step from 10 mm to 1 mm, which alters
    // the text while the grid keeps its 400 × 400 mm.
    cells.camera->distance = 40;
    *cells.view_changed = true;
    frame();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(app.get_grid_caption(), QString("Сетка: 1 × 1 мм · 400 × 400 мм"));
    *cells.grid = GridSettings{12.5f, 2000.f};
    *cells.view_changed = true;
    frame();
    EXPECT_EQ(renderer.grid_w, 12.5f);
    EXPECT_EQ(renderer.grid_l, 2000.f);
    EXPECT_EQ(app.get_grid_caption(), QString("Сетка: 1 × 1 мм · 12.5 × 2000 мм"));
}

// A texture the window cannot take does not stop the drawing: the frame counts as drawn but not as
// published, one message goes to stderr, and the window's image stays empty.
TEST_F(BridgeFixture, RefusedTextureIsReportedAndNotShown) {
    renderer.format = QRhiTexture::R8;
    testing::internal::CaptureStderr();
    const FrameOutcome out = frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.drawn);
    EXPECT_FALSE(out.published);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // reason after it open.
    EXPECT_EQ(err.rfind("Не удалось показать 3D-сцену: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(app.get_viewport_image().texture, nullptr);
}

// The window size is physical, while the 520 taken by the panels and the top offset are logical.
// At scale 1.5, 1920 × 1200 is 1280 × 800 logical; less 520 and 56 that leaves 760 × 744, or 1140
// × 1116 physical. At 1.25 the deductions are 650 and 70 physical pixels, so 1301 × 761 gives 651
// × 691. The third value stays logical and unrounded.
TEST(ViewSizeTest, WindowExamples) {
    struct Case {
        std::uint32_t w, h;
        float scale, top;
        std::optional<ViewSize> want;
    };
    const Case cases[] = {
        {1280, 800, 1.f, 56, ViewSize{760, 744, 744}},
        {1920, 1200, 1.5f, 56, ViewSize{1140, 1116, 744}},
        {520, 800, 1.f, 56, std::nullopt},   // 520 logical wide: nothing left
        {1040, 800, 2.f, 56, std::nullopt},  // 520 logical at scale 2
        {521, 57, 1.f, 56, ViewSize{1, 1, 1}},
        {800, 56, 1.f, 56, std::nullopt},
        {1301, 761, 1.25f, 56, ViewSize{651, 691, 761 / 1.25f - 56}},  // 650 and 70 rounded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " @" << c.scale);
        EXPECT_EQ(view_size_from_window(c.w, c.h, c.scale, c.top), c.want);
    }
}

TEST(ViewSizeTest, FromTheViewportItem) {
    // The item of a 1280 x 800 window under a 40-high drawn menu bar: 760 x (800 - 40 - 56).
    EXPECT_EQ(view_size_from_item(760, 704, 1.f), (ViewSize{760, 704, 704}));
    // The item's size is already logical and free of panels, so it is only multiplied by the
    // scale: 760 × 1.5 = 1140 and 744 × 1.5 = 1116.
    EXPECT_EQ(view_size_from_item(760, 744, 1.5f), (ViewSize{1140, 1116, 744}));
    EXPECT_EQ(view_size_from_item(0, 744, 1.f), std::nullopt);
    EXPECT_EQ(view_size_from_item(-20, 744, 1.f), std::nullopt);
    // A height of 0.2 comes to no whole pixel, so it counts as no view, just like an empty or
    // negative width.
    EXPECT_EQ(view_size_from_item(300, 0.2, 1.f), std::nullopt);
}

// A taller view at the same distance gets a finer step: at 380, height 700 gives 10 and 844 gives
// 5. Zero and negative heights are accepted and give the coarse step of 100.
TEST(GridStepTest, Examples) {
    struct Case {
        float distance, height, step;
    };
    const Case cases[] = {{380, 700, 10}, {380, 844, 5}, {40, 700, 1}, {5000, 700, 100}, {380, 0, 100},
                          {380, -50, 100}};
    for (const Case& c : cases) {
        Camera camera;
        camera.distance = c.distance;
        EXPECT_EQ(camera.grid_step(c.height), c.step) << c.distance << " / " << c.height;
    }
    EXPECT_EQ(grid_caption_text(10, 400, 400), QString("Сетка: 10 × 10 мм · 400 × 400 мм"));
}

TEST(PlainNumberTest, ShortestWithoutExponent) {
    EXPECT_EQ(plain_number(400), "400");
    EXPECT_EQ(plain_number(12.5f), "12.5");
    EXPECT_EQ(plain_number(0.1f), "0.1");
    EXPECT_EQ(plain_number(1e6f), "1000000");
    EXPECT_EQ(plain_number(2000), "2000");
    EXPECT_EQ(plain_number(10.000001f), "10.000001");
}

// ---- status line ----

// Sizes in the file dialogs: bytes with the Russian plural, then binary units to one decimal with a
// comma, moving up a unit where the tenths would round to 1024.
TEST(FileDialogSizes, RussianWordsAndUnits) {
    // 11, 12, 14 and 112 take "байт" by their last two digits, while 22 and 1023 take "байта" by
    // the last one. 1048575 bytes are 1023.999 КБ, which would round to 1024,0, so the text moves
    // up to 1,0 МБ. A negative size reads as zero.
    const std::vector<std::pair<qint64, const char*>> cases = {
        {-1, "0 байт"},        {0, "0 байт"},          {1, "1 байт"},         {2, "2 байта"},
        {4, "4 байта"},        {5, "5 байт"},          {11, "11 байт"},       {12, "12 байт"},
        {14, "14 байт"},       {21, "21 байт"},        {22, "22 байта"},      {112, "112 байт"},
        {1023, "1023 байта"},  {1024, "1,0 КБ"},       {1536, "1,5 КБ"},      {1023 * 1024, "1023,0 КБ"},
        {1048575, "1,0 МБ"},   {10 * 1048576, "10,0 МБ"}, {5LL << 30, "5,0 ГБ"}, {3LL << 40, "3,0 ТБ"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(data_size_text(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(StatusLine, NewerMessageRestartsTheFifteenSecondClear) {
    // The delay is shared by the whole program, so it is set here rather than taken as another
    // test left it.
    set_status_clear_ms_for_testing(kStatusClearMs);
    AppWindow app(nullptr);
    show_status(app, "первое");
    QTimer* timer = status_timer_for_testing();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(app.get_status_text(), "первое");
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 15000);
    // Some time has to pass first: with the timer still near 15000 ms, a restarted clock could not
    // be told from one that simply ran on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer->remainingTime() < 14950; }, 30000)) << "the clock runs";
    const int left_before = timer->remainingTime();
    show_status(app, "второе");
    EXPECT_GT(timer->remainingTime(), left_before) << "a newer message restarts the clear";
    // Leaves 100 ms for a slow machine between the restart and this reading.
    EXPECT_GE(timer->remainingTime(), 14900);
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer->remainingTime() < left_before; }, 30000));
    const int left_same = timer->remainingTime();
    show_status(app, "второе");  // the same text restarts too
    EXPECT_GT(timer->remainingTime(), left_same);
    show_status(app, "");  // empties at once and cancels the clear
    EXPECT_EQ(app.get_status_text(), "");
    EXPECT_FALSE(timer->isActive());
    // The timer is restarted for each message and not replaced, so the pointer taken at the start
    // still holds.
    EXPECT_EQ(status_timer_for_testing(), timer) << "one timer per thread";
}

TEST(StatusLine, ClearEmptiesTheLineOnceAndOnlyAfterTheLastMessage) {
    set_status_clear_ms_for_testing(150);
    AppWindow app(nullptr);
    QSignalSpy spy(&app, &AppWindow::status_textChanged);
    show_status(app, "готово");
    QElapsedTimer t;
    t.start();
    while (!app.get_status_text().isEmpty() && t.elapsed() < 30000) QTest::qWait(5);
    EXPECT_EQ(app.get_status_text(), "");
    // The stopwatch starts just after the timer, and a coarse Qt timer may fire up to 5% early,
    // 142.5 ms for 150, so the bound lies a little below the delay.
    EXPECT_GE(t.elapsed(), 140);
    // The clear's timer fires once: stopped, it cannot empty the line again.
    EXPECT_FALSE(status_timer_for_testing()->isActive());
    // Delivers whatever is still queued, so a second clear would show in the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 2) << "set, then cleared once; not restarted";
    set_status_clear_ms_for_testing(kStatusClearMs);
}

TEST(StatusLine, WindowGoneBeforeTheClearIsHarmless) {
    set_status_clear_ms_for_testing(50);
    {
        AppWindow app(nullptr);
        show_status(app, "до свидания");
    }
    // The timer belongs to the thread and not to the window, so it still fires here, with the
    // window it was started for already destroyed.
    ASSERT_TRUE(QTest::qWaitFor([] { return !status_timer_for_testing()->isActive(); }, 30000)) << "the clear never ran";
    AppWindow next(nullptr);
    EXPECT_EQ(next.get_status_text(), "");
    set_status_clear_ms_for_testing(kStatusClearMs);
}

// ---- weak window handle ----

TEST(WeakWindowTest, NothingFromAnotherThreadOrAfterTheWindowWent) {
    // The handle gives out the window only on the window's own thread and only while it exists;
    // otherwise lock returns null, and callers must check for that.
    auto app = std::make_unique<AppWindow>(nullptr);
    WeakWindow weak(app.get());
    EXPECT_EQ(weak.lock(), app.get());
    // Starts non-null, so the null found after the join can only have come from lock on the other
    // thread.
    AppWindow* seen_elsewhere = app.get();
    std::thread([&] { seen_elsewhere = weak.lock(); }).join();
    EXPECT_EQ(seen_elsewhere, nullptr);
    app.reset();
    EXPECT_EQ(weak.lock(), nullptr);
}

// ---- about box ----

TEST(AboutBox, ShowsTitleAndTextOverTheWindowOrReportsInTheStatusLine) {
    // This window object has no real window behind it, so the handler cannot call the box function
    // and writes a message to the status line instead.
    AppWindow app(nullptr);
    int shown = 0;
    install_about_handler(app, [&](QWindow&, const QString&, const QString&) { ++shown; });
    app.invoke_show_about();  // no window to own the box
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(app.get_status_text(), "Не удалось открыть окно «О Vexorin».");
    // An empty message also cancels the pending clear, so no timer is left running for this
    // window.
    show_status(app, "");
    EXPECT_EQ(about_text(), "Vexorin 0.1.0 · В разработке\n\nЛокальный 3D-редактор для обучения и творчества.");
    EXPECT_STREQ(kAboutTitle, "О Vexorin");
}

// ---- workers ----

TEST(Workers, OneResultOrAClosedChannel) {
    // The worker closes its channel whether the job returns or throws. An exception does not leave
    // the thread: it shows up as a closed channel without a value. A result can be taken once,
    // after which take gives nothing.
    auto ok = start_job<int>([] { return 42; });
    auto failed = start_job<int>([]() -> int { throw std::runtime_error("x"); });
    // Waiting first makes the checks below certain, as both jobs have then ended and been removed
    // from the count.
    join_workers();
    EXPECT_TRUE(ok->is_closed());
    EXPECT_EQ(ok->take(), std::optional<int>(42));
    EXPECT_EQ(ok->take(), std::nullopt);
    EXPECT_TRUE(failed->is_closed());
    EXPECT_EQ(failed->take(), std::nullopt);
    EXPECT_EQ(running_workers(), 0u);
}

TEST(Workers, ReceiverMayGoFirstAndExitWaitsForTheWorker) {
    // The job refers to these locals, so join_workers must run before the test returns. They are
    // atomic because two threads use them without a lock.
    std::atomic<bool> finished{false}, dropped{false};
    {
        auto channel = start_job<std::vector<int>>([&] {
            while (!dropped) std::this_thread::yield();  // writes only once the receiver is gone
            finished = true;
            return std::vector<int>(1000, 7);
        });
    }  // the poll side dropped its share; the worker still writes into its own
    // Raised only after the block has destroyed the receiver, which guarantees that the result is
    // written with nobody left to read it.
    dropped = true;
    join_workers();
    EXPECT_TRUE(finished);
    EXPECT_EQ(running_workers(), 0u);
}

// ---- start-up ----

namespace {

struct HomeCase {
    const char* what;
    bool home;
    const char* settings;  // nullptr: no file
    const char* width;
    const char* length;
    // Compared as a prefix. Where a home folder exists, the test also requires the closing
    // sentence about the 400 × 400 mm grid.
    const char* status_start;  // "" for none
};

// Makes the missing parent folders first, since an ofstream creates only the file; binary mode
// keeps the text byte for byte.
void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

// Each case starts a whole editor with its own home folder. Unreadable or out-of-range settings do
// not stop the start: both sides fall back to 400 mm, even if only one was wrong, and the reason
// goes to the grid status.
TEST(StartUp, GridSettingsFromTheProjectsFolder) {
    const QByteArray old_home = qgetenv("HOME");
    const QByteArray old_profile = qgetenv("USERPROFILE");
    // qgetenv returns an empty array for an unset variable and for an empty one alike, so whether
    // it was set is kept separately.
    const bool had_profile = qEnvironmentVariableIsSet("USERPROFILE");
    const HomeCase cases[] = {
        {"no settings file", true, nullptr, "400", "400", ""},
        {"12.5 mm wide", true, "{\"width_mm\": 12.5, \"length_mm\": 300}", "12.5", "300", ""},
        {"broken file", true, "{\"width_mm\": ", "400", "400", "Не удалось прочитать настройки: "},
        {"out of range", true, "{\"width_mm\": 5, \"length_mm\": 300}", "400", "400",
         "Не удалось прочитать настройки: Длина и ширина должны быть числами от 10 до 2000 мм. Используется сетка "
         "400 × 400 мм."},
        {"no home folder", false, nullptr, "400", "400", "Не удалось найти папку настроек: Папка пользователя не найдена"},
    };
    for (const HomeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps one case's settings file from being read by the next.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        // Removed so that HOME alone decides whether a user folder is found.
        qunsetenv("USERPROFILE");
        if (c.home) qputenv("HOME", home.path().toUtf8());
        else qunsetenv("HOME");
        const std::filesystem::path folder = std::filesystem::path(home.path().toStdString()) / "Documents" / "Vexorin";
        if (c.settings) write_file(folder / "settings.json", c.settings);

        auto editor = start_editor();
        ASSERT_TRUE(editor.ok()) << editor.error().toStdString();
        AppWindow& app = *editor.value()->main->app;
        EXPECT_EQ(app.get_grid_width(), c.width);
        EXPECT_EQ(app.get_grid_length(), c.length);
        const QString status = app.get_grid_status();
        if (*c.status_start == 0) {
            EXPECT_TRUE(status.isEmpty()) << status.toStdString();
        } else {
            EXPECT_TRUE(status.startsWith(QString::fromUtf8(c.status_start))) << status.toStdString();
            if (c.home) {
                EXPECT_TRUE(status.endsWith(". Используется сетка 400 × 400 мм.")) << status.toStdString();
            }
        }
        // The shared grid, which the bridge draws from, has to agree with the numbers in the
        // window's text fields.
        const GridSettings& grid = *editor.value()->state.grid;
        EXPECT_EQ(plain_number(grid.width_mm), c.width);
        EXPECT_EQ(plain_number(grid.length_mm), c.length);
        // The path depends on the home folder and not on the file: it is set even when the file is
        // missing or broken.
        EXPECT_EQ(editor.value()->settings_path.has_value(), c.home);
        if (c.home) {
            EXPECT_EQ(*editor.value()->settings_path, folder / "settings.json");
        }
    }
    qputenv("HOME", old_home);
    if (had_profile) qputenv("USERPROFILE", old_profile);
}

TEST(StartUp, WindowAndSharedStateStartAsTheEditorNeeds) {
    auto editor = start_editor();
    ASSERT_TRUE(editor.ok()) << editor.error().toStdString();
    Editor& e = *editor.value();
    AppWindow& app = *e.main->app;
    EXPECT_EQ(e.main->window->title(), "Vexorin");
    EXPECT_TRUE(app.get_editor_icon().isNull());
    EXPECT_TRUE(app.get_system_title_stable());
    EXPECT_EQ(app.get_workspace_top(), 56.f);
    EXPECT_EQ(app.get_panel_top(), 56.f);
    EXPECT_EQ(app.get_properties_top(), 56.f);
    EXPECT_EQ(app.get_selection_text(), "Ничего не выбрано");
    // Both flags start raised so that the first frame uploads the scene and draws without waiting
    // for a change.
    EXPECT_TRUE(*e.state.scene_changed);
    EXPECT_TRUE(*e.state.view_changed);
    EXPECT_EQ(e.state.camera->yaw, 0.7f);
    EXPECT_EQ(e.state.camera->pitch, 0.45f);
    EXPECT_EQ(e.state.camera->distance, 380.f);
    EXPECT_EQ(e.state.camera->target, glm::vec3(0, 0, 0));
    EXPECT_TRUE(e.state.scene->objects().empty());
    EXPECT_EQ(e.state.scene->next_id(), 1u);
    EXPECT_FALSE(e.state.selected->has_value());
    EXPECT_FALSE(e.state.current_path->has_value());
    EXPECT_EQ(*e.state.paste_offset, 20.f);
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
    ASSERT_NE(e.bridge, nullptr);
    // One notifier per window.
    auto again = install_viewport_bridge(app, *e.main->window, e.bridge->cells);
    EXPECT_FALSE(again.ok());
}

// A failed load comes back as an error value naming the markup file, so the caller can report it.
TEST(StartUp, MarkupThatDoesNotLoadIsAStartUpError) {
    auto editor = start_editor(QUrl("qrc:/Vexorin/NoSuchWindow.qml"));
    ASSERT_FALSE(editor.ok());
    EXPECT_TRUE(editor.error().contains("NoSuchWindow")) << editor.error().toStdString();
    // A later start still works: the failed attempt left no interface behind.
    EXPECT_EQ(AppWindow::current(), nullptr);
}

// No test here creates a QApplication, though the windows and timers need one, so the shared
// runner has to have it in place before the first test.
int main(int argc, char** argv) { return vx::app::testing_support::run_controller_tests(argc, argv); }
