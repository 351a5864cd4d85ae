#include "ports/lock_wait.h"

#include <cerrno>
#include <ctime>

namespace rl {

std::chrono::nanoseconds MonotonicSampleClock::now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

void MonotonicSampleClock::sleepUntil(std::chrono::nanoseconds when) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(when.count() / 1'000'000'000);
    t.tv_nsec = static_cast<long>(when.count() % 1'000'000'000);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

LockReading waitForLock(Port& port, bool lowMeansLocked, SampleClock& clock) {
    LockSampler sampler(clock.now() + port.drainTime(), lowMeansLocked);
    for (;;) {
        clock.sleepUntil(sampler.nextSample());
        const PinRead read = port.readLockInput();
        if (!read.ok) return {LockResult::Pending, read.error};
        const LockResult r = sampler.sample(clock.now(), read.high);
        if (r != LockResult::Pending) return {r, {}};
    }
}

}  // namespace rl
