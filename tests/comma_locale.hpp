// A C locale with a decimal comma for the tests that read and write numbers under one.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vx::test {

// Switches the C locale to one with a decimal comma; generates ru_RU into the build folder when the
// system has none installed but has the locale sources.
inline bool use_comma_c_locale() {
    for (const char* name : {"ru_RU.UTF-8", "ru_RU.utf8", "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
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

}  // namespace vx::test
