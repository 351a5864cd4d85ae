// The fractional-N synthesizers with an integrated VCO: ADF4350 and ADF4351.
// One line per chip in the table; the numbers computed in exact integer
// arithmetic from the eight settings and the chip's keys; the six 32-bit
// registers R0 .. R5 as words on the wire; and the decode of such words.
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

// One chip of the family.
struct Adf435xChip {
    const char* name;            // "adf4350", "adf4351"
    uint64_t rfMinHz, rfMaxHz;   // the RF output range
    int rfDividerMax;            // 16 or 64 (R4 DB22:20 codes 0..4 or 0..6)
    uint64_t prescaler45MaxHz;   // the 4/5 prescaler up to this VCO frequency, 8/9 above it
    // The ADF4351's own bits: R1 DB28 phase adjust, R3 DB21 charge cancel,
    // R3 DB22 ABP, R3 DB23 band-select clock mode (reserved, 0, on the ADF4350).
    bool adf4351Bits;
    Settings defaults;           // the eight values when there is no settings file
    std::span<const ChipKey> keys;
};

std::span<const Adf435xChip> adf435xChips();
// The chip's line in the table of chips.
ChipListing adf435xListing(const Adf435xChip& chip);
// The chip of this name (case-insensitive), or nullptr.
const Adf435xChip* adf435xChipNamed(std::string_view name);

enum class Adf435xAux : uint8_t { off, divided, vco };

// The keys, parsed. Codes are the register field values.
struct Adf435xOptions {
    uint64_t spacingHz = 10000;  // the channel step at the RF output
    bool doubler = false;        // R2 DB25
    bool rdiv2 = false;          // R2 DB24
    int cp = 7;                  // R2 DB12:9, (code + 1) x 0.3125 mA
    bool ldp6ns = false;         // R2 DB7
    int muxout = 6;              // R2 DB28:26 (6: digital lock detect)
    bool rfOn = true;            // the output switch (output=): R4 DB5, and DB8 with aux
    int power = 3;               // R4 DB4:3 (3: +5 dBm)
    Adf435xAux aux = Adf435xAux::off;
    int auxPower = 0;            // R4 DB7:6 (0: -4 dBm)
    bool lowSpur = false;        // R2 DB30:29 = 11 when set, else 00 (low noise)
    int r5Reserved = 3;          // R5 DB20:19
    uint64_t pfdIntMaxHz = 32000000;  // the highest fPFD of an integer channel (ADF4351 pfdmax_int)
};

struct Adf435xOptionsResult {
    std::optional<Adf435xOptions> options;
    // "--chip=NAME: ..." naming the key (unknown, given twice, one of other
    // chips' keys as keyOfAnyChip says) or the bad value.
    std::string error;
    explicit operator bool() const { return options.has_value(); }
};
// From the keys after the chip's name (names and word values in lower case);
// keys not given take their defaults.
Adf435xOptionsResult parseAdf435xKeys(const Adf435xChip& chip, std::span<const ChipKeyValue> keys,
                                      KeyOfAnyChip keyOfAnyChip);

using Adf435xRegisters = std::array<uint32_t, 6>;  // [i] = Ri, control bits included

// The numbers of one channel.
struct Adf435xSet {
    uint64_t foHz = 0;            // fo rounded to whole Hz, half to even
    uint64_t madeHz = 0;          // the channel made: a whole number of spacings, exact
    int64_t askedMilliHz = 0;     // fs + fi, to 1 mHz (half to even)
    int64_t differenceMilliHz = 0;  // made - asked, to 1 mHz (exact rounding of the exact difference)
    uint64_t vcoHz = 0;           // madeHz x rfDivider
    int rfDivider = 1;            // 1, 2, 4 .. 64
    bool prescaler89 = false;     // 8/9, else 4/5
    uint64_t pfdNumerator = 0;    // fPFD in Hz = pfdNumerator / pfdDenominator, in lowest terms
    uint64_t pfdDenominator = 1;
    int R = 1;
    uint32_t INT = 0, FRAC = 0, MOD = 2;
    int bandSelect = 1;           // R4 DB19:12
    bool bandSelectHigh = false;  // ADF4351 R3 DB23, when fPFD / 125 kHz needs more than 255
    bool integerN = false;        // FRAC = 0: LDF, and on the ADF4351 ABP 3 ns and charge cancel
    Adf435xRegisters registers{};
};

