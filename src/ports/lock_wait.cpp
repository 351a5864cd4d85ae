#include "ports/lock_wait.h"

#include <ctime>

#include "platform/event_loop.h"
#include "ports/port.h"

namespace rl {

std::chrono::nanoseconds MonotonicSampleClock::now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

void MonotonicSampleClock::sleepUntil(std::chrono::nanoseconds when) {
    // steady_clock is CLOCK_MONOTONIC: the same time line as now().
    EventLoop::main().runUntilDeadline(
        EventLoop::Clock::time_point(std::chrono::duration_cast<EventLoop::Clock::duration>(when)));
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
