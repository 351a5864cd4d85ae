/*
 * Samples a port's lock input, starting once the written states have had time to leave, until the
 * sampler decides; a failed read ends the wait at once.
 */
#include "ports/lock_wait.h"

#include "ports/port.h"

namespace rl {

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
