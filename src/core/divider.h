// Division numbers of a synthesizer with a 128/129 dual-modulus prescaler:
// the reference divider R, the programmable counter N and the swallow
// counter A, with the values the main screen shows beside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/serial_load.h"
#include "core/settings.h"

namespace rl {

struct IntNChip;
struct IntNSet;
struct Adf435xChip;
struct Adf435xSet;

// The values one update produces, in the order they are computed.
struct DividerSet {
    double fref = 0;    // kHz, fo / R * 1000
    double df = 0;      // kHz, c * fref
    double fskhz = 0;   // kHz, fs * 1000: the base frequency of hopping
    double fs2khz = 0;  // kHz, fskhz + df: the shifted frequency of hopping
    int16_t rword = 0;  // R * 2 + 1 in 16-bit arithmetic
    double fv = 0;      // MHz, fs + fi
    double fvkhz = 0;   // kHz, fv * 1000
    double Ntot = 0;    // fvkhz / fref
    int16_t N = 0;      // floor(Ntot / 128)
    int16_t A = 0;      // Ntot - N * 128, rounded, ties to even
    double fsact = 0;   // MHz, (N * 128 + A) / R * fo - fi
};

// The computation steps, each a pure function of the stored values it reads.
// Each raises RuntimeError ("Division by zero", "Overflow") where the
// arithmetic fails.
double computeFref(double fo, int16_t R);
double computeDf(int16_t c, double fref);
double computeFskhz(double fs);
double computeFs2khz(double fskhz, double df);
int16_t computeRword(int16_t R);

// The chip's two words. The reference word: R x 2 + 1 in 16 bits (its last
// bit, 1, marks it), sent with the trigger low. The divider word: N in 11
// bits, then A x 2 in 8 bits (last bit 0), with the trigger high. The sums
// wrap in 16 bits.
SerialWord referenceWord(int16_t R);
SerialWord dividerWord(int16_t N, int16_t A);
double computeFv(double fs, double fi);
double computeFvkhz(double fv);
double computeNtot(double fvkhz, double fref);

struct SwallowRatio {
    int16_t N;
    int16_t A;
};
// N and A from Ntot. A rounded remainder of 128 is carried into N (N + 1,
// A = 0), since the word holds A only in 0..127.
SwallowRatio computeRatio(double Ntot);
double computeFsact(int16_t N, int16_t A, int16_t R, double fo, double fi);

// The whole set for the given settings, as a full update computes it.
DividerSet computeDividerSet(const Settings& s);

// An update's outcome as a value: the set it computes, or the run-time
// error it would raise.
struct CheckedSet {
    std::optional<DividerSet> set;
    std::string error;  // the error's message when there is no set
    explicit operator bool() const { return set.has_value(); }
};
CheckedSet checkDividerSet(const Settings& s);

// Where an update hands its values to the screen, in the order of the update.
class UpdateDisplay {
public:
    virtual ~UpdateDisplay() = default;
    virtual void clearPrompt() {}
    virtual void showFref(double) {}
    virtual void showDf(double) {}
    virtual void showHopPair(double /*fskhz*/, double /*fs2khz*/) {}
    virtual void showR(int16_t) {}
    virtual void showFs(double) {}
    virtual void showFv(double) {}
    virtual void showNtot(double) {}
    virtual void showA(int16_t) {}
    virtual void showN(int16_t) {}
    virtual void showFsact(double) {}
    // After the divider word has been sent.
    virtual void dividerLoaded(const DividerSet&) {}
    // After every load, with the port's status line (empty when fine).
    virtual void showPortStatus(const std::string&) {}
    // Why an operation was not carried out (a run-time error it would have
    // raised); cleared by the next divider load.
    virtual void showRefusal(const std::string&) {}

    // The other chips' numbers, where the default chip's counters show.
    virtual void showIntNCounters(const IntNChip&, const IntNSet&) {}
    virtual void showAdf435x(const Adf435xSet&) {}
    // After another chip's load: its numbers outside the chip's ranges, or
    // empty (as dividerLoaded says the default chip's).
    virtual void showRangeWarning(const std::string&) {}
};

// Everything an update reads and changes.
struct Synth {
    Settings& settings;
    DividerSet& set;
    LineState& lines;
    LineSink& port;
    UpdateDisplay& display;
};

// Recompute everything, show it, load the reference word, then the divider
// word through dividerUpdate. Returns what dividerUpdate returns. With a
// set checked before (computed from these very settings), its values are
// shown and loaded instead of being computed again.
bool fullUpdate(Synth& synth, const DividerSet* checked = nullptr);
// Recompute the divider values for the current fs with the stored fref, show
// them, load the divider word alone and show the port's status. Returns true
// when that status is empty: the port says the words reached the chip.
bool dividerUpdate(Synth& synth, const DividerSet* checked = nullptr);

}  // namespace rl
