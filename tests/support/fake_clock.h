// A clock the test moves by hand, for an event loop of the test's own: the
// loop's timers, and whatever takes its time from loop.now(), see only this
// time. Drive such a loop with pollOnce(), which never waits.
#pragma once

#include <chrono>

#include "platform/event_loop.h"

namespace rl::test {

struct FakeClock {
    using Clock = EventLoop::Clock;
    // Far from the clock's zero, as a real reading is.
    Clock::time_point t = Clock::time_point(std::chrono::hours(1000));

    EventLoop::Now now() {
        return [this] { return t; };
    }
    void advance(Clock::duration d) { t += d; }
};

}  // namespace rl::test
