// Waiting for the lock-detect result of a load on a port's lock input, for
// the one-shot commands (the interactive program samples on deadlines of
// its event loop instead).
#pragma once

#include <chrono>
#include <string>

#include "core/lock_detect.h"

namespace rl {

class Port;

// The clock the samples are timed on.
class SampleClock {
public:
    virtual ~SampleClock() = default;
    virtual std::chrono::nanoseconds now() = 0;
    virtual void sleepUntil(std::chrono::nanoseconds when) = 0;
};

struct LockReading {
    LockResult result = LockResult::Pending;  // Pending only with an error
    std::string error;                        // why the input could not be read
};

// Samples the port's lock input after a load that has just been written,
// until the loop is locked or the window has passed.
LockReading waitForLock(Port& port, bool lowMeansLocked, SampleClock& clock);

}  // namespace rl
