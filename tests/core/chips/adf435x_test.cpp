// The ADF4350 / ADF4351: the worked examples' words, the decode of each,
// the limits and refusals, the registers a hop reloads, the keys, and
// random channels that come back from their own words.
#include "core/chips/adf435x.h"
#include "core/chips/exact_hz.h"

#include <gtest/gtest.h>

#include "app/chip_family.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace rl {
namespace {

// ASSERT works only in functions returning void, so a wrong name is merely recorded here before
// the pointer is dereferenced. Callers must pass names that exist.
const Adf435xChip& chip(const char* name) {
    const Adf435xChip* c = adf435xChipNamed(name);
    EXPECT_NE(c, nullptr) << name;
    return *c;
}

// Keys that fail to parse are reported here and replaced by default options, so the calling test
// goes on without reading an empty optional.
Adf435xOptions options(const Adf435xChip& c, std::vector<ChipKeyValue> keys) {
    const Adf435xOptionsResult parsed = parseAdf435xKeys(c, keys, keyOfAnyChip);
    EXPECT_TRUE(parsed) << parsed.error;
    return parsed.options.value_or(Adf435xOptions{});
}

// Starts from the chip's defaults and replaces only the four values that matter here. fs, fi and
// fo are in MHz, and the channel asked for is fs + fi, so leaving fi at 0 makes fs the channel
// itself.
Settings settings(const Adf435xChip& c, double fs, double fo, int16_t R, double fi = 0) {
    Settings s = c.defaults;
    s.fs = fs;
    s.fi = fi;
    s.fo = fo;
    s.R = R;
    return s;
}

// The worked examples, from their settings and keys. The expected words
// follow the rules of this program; where they differ from the words the
// examples list, the comment says how. Every difference is one of: R2
// MUXOUT digital lock detect (0x18000000) where the source has
// three-state; R3 clock divider 150 (0x4B0) where the kernel writes 0; R5
// DB20:19 = 11 (0x00180000) where the kernel writes 00.
TEST(Adf435x, WorkedExamplesGiveTheRulesWords) {
    // K1 traced: 433.92 MHz times the divider 8 is a VCO of 3471.36 MHz, and over an fPFD of 25
    // MHz that is 138.8544. INT is 138 and the rest, 0.8544, in lowest terms is 534/625. R0 is
    // then 138 << 15 plus 534 << 3, which is 0x004510B0; the low three bits of a word hold its
    // register number.
    const struct {
        const char* example;
        const char* chip;
        double fs, fo;
        int16_t R;
        std::vector<ChipKeyValue> keys;
        Adf435xRegisters words;  // R0 .. R5
        uint32_t INT, FRAC, MOD;
        int divider;
        // True stands for 8/9 and sets bit 27 of R1; false stands for 4/5.
        bool prescaler89;
    } cases[] = {
        // K1. R1: 4/5, not the kernel's 8/9 (0x08009389): the ADF4351 takes
        // 4/5 up to 3.6 GHz of VCO, and this VCO is 3471.36 MHz. R2 MUXOUT,
        // R3 clock divider, R5 DB20:19.
        {"K1", "adf4351", 433.92, 25, 1, {{"spacing", "10k"}},
         {0x004510B0, 0x00009389, 0x18006E42, 0x000004B3, 0x00BC843C, 0x00580005}, 138, 534, 625, 8, false},
        // K2. R2 MUXOUT, R3 clock divider, R5 DB20:19.
        {"K2", "adf4350", 2112.6, 10, 1, {{"spacing", "200k"}},
         {0x00D30068, 0x080080C9, 0x18006E42, 0x000004B3, 0x0095043C, 0x00580005}, 422, 13, 25, 2, true},
        // K3, with the R the kernel's search ends on. R2 MUXOUT, R3 clock
        // divider, R5 DB20:19.
        {"K3", "adf4350", 3456.789, 100, 25, {{"spacing", "1k"}},
         {0x01B018A8, 0x0800FD01, 0x18066E42, 0x000004B3, 0x0082043C, 0x00580005}, 864, 789, 4000, 1, true},
        // K4. R1: MOD 2, not the kernel's 1 (0x00008009). R2: LDF for
        // integer-N (0x100), MUXOUT. R3: ABP 3 ns and charge cancel
        // (0x00600000), clock divider. R5 DB20:19.
        {"K4", "adf4351", 2400, 25, 1, {},
         {0x00300000, 0x00008011, 0x18006F42, 0x006004B3, 0x008C843C, 0x00580005}, 96, 0, 2, 1, false},
        // src-ex1 (4/5 at a 3.2 GHz VCO: the ADF4351). R2: the double buffer
        // (0x2000) and LDF (0x100) added to 0x00010E42. R3: ABP and charge
        // cancel added to 0x4B3. R4: mute till lock detect (0x400) added to
        // 0x00CC803C.
        {"src-ex1", "adf4351", 200, 100, 4, {{"muxout", "tristate"}},
         {0x00400000, 0x00008011, 0x00012F42, 0x006004B3, 0x00CC843C, 0x00580005}, 128, 0, 2, 16, false},
        // src-ex2 (8/9 at 3.2 GHz: the ADF4350; a 25 MHz reference). R2: the
        // double buffer and LDF added to 0x00004E42. R4: mute till lock
        // detect added.
        {"src-ex2", "adf4350", 200, 25, 1, {{"muxout", "tristate"}},
         {0x00400000, 0x08008011, 0x00006F42, 0x000004B3, 0x00CC843C, 0x00580005}, 128, 0, 2, 16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.example);
        const Adf435xChip& ch = chip(c.chip);
        const Adf435xResult r = computeAdf435x(ch, settings(ch, c.fs, c.fo, c.R), options(ch, c.keys));
        // The set exists only on success, so this has to stop the test before *r.set is read.
        ASSERT_TRUE(r) << r.error;
        const Adf435xSet& set = *r.set;
        EXPECT_EQ(set.registers, c.words);
        EXPECT_EQ(set.INT, c.INT);
        EXPECT_EQ(set.FRAC, c.FRAC);
        EXPECT_EQ(set.MOD, c.MOD);
        EXPECT_EQ(set.R, c.R);
        EXPECT_EQ(set.rfDivider, c.divider);
        EXPECT_EQ(set.prescaler89, c.prescaler89);
        // A channel without a fraction counts as integer-N, though MOD is still 2 in its words.
        // LDF in R2, and on the ADF4351 also ABP and charge cancel in R3, follow from this.
        EXPECT_EQ(set.integerN, c.FRAC == 0);
        // The examples' channels lie on their spacing grids, so nothing is lost to channel
        // rounding. The round() removes what the product of a decimal MHz value and 1e6 may leave
        // behind.
        EXPECT_EQ(static_cast<double>(set.madeHz), std::round(c.fs * 1e6));

        // On the wire: R5 first, R0 last and the trigger.
        const std::vector<ChipWord> load = adf435xFullLoad(set.registers);
        ASSERT_EQ(load.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            // The load runs downwards, so index i holds register 5 - i. R0 has to come last
            // because it is the one word marked as the trigger.
            EXPECT_EQ(load[i].value, c.words[5 - i]);
            EXPECT_EQ(load[i].bits, 32);
            EXPECT_EQ(std::string(load[i].latch), "R" + std::to_string(5 - i));
            EXPECT_EQ(load[i].trigger, i == 5);
        }

        // Each word decoded gives its numbers back, and the six the channel.
        auto field = [&](int reg, const char* name) {
            const Adf435xDecodedWord w = decodeAdf435xWord(ch, c.words[static_cast<size_t>(reg)]);
            EXPECT_EQ(w.index, reg);
            // The part after << is evaluated only when the check fails, so front() is not called
            // on an empty list. The same pattern is used throughout these tests.
            EXPECT_TRUE(w.warnings.empty()) << w.warnings.front();
            const Adf435xField* f = findField(w, name);
            EXPECT_NE(f, nullptr) << name;
            return f != nullptr ? f->value : ~0u;
        };
        EXPECT_EQ(field(0, "INT"), c.INT);
        EXPECT_EQ(field(0, "FRAC"), c.FRAC);
        EXPECT_EQ(field(1, "MOD"), c.MOD);
        EXPECT_EQ(field(1, "prescaler"), c.prescaler89 ? 1u : 0u);
        EXPECT_EQ(field(1, "PHASE"), 1u);
        EXPECT_EQ(field(2, "R"), static_cast<uint32_t>(c.R));
        EXPECT_EQ(field(2, "LDF"), c.FRAC == 0 ? 1u : 0u);
        // The field starts at bit 3, so 0x4B0 in R3 reads as 0x4B0 >> 3 = 150.
        EXPECT_EQ(field(3, "clock divider"), 150u);
        // The field holds the power of two, not the divider: K1 has 3 for /8 and K4 has 0 for /1.
        EXPECT_EQ(1 << field(4, "RF divider"), c.divider);
        // In these examples the divider brings fPFD down to 125 kHz: 25 MHz gives 200, which is
        // the 0xC8 in K1's R4, and K2's 10 MHz gives 80, or 0x50.
        EXPECT_EQ(field(4, "band-select divider"), static_cast<uint32_t>(set.bandSelect));
        EXPECT_EQ(field(5, "LD pin"), 1u);
        // The words hold only ratios. The reference frequency is not among them, so the decoder
        // has to be told fo to get a frequency.
        const Adf435xDecodedSet d = decodeAdf435xSet(ch, c.words, set.foHz);
        ASSERT_TRUE(d.madeNumerator.has_value());
        EXPECT_EQ(*d.madeNumerator, set.madeHz);
        // The frequency comes back as a fraction in Hz; a denominator of 1 means that the words
        // make a whole number of Hz exactly, with no rounding hidden in the comparison above.
        EXPECT_EQ(d.madeDenominator, 1u);
        EXPECT_EQ(d.madeMilliHz, static_cast<int64_t>(set.madeHz) * 1000);
        EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
    }
}

// Single fields in words, with their meaning and what the decode warns of.
TEST(Adf435x, DecodesFieldsAndWarnsOfWhatTheChipDoesNotTake) {
    // 0x00010E42 read by hand: the low bits 2 name R2, 0x10000 >> 14 gives R = 4, 0xE00 >> 9 gives
    // charge pump code 7, and 0x40 is the positive polarity bit. A word may mean different things
    // on the two chips: 0x006004B3 sets ABP and charge cancel on the ADF4351, but reserved bits on
    // the ADF4350.
    const struct {
        const char* chip;
        uint32_t word;
        const char* field;  // nullptr: only the warning
        uint32_t value;
        const char* meaning;
        const char* warning;  // "" for none
    } cases[] = {
        {"adf4351", 0x00010E42, "CP current", 7, "2.5 mA", ""},
        {"adf4351", 0x00010E42, "R", 4, "", ""},
        {"adf4351", 0x00010E42, "MUXOUT", 0, "three-state", ""},
        {"adf4351", 0x00010E42, "double buffer", 0, "off", ""},
        {"adf4351", 0x00010E42, "PD polarity", 1, "positive", ""},
        {"adf4351", 0x18006E42, "MUXOUT", 6, "digital lock detect", ""},
        {"adf4351", 0x60006E42, "noise mode", 3, "low spur", ""},
        {"adf4351", 0x20006E42, "noise mode", 1, "reserved", "R2: noise mode code 1 is reserved"},
        {"adf4350", 0x08009389, "prescaler", 1, "8/9", ""},
        {"adf4351", 0x00008009, "MOD", 1, "", "R1: MOD 1 is below 2"},
        {"adf4351", 0x00400005, "DB20:19", 0, "", ""},
        {"adf4351", 0x00C00005, "LD pin", 3, "high", ""},
        {"adf4351", 0x00BC843C, "output power", 3, "+5 dBm", ""},
        {"adf4351", 0x00BC843C, "MTLD", 1, "on", ""},
        {"adf4351", 0x00BC843C, "feedback", 1, "fundamental", ""},
        {"adf4351", 0x00EC843C, "RF divider", 6, "/64", ""},
        {"adf4350", 0x00EC843C, "RF divider", 6, "/64", "R4: the RF divider /64 is not on the adf4350"},
        {"adf4351", 0x006004B3, "ABP", 1, "3 ns", ""},
        {"adf4351", 0x00E004B3, "band-select clock mode", 1, "high", ""},
        {"adf4350", 0x006004B3, nullptr, 0, "", "R3: reserved bits 0x00600000 are set"},
        {"adf4351", 0x80400000, nullptr, 0, "", "R0: reserved bits 0x80000000 are set"},
        {"adf4351", 0x00000006, nullptr, 0, "", "control bits 6 name no register"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " " + std::to_string(c.word) + " " + (c.field ? c.field : ""));
        const Adf435xDecodedWord w = decodeAdf435xWord(chip(c.chip), c.word);
        if (c.field != nullptr) {
            const Adf435xField* f = findField(w, c.field);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->value, c.value);
            // Plain numbers such as R or MOD carry an empty meaning; only coded fields have a
            // text.
            EXPECT_EQ(f->meaning, c.meaning);
        }
        if (*c.warning == '\0') {
            EXPECT_TRUE(w.warnings.empty()) << w.warnings.front();
        } else {
            // A single warning is required, so one bad field must not bring further complaints
            // about the same word. The assertion also guards the index below.
            ASSERT_EQ(w.warnings.size(), 1u);
            EXPECT_EQ(w.warnings[0], c.warning);
        }
    }
}

