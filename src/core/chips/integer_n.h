// The integer-N chips with A / B counters behind a dual-modulus prescaler
// (ADF4110 / 4111 / 4112 / 4113, ADF4106, LMX2306 / 2316 / 2326) and the
// ADF4001 / ADF4002 with a plain N counter: their table, the computation of
// their counters, their latch words and the programming sequences, the
// decoding of a word back into its fields, and their keys.
//
// Two families share this file: the ADF4xxx latches are 24 bits long, the
// LMX23x6 registers 21 bits; both address the latch in the two lowest bits
// (R 00, N 01, function 10, initialization 11).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/chip_profile.h"
#include "core/chips/chip_table.h"
#include "core/settings.h"

namespace rl {

enum class IntNFamily {
    Adf,  // ADF411x / ADF4106 / ADF400x: 24-bit latches, 6-bit A counter
    Lmx,  // LMX2306 / 2316 / 2326: 21-bit registers, 5-bit A counter
};

// One chip: a line of the table.
struct IntNChip {
    const char* name;           // lower case, as --chip= takes it
    IntNFamily family;
    std::array<int, 4> prescalers;  // the moduli P it can be set to, smallest first
    int prescalerCount;         // 0: no prescaler (N counter alone), 1: fixed, more: a choice
    int aBits;                  // width of the A field
    int aMax;                   // largest A the chip takes
    int bMin, bMax;             // the B counter (the N counter without a prescaler)
    int rMin, rMax;             // the reference counter
    double rfMaxMHz;            // the highest RF input (fv)
    double pfdMaxMHz;           // the highest phase-detector frequency (fref), 0 where none is known
    bool resync;                // the R latch has the DLY / SYNC bits (ADF4110-4113)
    Settings defaults;          // the eight settings when there is no settings file
    std::span<const ChipKey> keys;
};

// Every chip of the two families, in the order `chips` lists them.
std::span<const IntNChip> intNChips();
// The chip's line in the table of chips.
ChipListing intNListing(const IntNChip& chip);
// The chip of that (lower-case) name, or nullptr.
const IntNChip* findIntNChip(std::string_view name);
// The word length of the chip's latches: 24 or 21.
int intNWordBits(const IntNChip& chip);

enum class IntNSequence {
    Init,   // initialization latch, function latch, R, N
    Reset,  // function latch with the counters in reset, R, N, function latch
};

// The chip's settings from its keys.
struct IntNOptions {
    int prescaler = 0;        // 8, 16, 32 or 64; 0 = auto (chips with a choice only)
    double pmaxHz = 300e6;    // the highest prescaler output frequency auto allows
    double fvminHz = 0;       // the lowest RF input the chip takes
    int cp1 = 7, cp2 = 7;     // charge-pump current setting codes (ADF only)
    bool pdPositive = true;   // phase-detector polarity
    int ldp = 3;              // lock-detect precision: 3 or 5 cycles
    int muxout = 1;           // MUXOUT / FoLD code, 1 = digital lock detect
    IntNSequence sequence = IntNSequence::Init;
};

// Keys parsed: the options, or the text saying what is wrong with a key.
struct IntNParsed {
    std::optional<IntNOptions> options;
    std::string error;
    explicit operator bool() const { return options.has_value(); }
};
// The keys as given after the chip's name (names and word values already in
// lower case); the keys not given take their defaults. A key given twice,
// one no chip has, one another chip has but this one does not (as
// keyOfAnyChip says), or a value the key does not take is an error naming it.
IntNParsed parseIntNKeys(const IntNChip& chip, std::span<const ChipKeyValue> given, KeyOfAnyChip keyOfAnyChip);

// The values one update produces, in the order they are computed.
struct IntNSet {
    double fref = 0;    // kHz, fo / R * 1000
    double df = 0;      // kHz, c * fref
    double fskhz = 0;   // kHz, fs * 1000
    double fs2khz = 0;  // kHz, fskhz + df
    int R = 0;          // the reference counter (the settings' R)
    double fv = 0;      // MHz, fs + fi
    double fvkhz = 0;   // kHz, fv * 1000
    double Ntot = 0;    // fvkhz / fref
    int P = 0;          // the prescaler modulus in use; 0 without a prescaler
    int32_t B = 0;      // floor(Ntot / P), carried; 0 without a prescaler
    int32_t A = 0;      // Ntot - B * P rounded, ties to even; 0 without a prescaler
    int64_t N = 0;      // the ratio loaded: P * B + A, or the N counter (Ntot rounded, ties to even)
    double fsact = 0;   // MHz, N / R * fo - fi
    std::vector<std::string> warnings;  // the counters or frequencies outside the chip's ranges
};

// The counter rules calc, load, the screen and decode share: the counter
// outside the chip's range ("B = 2 is outside 3..8191"), A above B ("A = 4
// is above B = 2"); empty when it keeps to the rule.
std::string intNRWarning(const IntNChip& chip, int64_t R);
std::string intNBWarning(const IntNChip& chip, int64_t B);
std::string intNAboveBWarning(int64_t A, int64_t B);
// fref (kHz) above the chip's phase-detector maximum ("fref 200 MHz above
// the phase detector's 104 MHz"); empty within it or where none is known.
std::string intNPfdWarning(const IntNChip& chip, double frefKhz);

// The prescaler auto picks for this fv (MHz) and Ntot: the smallest P with
// fv / P at most pmax, B in range and A <= B; when none fits, the smallest
// with fv / P at most pmax, else the largest. The chip's fixed P, or 0,
// for chips without a choice.
int chooseIntNPrescaler(const IntNChip& chip, const IntNOptions& options, double fv, double Ntot);

// Whether set's prescaler is one auto could keep for its numbers: fv / P at
// most pmax, B in range and A <= B (always true without a choice of P).
bool intNPrescalerFits(const IntNChip& chip, const IntNOptions& options, const IntNSet& set);

// A full update: everything from the settings (the prescaler chosen when
// the options say auto). Raises RuntimeError ("Division by zero",
// "Overflow") where the arithmetic fails, as the default chip's update does.
IntNSet computeIntNSet(const IntNChip& chip, const IntNOptions& options, const Settings& s);
// A hop or step: the divider values for the settings' fs with the fref, R
// and P of the last full update in set (its warnings recomputed).
void computeIntNDivider(const IntNChip& chip, const IntNOptions& options, const Settings& s, IntNSet& set);
// The frequency a ratio makes: ratio / R * fo - fi (MHz).
double computeIntNFsact(int64_t ratio, int R, double fo, double fi);
// The smallest N from which every ratio can be made with modulus P.
inline int64_t minContinuousN(int P) { return static_cast<int64_t>(P) * P - P; }

// The latch words, each of the chip's length. The N word carries the trigger.
ChipWord intNRWord(const IntNChip& chip, const IntNOptions& options, const IntNSet& set);
ChipWord intNNWord(const IntNChip& chip, const IntNOptions& options, const IntNSet& set);
ChipWord intNFunctionWord(const IntNChip& chip, const IntNOptions& options, const IntNSet& set,
                          bool counterReset);
ChipWord intNInitWord(const IntNChip& chip, const IntNOptions& options, const IntNSet& set);

// The words in the order they are sent.
// First load and reconnect, by options.sequence.
std::vector<ChipWord> intNFirstLoad(const IntNChip& chip, const IntNOptions& options, const IntNSet& set);
// A full update: function latch, R, N.
std::vector<ChipWord> intNFullUpdate(const IntNChip& chip, const IntNOptions& options, const IntNSet& set);
// A hop: N alone.
std::vector<ChipWord> intNHop(const IntNChip& chip, const IntNOptions& options, const IntNSet& set);

// A word read back: its latch and every field's value, the unused bits as
// "reserved" when any is set.
struct IntNField {
    const char* name;
    uint32_t value;
};
struct IntNDecoded {
    const char* latch = "";  // "R", "N", "function", "init"; "" when the length is not the chip's
    std::vector<IntNField> fields;
    std::string problem;     // why the word is not one of the chip's, or empty
    // The field of that name, if the latch has it.
    std::optional<uint32_t> field(std::string_view name) const;
};
IntNDecoded decodeIntNWord(const IntNChip& chip, uint32_t value, int bits);
// The modulus of a function latch's prescaler code (ADF411x / ADF4106): 8 << code.
inline int prescalerOfCode(uint32_t code) { return 8 << (code & 3u); }

}  // namespace rl
