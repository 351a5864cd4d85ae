/*
 * Checks the delay arithmetic: seconds and a rate become a count of passes, a measured time
 * corrects that rate, and two clock readings become an elapsed time.
 */
#include "core/delay.h"


#include <gtest/gtest.h>

#include "core/runtime_error.h"

namespace rl {
namespace {

TEST(DwellWait, PassCounts) {
    const volatile std::sig_atomic_t running = 0;
    struct Case {
        float seconds, rate;
        uint64_t passes;
    } cases[] = {
        {3, 100000, 300000}, {1, 2, 2}, {1, 2.5f, 2}, {1, 1.5f, 1}, {1, 1, 1},
        {0, 100000, 1},      {-1, 100000, 1},
        {1, 20000000, 20000000},  // past 16 777 216, which a single-precision counter cannot count
    };
    // The product is cut down, not rounded (1 * 1.5 gives 1), and zero or negative seconds still
    // count one pass.
    for (const Case& k : cases) EXPECT_EQ(dwellWait(k.seconds, k.rate, &running), k.passes) << k.seconds << " * " << k.rate;
}

TEST(Calibration, RateFormulaAndReport) {
    // 300 000 passes measured as 2.5 s
    const float ktd = calibratedRate(100000.0f, 2.5, 3.0f);
    // 100000 * 3 / 2.5 = 120000.
    EXPECT_EQ(ktd, 120000.0f);
    const auto lines = calibrationReport(ktd, 2.5f, 1.0f);
    EXPECT_EQ(lines[0], "ktd =    120000.000 ");
    EXPECT_EQ(lines[1], "T   =     2.500 s");
    EXPECT_EQ(lines[2], "check 1s :       1.000 s");
}

TEST(DwellWait, StopsWhenTheStopFlagIsSet) {
    const volatile std::sig_atomic_t stopped = 1;
    // The first pass counts even with the flag already set, so the result is 1, not 0.
    EXPECT_EQ(dwellWait(1, 1e9f, &stopped), 1u);
}

TEST(Calibration, ZeroMeasurementIsDivisionByZero) {
    EXPECT_THROW(calibratedRate(100000.0f, 0.0, 3.0f), RuntimeError);
}

TEST(Calibration, MidnightBetweenReadingsIsPutRight) {
    // The second reading is smaller, so a day is added: 1.5 + 86400 - 86399 = 2.5.
    EXPECT_DOUBLE_EQ(elapsedSince(86399.0, 1.5), 2.5);
    EXPECT_DOUBLE_EQ(elapsedSince(10.0, 12.5), 2.5);
}

}  // namespace
}  // namespace rl
