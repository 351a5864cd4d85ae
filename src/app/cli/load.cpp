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
#include "platform/process.h"
#include "ports/backends.h"
#include "app/lock_monitor.h"
#include "app/mode.h"
#include "platform/event_loop.h"
#include "core/lock_detect.h"

namespace rl {

namespace {

// Waiting for the lock-detect result of the load just written: its samples
// are taken on deadlines of the event loop.
class LockWaitMode : public Mode {
public:
    LockWaitMode(Port& port, bool lowMeansLocked, LockReading& reading)
        : reading_(reading), monitor_(port, lowMeansLocked, EventLoop::main(), [this](LockResult r, const std::string& e) {
              reading_ = {r, e};
              driver().react(Reaction::end(0));
          }) {}
    Reaction enter() override {
        monitor_.start();
        return Reaction::stay();
    }
    bool readsKeys() const override { return false; }
    Reaction key(Key) override { return Reaction::stay(); }
    Reaction signal(int signo) override { return Reaction::end(exitStatusForSignal(signo)); }

private:
    LockReading& reading_;
    LockMonitor monitor_;
};

LockReading lockAfterLoad(Port& port, bool lowMeansLocked) {
    LockReading reading;
    ModeDriver driver(EventLoop::main(), nullptr);
    driver.run(std::make_unique<LockWaitMode>(port, lowMeansLocked, reading));
    return reading;
}

}  // namespace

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
        lock = lockAfterLoad(*port, o.portOptions.lock->lowMeansLocked);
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
