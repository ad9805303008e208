// main() of the test programs that need Qt's application object before their first test.
#pragma once

#include <gtest/gtest.h>

#include <QtGlobal>

namespace vx::test {

// Without a display, the windows the tests make stay offscreen (unless a platform is named).
inline void offscreen_without_display() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

template <class Application>
int run_with_application(int argc, char** argv) {
    Application application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace vx::test
