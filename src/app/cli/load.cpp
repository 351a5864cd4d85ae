// ravelock load: one full update, as calc computes it, made on the port
// (both words) and printed; with --lock, the lock-detect result after it.
#include "app/cli/commands.h"

#include <memory>
#include <stdexcept>

#include "app/cli/options.h"
#include "app/cli/record.h"
#include "app/cli/update_report.h"
#include "app/cli/values.h"
#include "core/divider.h"
#include "core/runtime_error.h"
#include "platform/messages.h"
#include "ports/backends.h"
#include "ports/lock_wait.h"

namespace rl {

int runLoad(const Options& o) {
    Settings s = settingsFromArguments(o);
    std::unique_ptr<Port> port;
    try {
        port = openPort(o.port.value_or("auto"), o.portOptions);
    } catch (const std::invalid_argument& e) {
        throw UsageError{e.what()};
    } catch (const std::exception& e) {
        printMessage(e.what());
        return 2;
    }
    DividerSet d;
    LineState lines;
    UpdateDisplay display;
    Synth synth{s, d, lines, *port, display};
    try {
        fullUpdate(synth);
    } catch (const RuntimeError& e) {
        printMessage(e.what());
        return 1;
    }
    const std::string status = port->status();
    std::optional<LockReading> lock;
    if (o.portOptions.lock && status.empty()) {
        MonotonicSampleClock clock;
        lock = waitForLock(*port, o.portOptions.lock->lowMeansLocked, clock);
        if (const std::string notice = port->takeNotice(); !notice.empty()) printMessage(notice);
    }
    port.reset();  // closes a recording before we report
    printUpdate(RecordOutput(o.json), d, lock ? &*lock : nullptr);
    warnRanges(s, d);
    if (!status.empty()) {
        printMessage(status + " (the chip was not loaded)");
        return 1;
    }
    if (lock && lock->result == LockResult::Pending) {
        printMessage("cannot read the lock pin: " + lock->error);
        return 1;
    }
    if (lock && lock->result == LockResult::NotLocked) {
        printMessage("the synthesizer did not lock");
        return 1;
    }
    return 0;
}

}  // namespace rl
