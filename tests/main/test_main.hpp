// main() of the controller's test programs: the platform is set up as start-up sets it (basic render
// loop, OpenGL, Fusion) before the application object exists.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include "../qt_test_main.hpp"
#include "main/main.hpp"

namespace vx::app::testing_support {

// Tests of the display: under the X server the test runs with.
inline int run_window_tests(int argc, char** argv) {
    prepare_platform();
    return vx::test::run_with_application<QApplication>(argc, argv);
}

// Tests without a display: their windows stay offscreen unless a platform is named.
inline int run_controller_tests(int argc, char** argv) {
    vx::test::offscreen_without_display();
    return run_window_tests(argc, argv);
}

}  // namespace vx::app::testing_support
