// One chip family's side of an update: its numbers from the settings, what
// the screen shows of them and the words it sends, in its order. The
// operations (app/operations.h) drive a chip through this alone; each family
// is one file of app/chips/, and makeChipDriver is where they are chosen.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/chip_choice.h"
#include "app/cli/record.h"
#include "core/divider.h"
#include "core/settings.h"
#include "net/rig_protocol.h"

namespace rl {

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
};

class ChipDriver {
public:
    virtual ~ChipDriver() = default;

    // The plan of an update of s, or why it cannot be made.
    virtual CheckedPlan check(const Settings& s, ChipChange change) const = 0;
    // Why the chip does not take the plan's numbers as they are (its row-24
    // warning: numbers outside its ranges); empty when it does. The rig
    // refuses such a set.
    virtual std::string outsideRanges(const Settings& s, const ChipPlan& plan) const = 0;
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
    virtual double madeMHz() const = 0;
    virtual long long madeHz() const { return hzOfMHz(madeMHz()); }
    virtual std::string numbersText() const = 0;
    // The loaded numbers (and, for the other chips, the words of a full
    // update) as calc --json gives them.
    virtual void addNumbers(Record& r) const = 0;
    virtual std::string rangeWarning(const Settings& s) const = 0;

    // The span the rig reports in \dump_state for these settings, or none.
    virtual std::optional<TuningSpan> span(const Settings& s) const = 0;
    // Why an operation was not carried out, where the update shows.
    virtual void showRefusal(const std::string& why) = 0;
    // Row 6 of the main screen ("for Fujitsu MB1501 and MB1502 circuits").
    virtual std::string screenLine() const = 0;
};

// Sends the words in their order, then shows the warning (row 24) and the
// port's status; true when the port says they reached the chip.
bool sendChipWords(const ChipParts& parts, const Settings& s, const std::vector<ChipWord>& words,
                   const std::string& warning);

// The driver of the chosen chip, working on parts.
std::unique_ptr<ChipDriver> makeChipDriver(const ChipChoice& chip, const ChipParts& parts);

// The info page about the chip in use, a line each (at most 24, each at
// most 79 columns): what it is, its ranges, its keys as in effect and its
// wiring. Empty for the default chip, whose four pages are all there is.
std::vector<std::string> chipInfoPage(const ChipChoice& chip);

// The default chip's driver over the default chip's update (core/divider.h):
// on synth, or on parts with its numbers kept by the driver.
std::unique_ptr<ChipDriver> makeMb1501Driver(Synth& synth);
std::unique_ptr<ChipDriver> makeMb1501Driver(const ChipParts& parts);
// The other families' drivers (app/chips/).
std::unique_ptr<ChipDriver> makeIntNDriver(const IntNChip& chip, const IntNOptions& options, const ChipParts& parts);
std::unique_ptr<ChipDriver> makeAdf435xDriver(const Adf435xChip& chip, const Adf435xOptions& options,
                                              const ChipParts& parts);

}  // namespace rl
