/*
 * Turns a deadline into a descriptor the event loop can poll: arm() sets a kernel timer to an
 * absolute time, and its expiry makes the watch's handler call fired_ once. armed_ is shared by
 * all of them, so an expiry that was cancelled is ignored.
 */
#include "platform/deadline_timer.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace rl {

DeadlineTimer::DeadlineTimer(EventLoop& loop, std::function<void()> fired) : loop_(loop), fired_(std::move(fired)) {
    // steady_clock is CLOCK_MONOTONIC on Linux, so its time points are the
    // timer's absolute times.
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("cannot create a timer: ") + std::strerror(errno));
    watch_ = loop_.watch(fd_, POLLIN, [this](short) {
        uint64_t expirations = 0;
        const ssize_t n = ::read(fd_, &expirations, sizeof expirations);
        if (n != static_cast<ssize_t>(sizeof expirations) || !armed_) return;  // EAGAIN: disarmed meanwhile
        // Cleared before the call, so that fired_ can arm the next deadline without losing it.
        armed_ = false;
        fired_();
    });
}

DeadlineTimer::~DeadlineTimer() {
    // Unwatched before the close, so that the loop never polls a closed or reused descriptor
    // number.
    loop_.unwatch(watch_);
    ::close(fd_);
}

void DeadlineTimer::set(long long sec, long nsec) {
    // The interval stays zero, so the timer expires once without repeating.
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(sec);
    when.it_value.tv_nsec = nsec;
    if (::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr) != 0) {
        throw std::runtime_error(std::string("cannot set a timer: ") + std::strerror(errno));
    }
}

void DeadlineTimer::arm(EventLoop::Clock::time_point when) {
    // 1.5 s on the clock is split into 1 s and 500,000,000 ns.
    long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    if (ns <= 0) ns = 1;  // 0 would disarm
    set(ns / 1'000'000'000, static_cast<long>(ns % 1'000'000'000));
    armed_ = true;
}

void DeadlineTimer::disarm() {
    if (!armed_) return;
    armed_ = false;
    set(0, 0);
    // Returns at once when nothing has expired, as the descriptor is non-blocking.
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &expirations, sizeof expirations);  // drop one already due
}

}  // namespace rl
