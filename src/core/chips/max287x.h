// The fractional / integer-N synthesizers with an integrated 3 to 6 GHz VCO:
// MAX2870 and MAX2871. One line per chip in the table; the numbers computed
// in exact integer arithmetic from the eight settings and the chip's keys;
// the six 32-bit registers R0 .. R5 as words on the wire, with the power-up
// sequence's pauses; and the decode of such words.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/chip_profile.h"
#include "core/chips/chip_table.h"
#include "core/serial_load.h"
#include "core/settings.h"

namespace rl {

// One chip of the family.
struct Max287xChip {
    const char* name;  // "max2870", "max2871"
    // The MAX2871's own fields: R3 CSM / MUTEDEL, R4 SDLDO / SDDIV / SDREF /
    // SDVCO / MTLD, R5 VAS_DLY / SDPLL / ADCS / ADCM, MUX code 0111 (sync).
    // The MAX2870 has R1 DB31 CPOC instead.
    bool max2871;
    Settings defaults;  // the eight values when there is no settings file
    std::span<const ChipKey> keys;
};

std::span<const Max287xChip> max287xChips();
ChipListing max287xListing(const Max287xChip& chip);
// The chip of this name (lower case), or nullptr.
const Max287xChip* max287xChipNamed(std::string_view name);

enum class Max287xOutB : uint8_t { off, divided, vco };

// The keys, parsed. Codes are the register field values.
struct Max287xOptions {
    uint64_t spacingHz = 10000;    // the channel step at RFOUTA
    bool feedbackVco = true;       // R4 DB23 FB: N counts the VCO (else the divided output, at most /16)
    bool integerN = true;          // a channel with F = 0 in integer-N mode (INT, LDF, CPL 00, CPOC)
    bool doubler = false;          // R2 DB25 DBR
    bool rdiv2 = false;            // R2 DB24 RDIV2
    uint64_t doublerMaxHz = 30000000;  // the largest REFIN the doubler is given
    int cp = 7;                    // R2 DB12:9, 1.63 V / RSET x (1 + code)
    int cpl = 1;                   // R1 DB30:29 in fractional-N: 1, 2, 3 = 10, 20, 30 %
    bool ldp6ns = false;           // R2 DB7
    bool pdPositive = true;        // R2 DB6
    int mux = 6;                   // MUX[3:0], R5 DB18 and R2 DB28:26 (6: digital lock detect)
    int ldPin = 1;                 // R5 DB23:22 (1: digital lock detect)
    int noise = 0;                 // R2 DB30:29 SDN: 0 low noise, 2 low spur 1, 3 low spur 2
    bool outA = true;              // R4 DB5 RFA_EN
    bool outputOn = true;          // the output switch (output=): RFA_EN and RFB_EN as outa and outb say
    int powerA = 3;                // R4 DB4:3 (3: +5 dBm)
    Max287xOutB outB = Max287xOutB::off;  // R4 DB8 RFB_EN, DB9 BDIV
    int powerB = 0;                // R4 DB7:6 (0: -4 dBm)
    bool f01 = false;              // R5 DB24: the chip itself takes integer-N when F = 0
    bool mute = false;             // MAX2871 R4 DB10 MTLD: outputs muted until lock
};

struct Max287xOptionsResult {
    std::optional<Max287xOptions> options;
    std::string error;  // "--chip=NAME: ..." naming the key or the bad value
    explicit operator bool() const { return options.has_value(); }
};
Max287xOptionsResult parseMax287xKeys(const Max287xChip& chip, std::span<const ChipKeyValue> keys,
                                      KeyOfAnyChip keyOfAnyChip);

using Max287xRegisters = std::array<uint32_t, 6>;  // [i] = Ri, address bits included

// The numbers of one channel.
struct Max287xSet {
    uint64_t foHz = 0;               // fo rounded to whole Hz, half to even
    uint64_t madeHz = 0;             // the channel made: a whole number of spacings, exact
    int64_t askedMilliHz = 0;        // fs + fi, to 1 mHz (half to even)
    int64_t differenceMilliHz = 0;   // made - asked, to 1 mHz
    uint64_t vcoHz = 0;              // madeHz x divider
    int divider = 1;                 // DIVA: 1, 2, 4 .. 128
    bool feedbackVco = true;         // FB = 1: N counts the VCO
    int loopDivider = 1;             // 1 with FB = 1, else min(divider, 16)
    uint64_t pfdNumerator = 0;       // fPFD in Hz = pfdNumerator / pfdDenominator, in lowest terms
    uint64_t pfdDenominator = 1;
    int R = 1;
    uint32_t N = 0, F = 0, M = 2;
    int bandSelect = 1;              // BS, 1..1023
    int clockDivider = 1;            // CDIV, 1..4095
    bool integerN = false;           // INT = 1 (F = 0 and intn=on)
    Max287xRegisters registers{};
};

struct Max287xResult {
    std::optional<Max287xSet> set;
    std::string error;  // why the channel cannot be made: nothing is to be loaded
    explicit operator bool() const { return set.has_value(); }
};
Max287xResult computeMax287x(const Max287xChip& chip, const Settings& settings, const Max287xOptions& options);

// R4's output bits (DB9:3) of the keys: RFOUTA (where outa is on) and
// RFOUTB (where outb is not off) on while the switch (outputOn) is.
inline constexpr uint32_t kMax287xOutputMask = 0x3F8u;
uint32_t max287xOutputBits(const Max287xOptions& options);
// The registers with R4's output bits those of the options.
Max287xRegisters max287xWithOutput(Max287xRegisters registers, const Max287xOptions& options);

// The pause the chip needs between the passes of its power-up sequence.
inline constexpr std::chrono::milliseconds kMax287xPowerUpPause{20};

// A register as a word on the wire: 32 bits, "R0" .. "R5", R0 the trigger.
ChipWord max287xWord(const Max287xRegisters& registers, int index);
// One word of a load: the register and the pause the chip needs before it.
struct Max287xLoadWord {
    int index;
    std::chrono::milliseconds pauseBefore{0};
};
// The first load after power-up: R5; 20 ms; R4 .. R0; 20 ms; R5 .. R0.
std::vector<Max287xLoadWord> max287xPowerUpOrder();
// All six, R5 .. R0 (a full load with nothing known of the chip).
std::vector<Max287xLoadWord> max287xFullOrder();
// A change from one set to the next: the registers R5 .. R1 that differ,
// then R0 always (the double-buffered values take effect with it).
std::vector<Max287xLoadWord> max287xChangeOrder(const Max287xRegisters& previous, const Max287xRegisters& next);
// The registers that differ, R5 down to R0: what a change of the output
// writes (R4 alone; its output bits are not double-buffered, so no R0
// follows).
std::vector<Max287xLoadWord> max287xChangedOrder(const Max287xRegisters& previous, const Max287xRegisters& next);
// The words of such an order, each carrying its pause.
std::vector<SerialWord> max287xSerialWords(const Max287xRegisters& registers,
                                           const std::vector<Max287xLoadWord>& order);
// The order as a user reads it: "R5, pause 20 ms, R4, R3, ...".
std::string max287xOrderText(const std::vector<Max287xLoadWord>& order);

// One field of a decoded word.
struct Max287xField {
    const char* name;  // as the register map names it: "N", "FRAC", "M", "MUX[2:0]", "BS[7:0]", ...
    const char* bits;  // "DB30:15"
    uint32_t value;
    std::string meaning;  // the value in words, or empty
};
struct Max287xDecodedWord {
    int index = -1;  // the register (address DB2:0), -1 for 6 and 7
    std::vector<Max287xField> fields;
    std::vector<std::string> warnings;
};
Max287xDecodedWord decodeMax287xWord(const Max287xChip& chip, uint32_t word);
const Max287xField* findField(const Max287xDecodedWord& decoded, std::string_view name);

// What a full set of registers makes with the reference fo (whole Hz).
struct Max287xDecodedSet {
    uint32_t N = 0, F = 0, M = 0;
    int R = 0;
    bool integerN = false, doubler = false, rdiv2 = false, feedbackVco = true;
    int divider = 1;
    int bandSelect = 0, clockDivider = 0;
    uint64_t pfdNumerator = 0, pfdDenominator = 1;
    // The RFOUTA frequency in Hz in lowest terms and to 1 mHz (half to
    // even), and the VCO to 1 mHz; absent when R is 0 or M is 0 in
    // fractional-N.
    std::optional<uint64_t> madeNumerator;
    uint64_t madeDenominator = 1;
    int64_t madeMilliHz = 0;
    int64_t vcoMilliHz = 0;
    std::vector<std::string> warnings;
};
Max287xDecodedSet decodeMax287xSet(const Max287xChip& chip, const Max287xRegisters& registers, uint64_t foHz);

}  // namespace rl
