// One chip family's side of an update: its numbers from the settings, what
// the screen shows of them and the words it sends, in its order, and what
// calc and load print of them. The operations (app/operations.h) and the
// commands drive a chip through this alone; each family is one file of
// app/chips/, and its entry in the family registry (app/chip_family.h) is
// where its driver is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/line.h"
#include "core/record.h"
#include "core/serial_load.h"
#include "core/settings.h"
#include "core/tuning_span.h"
#include "core/update_display.h"

namespace rl {

class EventLoop;
class WordLoader;

// The numbers one update of given settings computes, checked, so that the
// update shows and loads them without computing again.
struct ChipPlan {
    virtual ~ChipPlan() = default;
    // The shift of the channel step and of hopping these numbers make, kHz.
    virtual double shiftKhz() const = 0;
};
using PlanPtr = std::shared_ptr<const ChipPlan>;

// A plan, or why there is none: the run-time error the update would raise
// ("Division by zero", "Overflow"), or why the chip cannot make the channel.
struct CheckedPlan {
    PlanPtr plan;
    std::string error;
    explicit operator bool() const { return plan != nullptr; }
};

// What the update is for. A step and a hop keep what the last full update
// chose for the chip (an integer-N chip's prescaler under prescaler=auto).
enum class ChipChange { Set, Step, Hop };

// What an update reads and changes, besides the numbers the driver keeps.
struct ChipParts {
    Settings& settings;
    LineState& lines;
    LineSink& port;
    UpdateDisplay& display;
    // Where the words of an update that pauses are timed (see WordLoader);
    // without one, the words go out at once, pauses or not, as for parts
    // that only compute or record them.
    WordLoader* loader = nullptr;
};

class ChipDriver {
public:
    virtual ~ChipDriver() = default;

    // The plan of an update of s, or why it cannot be made.
    virtual CheckedPlan check(const Settings& s, ChipChange change) const = 0;
    // Why the chip does not take the plan's numbers as they are (numbers
    // outside its ranges), a line each as calc and load warn of them; none
    // when it does.
    virtual std::vector<std::string> warnings(const Settings& s, const ChipPlan& plan) const = 0;
    // The same as one line (its row-24 warning); empty when the chip takes
    // them. The rig refuses such a set.
    std::string outsideRanges(const Settings& s, const ChipPlan& plan) const;
    // The words the plan's numbers make: those of the first load after
    // power-up (firstLoad), or of a full update, in the order they are sent.
    virtual std::vector<SerialWord> words(const ChipPlan& plan, bool firstLoad) const = 0;
    // The plan's numbers (and, for chips whose words are shown, those
    // words) as calc and load print them.
    virtual Record record(const ChipPlan& plan, bool firstLoad) const = 0;
    // Whether load refuses an update it cannot plan before it opens the
    // port (true), or opens the port and makes the update as far as it goes
    // (the default chip, whose update has always raised partway).
    virtual bool refusesBeforeLoading() const = 0;
    // The full update of the settings: shown and loaded, the first-load
    // sequence instead when nothing has reached the chip yet (at the start,
    // and after the port said a load did not reach it). Without a plan the
    // numbers are computed here, and a run-time error raises partway, what
    // was shown and loaded up to there standing. False when the port says
    // the words did not reach the chip.
    virtual bool fullUpdate(const Settings& s, const ChipPlan* plan) = 0;
    // A hop to the plan's numbers (check(s, Hop)): the words that change.
    virtual bool hopUpdate(const Settings& s, const ChipPlan& plan) = 0;

    // The loaded numbers: their shift (kHz), the frequency they make as fs
    // (MHz, and in whole Hz as the rig gives it), a line on them for the
    // log ("R = 1024, N = 271, A = 112"), and their row-24 warning.
    virtual double shiftKhz() const = 0;
    // Shows the hopping pair (fs and fs plus the shift) of s with the
    // loaded numbers' shift, as a full update shows it: for fs moved by
    // hops that were no hopping (the points of a sweep).
    void showHopPair(const Settings& s, UpdateDisplay& show) const;
    virtual double madeMHz() const = 0;
    virtual long long madeHz() const { return hzOfMHz(madeMHz()); }
    virtual std::string numbersText() const = 0;
    // The loaded numbers (and, for chips whose words are shown, the words
    // of a full update) as calc --json gives them.
    virtual void addNumbers(Record& r) const = 0;
    virtual std::string rangeWarning(const Settings& s) const = 0;

    // A chip that says over its bus whether it is locked: the status
    // register read back (Port::readRegisters) after an update, and what
    // its bytes say. None for a chip whose lock comes from a --lock input.
    struct StatusRegister {
        uint8_t reg = 0;
        size_t count = 1;
    };
    struct LockState {
        bool locked = false;
        std::string text;  // "locked", "not locked: PLLA has lost lock", "initialising"
    };
    virtual std::optional<StatusRegister> statusRegister() const { return std::nullopt; }
    virtual LockState lockOf(const std::vector<uint8_t>& status) const {
        (void)status;
        return {};
    }

