// A deadline as an event source of the event loop: work due at a time runs
// from the loop once that time has passed, without anything blocking on it.
#pragma once

#include <functional>

#include "platform/event_loop.h"

namespace rl {

class DeadlineTimer {
public:
    // fired runs from inside the loop once an armed deadline has passed.
    DeadlineTimer(EventLoop& loop, std::function<void()> fired) : loop_(loop), id_(loop.addTimer(std::move(fired))) {}
    ~DeadlineTimer() { loop_.removeTimer(id_); }
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    // Fires once at `when` (at the next turn when it has passed); replaces
    // an earlier one. With spin, the loop does not sleep through its last
    // EventLoop::kSpin, so that it fires within microseconds of `when`.
    void arm(EventLoop::Clock::time_point when, bool spin = false) { loop_.armTimer(id_, when, spin); }
    void disarm() { loop_.disarmTimer(id_); }
    bool armed() const { return loop_.timerArmed(id_); }

private:
    EventLoop& loop_;
    int id_;
};

}  // namespace rl
