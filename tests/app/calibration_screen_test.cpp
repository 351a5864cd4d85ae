#include "app/calibration_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace rl {
namespace {

// A clock that advances by a fixed step per reading makes every measurement
// the same; a fast machine's first runs are then too short and repeated.
double g_fakeTime = 0;
double g_step = 0;
double steppingClock() {
    const double t = g_fakeTime;
    g_fakeTime += g_step;
    return t;
}

TEST(Calibration, WritesTheReportAtItsRows) {
    TextConsole console;
    float ktd = 0, twait = 0;
    g_fakeTime = 1000.0;
    g_step = 2.5;  // each measured run lasts 2.5 s by this clock
    const volatile std::sig_atomic_t running = 0;
    Calibration c = measureDelay(console, ktd, twait, steppingClock, &running);
    EXPECT_EQ(ktd, 120000.0f);
    EXPECT_EQ(twait, 1.0f);
    EXPECT_EQ(console.rowText(14).substr(9, 24), std::string(24, ' ')) << "the check's row before the check";
    checkDelay(console, c, twait, steppingClock, &running);
    EXPECT_EQ(console.rowText(10).substr(9, 20), "ktd =    120000.000 ");
    EXPECT_EQ(console.rowText(12).substr(9, 17), "T   =     2.500 s");
    EXPECT_EQ(console.rowText(14).substr(9, 24), "check 1s :       2.500 s");
}

}  // namespace
}  // namespace rl
