/*
 * Checks the integer-N synthesizer chips in both directions: settings and keys become counters and
 * register words, and words decode back to named fields. The usual path runs from parseIntNKeys to
 * computeIntNSet, whose result feeds intNFirstLoad, intNFullUpdate or intNHop. Frequencies in
 * Settings are in MHz and the reference is fo / R, so 10 MHz with R = 50 gives 200 kHz. Chips with
 * a prescaler divide by N = P * B + A; the others report P as 0 and use N alone. A counter or
 * frequency out of range warns and still yields a word, whereas impossible arithmetic raises
 * RuntimeError.
 */
#include "core/chips/integer_n.h"

#include <gtest/gtest.h>

#include "app/chip_family.h"

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/runtime_error.h"

namespace rl {
namespace {

// An unknown name fails the test but does not stop it, since gtest's ASSERT macros need a function
// returning void. The first chip of the list then stands in, so that the returned reference is
// always bound to a real entry.
const IntNChip& chip(const char* name) {
    const IntNChip* c = findIntNChip(name);
    EXPECT_NE(c, nullptr) << name;
    return c ? *c : intNChips()[0];
}

// Keys that do not parse fail the test with the parser's own message, and default-constructed
// options are returned instead of reading an empty result. Passing keyOfAnyChip lets the parser
// tell a key of another chip from one that no chip has.
IntNOptions options(const IntNChip& c, const std::vector<ChipKeyValue>& keys) {
    const IntNParsed parsed = parseIntNKeys(c, keys, keyOfAnyChip);
    EXPECT_TRUE(parsed) << parsed.error;
    return parsed ? *parsed.options : IntNOptions{};
}

// The chip's options with every key at its default.
IntNOptions defaultOptions(const IntNChip& c) { return options(c, {}); }

// All frequencies are in MHz. fi is added to fs to give the RF input fv, so a negative fi lowers
// it: fs 3500.1 with fi -10.7 makes fv 3489.4.
Settings settings(double fs, double fo, int16_t R, double fi = 0.0) {
    Settings s;
    s.fs = fs;
    s.fi = fi;
    s.fo = fo;
    s.c = 1;
    s.R = R;
    return s;
}

// ---------------------------------------------------------------------------
// The worked examples: each from its settings and the keys it needs, the words
// compared on the bits our keys produce. A mask leaves out the bits an example
// sets that no key of ours sets (each named at its case).

enum class Load { First, Full, Hop };

// Sent and expected value are both cut by the mask before they are compared. The default mask
// compares all 32 bits, so a case names a mask only where its example sets bits that no key
// produces.
struct ExpectedWord {
    const char* latch;
    uint32_t value;
    uint32_t mask = 0xFFFFFFFFu;
};

// P = 0 marks a chip without a prescaler; B and A are then 0 too and N alone holds the ratio. The
// words are listed in the order in which they are sent, and a latch may appear twice.
struct Example {
    const char* id;    // the test's name
    const char* name;  // the example and where it is from
    const char* chip;
    Settings settings;
    std::vector<ChipKeyValue> keys;
    Load load;
    std::vector<ExpectedWord> words;
    int P;
    int32_t B, A;
    int64_t N;
};

// ADF4001 / ADF4106 function and init latches: bit 8 three-states the charge
// pump, bit 9 enables fastlock, bit 21 picks the synchronous power-down
// (without effect while not powered down): none of them is a key.
constexpr uint32_t kNoCpThreeState = ~(1u << 8);
// The value is 0xFFDFFDFF: every bit but 9 and 21 is still compared.
constexpr uint32_t kNoFastlockNoPd2 = ~((1u << 9) | (1u << 21));

// The lowest two bits of a word pick its latch: 0 is R, 1 is N, 2 is function and 3 is init. In
// the first example 144.3 MHz over 10 / 250... that is 25 / 250 = 0.1 MHz asks for 1443 = 8 * 180
// + 3, so the N word is 180 << 8 | 3 << 2 | 1 = 0xB40D. The reset sequence sends the function word
// with bit 2 set (0x96), then R and N, then the function word with it cleared (0x92). The init
// sequence sends init, function, R, N.
const Example kExamples[] = {
    {"Dg1yiqAdf4110",
     "dg1yiq ADF4110 at 144.3 MHz, counter reset",
     "adf4110",
     settings(144.3, 25.0, 250),
     {{"prescaler", "8"}, {"cp1", "0"}, {"cp2", "0"}, {"pd", "pos"}, {"muxout", "dld"}, {"sequence", "reset"}},
     Load::First,
     {{"function", 0x000096}, {"R", 0x0003E8}, {"N", 0x00B40D}, {"function", 0x000092}},
     8, 180, 3, 1443},
    {"UhdAdf4001Defaults",
     "UHD ADF4001 defaults, initialization latch (CP three-state is no key)",
     "adf4001",
     settings(40.0, 10.0, 1),
     {{"cp1", "7"}, {"cp2", "7"}, {"muxout", "dld"}, {"pd", "pos"}, {"ldp", "3"}, {"sequence", "init"}},
     Load::First,
     {{"init", 0x1F8193, kNoCpThreeState}, {"function", 0x1F8192, kNoCpThreeState}, {"R", 0x000004}, {"N", 0x000401}},
     0, 0, 0, 4},
    {"UhdAdf4001ExternalReference",
     "UHD ADF4001 locked to an external reference",
     "adf4001",
     settings(40.0, 10.0, 1),
     {{"cp1", "7"}, {"cp2", "7"}, {"muxout", "dld"}, {"sequence", "init"}},
     Load::First,
     {{"init", 0x1F8093}, {"function", 0x1F8092}, {"R", 0x000004}, {"N", 0x000401}},
     0, 0, 0, 4},
    // The driver also sets fastlock mode 1 (bit 9) and the synchronous
    // power-down (bit 21): keys we do not offer.
    {"NoOsAdf4106",
     "no-OS ADF4106 at 2.4 GHz, counter reset",
     "adf4106",
     settings(2400.0, 10.0, 50),
     {{"prescaler", "8"}, {"cp1", "3"}, {"cp2", "3"}, {"pd", "neg"}, {"ldp", "5"}, {"muxout", "ndiv"},
      {"sequence", "reset"}},
     Load::First,
     {{"function", 0x2D8226, kNoFastlockNoPd2}, {"R", 0x1000C8}, {"N", 0x05DC01}, {"function", 0x2D8222, kNoFastlockNoPd2}},
     8, 1500, 0, 12000},
    {"GnuRadioLmx2306",
     "GNU Radio LMX2306 at 430 MHz",
     "lmx2306",
     settings(430.0, 32.0, 3200),
     {{"muxout", "ald"}, {"pd", "pos"}, {"sequence", "reset"}},
     Load::First,
     {{"function", 0x0000D6}, {"R", 0x003200}, {"N", 0x0A7F81}, {"function", 0x0000D2}},
     8, 5375, 0, 43000},
    // The firmware's N words set the GO bit (bit 20) for FastLock: a key
    // go=0|1 would be needed for it; compared without it.
    {"Lmx2316Firmware362MHz",
     "LMX2316 firmware, 362.496 MHz", "lmx2316", settings(362.496, 2.048, 40), {}, Load::Full,
     {{"function", 0x000092}, {"R", 0x0000A0}, {"N", 0x106EA1, 0x0FFFFF}}, 32, 221, 8, 7080},
    {"Lmx2316Firmware366MHz",
     "LMX2316 firmware, 366.592 MHz", "lmx2316", settings(366.592, 2.048, 40), {}, Load::Hop,
     {{"N", 0x106FE1, 0x0FFFFF}}, 32, 223, 24, 7160},
    {"Lmx2316Firmware370MHz",
     "LMX2316 firmware, 370.688 MHz", "lmx2316", settings(370.688, 2.048, 40), {}, Load::Hop,
     {{"N", 0x107121, 0x0FFFFF}}, 32, 226, 8, 7240},
    // The F word sets F8 and F9 (fastlock, bits 9 and 10): no key of ours.
    // The N word's bit 23 lies outside the 21-bit register and is never sent.
    {"F4gevLmx2326",
     "F4GEV LMX2326 at 2025 MHz", "lmx2326", settings(2025.0, 10.0, 40), {{"muxout", "tristate"}}, Load::Full,
     {{"function", 0x0000682, ~0x600u}, {"R", 0x00000A0}, {"N", 0x0807E91, 0x1FFFFF}}, 32, 253, 4, 8100},
    {"DatasheetLmx2316",
     "Datasheet LMX2316 example, N = 4750", "lmx2316", settings(950.0, 10.0, 50), {}, Load::Full,
     {{"function", 0x000092}, {"R", 0x0000C8}, {"N", 0x004A39}}, 32, 148, 14, 4750},
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it the struct
// would be shown as raw bytes.
void PrintTo(const Example& e, std::ostream* os) {
    *os << e.chip << ", " << (e.load == Load::First ? "first load" : e.load == Load::Full ? "full update" : "hop");
}

class WorkedExamples : public ::testing::TestWithParam<Example> {};

// Runs the whole path from keys and settings to words. The counters are checked before the words,
// so a wrong ratio shows up apart from a wrong bit layout.
TEST_P(WorkedExamples, AreReproducedFromTheirSettingsAndKeys) {
    const Example& e = GetParam();
    const IntNChip& c = chip(e.chip);
    const IntNOptions o = options(c, e.keys);
    const IntNSet set = computeIntNSet(c, o, e.settings);
    EXPECT_EQ(set.P, e.P);
    EXPECT_EQ(set.B, e.B);
    EXPECT_EQ(set.A, e.A);
    EXPECT_EQ(set.N, e.N);
    // The streamed operand is evaluated only when the expectation fails, and then the vector has a
    // first element; the same form is used further down.
    EXPECT_TRUE(set.warnings.empty()) << set.warnings[0];

    // The kind of load decides which words are due: four for a first load, function, R and N for a
    // full update, and N alone for a hop.
    const std::vector<ChipWord> words = e.load == Load::First  ? intNFirstLoad(c, o, set)
                                        : e.load == Load::Full ? intNFullUpdate(c, o, set)
                                                               : intNHop(c, o, set);
    // A different count has to end the test here, because the loop indexes the expected words by
    // the position of the sent ones.
    ASSERT_EQ(words.size(), e.words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const ExpectedWord& x = e.words[i];
        SCOPED_TRACE(std::to_string(i) + ": " + x.latch);
        EXPECT_STREQ(words[i].latch, x.latch);
        EXPECT_EQ(words[i].bits, intNWordBits(c));
        EXPECT_EQ(words[i].value & x.mask, x.value & x.mask)
            << std::hex << "sent 0x" << words[i].value << ", example 0x" << x.value;
        // The trigger belongs to the N word and to no other, not even to the function word that
        // ends the reset sequence after it.
        EXPECT_EQ(words[i].trigger, std::string(x.latch) == "N");
    }
}

// Decodes the examples' own values without their masks, so the bits that no key sets have to be
// accepted as well. That includes 0x0807E91, whose bit 23 lies above the 21 bits of its chip and
// must not raise a problem.
TEST_P(WorkedExamples, DecodeBackToTheirLatchesAndCounters) {
    const Example& e = GetParam();
    const IntNChip& c = chip(e.chip);
    for (const ExpectedWord& x : e.words) {
        SCOPED_TRACE(x.latch);
        const IntNDecoded d = decodeIntNWord(c, x.value, intNWordBits(c));
        EXPECT_TRUE(d.problem.empty()) << d.problem;
        EXPECT_STREQ(d.latch, x.latch);
        if (std::string(x.latch) == "R") {
            EXPECT_EQ(d.field("R"), static_cast<uint32_t>(e.settings.R));
        } else if (std::string(x.latch) == "N" && e.P == 0) {
            // field() gives an optional, so a missing field fails the comparison instead of
            // passing as 0. A chip without a prescaler names its counter N and must not show a B.
            EXPECT_EQ(d.field("N"), static_cast<uint32_t>(e.N));
            EXPECT_FALSE(d.field("B").has_value());
        } else if (std::string(x.latch) == "N") {
            EXPECT_EQ(d.field("B"), static_cast<uint32_t>(e.B));
            EXPECT_EQ(d.field("A"), static_cast<uint32_t>(e.A));
        }
    }
}

// The id becomes part of the test's name, where gtest accepts only letters, digits and underscores
// and wants no duplicates; the readable name with its spaces would be rejected.
INSTANTIATE_TEST_SUITE_P(Sources, WorkedExamples, ::testing::ValuesIn(kExamples),
                         [](const auto& info) { return std::string(info.param.id); });

// The fields of single words, the ones no key sets included.
TEST(IntNDecode, ShowsEveryFieldAndWhatIsNotTheChipsWord) {
    // Field values are shifted down to bit 0, except "reserved", which keeps its bits in place:
    // 0x600004 gives 0x600000. The same two bits are SYNC and DLY on the ADF4110, so the chip
    // decides how a word is read. In 0x2D8226 bits 6:4 hold MUXOUT 2, bits 17:15 and 20:18 both
    // hold a current of 3, and bits 23:22 hold prescaler code 0, which is the code for 8 and not
    // the divisor itself.
    const struct {
        const char* chip;
        uint32_t value;
        int bits;
        const char* latch;
        std::vector<IntNField> fields;  // a selection, by name
        const char* problem;
    } cases[] = {
        {"adf4106", 0x2D8226, 24, "function",
         {{"counter reset", 1}, {"MUXOUT", 2}, {"PD polarity", 0}, {"fastlock", 1}, {"CP current 1", 3},
          {"CP current 2", 3}, {"power-down 2", 1}, {"prescaler", 0}},
         ""},
        {"adf4106", 0x1000C8, 24, "R", {{"R", 50}, {"LDP", 1}, {"ABP", 0}}, ""},
        {"adf4113", 0xC00003, 24, "init", {{"prescaler", 3}, {"CP current 1", 0}}, ""},
        {"adf4001", 0x1F8193, 24, "init", {{"CP three-state", 1}, {"MUXOUT", 1}, {"CP current 2", 7}}, ""},
        {"adf4110", 0x600000, 24, "R", {{"SYNC", 1}, {"DLY", 1}}, ""},
        // Bits 22:21 of an ADF4106 R latch are reserved.
        {"adf4106", 0x600004, 24, "R", {{"R", 1}, {"reserved", 0x600000}}, ""},
        {"lmx2316", 0x106EA1, 21, "N", {{"GO", 1}, {"B", 221}, {"A", 8}}, ""},
        // A 24-bit Code Loader word clocked as 21 bits: bit 23 falls out.
        {"lmx2326", 0x0807E91, 21, "N", {{"B", 253}, {"A", 4}, {"GO", 0}}, ""},
        {"lmx2326", 0x0000682, 21, "function", {{"fastlock", 1}, {"fastlock control", 1}, {"FoLD", 0}, {"PD polarity", 1}}, ""},
        {"lmx2306", 0x000003, 21, "init", {{"counter reset", 0}}, ""},
        {"lmx2306", 0x000092, 24, "", {}, "a word of 24 bits: the lmx2306 takes 21"},
        {"adf4110", 0x000092, 19, "", {}, "a word of 19 bits: the adf4110 takes 24"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.chip) + " " + std::to_string(k.value));
        const IntNDecoded d = decodeIntNWord(chip(k.chip), k.value, k.bits);
        EXPECT_STREQ(d.latch, k.latch);
        EXPECT_EQ(d.problem, k.problem);
        // Only the listed fields are looked up, so further fields in the decoded word do not fail
        // the case.
        for (const IntNField& f : k.fields) EXPECT_EQ(d.field(f.name), f.value) << f.name;
        // A word of the wrong width is refused as a whole: it has an empty latch name, a problem
        // text and no fields.
        if (*k.problem) {
            EXPECT_TRUE(d.fields.empty());
        }
    }
}

// ---------------------------------------------------------------------------
// Counters: the prescaler auto picks, ties to even and the carry.

TEST(IntNRatio, PicksThePrescalerAndRoundsTheRemainder) {
    // Ntot is fv / fref, B the floor of Ntot / P and A the rounded remainder. With 3500 MHz at 200
    // kHz Ntot is 17500; P = 8 would put 437.5 MHz on the prescaler output, above 300, so 16 is
    // taken and 17500 = 16 * 1093 + 12. For 807.5 the remainder 7.5 rounds to 8, which is P
    // itself, so A becomes 0 and B goes from 100 to 101. For -17.5 the floor is -3 and the
    // remainder 6.5 goes to the even 6.
    const struct {
        const char* why;
        const char* chip;
        Settings settings;
        std::vector<ChipKeyValue> keys;
        int P;
        int32_t B, A;
    } cases[] = {
        {"8 while fv / 8 is within pmax", "adf4112", settings(2000.0, 10.0, 50), {{"pmax", "300M"}}, 8, 1250, 0},
        {"fv / 8 exactly pmax", "adf4112", settings(2400.0, 10.0, 50), {{"pmax", "300M"}}, 8, 1500, 0},
        {"16 above 2.4 GHz", "adf4113", settings(3500.0, 10.0, 50), {{"pmax", "300M"}}, 16, 1093, 12},
        {"the ADF4113's own pmax: 32 at 3.5 GHz", "adf4113", settings(3500.0, 10.0, 50), {}, 32, 546, 28},
        {"32 above 4.8 GHz", "adf4106", settings(5800.0, 10.0, 50), {}, 32, 906, 8},
        {"a higher pmax keeps 8", "adf4113", settings(3500.0, 10.0, 50), {{"pmax", "500m"}}, 8, 2187, 4},
        {"B over 8191 with 8 takes 16", "adf4110", settings(500.0, 10.0, 2000), {}, 16, 6250, 0},
        {"no P fits: the smallest within pmax", "adf4110", settings(20.0, 10.0, 10), {}, 8, 2, 4},
        {"none within pmax: the largest", "adf4106", settings(6000.0, 10.0, 50), {{"pmax", "50M"}}, 64, 468, 48},
        {"a fixed prescaler is kept", "adf4113", settings(3500.0, 10.0, 50), {{"prescaler", "64"}}, 64, 273, 28},
        {"LMX2316: always 32", "lmx2316", settings(1000.0, 10.0, 400), {}, 32, 1250, 0},
        {"remainder 4.5 goes to 4", "lmx2306", settings(0.8045, 10.0, 10000), {}, 8, 100, 4},
        {"remainder 5.5 goes to 6", "lmx2306", settings(0.8055, 10.0, 10000), {}, 8, 100, 6},
        {"remainder 7.5 rounds to 8: carried into B", "lmx2306", settings(0.8075, 10.0, 10000), {}, 8, 101, 0},
        {"negative Ntot: B is the floor", "lmx2306", settings(-0.0175, 10.0, 10000), {}, 8, -3, 6},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        const IntNChip& c = chip(k.chip);
        const IntNOptions o = options(c, k.keys);
        const IntNSet set = computeIntNSet(c, o, k.settings);
        EXPECT_EQ(set.P, k.P);
        EXPECT_EQ(set.B, k.B);
        EXPECT_EQ(set.A, k.A);
        // The identity holds for the carried and the negative case too: 8 * -3 + 6 = -18, which is
        // -17.5 rounded to even.
        EXPECT_EQ(set.N, static_cast<int64_t>(k.P) * k.B + k.A);
        // Where the case fixes the prescaler, the automatic choice may differ: the ADF4113 at 3500
        // MHz is held at 64 while auto takes 32. Only the first key is looked at, so a case that
        // gives a prescaler has to list it first.
        if (k.keys.empty() || k.keys[0].name != "prescaler") {
            EXPECT_EQ(chooseIntNPrescaler(c, o, set.fv, set.Ntot), k.P);
        }
    }
    // ADF400x: N is Ntot rounded, ties to even.
    const IntNChip& plain = chip("adf4002");
    // Without a prescaler there is no remainder to round, so the whole ratio is rounded: 804.5
    // goes to 804 and 805.5 to 806.
    const IntNOptions o = defaultOptions(plain);
    EXPECT_EQ(computeIntNSet(plain, o, settings(0.8045, 10.0, 10000)).N, 804);
    EXPECT_EQ(computeIntNSet(plain, o, settings(0.8055, 10.0, 10000)).N, 806);
    EXPECT_EQ(computeIntNSet(plain, o, settings(0.8055, 10.0, 10000)).P, 0);
}

// computeIntNDivider works on a set that a full update has already filled, and renews only what
// depends on fv. It has to follow computeIntNSet, because it takes fref, R and P from the set.
TEST(IntNRatio, AHopKeepsTheReferenceAndPrescalerOfTheLastFullUpdate) {
    const IntNChip& c = chip("adf4113");
    const IntNOptions o = options(c, {{"pmax", "300M"}});
    IntNSet set = computeIntNSet(c, o, settings(2000.0, 10.0, 50));  // auto: 8
    ASSERT_EQ(set.P, 8);
    Settings later = settings(3500.0, 12.0, 60);  // fo and R changed: not read by a hop
    computeIntNDivider(c, o, later, set);
    EXPECT_EQ(set.fref, 200.0);
    // R stays 50 although the later settings say 60. A hop sends only the N word, so the chip
    // still divides its reference by the old R.
    EXPECT_EQ(set.R, 50);
    EXPECT_EQ(set.P, 8);
    // 3500 MHz at 200 kHz is 17500 = 8 * 2187 + 4, still with the P of the first set.
    EXPECT_EQ(set.B, 2187);
    EXPECT_EQ(set.A, 4);
    // ...while auto would take 16 now: the caller refuses such a hop.
    EXPECT_EQ(chooseIntNPrescaler(c, o, set.fv, set.Ntot), 16);
    // The first set had 2000 / 8 = 250 MHz at the prescaler output and nothing to warn of. The hop
    // keeps P = 8 and so reaches 3500 / 8 = 437.5 MHz.
    EXPECT_EQ(set.warnings, std::vector<std::string>{"fv / P 437.5 MHz above pmax 300 MHz"});
    ASSERT_EQ(intNHop(c, o, set).size(), 1u);
    EXPECT_EQ(intNHop(c, o, set)[0].value, (2187u << 8) | (4u << 2) | 1u);
}

TEST(IntNRatio, FsactIsTheFrequencyTheCountersMake) {
    const IntNChip& c = chip("adf4113");
    // fi is negative here, so it lowers fv and is taken off again for fsact: 17447 * 0.2 MHz +
    // 10.7 = 3500.1, where 17447 = 32 * 545 + 7.
    const IntNSet set = computeIntNSet(c, defaultOptions(c), settings(3500.1, 10.0, 50, -10.7));
    EXPECT_EQ(set.P, 32);
    EXPECT_EQ(set.N, 17447);  // fv 3489.4 MHz at 200 kHz
    EXPECT_DOUBLE_EQ(set.fsact, 3500.1);
    // Rounded: 3500.13 asks for Ntot 17447.15, 17447 is made.
    EXPECT_DOUBLE_EQ(computeIntNSet(c, defaultOptions(c), settings(3500.13, 10.0, 50, -10.7)).fsact, 3500.1);
}

TEST(IntNRatio, RaisesTheRunTimeErrorsOfTheArithmetic) {
    const IntNChip& c = chip("adf4110");
    const IntNOptions o = defaultOptions(c);
    // Which message is raised depends on the operands. R = 0 fails when fref is formed, fo = 0
    // makes fref zero and fails when fv is divided by it, and zero over zero gives the overflow
    // message instead of the division one.
    const struct {
        Settings settings;
        const char* message;
    } cases[] = {
        {settings(435.0, 10.0, 0), msg::kDivisionByZero},
        {settings(435.0, 0.0, 400), msg::kDivisionByZero},
        {settings(0.0, 0.0, 400), msg::kOverflow},
        {settings(1e300, 10.0, 400), msg::kOverflow},  // B beyond 32 bits
    };
    for (const auto& k : cases) {
        try {
            computeIntNSet(c, o, k.settings);
            // Reached only when nothing was thrown; without this line a call that returns normally
            // would pass the case unnoticed.
            ADD_FAILURE() << "no error for fs " << k.settings.fs;
        } catch (const RuntimeError& e) {
            EXPECT_STREQ(e.what(), k.message);
        }
    }
}

// ---------------------------------------------------------------------------
// Limits: out-of-range numbers are computed and sent cut to their fields,
// with a warning each.

TEST(IntNLimits, WarnOfEveryCounterAndFrequencyOutsideTheChipsRanges) {
    // Counters are masked, not clamped, when they go into the word: B = 62500 is sent as 62500 &
    // 0x1FFF = 5156, and B = 8192 leaves a field of 0, so the N word is just 1. A may equal B but
    // not exceed it: 27 = 8 * 3 + 3 is silent, while 28 = 8 * 3 + 4 warns. Some cases lower fvmin
    // to keep its warning out of the list.
    const struct {
        const char* chip;
        Settings settings;
        std::vector<ChipKeyValue> keys;
        std::vector<std::string> warnings;
        uint32_t nWord;
    } cases[] = {
        {"adf4110", settings(435.0, 10.0, 400), {}, {}, (2175u << 8) | 1u},
        {"adf4110", settings(600.0, 10.0, 400), {}, {"fv 600 MHz above the chip's 550 MHz"}, (3000u << 8) | 1u},
        {"adf4110", settings(20.0, 10.0, 10), {{"prescaler", "8"}},
         {"B = 2 is outside 3..8191", "A = 4 is above B = 2", "fv 20 MHz below fvmin 80 MHz"}, (2u << 8) | (4u << 2) | 1u},
        {"adf4110", settings(500.0, 10.0, 10000), {{"prescaler", "8"}}, {"B = 62500 is outside 3..8191"},
         ((62500u & 0x1FFFu) << 8) | 1u},
        {"adf4113", settings(70.0, 10.0, 50), {{"prescaler", "64"}, {"fvmin", "70M"}}, {"A = 30 is above B = 5"},
         (5u << 8) | (30u << 2) | 1u},
        {"adf4110", settings(28.0, 10.0, 10), {{"prescaler", "8"}, {"fvmin", "5M"}}, {"A = 4 is above B = 3"},
         (3u << 8) | (4u << 2) | 1u},
        {"adf4110", settings(27.0, 10.0, 10), {{"prescaler", "8"}, {"fvmin", "5M"}}, {}, (3u << 8) | (3u << 2) | 1u},
        {"adf4110", settings(65.528, 10.0, 10000), {{"prescaler", "8"}, {"fvmin", "5M"}}, {}, (8191u << 8) | 1u},
        {"adf4110", settings(65.536, 10.0, 10000), {{"prescaler", "8"}, {"fvmin", "5M"}}, {"B = 8192 is outside 3..8191"},
         1u},
        {"adf4110", settings(435.0, 10.0, 20000), {}, {"B = 108750 is outside 3..8191", "R = 20000 is outside 1..16383"},
         ((108750u & 0x1FFFu) << 8) | 1u},
        {"lmx2306", settings(435.0, 10.0, 2), {}, {"R = 2 is outside 3..16383"}, (10u << 7) | (7u << 2) | 1u},
        {"lmx2326", settings(3000.0, 10.0, 50), {}, {"fv 3000 MHz above the chip's 2800 MHz"}, (468u << 7) | (24u << 2) | 1u},
        {"adf4002", settings(300.0, 10.0, 400), {}, {"N 12000 outside 1..8191"}, ((12000u & 0x1FFFu) << 8) | 1u},
        {"adf4001", settings(0.0, 10.0, 400), {}, {"N 0 outside 1..8191", "fv 0 MHz below fvmin 5 MHz"}, 1u},
        {"adf4112", settings(2800.0, 10.0, 50), {{"prescaler", "8"}}, {"fv / P 350 MHz above pmax 165 MHz"},
         (1750u << 8) | 1u},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.chip) + " fs " + std::to_string(k.settings.fs));
        const IntNChip& c = chip(k.chip);
        const IntNOptions o = options(c, k.keys);
        const IntNSet set = computeIntNSet(c, o, k.settings);
        // The whole list is compared, so the number of warnings, their texts and their order all
        // count; those about counters come before those about frequencies.
        EXPECT_EQ(set.warnings, k.warnings);
        EXPECT_EQ(intNNWord(c, o, set).value, k.nWord);
    }
}

