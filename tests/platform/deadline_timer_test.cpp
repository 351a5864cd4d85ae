// The deadline timer as an event source of a loop of its own: it fires from
// the loop once its time has passed, once, and not after it is disarmed or
// armed again for later; with a fake clock, in the order of the times, and
// handlers may disarm or destroy timers, their own included.
#include "platform/deadline_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/fake_clock.h"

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

TEST(DeadlineTimer, WithAFakeClockTimersFireOnceTheirTimeHasComeInTimeOrderOnce) {
    using std::chrono::milliseconds;
    test::FakeClock clock;
    EventLoop loop(clock.now());
    std::string fired;
    DeadlineTimer a(loop, [&] { fired += 'a'; }), b(loop, [&] { fired += 'b'; }), c(loop, [&] { fired += 'c'; });
    const auto start = clock.t;
    // Neither the order of arming nor that of construction is that of the times.
    a.arm(start + milliseconds(30));
    b.arm(start + milliseconds(12));
    c.arm(start + milliseconds(10));
    const struct {
        milliseconds at;
        const char* fired;
    } steps[] = {
        {milliseconds(0), ""}, {milliseconds(9), ""},    {milliseconds(25), "cb"},
        {milliseconds(25), "cb"}, {milliseconds(29), "cb"}, {milliseconds(30), "cba"}, {milliseconds(3600000), "cba"},
    };
    for (const auto& s : steps) {
        clock.t = start + s.at;
        loop.pollOnce();
        EXPECT_EQ(fired, s.fired) << s.at.count() << " ms";
    }
    EXPECT_FALSE(a.armed() || b.armed() || c.armed());
}

TEST(DeadlineTimer, AHandlerMayDisarmOrDestroyTimersDueInItsTurnItsOwnIncluded) {
    using std::chrono::milliseconds;
    test::FakeClock clock;
    EventLoop loop(clock.now());
    std::string fired;
    std::unique_ptr<DeadlineTimer> first, third;
    DeadlineTimer second(loop, [&] { fired += '2'; });
    DeadlineTimer fourth(loop, [&] { fired += '4'; });
    first = std::make_unique<DeadlineTimer>(loop, [&] {
        fired += '1';
        second.disarm();
        third.reset();
        first.reset();
    });
    third = std::make_unique<DeadlineTimer>(loop, [&] { fired += '3'; });
    first->arm(clock.t + milliseconds(1));
    second.arm(clock.t + milliseconds(2));
    third->arm(clock.t + milliseconds(3));
    fourth.arm(clock.t + milliseconds(4));
    // All four due in one turn.
    clock.advance(milliseconds(10));
    loop.pollOnce();
    EXPECT_EQ(fired, "14");
    EXPECT_EQ(first, nullptr);
    EXPECT_FALSE(second.armed());
    // The disarmed one still works.
    second.arm(clock.t);
    loop.pollOnce();
    loop.pollOnce();
    EXPECT_EQ(fired, "142");
}

}  // namespace
}  // namespace rl
