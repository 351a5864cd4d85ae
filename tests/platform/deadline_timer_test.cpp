// The deadline timer as an event source of a loop of its own: it fires from
// the loop once its time has passed, once, and not after it is disarmed or
// armed again for later.
#include "platform/deadline_timer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace rl {
namespace {

using Clock = EventLoop::Clock;

TEST(DeadlineTimer, FiresFromTheLoopOnceItsTimeHasPassed) {
    EventLoop loop;
    int fired = 0;
    DeadlineTimer timer(loop, [&] { ++fired; });
    EXPECT_FALSE(timer.armed());
    timer.arm(Clock::now());
    EXPECT_TRUE(timer.armed());
    EXPECT_EQ(fired, 0) << "fired outside the loop";
    // Due already: the loop's turn ends with it, long before its own limit.
    const auto start = Clock::now();
    loop.runOnce(start + std::chrono::seconds(10));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.armed());
    // Once only: a later turn has nothing of it.
    loop.runOnce(Clock::now() + std::chrono::milliseconds(20));
    EXPECT_EQ(fired, 1);
}

TEST(DeadlineTimer, DisarmedOrMovedLaterItDoesNotFire) {
    EventLoop loop;
    int fired = 0;
    DeadlineTimer timer(loop, [&] { ++fired; });
    // Due, then disarmed before the loop looked: nothing.
    timer.arm(Clock::now());
    timer.disarm();
    loop.runOnce(Clock::now() + std::chrono::milliseconds(20));
    EXPECT_EQ(fired, 0);
    // Due, then armed again an hour on: the earlier time is replaced.
    timer.arm(Clock::now());
    timer.arm(Clock::now() + std::chrono::hours(1));
    loop.pollOnce();
    loop.runOnce(Clock::now() + std::chrono::milliseconds(20));
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(timer.armed());
    // The clock's last time point is a time it can be armed for.
    timer.arm(Clock::time_point::max());
    loop.pollOnce();
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace rl
