#include "core/delay.h"


#include <gtest/gtest.h>

#include "core/runtime_error.h"

namespace rl {
namespace {

TEST(DwellWait, PassCounts) {
    struct Case {
        float seconds, rate;
        uint64_t passes;
    } cases[] = {
        {3, 100000, 300000}, {1, 2, 2}, {1, 2.5f, 2}, {1, 1.5f, 1}, {1, 1, 1},
        {0, 100000, 1},      {-1, 100000, 1},
        {1, 20000000, 20000000},  // past 16 777 216, which a single-precision counter cannot count
    };
    for (const Case& k : cases) EXPECT_EQ(dwellWait(k.seconds, k.rate), k.passes) << k.seconds << " * " << k.rate;
}

TEST(Calibration, RateFormulaAndReport) {
    // 300 000 passes measured as 2.5 s
    const float ktd = calibratedRate(100000.0f, 2.5, 3.0f);
    EXPECT_EQ(ktd, 120000.0f);
    const auto lines = calibrationReport(ktd, 2.5f, 1.0f);
    EXPECT_EQ(lines[0], "ktd =    120000.000 ");
    EXPECT_EQ(lines[1], "T   =     2.500 s");
    EXPECT_EQ(lines[2], "check 1s :       1.000 s");
}

TEST(Calibration, ZeroMeasurementIsDivisionByZero) {
    EXPECT_THROW(calibratedRate(100000.0f, 0.0, 3.0f), RuntimeError);
}

TEST(Calibration, MidnightBetweenReadingsIsPutRight) {
    EXPECT_DOUBLE_EQ(elapsedSince(86399.0, 1.5), 2.5);
    EXPECT_DOUBLE_EQ(elapsedSince(10.0, 12.5), 2.5);
}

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
    int presents = 0;
    calibrateDelay(console, ktd, twait, steppingClock, [&] { ++presents; });
    EXPECT_EQ(ktd, 120000.0f);
    EXPECT_EQ(twait, 1.0f);
    EXPECT_EQ(presents, 2);
    EXPECT_EQ(console.rowText(10).substr(9, 20), "ktd =    120000.000 ");
    EXPECT_EQ(console.rowText(12).substr(9, 17), "T   =     2.500 s");
    EXPECT_EQ(console.rowText(14).substr(9, 24), "check 1s :       2.500 s");
}

}  // namespace
}  // namespace rl
