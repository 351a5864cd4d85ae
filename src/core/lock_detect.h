// Lock detect: whether the loop locked after a load, judged from samples of
// the chip's lock-detect output. Pure: the caller reads the pin and the clock
// and hands both in.
//
// Sampling starts kLockSettle after the last line state of the load reached
// the pins. The loop counts as locked once the locked level has been seen
// without a break for kLockHold, and as not locked when that has not happened
// within kLockWindow of the start of sampling.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace rl {

inline constexpr std::chrono::nanoseconds kLockSettle = std::chrono::milliseconds(1);
inline constexpr std::chrono::nanoseconds kLockHold = std::chrono::milliseconds(10);
inline constexpr std::chrono::nanoseconds kLockWindow = std::chrono::milliseconds(200);
inline constexpr std::chrono::nanoseconds kLockInterval = std::chrono::milliseconds(1);

enum class LockResult { Pending, Locked, NotLocked };

// The outcome of one check.
struct LockReading {
    LockResult result = LockResult::Pending;  // Pending only with an error
    std::string error;                        // why the input could not be read
};

// "LOCKED", "NOT LOCKED" (empty while pending).
const char* lockResultText(LockResult r);

class LockSampler {
public:
    // lastLevelOut: when the load's last line state reached the pins, on the
    // same clock as the sample times. lowMeansLocked: the input is wired so
    // that a low level means locked (--lock=PIN:low).
    LockSampler(std::chrono::nanoseconds lastLevelOut, bool lowMeansLocked);

    // When the next sample is due.
    std::chrono::nanoseconds nextSample() const { return next_; }
    // One sample of the input, taken at `now`; high is the pin's level.
    // Samples before the start of sampling are ignored.
    LockResult sample(std::chrono::nanoseconds now, bool high);
    LockResult result() const { return result_; }

private:
    std::chrono::nanoseconds start_;
    std::chrono::nanoseconds next_;
    bool lowMeansLocked_;
    std::optional<std::chrono::nanoseconds> heldSince_;
    LockResult result_ = LockResult::Pending;
};

}  // namespace rl
