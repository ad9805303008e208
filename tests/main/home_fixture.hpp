// A temporary home folder for the editor a test starts, and the controller fixture that starts the
// editor there with scripted dialogs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "fake_dialogs.hpp"
#include "main/listing.hpp"
#include "main/main.hpp"

namespace vx::app::testing_support {

// HOME names a fresh folder until the test ends; USERPROFILE is unset meanwhile, so HOME is the
// profile on every system. Declared before the editor, it outlives it.
class TemporaryHome {
public:
    TemporaryHome()
        : old_home_(qgetenv("HOME")),
          old_profile_(qgetenv("USERPROFILE")),
          had_home_(qEnvironmentVariableIsSet("HOME")),
          had_profile_(qEnvironmentVariableIsSet("USERPROFILE")) {
        use();
        qunsetenv("USERPROFILE");
    }
    ~TemporaryHome() {
        if (had_home_) qputenv("HOME", old_home_);
        else qunsetenv("HOME");
        if (had_profile_) qputenv("USERPROFILE", old_profile_);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    bool valid() const { return dir_.isValid(); }
    // HOME names this folder again, after a test took it away.
    void use() const { qputenv("HOME", QFile::encodeName(dir_.path())); }
    std::filesystem::path path() const { return std::filesystem::path(QFile::encodeName(dir_.path()).toStdString()); }
    // Where the editor keeps projects; it does not exist until made.
    std::filesystem::path projects() const { return path() / "Documents" / "Vexorin"; }
    std::filesystem::path make_projects() const {
        std::filesystem::create_directories(projects());
        return projects();
    }

private:
    QTemporaryDir dir_;
    QByteArray old_home_, old_profile_;
    bool had_home_, had_profile_;
};

// The editor started over a temporary home with its projects folder, once its start-up listing has
// ended; start() again restarts it there.
struct EditorAtHome : ::testing::Test {
    static constexpr int kPatienceMs = 30000;  // long enough for a machine busy with other work

    TemporaryHome home;
    FakeDialogs fake;
    std::unique_ptr<Editor> editor;
    AppWindow* app = nullptr;
    std::filesystem::path folder;  // the projects folder

    void SetUp() override {
        ASSERT_TRUE(home.valid());
        folder = home.make_projects();
        start();
    }
    virtual void start() {
        editor.reset();
        auto started = start_editor({}, fake.dialogs());
        ASSERT_TRUE(started.ok()) << started.error().toStdString();
        editor = std::move(started.value());
        app = editor->main->app.get();
        ASSERT_TRUE(library_settled()) << "the start-up listing never ended";
    }
    void TearDown() override { editor.reset(); }

    bool library_settled() { return QTest::qWaitFor([&] { return library_idle(*app); }, kPatienceMs); }
};

}  // namespace vx::app::testing_support
