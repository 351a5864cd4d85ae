/*
 * Turns timed pin samples into a verdict: each sample extends or breaks the current run of locked
 * levels, then the window is checked, and a verdict once reached is returned unchanged.
 */
#include "core/lock_detect.h"

namespace rl {

const char* lockResultText(LockResult r) {
    switch (r) {
        case LockResult::Locked: return "LOCKED";
        case LockResult::NotLocked: return "NOT LOCKED";
        case LockResult::Pending: break;
    }
    return "";
}

LockSampler::LockSampler(std::chrono::nanoseconds lastLevelOut, bool lowMeansLocked)
    : start_(lastLevelOut + kLockSettle), next_(start_), lowMeansLocked_(lowMeansLocked) {}

LockResult LockSampler::sample(std::chrono::nanoseconds now, bool high) {
    if (result_ != LockResult::Pending || now < start_) return result_;
    if (high != lowMeansLocked_) {
        if (!heldSince_) heldSince_ = now;
        if (now - *heldSince_ >= kLockHold) result_ = LockResult::Locked;
    } else {
        heldSince_.reset();
    }
    // Tested after the hold, so a run that completes on the very sample that ends the window still
    // counts as locked.
    if (result_ == LockResult::Pending && now - start_ >= kLockWindow) result_ = LockResult::NotLocked;
    next_ = now + kLockInterval;
    return result_;
}

}  // namespace rl
