// What the program can be asked to do, whoever asks: the keyboard's command
// loop and the network front-end call the same operations. Each one checks
// first that the update it would make raises no run-time error; one that
// would is refused and changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/chip_driver.h"
#include "app/lock_monitor.h"
#include "app/sweep.h"
#include "core/update_display.h"
#include "core/fields.h"
#include "core/runtime_error.h"
#include "core/settings.h"
#include "platform/deadline_timer.h"

namespace rl {

struct ChipChoice;
class Port;

struct OpResult {
    bool done = true;
    std::string refusal;  // the run-time error it would have raised ("Division by zero", "Overflow")
    // Carried out, but the port said the load did not reach the chip (its
    // status row tells why).
    bool portFailed = false;
    // An update that was not checked before (a reload) raised this partway:
    // what it showed and loaded up to there stands.
    std::optional<RuntimeError> error;
    explicit operator bool() const { return done; }
};

class Operations {
public:
    // Hopping's dwells are timers of loop. On the chip's driver, whose
    // updates work on settings.
    Operations(ChipDriver& chip, Settings& settings, float& ktd, EventLoop& loop)
        : chip_(chip), settings_(settings), ktd_(ktd), loop_(loop), dwell_(loop, [this] { dwellOver(); }) {}

    const Settings& settings() const { return settings_; }
    const ChipDriver& chip() const { return chip_; }

    // The run-time error an update of these settings would raise, or why
    // the chip cannot make them, if any.
    std::optional<std::string> updateError(const Settings& candidate) const;
    // The plan of a set of candidate, or why there is none.
    CheckedPlan check(const Settings& candidate) const { return chip_.check(candidate, ChipChange::Set); }

    // Stores value into the field as an entry does, then the full update.
    // Stops hopping first. portFailed tells how the load went.
    OpResult setField(Field field, double value);
    // Makes candidate the settings, with the plan checked from it (and so
    // known to raise nothing), then the full update with that plan. Stops
    // hopping first. portFailed tells how the load went.
    OpResult set(const Settings& candidate, const CheckedPlan& checked);
    // fs moved by one channel shift (sign +1 or -1), then the full update.
    OpResult step(int sign);
    // The settings and plan a step would load, or why it would be refused.
    CheckedPlan checkStep(int sign, Settings& candidate) const;
    // The full update again with the same values (and the hop check after
    // it). Its run-time error, if it raises one, comes back in error.
    OpResult reload();
    // The chip's output switched on or off, or its level set (the caller
    // has checked that the chip takes it): the words that change go out at
    // once, and hopping goes on with the new state. portFailed tells how
    // the load went.
    OpResult switchOutput(bool on);
    OpResult setOutputLevel(int dbm);
    // Starts hopping between fs and fs + shift. Refused (nothing loaded) when
    // the dwell's pass count or the shifted frequency would raise; the
    // reason then shows.
    OpResult startHopping();
    bool hopping() const { return hop_; }
    // Hopping ended now, from elsewhere than the keyboard: while the chip
    // holds the shifted frequency, the base frequency is loaded at once.
    // fs is the base frequency after it.
    void endHoppingNow();
    // A stop key while hopping. While the chip holds the base frequency
    // hopping ends at once (nothing more is loaded); while it holds the
    // shifted one, right after the next load of the base frequency.
    void requestHopStop();
    // Whether hopping reads a key now: every key while the chip holds the
    // base frequency; one key after the load of the shifted frequency, the
    // rest once the base frequency is on again. A key read that is no stop
    // key does nothing.
    bool hopReadsKey() const { return dir_ == 1 || !shiftedKeyRead_; }
    // A key was read while hopping (after requestHopStop, if it was one).
    void hopKeyRead() { shiftedKeyRead_ = dir_ != 1; }

    // The settings as they are to be saved: while hopping, with the base
    // frequency last loaded, never the shifted one.
    Settings settingsToSave() const;

    // While the keyboard owns the program (a value entry, the info pages, a
    // notice or key wait), requests from elsewhere that would change what is
    // shown or loaded are refused.
    bool keyboardOwned() const { return keyboardOwners_ > 0; }
    class KeyboardOwnership {
    public:
        // A lock check in progress ends unreported: the keyboard may cover
        // the main screen, and a full update follows whatever it does.
        explicit KeyboardOwnership(Operations& ops) : ops_(ops) {
            ++ops_.keyboardOwners_;
            if (ops_.lock_) ops_.lock_->cancel();
        }
        ~KeyboardOwnership() { --ops_.keyboardOwners_; }
        KeyboardOwnership(const KeyboardOwnership&) = delete;
        KeyboardOwnership& operator=(const KeyboardOwnership&) = delete;

    private:
        Operations& ops_;
    };

