// The event loop over real pipes: the order handlers run in, watches with
// work of their own, the pass that never waits, and deadlines of any length;
// with a fake clock, when its timers fire and when it may wait.
#include "platform/event_loop.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/fake_clock.h"

namespace rl {
namespace {

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (pipe(fds) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
    ~Pipe() {
        close(r);
        close(w);
    }
    void put() { EXPECT_EQ(write(w, "x", 1), 1); }
    void take() {
        char c;
        EXPECT_EQ(read(r, &c, 1), 1);
    }
};

TEST(EventLoop, WatchesMarkedFirstRunBeforeAllOthersEachGroupInOrder) {
    EventLoop loop;
    Pipe a, b, key, c;
    std::string order;
    loop.watch(a.r, POLLIN, [&](short) { order += 'a', a.take(); });
    loop.watch(b.r, POLLIN, [&](short) { order += 'b', b.take(); });
    loop.watch(key.r, POLLIN, [&](short) { order += 'k', key.take(); }, true);
    loop.watch(c.r, POLLIN, [&](short) { order += 'c', c.take(); });
    c.put();
    a.put();
    key.put();
    b.put();
    loop.runOnce(std::nullopt);
    EXPECT_EQ(order, "kabc");
}

TEST(EventLoop, AWatchMarkedReadyRunsEveryTurnWithoutWaiting) {
    EventLoop loop;
    Pipe idle;
    int runs = 0;
    short seen = -1;
    const int id = loop.watch(idle.r, 0, [&](short revents) {
        ++runs;
        seen = revents;
    });
    loop.setReady(id, true);
    // No deadline and nothing readable: the turn must not wait.
    loop.runOnce(std::nullopt);
    loop.runOnce(std::nullopt);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(seen, 0);
    loop.setReady(id, false);
    loop.runOnce(EventLoop::Clock::now() + std::chrono::milliseconds(20));
    EXPECT_EQ(runs, 2);
    // Unwatched, it is not run, ready or not.
    loop.setReady(id, true);
    loop.unwatch(id);
    loop.runOnce(EventLoop::Clock::now() + std::chrono::milliseconds(20));
    EXPECT_EQ(runs, 2);
}

TEST(EventLoop, APassRunsTheReadyHandlersWithoutTheHooksAndNeverWaits) {
    EventLoop loop;
    Pipe ready, silent;
    int hooks = 0, readyRuns = 0, silentRuns = 0;
    loop.beforeWait([&] { ++hooks; });
    loop.watch(ready.r, POLLIN, [&](short) { ++readyRuns, ready.take(); });
    loop.watch(silent.r, POLLIN, [&](short) { ++silentRuns; });
    loop.pollOnce();  // nothing ready: returns at once
    ready.put();
    loop.pollOnce();
    EXPECT_EQ(readyRuns, 1);
    EXPECT_EQ(silentRuns, 0);
    EXPECT_EQ(hooks, 0);
}

TEST(EventLoop, DeadlinesOfAnyLengthConvertSafely) {
    using Clock = EventLoop::Clock;
    const Clock::time_point from = Clock::now();
    const struct {
        double seconds;
        Clock::time_point expected;
    } cases[] = {
        {0, from},
        {-5, from},
        {1.5, from + std::chrono::milliseconds(1500)},
        {1e12, Clock::time_point::max()},
        {1e300, Clock::time_point::max()},
        {std::numeric_limits<double>::infinity(), Clock::time_point::max()},
        {std::nan(""), Clock::time_point::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EventLoop::deadlineAfter(from, c.seconds), c.expected) << c.seconds;
    }
    // The clock's last time point is a deadline the loop can wait for.
    EventLoop loop;
    Pipe p;
    bool ran = false;
    loop.watch(p.r, POLLIN, [&](short) { ran = true, p.take(); });
    p.put();
    loop.runOnce(Clock::time_point::max());
    EXPECT_TRUE(ran);
}

TEST(EventLoop, ATimerReArmedFromItsOwnHandlerForAPastTimeFiresInTheNextTurnAtTheEarliest) {
    test::FakeClock clock;
    EventLoop loop(clock.now());
    Pipe idle;
    std::string log;
    const int work = loop.watch(idle.r, 0, [&](short) { log += 'w'; });
    loop.setReady(work, true);
    int again = 0;
    int a = 0;
    a = loop.addTimer([&] {
        log += 'a';
        // For a time long past; a few times only, so that a loop that kept
        // firing it in one turn shows in the log rather than hanging.
        if (++again < 5) loop.armTimer(a, clock.t - std::chrono::seconds(1));
    });
    const int b = loop.addTimer([&] { log += 'b'; });
    loop.armTimer(a, clock.t + std::chrono::milliseconds(1));
    loop.armTimer(b, clock.t + std::chrono::milliseconds(2));
    clock.advance(std::chrono::milliseconds(5));
    loop.pollOnce();
    EXPECT_EQ(log, "wab");
    loop.pollOnce();
    loop.pollOnce();
    EXPECT_EQ(log, "wabwawa");
}

TEST(EventLoop, ASpinTimerKeepsTheLoopFromWaitingInItsLastStretchOnly) {
    using std::chrono::nanoseconds;
    const struct {
        bool spin;
        EventLoop::Clock::duration before;  // the clock this long before the timer's time
        bool willWait;
    } cases[] = {
        {false, EventLoop::kSpin, true},
        {false, nanoseconds(1), true},
        {false, nanoseconds(0), false},
        {true, EventLoop::kSpin + nanoseconds(1), true},
        {true, EventLoop::kSpin, false},
        {true, nanoseconds(1), false},
        {true, nanoseconds(0), false},
    };
    for (const auto& c : cases) {
        test::FakeClock clock;
        EventLoop loop(clock.now());
        bool fired = false;
        const auto when = clock.t + std::chrono::seconds(1);
        loop.armTimer(loop.addTimer([&] { fired = true; }), when, c.spin);
        clock.t = when - c.before;
        const std::string name = std::string(c.spin ? "spin, " : "") + std::to_string(c.before.count()) + " ns before";
        EXPECT_EQ(loop.willWait(), c.willWait) << name;
        // In its last stretch (or due) a spin timer armed a second ahead is
        // spinning, so that hooks leave out what would hold it up.
        EXPECT_EQ(loop.spinning(), c.spin && !c.willWait) << name;
        // Spinning or not, it fires only once its time has come.
        loop.pollOnce();
        EXPECT_EQ(fired, c.before == nanoseconds(0)) << name;
    }
}

// A spin timer armed for less than the spin ahead (a dwell shorter than
// that, as hopping with no wait makes) never counts as spinning: the loop
// then turns for it without sleeping at all, and hooks run as on any turn.
TEST(EventLoop, AShortSpinTimerIsNeverSpinning) {
    test::FakeClock clock;
    EventLoop loop(clock.now());
    const int id = loop.addTimer([] {});
    loop.armTimer(id, clock.t + EventLoop::kSpin, true);
    EXPECT_FALSE(loop.spinning());
    clock.advance(EventLoop::kSpin);
    EXPECT_FALSE(loop.spinning());
    loop.armTimer(id, clock.t + EventLoop::kSpin + std::chrono::nanoseconds(1), true);
    EXPECT_FALSE(loop.spinning());
    clock.advance(std::chrono::nanoseconds(1));
    EXPECT_TRUE(loop.spinning());
}

}  // namespace
}  // namespace rl