// The frequency of a whole register set, and what the set breaks.
TEST(Adf435x, DecodedSetGivesTheFrequencyMadeAndItsFaults) {
    // A fault does not stop the frequency from being worked out. With FRAC 2 and MOD 2 the ratio
    // is 96 + 2/2 = 97, and 97 times 25 MHz gives the 2425 MHz expected, next to the warning.
    const struct {
        const char* what;
        const char* chip;
        Adf435xRegisters words;
        uint64_t foHz;
        // In thousandths of a Hz, rounded. For K1 at 24999999 Hz the ratio is 86784/625 and the
        // divider 8, so the output falls by 86784/5000 = 17.3568 Hz from 433920000 Hz to
        // 433919982.6432 Hz, which is 433919982643 here.
        int64_t madeMilliHz;
        const char* warning;  // "" for none, else one the warnings must hold
    } cases[] = {
        {"the kernel's K1", "adf4351", {0x004510B0, 0x08009389, 0x00006E42, 0x3, 0x00BC843C, 0x00400005}, 25000000,
         433920000000, ""},
        {"the kernel's K4: MOD 1", "adf4351", {0x00300000, 0x00008009, 0x00006E42, 0x3, 0x008C843C, 0x00400005},
         25000000, 2400000000000, "R1: MOD 1 is below 2"},
        {"the kernel's K4: no LDF", "adf4351", {0x00300000, 0x00008009, 0x00006E42, 0x3, 0x008C843C, 0x00400005},
         25000000, 2400000000000, "FRAC is 0 without LDF integer-N"},
        {"the old kernel's 4/5 on an ADF4350", "adf4350",
         {0x004510B0, 0x00009389, 0x00006E42, 0x3, 0x00BC843C, 0x00400005}, 25000000, 433920000000,
         "the 4/5 prescaler is above 3000 MHz of VCO on the adf4350"},
        // 1 Hz of reference less: the output is no longer whole Hz.
        {"K1 at 24.999999 MHz", "adf4351", {0x004510B0, 0x00009389, 0x18006E42, 0x4B3, 0x00BC843C, 0x00580005},
         24999999, 433919982643, ""},
        {"divided feedback", "adf4351", {0x00300000, 0x00008011, 0x18006F42, 0x006004B3, 0x000C843C, 0x00580005},
         25000000, 2400000000000, ""},
        {"divided feedback, VCO 4.8 GHz", "adf4351",
         {0x00300000, 0x00008011, 0x18006F42, 0x006004B3, 0x001C843C, 0x00580005}, 25000000, 2400000000000,
         "the VCO at 4800 MHz is outside 2200-4400 MHz"},
        {"fPFD 50 MHz", "adf4351", {0x00300000, 0x00008011, 0x18006F42, 0x006004B3, 0x008C843C, 0x00580005}, 50000000,
         4800000000000, "fPFD 50 MHz is above 32 MHz"},
        {"FRAC not below MOD", "adf4351", {0x00300010, 0x00008011, 0x18006F42, 0x006004B3, 0x008C843C, 0x00580005},
         25000000, 2425000000000, "FRAC 2 is not below MOD 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With divided feedback (bit 23 of R4 clear) the ratio applies to the output, not to the
        // VCO. INT 96 at 25 MHz therefore makes 2400 MHz with either divider, while the VCO runs
        // at 2400 MHz for /1 and at 4800 MHz for /2, where it leaves its range.
        const Adf435xDecodedSet d = decodeAdf435xSet(chip(c.chip), c.words, c.foHz);
        ASSERT_TRUE(d.madeNumerator.has_value());
        EXPECT_EQ(d.madeMilliHz, c.madeMilliHz);
        if (*c.warning == '\0') {
            EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
        } else {
            // Searches the list because a set can break several rules at once: the two K4 rows use
            // the same words and look for a different fault each.
            EXPECT_NE(std::find(d.warnings.begin(), d.warnings.end(), std::string(c.warning)), d.warnings.end())
                << (d.warnings.empty() ? "no warnings" : d.warnings.front());
        }
    }
    // R 0 makes nothing.
    const Adf435xRegisters noR{0x00300000, 0x00008011, 0x18002F42, 0x4B3, 0x008C843C, 0x00580005};
    const Adf435xDecodedSet none = decodeAdf435xSet(chip("adf4351"), noR, 25000000);
    // fPFD is fo divided by R, so with R 0 there is no frequency to give. The result stays empty,
    // and the reason still appears among the warnings.
    EXPECT_FALSE(none.madeNumerator.has_value());
    EXPECT_NE(std::find(none.warnings.begin(), none.warnings.end(), "R2: R is 0 (1..1023)"), none.warnings.end());
}

// The edges of what the chips make, the rounding of fo and of the channel,
// and what is refused with its reason.
TEST(Adf435x, LimitsRoundingAndRefusals) {
    // These three test that fs + fi is summed exactly. With 100.375 - 2^-40 and fi just under
    // 2^-40, the true sum is 2^-92 MHz below the tie at 100.375. Adding the doubles would round it
    // onto the tie, and the even channel 100.5 would win; the exact sum gives 100.25. The row just
    // over 100.125 does the same from the other side, where the tie would go to 100.0.
    const double below = std::ldexp(1.0, -40);
    const double justUnder = std::ldexp(1.0, -40) * (1 - std::ldexp(1.0, -52));
    const double justOver = std::ldexp(1.0, -40) * (1 + std::ldexp(1.0, -52));
    const struct {
        const char* what;
        const char* chip;
        double fs, fi, fo;
        int16_t R;
        // The keys move the limits under test. The doubler makes fPFD 2 * 16.5 = 33 MHz, too high,
        // and rdiv2 halves 64 MHz to a permitted 32. With a spacing of 100 Hz, 433.9201 MHz needs
        // the ratio 138.854432, whose fraction is 26701/31250 in lowest terms, so MOD is far above
        // 4095.
        std::vector<ChipKeyValue> keys;
        const char* error;  // "" when made
        // Zero by default, so that a refused row can end at its error text; these numbers are
        // compared only for rows that are made.
        uint64_t madeHz = 0, foHz = 0;
        // What is made minus what was asked, so it is negative when the channel was rounded down:
        // 433.9200004 MHz on a 1 Hz grid loses 0.4 Hz, which is -400.
        int64_t differenceMilliHz = 0;
    } cases[] = {
        {"ADF4350 lowest", "adf4350", 137.5, 0, 25, 1, {}, "", 137500000, 25000000, 0},
        {"ADF4350 below", "adf4350", 137.49, 0, 25, 1, {}, "adf4350: the channel 137.49 MHz is outside 137.5-4400 MHz"},
        {"ADF4351 lowest", "adf4351", 35, 0, 25, 1, {}, "", 35000000, 25000000, 0},
        {"ADF4351 below", "adf4351", 34.99, 0, 25, 1, {}, "adf4351: the channel 34.99 MHz is outside 35-4400 MHz"},
        {"highest", "adf4351", 4400, 0, 25, 1, {}, "", 4400000000, 25000000, 0},
        {"above", "adf4350", 4400.01, 0, 25, 1, {}, "adf4350: the channel 4400.01 MHz is outside 137.5-4400 MHz"},
        {"fs not a number", "adf4351", NAN, 0, 25, 1, {}, "adf4351: fs + fi is outside 35-4400 MHz"},
        {"fs huge", "adf4351", 1e300, 0, 25, 1, {}, "adf4351: fs + fi is outside 35-4400 MHz"},
        {"fs + fi", "adf4351", 400, 33.92, 25, 1, {}, "", 433920000, 25000000, 0},
        {"fs - fi", "adf4351", 500, -66.08, 25, 1, {}, "", 433920000, 25000000, 0},
        // The channel nearest, ties to the even channel, from the doubles' exact values.
        {"tie to even below", "adf4351", 100.125, 0, 25, 1, {{"spacing", "250k"}}, "", 100000000, 25000000, -125000000},
        {"tie to even above", "adf4351", 100.375, 0, 25, 1, {{"spacing", "250k"}}, "", 100500000, 25000000, 125000000},
        {"sum just under a tie", "adf4351", 100.375 - below, justUnder, 25, 1, {{"spacing", "250k"}}, "", 100250000,
         25000000, -125000000},
        {"sum just over a tie", "adf4351", 100.125 - below, justOver, 25, 1, {{"spacing", "250k"}}, "", 100250000,
         25000000, 125000000},
        {"433.925 is above the tie", "adf4351", 433.925, 0, 25, 1, {}, "", 433930000, 25000000, 5000000},
        {"to the nearest Hz", "adf4351", 433.9200004, 0, 25, 1, {{"spacing", "1"}}, "", 433920000, 25000000, -400},
        // fo to whole Hz, half to even: 25007812.5 Hz is 25007812, 25023437.5 is 25023438.
        {"fo tie down", "adf4350", 2513.285106, 0, 25.0078125, 1, {{"spacing", "1"}}, "", 2513285106, 25007812, 0},
        {"fo tie up", "adf4350", 2514.855519, 0, 25.0234375, 1, {{"spacing", "1"}}, "", 2514855519, 25023438, 0},
        {"fo 0", "adf4351", 433.92, 0, 0, 1, {}, "adf4351: fo must be 1 Hz to 250 MHz"},
        {"fo 0.4 Hz", "adf4351", 433.92, 0, 4e-7, 1, {}, "adf4351: fo must be 1 Hz to 250 MHz"},
        {"fo above 250 MHz", "adf4351", 433.92, 0, 250.000001, 10, {}, "adf4351: fo must be 1 Hz to 250 MHz"},
        {"fo 250 MHz, R 1023", "adf4351", 433.92, 0, 250, 1023, {}, "", 433920000, 250000000, 0},
        {"R 0", "adf4351", 433.92, 0, 25, 0, {}, "adf4351: R must be 1 to 1023"},
        {"R 1024", "adf4351", 433.92, 0, 25, 1024, {}, "adf4351: R must be 1 to 1023"},
        {"fPFD 100 MHz", "adf4351", 433.92, 0, 100, 1, {}, "adf4351: fPFD 100 MHz is above 32 MHz: raise R"},
        {"fPFD 33 MHz by the doubler", "adf4351", 433.92, 0, 16.5, 1, {{"doubler", "1"}},
         "adf4351: fPFD 33 MHz is above 32 MHz: raise R"},
        {"fPFD 32 MHz by the doubler", "adf4351", 433.92, 0, 16, 1, {{"doubler", "1"}}, "", 433920000, 16000000, 0},
        {"fPFD 32 MHz by rdiv2", "adf4351", 433.92, 0, 64, 1, {{"rdiv2", "1"}}, "", 433920000, 64000000, 0},
        {"ADF4350 band select at fPFD 31.875 MHz", "adf4350", 433.92, 0, 31.875, 1, {}, "", 433920000, 31875000, 0},
        {"ADF4350 band select at fPFD 32 MHz", "adf4350", 433.92, 0, 32, 1, {},
         "adf4350: fPFD 32 MHz needs a band-select divider above 255: raise R"},
        {"MOD above 4095", "adf4351", 433.9201, 0, 25, 1, {{"spacing", "100"}},
         "adf4351: the channel needs MOD 31250 (at most 4095): change the spacing or R"},
        {"INT above 65535", "adf4350", 4400, 0, 10, 1000, {}, "adf4350: INT 440000 is above 65535: lower R"},
        // The doubler takes REFIN up to 30 MHz (both datasheets).
        {"doubler at 30 MHz", "adf4351", 433.92, 0, 30, 2, {{"doubler", "1"}}, "", 433920000, 30000000, 0},
        {"doubler at 1 Hz past 30 MHz", "adf4351", 433.92, 0, 30.000001, 2, {{"doubler", "1"}},
         "adf4351: fo 30.000001 MHz is above the doubler's 30 MHz: set doubler=0"},
        {"doubler at 100 MHz, R 8", "adf4351", 433.92, 0, 100, 8, {{"doubler", "1"}},
         "adf4351: fo 100 MHz is above the doubler's 30 MHz: set doubler=0"},
        {"ADF4350 doubler past 30 MHz", "adf4350", 433.92, 0, 31, 4, {{"doubler", "1"}},
         "adf4350: fo 31 MHz is above the doubler's 30 MHz: set doubler=0"},
        // An integer channel above 32 MHz of fPFD up to pfdmax_int (32 MHz
        // unless given), a fractional one never.
        {"integer at 32 MHz", "adf4351", 2400, 0, 32, 1, {}, "", 2400000000, 32000000, 0},
        {"integer at 1 Hz past 32 MHz", "adf4351", 2400, 0, 32.000001, 1, {},
         "adf4351: fPFD 32.000001 MHz is above 32 MHz: raise R"},
        {"integer at 50 MHz, 32 the maximum", "adf4351", 2400, 0, 50, 1, {},
         "adf4351: fPFD 50 MHz is above 32 MHz: raise R"},
        {"integer at pfdmax_int 50 MHz", "adf4351", 2400, 0, 50, 1, {{"pfdmax_int", "50M"}}, "", 2400000000, 50000000,
         0},
        {"integer at 1 Hz past pfdmax_int", "adf4351", 2400, 0, 50.000001, 1, {{"pfdmax_int", "50M"}},
         "adf4351: fPFD 50.000001 MHz is above pfdmax_int 50 MHz: raise R"},
        {"fractional at 50 MHz under pfdmax_int", "adf4351", 2400.01, 0, 50, 1, {{"pfdmax_int", "50M"}},
         "adf4351: fPFD 50 MHz is above 32 MHz for a fractional channel: raise R"},
        {"fractional at 32 MHz under pfdmax_int", "adf4351", 2400.01, 0, 32, 1, {{"pfdmax_int", "50M"}}, "",
         2400010000, 32000000, 0},
        {"integer at 127.5 MHz: band select 255", "adf4351", 3060, 0, 127.5, 1, {{"pfdmax_int", "250M"}}, "",
         3060000000, 127500000, 0},
        {"integer at 127.6 MHz: band select 256", "adf4351", 3062.4, 0, 127.6, 1, {{"pfdmax_int", "250M"}},
         "adf4351: fPFD 127.6 MHz needs a band-select divider above 255: raise R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Adf435xChip& ch = chip(c.chip);
        const Adf435xResult r = computeAdf435x(ch, settings(ch, c.fs, c.fo, c.R, c.fi), options(ch, c.keys));
        if (*c.error != '\0') {
            EXPECT_FALSE(r);
            EXPECT_EQ(r.error, c.error);
            // A refusal carries no set, so the comparisons below have nothing to read.
            continue;
        }
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.set->madeHz, c.madeHz);
        EXPECT_EQ(r.set->foHz, c.foHz);
        EXPECT_EQ(r.set->differenceMilliHz, c.differenceMilliHz);
        // The words make what the set says.
        const Adf435xDecodedSet d = decodeAdf435xSet(ch, r.set->registers, r.set->foHz, options(ch, c.keys).pfdIntMaxHz);
        // The decoder got pfdmax_int as well, because the words do not carry it; otherwise an
        // integer channel at 50 MHz would bring a warning. value_or(0) turns a missing frequency
        // into a mismatch, as no row that is made expects 0.
        EXPECT_EQ(d.madeNumerator.value_or(0), c.madeHz);
        EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
    }
}

// In high mode the divider is ceil(fPFD / 500 kHz): 64 at 32 MHz (the
// calc --chip=adf4351 fs=433.92 fo=32 R=1 words R3 0x008004B3, R4
// 0x00B4043C), not 255.
TEST(Adf435x, BandSelectAbove31875kHzOfPfdTakesTheAdf4351HighMode) {
    const Adf435xChip& ch = chip("adf4351");
    // 32 MHz over the low mode's 125 kHz would be 256, one more than the 8-bit field holds. High
    // mode divides down to 500 kHz instead: 32 / 0.5 = 64, seen as 0x40 in bits 19..12 of R4, with
    // the mode itself in bit 23 of R3.
    const Adf435xResult high = computeAdf435x(ch, settings(ch, 433.92, 32, 1), Adf435xOptions{});
    ASSERT_TRUE(high) << high.error;
    EXPECT_TRUE(high.set->bandSelectHigh);
    EXPECT_EQ(high.set->bandSelect, 64);
    EXPECT_EQ(high.set->registers[3], 0x008004B3u);
    EXPECT_EQ(high.set->registers[4], 0x00B4043Cu);
    EXPECT_EQ(high.set->registers[3] & (1u << 23), 1u << 23);
    // Just past the low mode's reach, and at an integer channel's higher fPFD.
    const Adf435xResult past = computeAdf435x(ch, settings(ch, 433.92, 31.88, 1), Adf435xOptions{});
    ASSERT_TRUE(past) << past.error;
    EXPECT_TRUE(past.set->bandSelectHigh);
    // 31.88 MHz would need 255.04 in low mode, so the switch to high mode comes here already.
    // 31.88 / 0.5 = 63.76 is rounded up to 64; rounding down would leave the band-select clock
    // above 500 kHz.
    EXPECT_EQ(past.set->bandSelect, 64);
    Adf435xOptions intN;
    // Without this an fPFD of 100 MHz is refused. It helps only integer channels, and 2400 / 100 =
    // 24 is one; the band-select divider is then 100 / 0.5 = 200.
    intN.pfdIntMaxHz = 100000000;
    const Adf435xResult hundred = computeAdf435x(ch, settings(ch, 2400, 100, 1), intN);
    ASSERT_TRUE(hundred) << hundred.error;
    EXPECT_EQ(hundred.set->bandSelect, 200);
    const Adf435xDecodedSet d = decodeAdf435xSet(ch, hundred.set->registers, 100000000, intN.pfdIntMaxHz);
    EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
    const Adf435xResult low = computeAdf435x(ch, settings(ch, 433.92, 31.875, 1), Adf435xOptions{});
    ASSERT_TRUE(low) << low.error;
    EXPECT_FALSE(low.set->bandSelectHigh);
    // 31.875 MHz / 125 kHz is exactly 255, the largest value that fits, so the chip stays in low
    // mode with bit 23 of R3 clear.
    EXPECT_EQ(low.set->bandSelect, 255);
    EXPECT_EQ(low.set->registers[3] & (1u << 23), 0u);
}

// decode reads the same limits from the words and the fo it is given: the
// doubler's 30 MHz, and the fPFD of an integer channel against pfdmax_int.
TEST(Adf435x, DecodeWarnsOfTheDoublerAndAnIntegerChannelsPfd) {
    const Adf435xChip& ch = chip("adf4351");
    const Adf435xResult doubled = computeAdf435x(ch, settings(ch, 433.92, 30, 7), options(ch, {{"doubler", "1"}}));
    ASSERT_TRUE(doubled) << doubled.error;
    EXPECT_TRUE(decodeAdf435xSet(ch, doubled.set->registers, 30000000).warnings.empty());
    // The words are the same as in the line before; only the fo passed in is 1 Hz higher. R 7
    // keeps fPFD near 8.6 MHz, so the doubler's limit is the only one broken and the whole list
    // can be compared.
    EXPECT_EQ(decodeAdf435xSet(ch, doubled.set->registers, 30000001).warnings,
              std::vector<std::string>{"fo 30.000001 MHz is above the doubler's 30 MHz"});

    const Adf435xResult fifty = computeAdf435x(ch, settings(ch, 2400, 50, 1), options(ch, {{"pfdmax_int", "50M"}}));
    ASSERT_TRUE(fifty) << fifty.error;
    EXPECT_TRUE(fifty.set->integerN);
    EXPECT_EQ(fifty.set->bandSelect, 100);
    EXPECT_TRUE(decodeAdf435xSet(ch, fifty.set->registers, 50000000, 50000000).warnings.empty());
    // Without the last argument the decoder applies the normal 32 MHz limit, even to an integer
    // channel. The same words passed with a limit of 50 MHz just above.
    EXPECT_EQ(decodeAdf435xSet(ch, fifty.set->registers, 50000000).warnings,
              std::vector<std::string>{"fPFD 50 MHz is above 32 MHz"});
    // Vectors compare element by element, so the order of the warnings counts too. The words hold
    // a band-select divider of 100, and 50000001 Hz / 100 is 500000.01 Hz, just past 500 kHz.
    const std::vector<std::string> past{"fPFD 50.000001 MHz is above pfdmax_int 50 MHz",
                                        "the band-select clock is above 500 kHz"};
    EXPECT_EQ(decodeAdf435xSet(ch, fifty.set->registers, 50000001, 50000000).warnings, past);
}

// The prescaler is chosen on the VCO: 8/9 only above the chip's threshold.
TEST(Adf435x, PrescalerFollowsTheVcoAndTheChip) {
    const struct {
        const char* chip;
        // With the divider at 8, 375 MHz puts the VCO at exactly 3000 MHz and 450 MHz at 3600 MHz.
        // Both still take 4/5; the rows 0.01 MHz higher put the VCO 0.08 MHz past the threshold
        // and take 8/9.
        double fs;  // MHz, divided by 8 from the VCO
        bool prescaler89;
    } cases[] = {
        {"adf4350", 375, false}, {"adf4350", 375.01, true}, {"adf4351", 450, false}, {"adf4351", 450.01, true},
    };
    for (const auto& c : cases) {
        const Adf435xChip& ch = chip(c.chip);
        const Adf435xResult r = computeAdf435x(ch, settings(ch, c.fs, 25, 1), Adf435xOptions{});
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.set->rfDivider, 8);
        EXPECT_EQ(r.set->prescaler89, c.prescaler89) << c.chip << " " << c.fs;
        EXPECT_EQ((r.set->registers[1] >> 27) & 1u, c.prescaler89 ? 1u : 0u);
    }
}

