// The points of sweeps and lists: linear and logarithmic spacing, up and
// down, a list with one dwell or one per point, and the limits of each.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "core/sweep_points.h"

namespace rl {
namespace {

using std::chrono::nanoseconds;

// Drops the dwells and keeps the loading order, so that a whole sweep can be compared with a plain
// list of MHz values.
std::vector<double> frequencies(const SweepPoints& p) {
    std::vector<double> out;
    for (const SweepPoint& q : p.points) out.push_back(q.fsMHz);
    return out;
}

// Builds a sweep request, with defaults for what a test does not care about: 0.1 s dwell, linear,
// up. Nothing is checked here, so a bad value reaches sweepPoints as it is.
SweepRange range(double start, double stop, long points, double dwell = 0.1,
                 SweepSpacing spacing = SweepSpacing::Linear, SweepDirection direction = SweepDirection::Up) {
    SweepRange r;
    r.startMHz = start;
    r.stopMHz = stop;
    r.points = points;
    r.dwellSeconds = dwell;
    r.spacing = spacing;
    r.direction = direction;
    return r;
}

struct SpacingCase {
    const char* name;
    SweepRange range;
    std::vector<double> expected;
};

// Exact values: each point is the extended-precision value rounded once, so
// 0.1 steps land on the doubles 430.1, 430.2, ... as typed, and the ends are
// start and stop as given.
TEST(SweepPoints, SpacingAndDirectionGiveThePointsInLoadingOrder) {
    // Up means from start to stop even when start is the higher, so 440 to 430 falls. Down turns
    // the order round, so 430 to 440 begins at 440. With n points there are n - 1 steps: 430 to
    // 440 in 5 points steps by 10 / 4 = 2.5, and 1 to 1000 in 4 points has the ratio 1000^(1/3) =
    // 10.
    const std::vector<SpacingCase> cases = {
        {"linear up", range(430, 440, 5), {430, 432.5, 435, 437.5, 440}},
        {"linear, start above stop", range(440, 430, 3), {440, 435, 430}},
        {"linear down", range(430, 440, 3, 0.1, SweepSpacing::Linear, SweepDirection::Down), {440, 435, 430}},
        {"tenths", range(430, 431, 11),
         {430, 430.1, 430.2, 430.3, 430.4, 430.5, 430.6, 430.7, 430.8, 430.9, 431}},
        {"two points", range(100, 200, 2), {100, 200}},
        {"one frequency", range(145, 145, 3), {145, 145, 145}},
        {"log decades", range(1, 1000, 4, 0.1, SweepSpacing::Logarithmic), {1, 10, 100, 1000}},
        {"log octaves down", range(100, 800, 4, 0.1, SweepSpacing::Logarithmic, SweepDirection::Down),
         {800, 400, 200, 100}},
    };
    for (const SpacingCase& c : cases) {
        const SweepPoints p = sweepPoints(c.range);
        ASSERT_TRUE(p) << c.name << ": " << p.error;
        EXPECT_EQ(frequencies(p), c.expected) << c.name;
    }
}

// A logarithmic sweep has equal ratios between neighbours; a linear one
// equal differences; both are the same from one run to the next.
TEST(SweepPoints, LongSweepsKeepTheirSpacingAndRepeatExactly) {
    // Uses the most points and the shortest dwell that are taken, so errors that pile up from
    // point to point would show here.
    const SweepPoints log = sweepPoints(range(35, 4400, 65535, 0.001, SweepSpacing::Logarithmic));
    ASSERT_TRUE(log) << log.error;
    ASSERT_EQ(log.points.size(), 65535u);
    // 65535 points have 65534 ratios between them.
    const long double ratio = std::pow(4400.0L / 35.0L, 1.0L / 65534.0L);
    for (size_t i = 1; i < log.points.size(); ++i) {
        const long double r = static_cast<long double>(log.points[i].fsMHz) / log.points[i - 1].fsMHz;
        // Rounding each point to a double shifts a ratio by a few parts in 1e16. The limit of
        // 1e-12 leaves room for that but still shows a wrong step.
        ASSERT_NEAR(static_cast<double>(r), static_cast<double>(ratio), 1e-12) << i;
    }
    // The ends must be exact, not merely near: a power worked out for the last point could miss
    // 4400 by a rounding.
    EXPECT_EQ(log.points.front().fsMHz, 35);
    EXPECT_EQ(log.points.back().fsMHz, 4400);
    EXPECT_EQ(frequencies(sweepPoints(range(35, 4400, 65535, 0.001, SweepSpacing::Logarithmic))), frequencies(log));

    const SweepPoints lin = sweepPoints(range(400, 500, 1001));
    ASSERT_TRUE(lin) << lin.error;
    // For i = 1 the text is 4001e-1, which std::stod reads as the double nearest 400.1. Adding 0.1
    // again and again would drift away from these values.
    for (size_t i = 0; i < lin.points.size(); ++i) {
        // 400 + i / 10, rounded once: the double nearest to the decimal value
        EXPECT_EQ(lin.points[i].fsMHz, std::stod(std::to_string(4000 + i) + "e-1")) << i;
    }
}

TEST(SweepPoints, DwellsAreKeptToTheNanosecond) {
    const SweepPoints p = sweepPoints(range(1, 2, 2, 0.001));
    ASSERT_TRUE(p);
    EXPECT_EQ(p.points[0].dwell, nanoseconds(1'000'000));
    EXPECT_EQ(p.points[1].dwell, nanoseconds(1'000'000));
    EXPECT_EQ(sweepPoints(range(1, 2, 2, 1000)).points[0].dwell, nanoseconds(1'000'000'000'000));
    // 0.0123456789 s is 12345678.9 ns: rounding gives 12345679, while cutting off the fraction
    // would give 12345678.
    EXPECT_EQ(sweepPoints(range(1, 2, 2, 0.0123456789)).points[0].dwell, nanoseconds(12'345'679));
}

struct RefusalCase {
    const char* name;
    SweepRange range;
    std::string error;
};

TEST(SweepPoints, ValuesOutsideTheLimitsAreRefusedNamingThem) {
    // NaN needs a check of its own: a test for below or above a limit is false for it and would
    // let it through.
    const std::vector<RefusalCase> cases = {
        {"one point", range(1, 2, 1), "a sweep needs 2 points at least, not 1"},
        {"65536 points", range(1, 2, 65536), "a sweep takes 65535 points at most, not 65536"},
        {"short dwell", range(1, 2, 2, 0.0009), "the dwell 0.0009 s is below 1 ms"},
        {"long dwell", range(1, 2, 2, 1000.5), "the dwell 1000.5 s is above 1000 s"},
        {"dwell not a number", range(1, 2, 2, NAN), "the dwell is not a number"},
        {"infinite stop", range(1, INFINITY, 2), "the stop frequency is not a finite number"},
        {"log from 0", range(0, 100, 3, 0.1, SweepSpacing::Logarithmic),
         "a logarithmic sweep needs a start and a stop above 0 MHz"},
        {"log to a negative", range(10, -5, 3, 0.1, SweepSpacing::Logarithmic),
         "a logarithmic sweep needs a start and a stop above 0 MHz"},
    };
    for (const RefusalCase& c : cases) {
        const SweepPoints p = sweepPoints(c.range);
        EXPECT_FALSE(p) << c.name;
        EXPECT_EQ(p.error, c.error) << c.name;
        // A refusal leaves no partial sweep behind, only the error text.
        EXPECT_TRUE(p.points.empty()) << c.name;
    }
    // The limits themselves are taken.
    EXPECT_TRUE(sweepPoints(range(1, 2, 65535, 0.001)));
    EXPECT_TRUE(sweepPoints(range(1, 2, 2, 1000)));
}

TEST(SweepPoints, AListTakesOneDwellForAllOrOnePerPoint) {
    const SweepPoints one = listPoints({{145, 435.5, 50}, {0.25}});
    ASSERT_TRUE(one) << one.error;
    EXPECT_EQ(frequencies(one), (std::vector<double>{145, 435.5, 50}));
    for (const SweepPoint& p : one.points) EXPECT_EQ(p.dwell, nanoseconds(250'000'000));

    // With more than one dwell the counts must match, and each dwell belongs to the frequency at
    // the same place.
    const SweepPoints each = listPoints({{145, 435.5, 50}, {0.001, 2, 1000}});
    ASSERT_TRUE(each) << each.error;
    EXPECT_EQ(each.points[0].dwell, nanoseconds(1'000'000));
    EXPECT_EQ(each.points[1].dwell, nanoseconds(2'000'000'000));
    EXPECT_EQ(each.points[2].dwell, nanoseconds(1'000'000'000'000));

    EXPECT_TRUE(listPoints({std::vector<double>(4096, 100.0), {0.01}}));
    // Positions in the texts count from 1: 0.0005 is the second dwell, so it is named as point 2.
    // The single 2000 s dwell belongs to no one point and is refused without a number. An empty
    // dwell list counts as 0 dwells and gets no default.
    const std::vector<std::pair<SweepList, std::string>> refused = {
        {{{}, {0.1}}, "the list has no frequencies"},
        {{std::vector<double>(4097, 100.0), {0.01}}, "a list of 4097 frequencies: it takes 4096 at most"},
        {{{1, 2, 3}, {0.1, 0.2}}, "a list of 3 frequencies takes one dwell or 3, not 2"},
        {{{1, 2, 3}, {}}, "a list of 3 frequencies takes one dwell or 3, not 0"},
        {{{1, 2, 3}, {0.1, 0.0005, 0.1}}, "point 2: the dwell 0.0005 s is below 1 ms"},
        {{{1, 2, 3}, {2000}}, "the dwell 2000 s is above 1000 s"},
        {{{1, NAN}, {0.1}}, "frequency 2 is not a finite number"},
    };
    for (const auto& [list, error] : refused) {
        const SweepPoints p = listPoints(list);
        EXPECT_FALSE(p) << error;
        EXPECT_EQ(p.error, error);
    }
}

}  // namespace
}  // namespace rl
