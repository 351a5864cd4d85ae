// The default chip, MB1501 / MB1502 / LMX1501: a synthesizer with a 128/129
// dual-modulus prescaler, its reference divider R, programmable counter N
// and swallow counter A, with the values the main screen shows beside them;
// its two words, their ranges, and the update that computes and loads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/chips/chip_table.h"
#include "core/serial_load.h"
#include "core/settings.h"
#include "core/tuning_span.h"
#include "core/update_display.h"
#include "core/update_steps.h"

namespace rl {

// The data-sheet ranges of the chip's counters.
inline constexpr int kChipRMin = 8, kChipRMax = 16383;
inline constexpr int kChipNMin = 16, kChipNMax = 2047;
inline constexpr int kChipAMin = 0, kChipAMax = 127;

// The chip's line in the table of chips: its name, "mb1501", is the default
// chip's.
ChipListing mb1501Listing();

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

// The default chip's own steps, each a pure function of the stored values it
// reads (the others are core/update_steps.h). Each raises RuntimeError
// ("Division by zero", "Overflow") where the arithmetic fails.
int16_t computeRword(int16_t R);

// The chip's two words. The reference word: R x 2 + 1 in 16 bits (its last
// bit, 1, marks it), sent with the trigger low. The divider word: N in 11
// bits, then A x 2 in 8 bits (last bit 0), with the trigger high. The sums
// wrap in 16 bits.
SerialWord referenceWord(int16_t R);
SerialWord dividerWord(int16_t N, int16_t A);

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

// The frequencies the chip's numbers can make with the present fo, R and fi:
// from N = 16, A = 0 to N = 2047, A = 127, in whole Hz, and the tuning step
// fref. Below N = 127 the span has gaps, where A would have to exceed N; a
// set there is refused. Empty when R is outside the chip's range or the
// numbers fail.
std::optional<TuningSpan> mb1501Span(const Settings& settings);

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

// Notes on counters read back from a stream that lie outside the chip's
// ranges, such as "R = 4 is outside 8..16383" or "A = 20 is above N = 16";
// empty when they are inside.
std::string referenceRangeWarning(int R);
std::string dividerRangeWarning(int N, int A);

// For the values an update sends (R, and N and A as computed): empty when
// the chip takes them as they are; otherwise one line naming each value
// outside the chip's ranges and what the chip really receives, e.g.
// "N = 3500 is outside 16..2047: the chip receives N = 428". The received
// values come from the real bit extraction of the two words.
std::string rangeWarning(int16_t R, int16_t N, int16_t A);

}  // namespace rl
