// Another process holds the recent list's lock for 10 s (a second editor stopped in a debugger): a save
// with real X keys lands at once, the window answers real pointer moves throughout, and the status line
// says that the list was not updated and why. A failing run leaves its last pictures in build/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>

#include "main/listing.hpp"
#include "project/project.hpp"
#include "window_driver.hpp"
#include "x11_input.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;
namespace fs = std::filesystem;

namespace {

constexpr int kHeldMs = 10000;
constexpr qint64 kAnswerMs = 100;

// The UI thread's time spent drawing frames. Under load llvmpipe may take longer than the answer
// limit for one frame; drawing is not what the lock could stall, so the round trip leaves it out.
struct FrameClock {
    QElapsedTimer clock;
    qint64 started = -1;
    qint64 drawing = 0;
    QMetaObject::Connection begin, end;
    explicit FrameClock(QQuickWindow& window) {
        clock.start();
        begin = QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [this] { started = clock.elapsed(); },
                                 Qt::DirectConnection);
        end = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            if (started >= 0) drawing += clock.elapsed() - started;
            started = -1;
        }, Qt::DirectConnection);
    }
    ~FrameClock() {
        QObject::disconnect(begin);
        QObject::disconnect(end);
    }
};

// Moves the real pointer onto the button and waits until the button is hovered: the milliseconds from
// the X server having the motion to the window having handled it, less the frames drawn meanwhile.
qint64 pointer_round_trip(QQuickWindow& window, QQuickItem& button, FrameClock& frames) {
    const QPoint at = window.mapToGlobal(button.mapToScene(QPointF(button.width() / 2, button.height() / 2)).toPoint());
    run(xdotool(), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    QElapsedTimer t;
    t.start();
    const qint64 drawn_before = frames.drawing;
    while (!button.property("hovered").toBool()) {
        if (t.elapsed() > 30000) return t.elapsed();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return std::max<qint64>(0, t.elapsed() - (frames.drawing - drawn_before));
}

TEST(RecentLockWindow, AHeldRecentListNeverHoldsTheWindowOrTheSave) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
    if (xdotool().isEmpty()) GTEST_SKIP() << "xdotool is not installed: real X input cannot be sent";
    if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty()) GTEST_SKIP() << "flock (util-linux) is missing";
    WindowDriver w;
    ASSERT_TRUE(w.start());
    const fs::path project = w.open_saved_project("Деталь.vxn");
    ASSERT_FALSE(project.empty());
    ASSERT_TRUE(wait_for([&] { return library_idle(*w.app); }));
    ASSERT_TRUE(w.click(QStringLiteral("shapeCube")));
    ASSERT_TRUE(w.app->get_unsaved());
    QQuickItem* cube = w.item(QStringLiteral("shapeCube"));
    QQuickItem* sphere = w.item(QStringLiteral("shapeSphere"));
    ASSERT_TRUE(cube && sphere);

    // The other process takes the lock and says so on its output.
    const fs::path lock = w.folder / ".projects.json.lock";
    QProcess holder;
    holder.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), QString::fromStdString(lock.string()),
                                           QStringLiteral("sh"), QStringLiteral("-c"),
                                           QStringLiteral("echo held; exec sleep %1").arg(kHeldMs / 1000)});
    ASSERT_TRUE(wait_for([&] {
        holder.waitForReadyRead(10);
        return holder.readAllStandardOutput().contains("held") || holder.state() == QProcess::NotRunning;
    })) << "the lock was never taken";
    ASSERT_EQ(holder.state(), QProcess::Running);
    QElapsedTimer held;
    held.start();

    // Ctrl+S as the keyboard sends it; the window handles it while the pointer keeps moving.
    run(xdotool(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(w.window->winId())});
    run(xdotool(), {QStringLiteral("key"), QStringLiteral("ctrl+%1").arg(kKeyS)});
    FrameClock frames(*w.window);
    qint64 slowest = 0;
    int slowest_move = 0;
    int moves = 0;
    bool saved_while_held = false;
    while (holder.state() == QProcess::Running && held.elapsed() < kHeldMs + 5000) {
        const qint64 answer = pointer_round_trip(*w.window, moves % 2 ? *sphere : *cube, frames);
        if (answer > slowest) {
            slowest = answer;
            slowest_move = moves;
        }
        ++moves;
        if (!saved_while_held && !w.app->get_unsaved()) {
            auto read = project::load(project);
            saved_while_held = read.ok() && read->objects().size() == 1 && holder.state() == QProcess::Running;
        }
        if (moves == 10) w.shot("recent_lock", "save_while_the_list_is_held");
        holder.waitForFinished(20);
    }
    holder.waitForFinished(5000);
    std::printf("pointer moves answered while the lock was held: %d, slowest %lld ms besides drawing (move %d), "
                "%lld ms drawn\n",
                moves, static_cast<long long>(slowest), slowest_move, static_cast<long long>(frames.drawing));
    EXPECT_GE(held.elapsed(), kHeldMs - 1000) << "the lock was not held for the whole time";
    EXPECT_GT(moves, 20);
    EXPECT_LE(slowest, kAnswerMs) << "the window stalled on a pointer move";
    EXPECT_TRUE(saved_while_held) << "the save waited for the lock";
    EXPECT_FALSE(w.text_of(QStringLiteral("tabTitle")).endsWith(QStringLiteral(" *")));

    // The list was not updated, and the status line says why, naming the list's lock.
    ASSERT_TRUE(wait_for([&] { return library_idle(*w.app); }));
    const QString told = w.text_of(QStringLiteral("statusToastText"));
    EXPECT_TRUE(told.startsWith(QStringLiteral("Проект сохранён, но список не обновлён: "))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral(".projects.json"))) << told.toStdString();
    w.shot("recent_lock", "told_after_the_lock");
    join_workers();
}

}  // namespace

int main(int argc, char** argv) { return run_window_tests(argc, argv); }