// Each limit at its value loads without a word about it, one step past it
// warns, naming the limit: the lowest RF input (fvmin, each chip's own
// default or the key), the phase detector's maximum (ADF4001 55 MHz, ADF4002
// and ADF4106 104 MHz) and the prescaler output (pmax, 165 MHz on the
// ADF4110 to ADF4113, 300 MHz on the ADF4106).
TEST(IntNLimits, EachLimitHoldsAtItsValueAndWarnsOneStepPast) {
    // A step is one count of N or a small change of fo. At fref 200 kHz the ADF4106 goes from 500
    // to 499.8 MHz, and a fixed P = 8 on the ADF4112 goes from 1320 / 8 = 165 to 1320.2 / 8 =
    // 165.025 MHz. The cases for the ADF4106's phase detector raise pmax to 400M because 2600 / 8
    // = 325 MHz would otherwise add a second warning.
    const struct {
        const char* why;
        const char* chip;
        Settings settings;
        std::vector<ChipKeyValue> keys;
        std::vector<std::string> warnings;
    } cases[] = {
        {"ADF4106 at 500 MHz", "adf4106", settings(500.0, 10.0, 50), {}, {}},
        {"ADF4106 one step below 500 MHz", "adf4106", settings(499.8, 10.0, 50), {},
         {"fv 499.8 MHz below fvmin 500 MHz"}},
        {"ADF4106 at 100 MHz", "adf4106", settings(100.0, 10.0, 50), {}, {"fv 100 MHz below fvmin 500 MHz"}},
        {"ADF4110 at its 80 MHz", "adf4110", settings(80.0, 10.0, 400), {}, {}},
        {"ADF4110 below its 80 MHz", "adf4110", settings(79.975, 10.0, 400), {}, {"fv 79.975 MHz below fvmin 80 MHz"}},
        {"ADF4112 below its 200 MHz", "adf4112", settings(199.8, 10.0, 50), {}, {"fv 199.8 MHz below fvmin 200 MHz"}},
        {"ADF4002 below its 5 MHz", "adf4002", settings(4.975, 10.0, 400), {}, {"fv 4.975 MHz below fvmin 5 MHz"}},
        {"LMX2306 below its 25 MHz", "lmx2306", settings(24.975, 10.0, 400), {}, {"fv 24.975 MHz below fvmin 25 MHz"}},
        {"LMX2326 below its 100 MHz", "lmx2326", settings(99.975, 10.0, 400), {},
         {"fv 99.975 MHz below fvmin 100 MHz"}},
        {"fvmin given, at it", "adf4106", settings(100.0, 10.0, 50), {{"fvmin", "100m"}}, {}},
        {"fvmin given, below it", "adf4106", settings(99.8, 10.0, 50), {{"fvmin", "100m"}},
         {"fv 99.8 MHz below fvmin 100 MHz"}},
        {"fv + fi is the RF input", "adf4106", settings(480.0, 10.0, 50, 20.0), {}, {}},
        {"ADF4002 at 104 MHz of fref", "adf4002", settings(208.0, 104.0, 1), {}, {}},
        {"ADF4002 past 104 MHz of fref", "adf4002", settings(208.0, 104.001, 1), {},
         {"fref 104.001 MHz above the phase detector's 104 MHz"}},
        {"ADF4002 at 200 MHz of fref", "adf4002", settings(400.0, 200.0, 1), {},
         {"fref 200 MHz above the phase detector's 104 MHz"}},
        {"ADF4001 at 55 MHz of fref", "adf4001", settings(110.0, 55.0, 1), {}, {}},
        {"ADF4001 past 55 MHz of fref", "adf4001", settings(110.0, 55.001, 1), {},
         {"fref 55.001 MHz above the phase detector's 55 MHz"}},
        {"ADF4106 at 104 MHz of fref", "adf4106", settings(2600.0, 208.0, 2), {{"prescaler", "8"}, {"pmax", "400M"}}, {}},
        {"ADF4106 past 104 MHz of fref", "adf4106", settings(2600.0, 208.002, 2), {{"prescaler", "8"}, {"pmax", "400M"}},
         {"fref 104.001 MHz above the phase detector's 104 MHz"}},
        {"ADF4112: fv / 8 at its 165 MHz", "adf4112", settings(1320.0, 10.0, 50), {{"prescaler", "8"}}, {}},
        {"ADF4112: fv / 8 past its 165 MHz", "adf4112", settings(1320.2, 10.0, 50), {{"prescaler", "8"}},
         {"fv / P 165.025 MHz above pmax 165 MHz"}},
        {"ADF4106: fv / 8 at its 300 MHz", "adf4106", settings(2400.0, 10.0, 50), {{"prescaler", "8"}}, {}},
        {"ADF4106: fv / 8 past its 300 MHz", "adf4106", settings(2400.2, 10.0, 50), {{"prescaler", "8"}},
         {"fv / P 300.025 MHz above pmax 300 MHz"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.why);
        const IntNChip& c = chip(k.chip);
        const IntNSet set = computeIntNSet(c, options(c, k.keys), k.settings);
        EXPECT_EQ(set.warnings, k.warnings);
    }
    // Under auto the pmax of each chip moves P: the ADF4112 at 2000 MHz takes
    // 16/17 (125 MHz at the prescaler), the ADF4106 there keeps 8/9.
    const struct {
        const char* chip;
        double fs;
        int P;
    } autos[] = {{"adf4112", 1320.0, 8}, {"adf4112", 1320.2, 16}, {"adf4112", 2000.0, 16},
                 {"adf4113", 2640.0, 16}, {"adf4113", 2640.2, 32}, {"adf4106", 2000.0, 8},
                 {"adf4106", 2400.0, 8},  {"adf4106", 2400.2, 16}};
    for (const auto& a : autos) {
        SCOPED_TRACE(std::string(a.chip) + " fs " + std::to_string(a.fs));
        const IntNChip& c = chip(a.chip);
        const IntNSet set = computeIntNSet(c, defaultOptions(c), settings(a.fs, 10.0, 50));
        EXPECT_EQ(set.P, a.P);
        EXPECT_TRUE(set.warnings.empty()) << set.warnings[0];
    }
}

// Guards the table itself: a new chip whose default settings break one of its own limits fails
// here without a case of its own.
TEST(IntNLimits, EveryChipsDefaultsLoadCleanlyAndMakeFs) {
    for (const IntNChip& c : intNChips()) {
        SCOPED_TRACE(c.name);
        const IntNOptions o = defaultOptions(c);
        const IntNSet set = computeIntNSet(c, o, c.defaults);
        EXPECT_TRUE(set.warnings.empty()) << set.warnings[0];
        // Compared exactly, so the defaults have to lie on the chip's frequency grid and not
        // merely near it.
        EXPECT_EQ(set.fsact, c.defaults.fs);
        // A first load has four words in either sequence, be it init, function, R, N or function,
        // R, N, function. A full update drops the extra word and keeps function, R and N.
        EXPECT_EQ(intNFirstLoad(c, o, set).size(), 4u);
        EXPECT_EQ(intNFullUpdate(c, o, set).size(), 3u);
    }
}

// ---------------------------------------------------------------------------
// Keys.

TEST(IntNKeys, DefaultsFollowTheFamily) {
    // Option frequencies are in Hz, unlike the MHz of Settings. A prescaler of 0 means that auto
    // chooses on the ADF4110, and on the ADF4002 that there is none.
    const IntNOptions adf = defaultOptions(chip("adf4110"));
    EXPECT_EQ(adf.prescaler, 0);
    EXPECT_EQ(adf.pmaxHz, 165e6);
    EXPECT_EQ(adf.fvminHz, 80e6);
    EXPECT_EQ(defaultOptions(chip("adf4113")).pmaxHz, 165e6);
    EXPECT_EQ(defaultOptions(chip("adf4106")).pmaxHz, 300e6);
    EXPECT_EQ(defaultOptions(chip("adf4106")).fvminHz, 500e6);
    EXPECT_EQ(defaultOptions(chip("lmx2326")).fvminHz, 100e6);
    EXPECT_EQ(adf.cp1, 7);
    EXPECT_EQ(adf.cp2, 7);
    EXPECT_TRUE(adf.pdPositive);
    EXPECT_EQ(adf.ldp, 3);
    // muxout holds the code that goes into the function word, not a position in the key's list:
    // dld is 1 and low is 7.
    EXPECT_EQ(adf.muxout, 1);
    EXPECT_EQ(adf.sequence, IntNSequence::Init);
    const IntNOptions lmx = defaultOptions(chip("lmx2316"));
    EXPECT_EQ(lmx.prescaler, 32);
    EXPECT_EQ(lmx.muxout, 1);
    EXPECT_EQ(lmx.sequence, IntNSequence::Reset);
    EXPECT_EQ(defaultOptions(chip("adf4002")).prescaler, 0);
    // pmax is confirmed by no source on any chip; fvmin on the ADF4106 by one
    // (0.5 to 6 GHz), on the others by none.
    for (const ChipKey& k : chip("adf4106").keys) EXPECT_EQ(k.unconfirmed, std::string(k.name) == "pmax") << k.name;
    // The comparison runs over every key and works both ways, so a key flagged without being named
    // here fails just like a named one that lacks its flag.
    for (const ChipKey& k : chip("adf4112").keys) {
        EXPECT_EQ(k.unconfirmed, std::string(k.name) == "pmax" || std::string(k.name) == "fvmin") << k.name;
    }
    // The LMX2306 has no pmax key at all, and its sequence is flagged along with fvmin.
    for (const ChipKey& k : chip("lmx2306").keys) {
        EXPECT_EQ(k.unconfirmed, std::string(k.name) == "fvmin" || std::string(k.name) == "sequence") << k.name;
    }

    // Each value differs from the default checked above for the ADF4110, so a key that was parsed
    // but not stored would show. The m in "1.5m" is mega, as a capital M is, and not milli.
    const IntNOptions all = options(chip("adf4113"), {{"prescaler", "32"}, {"pmax", "1.5m"}, {"cp1", "0"}, {"cp2", "5"},
                                                      {"pd", "neg"}, {"ldp", "5"}, {"muxout", "low"}, {"sequence", "reset"}});
    EXPECT_EQ(all.prescaler, 32);
    EXPECT_EQ(all.pmaxHz, 1.5e6);
    EXPECT_EQ(all.cp1, 0);
    EXPECT_EQ(all.cp2, 5);
    EXPECT_FALSE(all.pdPositive);
    EXPECT_EQ(all.ldp, 5);
    EXPECT_EQ(all.muxout, 7);
    EXPECT_EQ(all.sequence, IntNSequence::Reset);
    EXPECT_EQ(options(chip("adf4110"), {{"pmax", "250k"}}).pmaxHz, 250e3);
    EXPECT_EQ(options(chip("adf4110"), {{"pmax", "325000000"}}).pmaxHz, 325e6);
}

TEST(IntNKeys, NameTheKeyThatIsWrong) {
    // The texts are compared in full. A wrong key name is told apart by whether another chip has
    // it: 'spacing' is known elsewhere and 'bogus' nowhere, and both messages list the keys this
    // chip takes. A wrong value is answered with the form its key accepts. Frequencies take one
    // decimal point and a suffix but no exponent, so "1e9" is refused.
    const struct {
        const char* chip;
        std::vector<ChipKeyValue> keys;
        const char* error;
    } cases[] = {
        {"adf4110", {{"cp1", "1"}, {"cp1", "2"}}, "the key 'cp1' is given twice"},
        {"adf4110", {{"bogus", "1"}},
         "no chip has a key 'bogus' (adf4110 takes prescaler, pmax, fvmin, cp1, cp2, pd, ldp, muxout, sequence)"},
        {"lmx2306", {{"cp1", "1"}}, "'cp1' is a key of other chips, not of lmx2306 (lmx2306 takes fvmin, pd, ldp, muxout, sequence)"},
        {"adf4001", {{"prescaler", "8"}}, "'prescaler' is a key of other chips, not of adf4001 (adf4001 takes fvmin, cp1, cp2, pd, ldp, muxout, sequence)"},
        {"adf4110", {{"spacing", "10k"}},
         "'spacing' is a key of other chips, not of adf4110 (adf4110 takes prescaler, pmax, fvmin, cp1, cp2, pd, ldp, muxout, sequence)"},
        {"adf4110", {{"cp1", "8"}}, "cp1=8: cp1 takes 0..7"},
        {"adf4110", {{"cp2", "-1"}}, "cp2=-1: cp2 takes 0..7"},
        {"adf4110", {{"cp2", "3x"}}, "cp2=3x: cp2 takes 0..7"},
        {"adf4110", {{"prescaler", "12"}}, "prescaler=12: prescaler takes 8|16|32|64|auto"},
        {"adf4110", {{"ldp", "4"}}, "ldp=4: ldp takes 3|5"},
        {"lmx2326", {{"muxout", "lock"}}, "muxout=lock: muxout takes dld|tristate|ndiv|rdiv|ald|sdo|high|low"},
        {"adf4110", {{"sequence", ""}}, "sequence=: sequence takes init|reset"},
        {"adf4110", {{"pmax", "0"}}, "pmax=0: pmax takes a frequency in Hz (as 300M or 250k)"},
        {"adf4110", {{"pmax", "1.2.3m"}}, "pmax=1.2.3m: pmax takes a frequency in Hz (as 300M or 250k)"},
        {"adf4110", {{"pmax", "-5"}}, "pmax=-5: pmax takes a frequency in Hz (as 300M or 250k)"},
        {"adf4110", {{"pmax", "k"}}, "pmax=k: pmax takes a frequency in Hz (as 300M or 250k)"},
        {"adf4110", {{"pmax", "1e9"}}, "pmax=1e9: pmax takes a frequency in Hz (as 300M or 250k)"},
        {"adf4106", {{"fvmin", "0"}}, "fvmin=0: fvmin takes a frequency in Hz (as 300M or 250k)"},
        {"lmx2306", {{"fvmin", "-25m"}}, "fvmin=-25m: fvmin takes a frequency in Hz (as 300M or 250k)"},
    };
    for (const auto& k : cases) {
        // keyOfAnyChip has to be passed here as well, since the wording of the errors for unknown
        // keys depends on its answer.
        const IntNParsed parsed = parseIntNKeys(chip(k.chip), k.keys, keyOfAnyChip);
        EXPECT_FALSE(parsed) << k.error;
        EXPECT_EQ(parsed.error, k.error);
    }
}

// ---------------------------------------------------------------------------
// Random counters, fixed seed: settings that ask for them compute them, and
// their words decode back to them and to the same frequency.

TEST(IntNRoundTrip, ComputedCountersComeBackFromTheirWords) {
    // The C++ standard fixes the output of mt19937 for a given seed but not that of its
    // distributions, so the plain remainder below draws the same cases on every platform.
    std::mt19937 random(18);
    // Both ends can be drawn. The span hi - lo + 1 must not wrap to 0, which only the full 32-bit
    // range would cause.
    auto between = [&](uint32_t lo, uint32_t hi) { return lo + random() % (hi - lo + 1); };
    for (const IntNChip& c : intNChips()) {
        for (int i = 0; i < 200; ++i) {
            const int P = c.prescalerCount ? c.prescalers[between(0, c.prescalerCount - 1)] : 0;
            const int R = static_cast<int>(between(c.rMin, c.rMax));
            const int32_t B = static_cast<int32_t>(between(c.bMin, c.bMax));
            // A stays below P, or the split into B and A would not be the one computed back, and
            // does not exceed B, which is the chips' own rule. With P = 8 and B = 3 it is drawn
            // from 0..3.
            const int32_t A = P ? static_cast<int32_t>(between(0, std::min<uint32_t>(P - 1, B))) : 0;
            // Without a prescaler the drawn B is the whole ratio.
            const int64_t N = P ? static_cast<int64_t>(P) * B + A : B;
            const double fo = 1.0 + between(0, 99999) / 1000.0;
            // The cast comes before the subtraction because the draw is unsigned and would wrap
            // below 1000. The result runs from -100 to 100 MHz in steps of 0.1.
            const double fi = (static_cast<int>(between(0, 2000)) - 1000) / 10.0;
            // Inverts the calculation under test: fs = N * fo / R - fi. N = 17447, R = 50, fo = 10
            // and fi = -10.7 give 3500.1. The small error of the double arithmetic disappears when
            // the ratio is rounded back to a whole number.
            Settings s = settings(static_cast<double>(N) / R * fo - fi, fo, static_cast<int16_t>(R), fi);
            std::vector<ChipKeyValue> keys;
            // Auto could settle on another P for the same ratio, so the drawn one is fixed by key.
            // A chip with one prescaler or none has no choice to make and is given no key.
            if (c.prescalerCount > 1) keys.push_back({"prescaler", std::to_string(P)});
            const IntNOptions o = options(c, keys);
            // The set's warnings are not checked in this test, because freely drawn values can put
            // fv or fref outside the chip's limits while the counters remain valid.
            const IntNSet set = computeIntNSet(c, o, s);
            SCOPED_TRACE(std::string(c.name) + " P " + std::to_string(P) + " B " + std::to_string(B) + " A " +
                         std::to_string(A) + " R " + std::to_string(R));
            ASSERT_EQ(set.N, N);
            // A chip without a prescaler keeps B at 0 even though the drawn B served as its N.
            ASSERT_EQ(set.B, P ? B : 0);
            ASSERT_EQ(set.A, A);

            uint32_t gotR = 0, gotB = 0, gotA = 0, gotN = 0;
            // Starts from the chip's first prescaler, which stays in place when no word carries a
            // prescaler field; otherwise the decoded code replaces it.
            int gotP = c.prescalerCount ? c.prescalers[0] : 0;
            // The fields are gathered from whichever words carry them, and a later word overwrites
            // an earlier one, as with the two function words of a reset sequence.
            for (const ChipWord& w : intNFirstLoad(c, o, set)) {
                const IntNDecoded d = decodeIntNWord(c, w.value, w.bits);
                ASSERT_STREQ(d.latch, w.latch);
                if (d.field("R")) gotR = *d.field("R");
                if (d.field("B")) gotB = *d.field("B");
                if (d.field("A")) gotA = *d.field("A");
                if (d.field("N")) gotN = *d.field("N");
                if (d.field("prescaler")) gotP = prescalerOfCode(*d.field("prescaler"));
            }
            EXPECT_EQ(gotR, static_cast<uint32_t>(R));
            EXPECT_EQ(gotP, P);
            // The product is formed in 64 bits from decoded values only, so the drawn counters
            // cannot hide a fault in the words.
            const int64_t ratio = P ? static_cast<int64_t>(gotP) * gotB + gotA : gotN;
            EXPECT_EQ(ratio, N);
            // The frequency is rebuilt from the decoded ratio and R and must equal the computed
            // one exactly, without a tolerance.
            EXPECT_EQ(computeIntNFsact(ratio, static_cast<int>(gotR), fo, fi), set.fsact);
        }
    }
}

}  // namespace
}  // namespace rl
