/*
 * Runs one lock check at a time as a chain of timer callbacks. start() creates the sampler and
 * arms the timer; each sample() feeds it one reading and either re-arms or reports through show_.
 * The check is under way exactly while sampler_ holds a value.
 */
#include "app/lock_monitor.h"

namespace rl {

namespace {

std::chrono::nanoseconds sinceEpoch(EventLoop::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
}

EventLoop::Clock::time_point timePoint(std::chrono::nanoseconds ns) {
    return EventLoop::Clock::time_point(std::chrono::duration_cast<EventLoop::Clock::duration>(ns));
}

}  // namespace

LockMonitor::LockMonitor(Port& port, bool lowMeansLocked, EventLoop& loop, Show show)
    : port_(port),
      lowMeansLocked_(lowMeansLocked),
      loop_(loop),
      show_(std::move(show)),
      timer_(loop, [this] { sample(); }) {}

// Passes false for lowMeansLocked because sample() stores the chip's locked flag in read.high, so
// high must mean locked.
LockMonitor::LockMonitor(Port& port, const ChipDriver& chip, EventLoop& loop, Show show)
    : LockMonitor(port, false, loop, std::move(show)) {
    chip_ = &chip;
}

void LockMonitor::start() {
    // Replaces a check still running, whose samples are dropped, and starts the new one later by
    // the port's drain time.
    sampler_.emplace(sinceEpoch(loop_.now()) + port_.drainTime(), lowMeansLocked_);
    timer_.arm(timePoint(sampler_->nextSample()));
}

void LockMonitor::cancel() {
    sampler_.reset();
    timer_.disarm();
}

void LockMonitor::sample() {
    if (!sampler_) return;
    PinRead read;
    if (chip_ != nullptr) {
        const ChipDriver::StatusRegister at = chip_->statusRegister().value_or(ChipDriver::StatusRegister{});
        const std::vector<uint8_t> status = port_.readRegisters(at.reg, at.count, read.error);
        read.ok = status.size() == at.count;
        if (read.ok) {
            const ChipDriver::LockState state = chip_->lockOf(status);
            read.high = state.locked;
            said_ = state.text;
        } else if (read.error.empty()) {
            read.error = "the status register came back short";
        }
    } else {
        read = port_.readLockInput();
    }
    // One failed read ends the whole check, with no retry.
    if (!read.ok) {
        sampler_.reset();
        show_(LockResult::Pending, read.error);
        return;
    }
    const LockResult r = sampler_->sample(sinceEpoch(loop_.now()), read.high);
    if (r == LockResult::Pending) {
        timer_.arm(timePoint(sampler_->nextSample()));
        return;
    }
    // Cleared before the callback, so show_ sees checking() false and a start() made from it
    // survives.
    sampler_.reset();
    show_(r, said_);
}

}  // namespace rl
