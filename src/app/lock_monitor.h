// The lock check of the interactive program: after each full update the
// port's lock input is sampled on deadlines of the event loop, so nothing
// waits for it, and the result goes to the screen. A chip that reads its
// own status back (ChipDriver::statusRegister) is checked by reading that
// register through the port instead, as often and for as long.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/chip_driver.h"
#include "core/lock_detect.h"
#include "platform/deadline_timer.h"
#include "platform/event_loop.h"
#include "ports/port.h"

namespace rl {

class LockMonitor {
public:
    // show gets each result: Locked or NotLocked (with what the chip's
    // status said, empty from a lock input), or Pending with the reason the
    // input or the register could not be read.
    using Show = std::function<void(LockResult, const std::string& text)>;
    LockMonitor(Port& port, bool lowMeansLocked, EventLoop& loop, Show show);
    // Reads the chip's status register (chip.statusRegister() is set).
    LockMonitor(Port& port, const ChipDriver& chip, EventLoop& loop, Show show);

    // A full update has just been written: a new check starts.
    void start();
    // What the check was about has been superseded (a divider-only load, or
    // the screen is about to be taken by the keyboard): it ends unreported,
    // so the last result stays.
    void cancel();
    bool checking() const { return sampler_.has_value(); }

private:
    void sample();

    Port& port_;
    const ChipDriver* chip_ = nullptr;
    std::string said_;  // what the chip's status said at the last sample
    bool lowMeansLocked_;
    EventLoop& loop_;  // its clock times the samples
    Show show_;
    DeadlineTimer timer_;
    std::optional<LockSampler> sampler_;
};

}  // namespace rl
