#include "platform/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace rl {
namespace {

TEST(Clock, SecondsSinceLocalMidnightAtFullResolution) {
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const double expected = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    const double got = readClock();
    double diff = std::abs(got - expected);
    diff = std::min(diff, 86400.0 - diff);  // across midnight
    EXPECT_LT(diff, 2.0);
    EXPECT_GE(got, 0.0);
    EXPECT_LT(got, 86401.0);
    // Readings change far more often than the PC timer's 55 ms ticks.
    double a = readClock(), b = a;
    for (int i = 0; i < 1000000 && b == a; ++i) b = readClock();
    EXPECT_NE(a, b);
    EXPECT_LT(std::abs(b - a), 0.001);
}

}  // namespace
}  // namespace rl