    // The span the rig reports in \dump_state for these settings, or none.
    virtual std::optional<TuningSpan> span(const Settings& s) const = 0;
    // Why an operation was not carried out, where the update shows.
    virtual void showRefusal(const std::string& why) = 0;
    // Row 6 of the main screen ("for Fujitsu MB1501 and MB1502 circuits").
    virtual std::string screenLine() const = 0;

    // The output switch and level, for a chip that has them (the defaults
    // are those of a chip without either). Their state is the chip's own,
    // set at the start by its keys, and every update loads it.
    virtual bool hasOutputSwitch() const { return false; }
    virtual bool outputOn() const { return true; }
    // The output's level in dBm, where the chip sets one.
    virtual std::optional<int> outputLevel() const { return std::nullopt; }
    // Why the output cannot be switched ("ADF4110 has no output switch"),
    // or empty when it can.
    virtual std::string outputSwitchRefusal() const;
    // Why the chip does not take the level, or empty when it does.
    virtual std::string outputLevelRefusal(int dbm) const;
    // The state changed, and the words that change with it loaded at once
    // through sendChipWords (the whole first load instead while nothing has
    // reached the chip); the screen shows the new state. False when the port
    // says the words did not reach the chip. Only once the refusal above is
    // empty.
    virtual bool switchOutput(const Settings& /*s*/, bool /*on*/) { return true; }
    virtual bool setOutputLevel(const Settings& /*s*/, int /*dbm*/) { return true; }
    // The chip's name as its listing gives it ("ADF4351"), for the
    // refusals; makeChipDriver sets it.
    const std::string& chipTitle() const { return chipTitle_; }
    void setChipTitle(std::string title) { chipTitle_ = std::move(title); }

private:
    std::string chipTitle_;
};

// The words of an update sent in runs: a word with a pause before it (a
// power-up sequence that waits for the chip to settle) starts a run of its
// own, sent once a timer of the event loop has counted the pause; nothing
// waits meanwhile. While such an update is under way the program is
// loading: the keys wait, the requests are answered busy, a hop due waits.
// A run after which the port says the words did not reach the chip ends
// the update there.
class WordLoader {
public:
    explicit WordLoader(EventLoop& loop);
    ~WordLoader();
    WordLoader(const WordLoader&) = delete;
    WordLoader& operator=(const WordLoader&) = delete;

    // What is done after the last word (or the run the port failed): shows
    // the warning and the port's status, then calls done with whether the
    // words reached the chip.
    struct Finish {
        std::string warning;
        std::function<void(bool reached)> done;
    };
    // Sends the words before the first pause now; the rest follow, a run
    // after each pause. Without a pause the whole update is made, and
    // finished, before this returns. False when the port said the words
    // sent so far did not reach the chip (the update has ended then).
    bool send(const ChipParts& parts, int16_t address, std::vector<SerialWord> words, Finish end);
    // An update's words are still to go: a pause is being counted.
    bool loading() const { return next_ < words_.size(); }
    // Whether the last update that went through here reached the chip
    // (false before the first): when not, a driver's next full update is
    // its first-load sequence.
    bool reached() const { return reached_; }
    // Called after the last word of an update that paused (or the run the
    // port failed), once its warning and status show.
    std::function<void()> onLoaded;

private:
    // Sends the run that starts at next_; true while the port takes it.
    bool sendRun();
    // The pause before the next run is over.
    void pauseOver();
    void finish(bool reached);

    EventLoop& loop_;
    int timer_;
    LineState* lines_ = nullptr;
    LineSink* port_ = nullptr;
    UpdateDisplay* display_ = nullptr;
    int16_t address_ = 0;
    std::vector<SerialWord> words_;
    size_t next_ = 0;
    Finish finish_;
    bool reached_ = false;
};

// Whether the words hold a pause.
bool hasPause(const std::vector<SerialWord>& words);

// Sends the words in their order, then shows the warning (row 24) and the
// port's status; true when the port says they reached the chip. With the
// parts' loader, the pauses among the words are kept (see WordLoader):
// true then also while the words after a pause are still to go, and done
// is called once the update is over, with whether they reached the chip
// (at once, before this returns, for an update without pauses).
bool sendChipWords(const ChipParts& parts, const Settings& s, const std::vector<SerialWord>& words,
                   const std::string& warning, std::function<void(bool reached)> done = nullptr);
// The warnings as one line, joined by "; ".
std::string joinedWarnings(const std::vector<std::string>& warnings);

}  // namespace rl
