#include "core/lock_detect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace rl {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Samples taken when the sampler asks, the level a function of the time
// since the load (ms); the result and the time it came at.
struct Outcome {
    LockResult result;
    long long atMs;
};
Outcome run(bool lowMeansLocked, const std::function<bool(long long ms)>& high) {
    const nanoseconds loadEnd = milliseconds(1000);
    LockSampler s(loadEnd, lowMeansLocked);
    for (int i = 0; i < 1000; ++i) {
        const nanoseconds t = s.nextSample();
        const long long ms = std::chrono::duration_cast<milliseconds>(t - loadEnd).count();
        if (s.sample(t, high(ms)) != LockResult::Pending) return {s.result(), ms};
    }
    return {LockResult::Pending, -1};
}

TEST(LockSampler, HoldWindowAndLevel) {
    struct Case {
        const char* what;
        bool low;
        std::function<bool(long long)> high;
        LockResult result;
        long long atMs;  // when the result comes, ms after the load
    } cases[] = {
        // Sampling starts 1 ms after the load; 10 ms held from there.
        {"high at once", false, [](long long) { return true; }, LockResult::Locked, 11},
        {"never high", false, [](long long) { return false; }, LockResult::NotLocked, 201},
        {"high from 50 ms", false, [](long long ms) { return ms >= 50; }, LockResult::Locked, 60},
        {"high from 192 ms: too late to hold 10 ms", false, [](long long ms) { return ms >= 192; },
         LockResult::NotLocked, 201},
        {"high from 191 ms: held 10 ms at the end of the window", false, [](long long ms) { return ms >= 191; },
         LockResult::Locked, 201},
        // A low pulse breaks the hold, which starts again after it.
        {"a pulse low at 8 ms", false, [](long long ms) { return ms != 8; }, LockResult::Locked, 19},
        {"pulsing every 5 ms", false, [](long long ms) { return ms % 5 != 0; }, LockResult::NotLocked, 201},
        {":low, low at once", true, [](long long) { return false; }, LockResult::Locked, 11},
        {":low, always high", true, [](long long) { return true; }, LockResult::NotLocked, 201},
    };
    for (const Case& c : cases) {
        const Outcome o = run(c.low, c.high);
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.atMs, c.atMs) << c.what;
    }
}

TEST(LockSampler, IgnoresEarlySamplesAndKeepsItsResult) {
    LockSampler s(milliseconds(0), false);
    EXPECT_EQ(s.nextSample(), kLockSettle);
    // Before the settle time nothing counts, not even a long high level.
    EXPECT_EQ(s.sample(nanoseconds(500'000), true), LockResult::Pending);
    EXPECT_EQ(s.sample(milliseconds(1), true), LockResult::Pending);
    EXPECT_EQ(s.sample(milliseconds(10), true), LockResult::Pending);  // held 9 ms
    EXPECT_EQ(s.sample(milliseconds(11), true), LockResult::Locked);
    EXPECT_EQ(s.sample(milliseconds(12), false), LockResult::Locked);
    EXPECT_STREQ(lockResultText(LockResult::Locked), "LOCKED");
    EXPECT_STREQ(lockResultText(LockResult::NotLocked), "NOT LOCKED");
}

}  // namespace
}  // namespace rl