    // Sweeps and lists: a state of the chip as hopping is (the chip is on
    // one frequency, hopping, or sweeping, never two of these). The points
    // are planned on the chip given to setSweeping, from the settings in
    // force, and nothing is sent for a plan that refused them. A sweep
    // started while hopping ends the hopping first; a set, a step, a
    // reload or hopping started while sweeping ends the sweep first, on the
    // point the chip holds, whose rows the screen shows as after a hop.
    // The port's drain time (none without one) is added to each point's
    // dwell; with lockLowMeansLocked (--lock), its lock-detect input is read
    // at the end of each point's dwell, for the point's report.
    // display: where the end of a sweep shows the hopping pair of the point
    // the chip holds (none: nothing is shown).
    void setSweeping(const ChipChoice& chip, Port* port, std::optional<bool> lockLowMeansLocked = std::nullopt,
                     UpdateDisplay* display = nullptr);
    SweepPlan planSweep(std::vector<SweepPoint> points) const;
    // Runs the plan passes times (0: until stopped). Refused (nothing sent)
    // for a plan that refused the sweep; portFailed when its first point's
    // words did not reach the chip (the sweep has ended then).
    OpResult startSweep(SweepPlan plan, unsigned long long passes);
    bool sweeping() const { return sweep_ != nullptr && sweep_->running(); }
    // Ends the sweep on the point the chip holds (fs stays that point).
    void stopSweep();
    // A sweep that runs until stopped ends with the pass under way.
    void endSweepAfterPass();
    // The point on the port while sweeping, or nullptr.
    const SweepReport* sweepPoint() const { return sweeping() ? sweep_->current() : nullptr; }
    // What a front-end is told of the sweeps, whoever started them: a
    // sweep started or ended (sweeping() tells which), a pass of one over
    // (the point that ended it: its last), and each point at the end of
    // its dwell.
    struct SweepWatch {
        std::function<void()> changed;
        std::function<void(const SweepReport&)> passEnded;
        std::function<void(const SweepReport&)> point;
    };
    // (The watchers are no state of the operations: const.)
    int watchSweep(SweepWatch watch) const;
    void unwatchSweep(int id) const;

    // Starts over after the recovery path: no hopping, nobody owning.
    void reset();

    // Checks the lock after every full update outside hopping (not while
    // hopping, whose dwells it would disturb); nullptr for none.
    void setLockMonitor(LockMonitor* monitor) { lock_ = monitor; }

    // The loader the chip's words go through (the driver's parts' own), so
    // that an update that pauses is seen through: while it is under way the
    // operations are loading, the lock check starts after its last word and
    // a hop due waits for it.
    void setLoader(WordLoader* loader);
    // An update's words are still to go, after a pause.
    bool loading() const { return loader_ != nullptr && loader_->loading(); }
    // Whether the full update of checked's plan would pause: the chip's
    // first-load sequence is due (nothing has reached it yet, or the last
    // load did not) and it holds a pause.
    bool updateWouldPause(const CheckedPlan& checked) const;
    // After the last word of an update that paused (or the run the port
    // failed), once the operations have done what follows it.
    std::function<void()> onLoaded;

private:
    // The full update and what follows it; false when the port said the
    // load did not reach the chip.
    bool update(const ChipPlan* checked = nullptr);
    // After each load while hopping: ends hopping when a stop is due, or
    // prepares the next hop and starts its dwell.
    void hopCheck();
    // The dwell's timer: the next hop (once the load under way, if any, is over).
    void dwellOver();
    // The update that paused is over.
    void loaded();
    // Hopping off, with no stop pending.
    void endHopping();
    // candidate.fs moved by the shift df (kHz) in the direction sign, and
    // the plan of its update for change, or the run-time error that the
    // move or the update would raise (or why the chip cannot make it).
    CheckedPlan moveFs(Settings& candidate, double df, int sign, ChipChange change) const;
    // Shows why an operation was not carried out, and says so.
    OpResult refuse(const std::string& why);

    ChipDriver& chip_;
    Settings& settings_;
    float& ktd_;
    EventLoop& loop_;
    bool hop_ = false;
    int16_t dir_ = 1;  // the next hop's direction: +1 to the shifted frequency (the chip holds the base), -1 back
    bool stopRequested_ = false;
    bool shiftedKeyRead_ = false;
    double baseFs_ = 0;
    // The next hop: its fs and the plan its update loads.
    double nextFs_ = 0;
    PlanPtr nextPlan_;
    int keyboardOwners_ = 0;
    LockMonitor* lock_ = nullptr;
    WordLoader* loader_ = nullptr;
    bool lockAfterLoad_ = false;  // the lock check waits for the last word
    bool hopDue_ = false;         // the dwell ended while loading
    DeadlineTimer dwell_;

    void sweepChanged() const;
    const ChipChoice* sweepChip_ = nullptr;
    mutable std::vector<std::pair<int, SweepWatch>> sweepWatches_;
    mutable int nextWatch_ = 1;
    // Last, so that it goes first: it gives the loader's hook back.
    std::unique_ptr<Sweep> sweep_;
    UpdateDisplay* sweepDisplay_ = nullptr;
};

}  // namespace rl
