// ravelock load: one full update, as calc computes it, made on the port
// (both words) and printed; with --lock, the lock-detect result after it.
#include "app/cli/commands.h"

#include <functional>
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
#include "app/cli/chip_choice.h"
#include "app/cli/chip_update.h"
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

// After the load: the lock, when --lock asks for it and the words got there;
// then what is printed, and the status.
int finishLoad(const Options& o, std::unique_ptr<Port>& port, const std::function<void(const LockReading*)>& print) {
    const std::string status = port->status();
    std::optional<LockReading> lock;
    if (o.portOptions.lock && status.empty()) {
        lock = lockAfterLoad(*port, o.portOptions.lock->lowMeansLocked);
        if (const std::string notice = port->takeNotice(); !notice.empty()) printMessage(notice);
    }
    port.reset();  // closes a recording before we report
    print(lock ? &*lock : nullptr);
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

std::unique_ptr<Port> openLoadPort(const Options& o, int& failed) {
    try {
        return openPort(o.port.value_or("auto"), o.portOptions);
    } catch (const std::invalid_argument& e) {
        throw UsageError{e.what()};
    } catch (const std::exception& e) {
        printMessage(e.what());
        failed = 2;
        return nullptr;
    }
}

// A chip of another family: its first load after power-up, computed (and,
// when it cannot be made, refused) before the port is opened.
int loadOtherChip(const Options& o, const ChipChoice& chip, const Settings& s) {
    ChipUpdate u = computeChipUpdate(chip, s, true);
    if (!u.refusal.empty()) {
        printMessage(u.refusal);
        return 1;
    }
    int failed = 0;
    std::unique_ptr<Port> port = openLoadPort(o, failed);
    if (!port) return failed;
    LineState lines;
    for (const ChipWord& w : u.words) loadWord(w.serial(), lines, *port, s.lpt);
    return finishLoad(o, port, [&](const LockReading* lock) {
        addLock(u.record, lock);
        RecordOutput(o.json).write(u.record);
        for (const std::string& w : u.warnings) printMessage("warning: " + w);
    });
}

}  // namespace

int runLoad(const Options& o) {
    std::string why;
    const ChipChoice chip = chooseChip(o.chip, why);
    Settings s = settingsFromArguments(o, chip.listing->defaults);
    if (!chip.isDefault()) return loadOtherChip(o, chip, s);
    int failed = 0;
    std::unique_ptr<Port> port = openLoadPort(o, failed);
    if (!port) return failed;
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
    return finishLoad(o, port, [&](const LockReading* lock) {
        printUpdate(RecordOutput(o.json), d, lock);
        warnRanges(s, d);
    });
}

}  // namespace rl
