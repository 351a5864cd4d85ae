// A deadline as an event source of the event loop: a timer file descriptor
// on the monotonic clock that becomes ready when the deadline passes, so that
// work due at a time runs from the loop without anything blocking on it.
#pragma once

#include <functional>

#include "platform/event_loop.h"

namespace rl {

class DeadlineTimer {
public:
    // fired runs from inside the loop once an armed deadline has passed.
    // Throws std::runtime_error when the system gives no timer.
    DeadlineTimer(EventLoop& loop, std::function<void()> fired);
    ~DeadlineTimer();
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    // Fires once at `when` (at once when it has passed); replaces an earlier one.
    void arm(EventLoop::Clock::time_point when);
    void disarm();
    bool armed() const { return armed_; }

private:
    void set(long long sec, long nsec);

    EventLoop& loop_;
    std::function<void()> fired_;
    int fd_ = -1;
    int watch_ = 0;
    bool armed_ = false;
};

}  // namespace rl
