// ravelock load: one full update, as calc computes it, made on the port (the
// chip's first load after power-up) and printed; with --lock, the
// lock-detect result after it.
#include "app/cli/commands.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/chip_choice.h"
#include "app/cli/options.h"
#include "app/cli/record.h"
#include "app/cli/update_report.h"
#include "app/cli/values.h"
#include "core/memory_port.h"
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
    // what: the lock pin (port, lowMeansLocked) or the chip whose status
    // register is read back (port, chip), as LockMonitor takes them; the
    // reading's error is what the chip said, or why it could not be read.
    template <class... What>
    explicit LockWaitMode(LockReading& reading, What&... what)
        : reading_(reading), monitor_(what..., EventLoop::main(), [this](LockResult r, const std::string& e) {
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

// Waiting for the words after the pauses of an update (a power-up sequence
// that waits between words): the loader's timers run on the event loop.
class PauseWaitMode : public Mode {
public:
    explicit PauseWaitMode(WordLoader& loader) : loader_(loader) {}
    Reaction enter() override {
        loader_.onLoaded = [this] { driver().react(Reaction::end(0)); };
        return loader_.loading() ? Reaction::stay() : Reaction::end(0);
    }
    void leave() override { loader_.onLoaded = nullptr; }
    ~PauseWaitMode() override { loader_.onLoaded = nullptr; }
    bool readsKeys() const override { return false; }
    Reaction key(Key) override { return Reaction::stay(); }
    Reaction signal(int signo) override { return Reaction::end(exitStatusForSignal(signo)); }

private:
    WordLoader& loader_;
};

// Runs the loop until the update's last word is on the port (or the port
// failed).
void finishPauses(WordLoader& loader) {
    if (!loader.loading()) return;
    ModeDriver driver(EventLoop::main(), nullptr);
    driver.run(std::make_unique<PauseWaitMode>(loader));
}

template <class... What>
LockReading waitForLock(What&... what) {
    LockReading reading;
    ModeDriver driver(EventLoop::main(), nullptr);
    driver.run(std::make_unique<LockWaitMode>(reading, what...));
    return reading;
}

// After the load: the lock, when --lock asks for it and the words got there;
// then what is printed, and the status.
// A chip that reads its status back over a port that reads is checked
// without --lock.
int finishLoad(const Options& o, std::unique_ptr<Port>& port, const ChipDriver& chip,
               const std::function<void(const LockReading*, const std::string& said)>& print) {
    const std::string status = port->status();
    std::optional<LockReading> lock;
    const bool readsStatus = !o.portOptions.lock && chip.statusRegister() && port->readsBack();
    if (o.portOptions.lock && status.empty()) {
        lock = waitForLock(*port, o.portOptions.lock->lowMeansLocked);
        if (const std::string notice = port->takeNotice(); !notice.empty()) printMessage(notice);
    }
    std::string said;  // what the chip's status said
    if (readsStatus && status.empty()) {
        lock = waitForLock(*port, chip);
        if (lock->result != LockResult::Pending) said = std::exchange(lock->error, std::string());
    }
    port.reset();  // closes a recording before we report
    print(lock ? &*lock : nullptr, said);
    if (!status.empty()) {
        printMessage(status + " (the chip was not loaded)");
        return 1;
    }
    if (lock && lock->result == LockResult::Pending) {
        printMessage((readsStatus ? "cannot read the chip's status: " : "cannot read the lock pin: ") + lock->error);
        return 1;
    }
    if (lock && lock->result == LockResult::NotLocked) {
        printMessage("the synthesizer did not lock" + (said.empty() ? std::string() : ": the chip says " + said));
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

}  // namespace

int runLoad(const Options& o) {
    std::string why;
    const ChipChoice chip = chooseChip(o.chip, why);
    Settings s = settingsFromArguments(o, chip.listing->defaults);
    // The update planned before the port is opened: a chip that cannot make
    // it is refused then; the default chip's update goes as far as it gets.
    LineState planLines;
    MemoryPort none;
    UpdateDisplay nothing;
    const std::unique_ptr<ChipDriver> planner = makeChipDriver(chip, {s, planLines, none, nothing});
    const CheckedPlan checked = planner->check(s, ChipChange::Set);
    if (!checked && planner->refusesBeforeLoading()) {
        printMessage(checked.error);
        return 1;
    }
    int failed = 0;
    std::unique_ptr<Port> port = openLoadPort(o, failed);
    if (!port) return failed;
    LineState lines;
    WordLoader loader(EventLoop::main());
    const std::unique_ptr<ChipDriver> driver = makeChipDriver(chip, {s, lines, *port, nothing, &loader});
    try {
        driver->fullUpdate(s, checked.plan.get());
    } catch (const RuntimeError& e) {
        printMessage(e.what());
        return 1;
    }
    finishPauses(loader);
    if (!checked) {
        printMessage(checked.error);
        return 1;
    }
    return finishLoad(o, port, *driver, [&](const LockReading* lock, const std::string& said) {
        Record r = driver->record(*checked.plan, true);
        addSent(r, chip, driver->words(*checked.plan, true));
        addLock(r, lock, said);
        RecordOutput(o.json).write(r);
        warnAll(driver->warnings(s, *checked.plan));
    });
}

}  // namespace rl