struct Adf435xResult {
    std::optional<Adf435xSet> set;
    std::string error;  // why the channel cannot be made: nothing is to be loaded
    explicit operator bool() const { return set.has_value(); }
};
// The channel nearest fs + fi for the settings (fo, R, fs, fi; c is the
// caller's: it moves fs) and the keys.
Adf435xResult computeAdf435x(const Adf435xChip& chip, const Settings& settings, const Adf435xOptions& options);

// R4's output bits (DB9:3) of the keys: the RF output on while the switch
// (rfOn) is, and the auxiliary output with it where aux is not off.
inline constexpr uint32_t kAdf435xOutputMask = 0x3F8u;
uint32_t adf435xOutputBits(const Adf435xOptions& options);
// The registers with R4's output bits those of the options.
Adf435xRegisters adf435xWithOutput(Adf435xRegisters registers, const Adf435xOptions& options);
// The registers that differ, R5 down to R0: what a change of the output
// writes (R4 alone; its output bits are not double-buffered, so no R0
// follows).
std::vector<ChipWord> adf435xChanged(const Adf435xRegisters& previous, const Adf435xRegisters& next);

// The registers as words on the wire: 32 bits, named "R0" .. "R5", R0 marked
// as the word that sets the frequency (the trigger).
ChipWord adf435xWord(const Adf435xRegisters& registers, int index);
// The first load, a reconnect and a full update: R5, R4, R3, R2, R1, R0.
std::vector<ChipWord> adf435xFullLoad(const Adf435xRegisters& registers);
// A hop from one register set to the next: the registers R5 .. R1 that
// differ, then R0 always (it goes last, and the double-buffered R1 / R4 /
// R2 values take effect with it).
std::vector<int> adf435xHopOrder(const Adf435xRegisters& previous, const Adf435xRegisters& next);
std::vector<ChipWord> adf435xHop(const Adf435xRegisters& previous, const Adf435xRegisters& next);

// One field of a decoded word.
struct Adf435xField {
    const char* name;  // "INT", "FRAC", "MOD", "R", "MUXOUT", ...
    const char* bits;  // "DB30:15"
    uint32_t value;
    std::string meaning;  // the value in words ("8/9", "digital lock detect", "+5 dBm"), or empty
};
struct Adf435xDecodedWord {
    int index = -1;  // the register (control bits DB2:0), -1 for 6 and 7
    std::vector<Adf435xField> fields;
    std::vector<std::string> warnings;  // reserved bits or codes set, values out of range
};
Adf435xDecodedWord decodeAdf435xWord(const Adf435xChip& chip, uint32_t word);
// The field of this name, or nullptr.
const Adf435xField* findField(const Adf435xDecodedWord& decoded, std::string_view name);

// What a full set of registers makes with the reference fo (in whole Hz).
struct Adf435xDecodedSet {
    uint32_t INT = 0, FRAC = 0, MOD = 0;
    int R = 0;
    bool doubler = false, rdiv2 = false, prescaler89 = false, feedbackFundamental = true;
    int rfDivider = 1;
    uint64_t pfdNumerator = 0, pfdDenominator = 1;  // Hz, lowest terms
    // The output frequency in Hz as a fraction in lowest terms, and to 1 mHz
    // (half to even); absent when R or MOD is 0 or the divider code reserved.
    std::optional<uint64_t> madeNumerator;
    uint64_t madeDenominator = 1;
    int64_t madeMilliHz = 0;
    int64_t vcoMilliHz = 0;  // the VCO: the output times the RF divider, to 1 mHz (half to even)
    std::vector<std::string> warnings;  // what the chip does not allow, or not as the datasheet says
};
// pfdIntMaxHz: the highest fPFD of an integer channel (LDF integer-N, FRAC
// 0), as the ADF4351's pfdmax_int gives it.
Adf435xDecodedSet decodeAdf435xSet(const Adf435xChip& chip, const Adf435xRegisters& registers, uint64_t foHz,
                                   uint64_t pfdIntMaxHz = 32000000);

}  // namespace rl