// Which registers a hop sends: those that changed, R0 always and last.
TEST(Adf435x, HopSendsTheChangedRegistersThenR0) {
    // Which words change follows from the numbers. From 433.92 to 867.84 MHz the divider goes from
    // 8 to 4 and the VCO stays at 3471.36 MHz, so only R4 differs. Going to R 5 lowers fPFD to 5
    // MHz: the band-select divider falls from 200 to 40 (R4), R changes (R2), and the ratio
    // 694.272 needs MOD 125 (R1).
    const struct {
        const char* what;
        const char* chip;
        double fromFs;
        int16_t fromR;
        double toFs;
        int16_t toR;
        // Register numbers in sending order, highest first. The ADF4350 row to 2400 MHz lacks the
        // 3 of the ADF4351 row, because only the ADF4351 sets ABP and charge cancel in R3 for an
        // integer channel.
        std::vector<int> order;
    } cases[] = {
        {"the same channel", "adf4351", 433.92, 1, 433.92, 1, {0}},
        {"INT / FRAC only", "adf4351", 433.92, 1, 433.93, 1, {0}},
        {"MOD too", "adf4351", 433.92, 1, 434.0, 1, {1, 0}},
        {"prescaler too", "adf4351", 449.9, 1, 450.1, 1, {1, 0}},
        {"RF divider", "adf4351", 433.92, 1, 867.84, 1, {4, 0}},
        {"to integer-N and divider 1", "adf4351", 433.92, 1, 2400, 1, {4, 3, 2, 1, 0}},
        {"to integer-N, ADF4350", "adf4350", 433.92, 1, 2400, 1, {4, 2, 1, 0}},
        {"R and band select", "adf4351", 433.92, 1, 433.92, 5, {4, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Adf435xChip& ch = chip(c.chip);
        const Adf435xResult from = computeAdf435x(ch, settings(ch, c.fromFs, 25, c.fromR), Adf435xOptions{});
        const Adf435xResult to = computeAdf435x(ch, settings(ch, c.toFs, 25, c.toR), Adf435xOptions{});
        // Both sets are read below, so both must exist. On success error adds nothing, so the
        // message shows whichever side failed.
        ASSERT_TRUE(from && to) << from.error << to.error;
        EXPECT_EQ(adf435xHopOrder(from.set->registers, to.set->registers), c.order);
        const std::vector<ChipWord> words = adf435xHop(from.set->registers, to.set->registers);
        ASSERT_EQ(words.size(), c.order.size());
        for (size_t i = 0; i < words.size(); ++i) {
            // The words must come from the new set: the old one serves only to find what differs.
            EXPECT_EQ(words[i].value, to.set->registers[static_cast<size_t>(c.order[i])]);
            EXPECT_EQ(std::string(words[i].latch), "R" + std::to_string(c.order[i]));
            EXPECT_EQ(words[i].trigger, c.order[i] == 0);
        }
    }
}

TEST(Adf435x, KeysParseToOptionsOrNameWhatIsWrong) {
    const Adf435xChip& ch = chip("adf4351");
    const Adf435xOptionsResult all = parseAdf435xKeys(
        ch, std::vector<ChipKeyValue>{{"spacing", "12.5k"}, {"doubler", "1"}, {"rdiv2", "1"}, {"cp", "15"},
                                      {"ldp", "6"}, {"muxout", "ndiv"}, {"power", "-1"}, {"aux", "vco"},
                                      {"auxpower", "2"}, {"noise", "low-spur"}, {"r5res", "0"}}, keyOfAnyChip);
    ASSERT_TRUE(all) << all.error;
    const Adf435xOptions& o = *all.options;
    EXPECT_EQ(o.spacingHz, 12500u);
    EXPECT_TRUE(o.doubler && o.rdiv2 && o.ldp6ns && o.lowSpur);
    EXPECT_EQ(o.cp, 15);
    // The code of ndiv in the three MUXOUT bits of R2. Names and dBm values are turned into
    // register codes by the parser, so -1 dBm is code 1 of -4, -1, 2 and 5.
    EXPECT_EQ(o.muxout, 4);
    EXPECT_EQ(o.power, 1);
    EXPECT_EQ(o.aux, Adf435xAux::vco);
    EXPECT_EQ(o.auxPower, 2);
    EXPECT_EQ(o.r5Reserved, 0);
    // They reach the words.
    const Adf435xResult r = computeAdf435x(ch, settings(ch, 433.92, 25, 1), o);
    ASSERT_TRUE(r) << r.error;
    // The doubler and rdiv2 cancel out, so fPFD stays at 25 MHz with R 1 while both of their bits
    // are set. The channel has a fraction, so LDF is clear and the word shows just the options.
    EXPECT_EQ(r.set->registers[2], 0x73007EC2u);  // low spur, N-divider out, D, T, R 1, CP 15, LDP 6 ns
    // The mask keeps bits 3 to 10, the output settings, and leaves out the dividers that depend on
    // the channel. 0x7A8 is 0x400 + 0x200 + 0x100 + 0x80 + 0x20 + 0x08, in the order the note
    // gives them.
    EXPECT_EQ(r.set->registers[4] & 0x7F8u, 0x7A8u);  // MTLD; AUX on, the VCO, +2 dBm; RF on, -1 dBm
    EXPECT_EQ(r.set->registers[5], 0x00400005u);

    // The first two rows differ in what keyOfAnyChip knows: foo belongs to no chip, prescaler to
    // others, and the user is told which. In the value rows 5000m is refused for its size, since m
    // means M here and 5000 MHz is above 4400M, while 31.999999M is a whole number of Hz just
    // below the range.
    const struct {
        std::vector<ChipKeyValue> keys;
        const char* error;
    } bad[] = {
        {{{"foo", "1"}},
         "--chip=adf4351: no chip has a key 'foo' (adf4351 takes spacing, doubler, rdiv2, cp, ldp, muxout, output, power, "
         "aux, auxpower, noise, r5res, pfdmax_int)"},
        {{{"prescaler", "8"}},
         "--chip=adf4351: 'prescaler' is a key of other chips, not of adf4351 (adf4351 takes spacing, doubler, "
         "rdiv2, cp, ldp, muxout, output, power, aux, auxpower, noise, r5res, pfdmax_int)"},
        {{{"pfdmax_int", "31.999999M"}},
         "--chip=adf4351: pfdmax_int=31.999999M: pfdmax_int takes whole Hz from 32M to 250M (as 50M)"},
        {{{"pfdmax_int", "250.000001M"}},
         "--chip=adf4351: pfdmax_int=250.000001M: pfdmax_int takes whole Hz from 32M to 250M (as 50M)"},
        {{{"spacing", "10k"}, {"spacing", "5k"}}, "--chip=adf4351: the key 'spacing' is given twice"},
        {{{"cp", "16"}}, "--chip=adf4351: cp=16: cp takes 0..15"},
        {{{"cp", "-1"}}, "--chip=adf4351: cp=-1: cp takes 0..15"},
        {{{"ldp", "3"}}, "--chip=adf4351: ldp=3: ldp takes 10|6"},
        {{{"muxout", "sdo"}}, "--chip=adf4351: muxout=sdo: muxout takes dld|tristate|high|low|rdiv|ndiv|ald"},
        {{{"power", "3"}}, "--chip=adf4351: power=3: power takes -4|-1|2|5"},
        {{{"doubler", ""}}, "--chip=adf4351: doubler=: doubler takes 0|1"},
        {{{"spacing", "0"}}, "--chip=adf4351: spacing=0: spacing takes whole Hz up to 4400M (as 10k or 12.5k)"},
        {{{"spacing", "0.5"}}, "--chip=adf4351: spacing=0.5: spacing takes whole Hz up to 4400M (as 10k or 12.5k)"},
        {{{"spacing", "5000m"}}, "--chip=adf4351: spacing=5000m: spacing takes whole Hz up to 4400M (as 10k or 12.5k)"},
    };
    for (const auto& c : bad) {
        const Adf435xOptionsResult p = parseAdf435xKeys(ch, c.keys, keyOfAnyChip);
        EXPECT_FALSE(p);
        EXPECT_EQ(p.error, c.error);
    }
}

TEST(Adf435x, HzTakesWholeHzWithKOrMSuffix) {
    const struct {
        const char* text;
        // Empty for text that must be refused. 2.50000k passes because its extra digits are zeros
        // and it comes to 2500 Hz, whereas 1.2345k would be 1234.5 Hz. A point needs a digit after
        // it but not before it, so .5k is taken and 1. is not.
        std::optional<uint64_t> hz;
    } cases[] = {
        {"10000", 10000}, {"10k", 10000},   {"12.5k", 12500},   {"1.5M", 1500000},       {"1.5m", 1500000},
        {".5k", 500},     {"0.001M", 1000}, {"2.50000k", 2500}, {"4400M", 4400000000u},  {"1.2345k", std::nullopt},
        {"", std::nullopt}, {"k", std::nullopt}, {"1.", std::nullopt}, {"1e3", std::nullopt}, {"-5", std::nullopt},
        {"10 k", std::nullopt}, {"10kk", std::nullopt}, {"1.5G", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseHz(c.text), c.hz) << c.text;
}

TEST(Adf435x, ChipsByNameAndTheirDefaultsLoadCleanly) {
    // The same pointer must come back whatever the case of the letters, so both spellings name one
    // shared chip entry.
    EXPECT_EQ(adf435xChipNamed("ADF4351"), adf435xChipNamed("adf4351"));
    EXPECT_EQ(adf435xChipNamed("adf4352"), nullptr);
    for (const Adf435xChip& ch : adf435xChips()) {
        SCOPED_TRACE(ch.name);
        const Adf435xResult r = computeAdf435x(ch, ch.defaults, options(ch, {}));
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.set->madeHz, 433920000u);
        EXPECT_EQ(r.set->differenceMilliHz, 0);
        // The spacing with no keys given. 433.92 MHz is a multiple of 10 kHz, which is why the
        // defaults above are made with a difference of 0.
        EXPECT_EQ(parseAdf435xKeys(ch, {}, keyOfAnyChip).options->spacingHz, 10000u);
    }
}

// Random channels on both chips: whatever is made comes back from its own
// words, within half a spacing of what was asked; what is refused says why.
TEST(Adf435x, RandomChannelsRoundTripThroughTheirWords) {
    // A fixed seed, with values drawn by % instead of a library distribution, gives the same
    // channels on each run, so a failure can be repeated. The number and order of the draws are
    // part of this: an added draw changes the channels after it.
    std::mt19937_64 rng(0x435A);
    const double refs[] = {10, 19.2, 25, 26, 50, 100, 122.88};
    const uint64_t spacings[] = {1000, 5000, 6250, 10000, 12500, 25000, 100000, 1000000};
    int made = 0;
    for (int i = 0; i < 3000; ++i) {
        const Adf435xChip& ch = adf435xChips()[rng() % 2];
        Adf435xOptions o;
        o.spacingHz = spacings[rng() % std::size(spacings)];
        o.doubler = rng() % 4 == 0;
        o.rdiv2 = rng() % 4 == 0;
        const uint64_t hz = ch.rfMinHz + rng() % (ch.rfMaxHz - ch.rfMinHz + 1);
        Settings s = ch.defaults;
        // Adds up to 1 Hz either way in steps of 0.001 Hz, so that requests also fall between
        // whole Hz. The cast to int comes before the subtraction because the generator's unsigned
        // value would wrap around below zero.
        s.fs = static_cast<double>(hz) / 1e6 + static_cast<double>(static_cast<int>(rng() % 2001) - 1000) * 1e-9;
        s.fo = refs[rng() % std::size(refs)];
        s.R = static_cast<int16_t>(1 + rng() % 40);
        SCOPED_TRACE(std::string(ch.name) + " fs " + std::to_string(s.fs) + " fo " + std::to_string(s.fo) + " R " +
                     std::to_string(s.R) + " spacing " + std::to_string(o.spacingHz));
        const Adf435xResult r = computeAdf435x(ch, s, o);
        if (!r) {
            // rfind with position 0 looks only at the start of the text, so this checks that a
            // refusal begins with the chip's name. Refusals are expected: 122.88 MHz with R 1, for
            // example, is far above the fPFD limit.
            EXPECT_EQ(r.error.rfind(std::string(ch.name) + ": ", 0), 0u) << r.error;
            continue;
        }
        ++made;
        const Adf435xSet& set = *r.set;
        EXPECT_EQ(set.madeHz % o.spacingHz, 0u);
        // Half a spacing in thousandths of a Hz is spacing * 1000 / 2, hence the factor 500: with
        // 10 kHz the difference may reach 5000000, which is 5 kHz. Equality is allowed because a
        // tie lies exactly that far away.
        EXPECT_LE(std::llabs(set.differenceMilliHz), static_cast<long long>(o.spacingHz) * 500);
        const Adf435xDecodedSet d = decodeAdf435xSet(ch, set.registers, set.foHz);
        ASSERT_TRUE(d.madeNumerator.has_value());
        EXPECT_EQ(*d.madeNumerator, set.madeHz);
        EXPECT_EQ(d.madeDenominator, 1u);
        EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
        EXPECT_EQ(d.INT, set.INT);
        EXPECT_EQ(d.FRAC, set.FRAC);
        EXPECT_EQ(d.MOD, set.MOD);
        EXPECT_EQ(d.rfDivider, set.rfDivider);
        EXPECT_EQ(d.prescaler89, set.prescaler89);
        // fPFD is kept as a fraction because fo / R need not be whole, as with 25 MHz and R 7.
        // Both sides must reduce it in the same way for the two parts to agree.
        EXPECT_EQ(d.pfdNumerator, set.pfdNumerator);
        EXPECT_EQ(d.pfdDenominator, set.pfdDenominator);
    }
    // If nearly all channels were refused, the loop would pass while checking almost nothing. More
    // than a third of the 3000 tries has to be made.
    EXPECT_GT(made, 1000);
}

}  // namespace
}  // namespace rl
