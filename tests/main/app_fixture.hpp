// A window interface without a window and a fresh set of controller cells, for handler tests.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QLocale>

#include "main/main.hpp"
#include "main/selection.hpp"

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

// Switches the process to a locale with a decimal comma (C and Qt); generates ru_RU into the build
// folder when the system has none installed but has the locale sources.
inline bool use_comma_locale() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    for (const char* name : {"ru_RU.UTF-8", "ru_RU.utf8", "de_DE.UTF-8", "de_DE.utf8"}) {
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') return true;
    }
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(VEXORIN_TEST_BUILD_DIR) / "test-locales";
    std::error_code ec;
    if (!fs::exists(dir / "ru_RU.UTF-8", ec)) {
        if (!fs::exists("/usr/share/i18n/locales/ru_RU", ec)) return false;
        fs::create_directories(dir, ec);
        const std::string command = "localedef -i ru_RU -f UTF-8 '" + (dir / "ru_RU.UTF-8").string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0 && !fs::exists(dir / "ru_RU.UTF-8", ec)) return false;
    }
    ::setenv("LOCPATH", dir.c_str(), 1);
    const bool ok = std::setlocale(LC_ALL, "ru_RU.UTF-8") && std::localeconv()->decimal_point[0] == ',';
    ::unsetenv("LOCPATH");
    return ok;
}

inline void restore_c_locale() {
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
}

inline int run_tests_with_app(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace vx::app::testing_support
