// The Si5351A / B / C clock generators on I2C: two PLLs (600 to 900 MHz,
// fed by a 25 or 27 MHz crystal, or on the C by CLKIN through its divider)
// and a multisynth divider and R divider per output. CLK0 makes fs + fi as
// the exact rational fo x (a + b / c) / (MS x R), with an even integer MS and
// the fractional PLL b / c the best approximation with c <= 1 048 575; CLK1
// and CLK2 make fixed frequencies of their own on the other PLL, or CLK1
// the same as CLK0 at 90 degrees. The registers as runs of consecutive
// register writes; the status register read back.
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
#include "core/serial_load.h"
#include "core/settings.h"

namespace rl {

struct Si5351Chip {
    const char* name;   // "si5351a", "si5351b", "si5351c"
    bool clkin;         // the C: CLKIN beside the crystal
    bool vcxo;          // the B: the VCXO's pull on PLLB (registers 162..164)
    Settings defaults;
    std::span<const ChipKey> keys;
};

std::span<const Si5351Chip> si5351Chips();
ChipListing si5351Listing(const Si5351Chip& chip);
const Si5351Chip* si5351ChipNamed(std::string_view name);

// The best rational approximation p / q of num / den (den > 0) with
// q <= maxDenominator: the closest of the continued fraction's convergents
// and semiconvergents (on a tie, the one with the smaller denominator).
struct Fraction {
    unsigned __int128 p = 0, q = 1;
};
Fraction bestRational(unsigned __int128 num, unsigned __int128 den, uint64_t maxDenominator);

inline constexpr uint32_t kSi5351MaxDenominator = 1048575;

// A divider a + b / c as the chip holds it: P1, P2, P3 and the 8-byte block
// (P3[15:8], P3[7:0], P1[17:16] with R_DIV at 6:4 and DIVBY4 at 3:2 for a
// multisynth, P1[15:8], P1[7:0], P3[19:16] P2[19:16], P2[15:8], P2[7:0]).
struct Si5351Divider {
    uint32_t a = 0, b = 0, c = 1;
};
struct Si5351Packed {
    uint32_t p1 = 0, p2 = 0, p3 = 1;
};
Si5351Packed si5351Pack(const Si5351Divider& d);
// rCode: R_DIV's code k (R = 2^k); divideBy4: MS = 4 in its own mode (P1 =
// P2 = 0, P3 = 1, DIVBY4 = 11).
std::array<uint8_t, 8> si5351Block(const Si5351Divider& d, int rCode = 0, bool divideBy4 = false);

enum class Si5351Pll : uint8_t { A, B };
enum class Si5351Reset : uint8_t { band, always };

// What CLK1 and CLK2 make: nothing, a frequency of their own (whole Hz), or
// for CLK1 the same as CLK0 at 90 degrees.
struct Si5351Output {
    enum class Kind : uint8_t { off, frequency, quadrature } kind = Kind::off;
    uint64_t hz = 0;
};

// The keys, parsed.
struct Si5351Options {
    int loadPf = 8;            // the crystal's load capacitance: 6, 8, 10 pF (reg 183 bits 7:6)
    int driveMa = 8;           // 2, 4, 6, 8 mA (IDRV)
    Si5351Pll pll = Si5351Pll::A;  // CLK0's PLL; CLK1 and CLK2 use the other
    Si5351Output clk1, clk2;
    Si5351Reset reset = Si5351Reset::band;
    bool clkin = false;        // the C: the PLLs fed by CLKIN rather than the crystal
    uint64_t spacingHz = 1;    // the channel step c counts in
};

struct Si5351OptionsResult {
    std::optional<Si5351Options> options;
    std::string error;
    explicit operator bool() const { return options.has_value(); }
};
Si5351OptionsResult parseSi5351Keys(const Si5351Chip& chip, std::span<const ChipKeyValue> keys,
                                    KeyOfAnyChip keyOfAnyChip);

// One output: its multisynth, R divider and PLL, and what it makes.
struct Si5351Clock {
    bool used = false;
    Si5351Pll pll = Si5351Pll::A;
    Si5351Divider ms;          // b = 0 for an integer divider
    bool msInteger = true;     // MSx_INT
    bool divideBy4 = false;    // MS = 4 in the divide-by-4 mode, above 150 MHz
    int rCode = 0;             // R = 2^rCode
    uint8_t phase = 0;         // the phase offset register, in quarter VCO periods
    int64_t askedMilliHz = 0;
    int64_t madeMilliHz = 0;   // to 1 mHz, half to even
    int64_t differenceMilliHz = 0;
};

struct Si5351PllSet {
    Si5351Divider ratio;       // fVCO = fref x (a + b / c)
    bool integer = true;       // FBx_INT: b = 0
    int64_t vcoMilliHz = 0;
};

// The registers of a configuration, by number; absent ones are not written.
using Si5351Image = std::array<std::optional<uint8_t>, 256>;

struct Si5351Set {
    uint64_t foHz = 0;         // the crystal or CLKIN, whole Hz
    int clkinDivider = 1;      // 1, 2, 4, 8 (CLKIN only)
    std::array<Si5351PllSet, 2> plls;  // [0] PLLA, [1] PLLB
    std::array<Si5351Clock, 3> clocks;
    bool quadrature = false;
    // The registers 15 .. 170 of the configuration (not 177, 183 or 3).
    Si5351Image image{};
    uint8_t loadCapacitance = 0;  // reg 183
    uint8_t outputEnable = 0xFF;  // reg 3
    // The PLL a change from the previous set must reset, as reg 177's bits
    // (0x20 PLLA, 0x80 PLLB), and why; 0 when none.
    uint8_t resetBits = 0;
    std::string resetWhy;
};

struct Si5351Result {
    std::optional<Si5351Set> set;
    std::string error;
    explicit operator bool() const { return set.has_value(); }
};
// The set for s (CLK0 = fs + fi). With the set loaded before it, CLK0's
// MS and R stay while fs + fi times them stays within 600..900 MHz (a retune
// of the PLL alone); otherwise, as from a fresh start, MS is the largest even
// integer with (fs + fi) x R x MS <= 900 MHz.
Si5351Result computeSi5351(const Si5351Chip& chip, const Settings& s, const Si5351Options& options,
                           const Si5351Set* previous = nullptr);

// The output enable register (reg 3): bit n set disables CLKn; all but the
// outputs on are disabled.
uint8_t si5351OutputEnable(bool clk0, bool clk1, bool clk2);

// The register image as writes, one word per run of consecutive registers.
std::vector<SerialWord> si5351Runs(const Si5351Image& image);
SerialWord si5351Write(uint8_t reg, std::vector<uint8_t> bytes);
// The power-up sequence: outputs off (reg 3), drivers powered down
// (16..23), the load capacitance (183), the configuration, the PLLs' reset
// (177), the outputs on (3).
std::vector<SerialWord> si5351PowerUpWords(const Si5351Set& set);
// The configuration as a full update writes it to a running chip: 183, the
// configuration, the PLLs' reset, reg 3.
std::vector<SerialWord> si5351FullWords(const Si5351Set& set);
// A change from the previous set: each 8-byte block in which anything
// differs whole, the other registers that differ, then the reset the set
// asks for (set.resetBits).
std::vector<SerialWord> si5351ChangeWords(const Si5351Set& previous, const Si5351Set& set);
// The words as a user reads them: "3: FF", "16-23: 80 80 80 80 80 80 80 80".
std::string si5351WordText(const SerialWord& word);

// The status register (reg 0) read back: SYS_INIT, the loss of lock of the
// PLL used, and (only when CLKIN feeds the PLLs) LOS.
struct Si5351Status {
    bool locked = false;
    std::string why;  // empty when locked
    int revision = 0;
};
Si5351Status si5351Status(uint8_t reg0, bool pllA, bool pllB, bool clkinUsed);

// "PLLA 34 + 4/5", the text of a divider.
std::string si5351DividerText(const Si5351Divider& d);
// mHz as MHz with nine places: "14.074000000".
std::string si5351MhzText(int64_t milliHz);

}  // namespace rl
