// The MAX2870 / MAX2871: the computed vectors bit for bit, the source
// vectors as our words give them, the limits and their refusals, the
// power-up sequence and its pauses, the registers a change reloads, the
// keys, the decode, and random channels against an exact computation made
// here on its own.
#include "core/chips/max287x.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "app/chip_family.h"

namespace rl {
namespace {

// Names passed here have to be ones max287xChipNamed finds, "max2870" or "max2871" in these tests;
// the lookup answers null for a name such as "max2872". The reference is the looked-up entry
// itself.
const Max287xChip& chip(const char* name) {
    const Max287xChip* c = max287xChipNamed(name);
    EXPECT_NE(c, nullptr) << name;
    return *c;
}

// Runs the keys through the real parser, so a test row exercises the key text as well as the
// arithmetic behind it. An empty list stands for the chip's defaults. A refused key is recorded as
// a failure with its message, and the test then goes on with default options.
Max287xOptions options(const Max287xChip& c, std::vector<ChipKeyValue> keys) {
    const Max287xOptionsResult parsed = parseMax287xKeys(c, keys, keyOfAnyChip);
    EXPECT_TRUE(parsed) << parsed.error;
    return parsed.options.value_or(Max287xOptions{});
}

Settings settings(const Max287xChip& c, double fs, double fo, int16_t R, double fi = 0) {
    Settings s = c.defaults;
    s.fs = fs;
    s.fi = fi;
    s.fo = fo;
    s.R = R;
    return s;
}

// Decodes the word and returns one field by name. The low three bits of the word say which
// register it is, and the chip decides which names exist there. A name that is not found fails the
// test and returns all ones, so the caller's comparison fails too.
uint32_t field(const Max287xChip& c, uint32_t word, const char* name) {
    const Max287xDecodedWord w = decodeMax287xWord(c, word);
    const Max287xField* f = findField(w, name);
    EXPECT_NE(f, nullptr) << name;
    return f != nullptr ? f->value : ~0u;
}

// The settings of the computed vectors: low noise, CPL 20 %, CP 15, F01,
// MUX three-state, LD digital lock detect, RFOUTA +5 dBm, and F = 0 kept
// fractional.
const std::vector<ChipKeyValue> kVectorKeys{{"cp", "15"},      {"cpl", "20"},   {"f01", "1"},
                                            {"muxout", "tristate"}, {"intn", "off"}};

// The VCO is the channel times the divider, and N + F / M is the VCO over fPFD. For 433.92 MHz at
// 25 MHz: x 8 gives 3471.36 MHz, over 25 is 138.8544, so N is 138 and 0.8544 reduces to 534 / 625.
// In R0, N sits from bit 15 and F from bit 3: 138 << 15 | 534 << 3 is 0x004510B0.
TEST(Max287x, ComputedVectorsComeOutBitForBit) {
    const struct {
        double fs, fo;
        Max287xRegisters words;  // R0 .. R5
        // With F = 0 the reduced fraction would be 0 / 1, but the modulus has to be at least 2, so
        // these rows carry M 2.
        uint32_t N, F, M;
        int divider;
    } cases[] = {
        {100, 25, {0x00400000, 0x40008011, 0x00007E42, 0x000007D3, 0x61DF403C, 0x01400005}, 128, 0, 2, 32},
        {433.92, 25, {0x004510B0, 0x40009389, 0x00007E42, 0x000007D3, 0x61BF403C, 0x01400005}, 138, 534, 625, 8},
        {1000, 25, {0x00500000, 0x40008011, 0x00007E42, 0x000007D3, 0x61AF403C, 0x01400005}, 160, 0, 2, 4},
        {3000, 25, {0x003C0000, 0x40008011, 0x00007E42, 0x000007D3, 0x618F403C, 0x01400005}, 120, 0, 2, 1},
        // At 50 MHz of reference N halves; LDS, CDIV 500 and BS 1000 change.
        {100, 50, {0x00200000, 0x40008011, 0x80007E42, 0x00000FA3, 0x63DE803C, 0x01400005}, 64, 0, 2, 32},
        {433.92, 50, {0x00228858, 0x40009389, 0x80007E42, 0x00000FA3, 0x63BE803C, 0x01400005}, 69, 267, 625, 8},
        {1000, 50, {0x00280000, 0x40008011, 0x80007E42, 0x00000FA3, 0x63AE803C, 0x01400005}, 80, 0, 2, 4},
        {3000, 50, {0x001E0000, 0x40008011, 0x80007E42, 0x00000FA3, 0x638E803C, 0x01400005}, 60, 0, 2, 1},
    };
    // One table serves both chips because the rows are kept fractional: CPOC, the R1 bit where the
    // MAX2870 differs, is set in integer-N only.
    for (const Max287xChip& ch : max287xChips()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(ch.name) + " " + std::to_string(c.fs) + " MHz at " + std::to_string(c.fo));
            const Max287xResult r = computeMax287x(ch, settings(ch, c.fs, c.fo, 1), options(ch, kVectorKeys));
            // Stops the test here on a refusal, since the set is dereferenced next.
            ASSERT_TRUE(r) << r.error;
            const Max287xSet& set = *r.set;
            EXPECT_EQ(set.registers, c.words);
            EXPECT_EQ(set.N, c.N);
            EXPECT_EQ(set.F, c.F);
            EXPECT_EQ(set.M, c.M);
            EXPECT_EQ(set.divider, c.divider);
            // False even in the rows with F = 0, because the shared keys hold intn=off.
            EXPECT_FALSE(set.integerN);
            // The band-select clock fPFD / BS lands exactly on 50 kHz in both cases: 25 MHz / 500
            // and 50 MHz / 1000.
            EXPECT_EQ(set.bandSelect, c.fo == 25 ? 500 : 1000);
            // The same rule with 100 kHz as the target: 25 MHz / 250 and 50 MHz / 500.
            EXPECT_EQ(set.clockDivider, c.fo == 25 ? 250 : 500);
            // The made channel is a whole number of Hz; the rounding removes the binary error of a
            // value such as 433.92 before the two are compared exactly.
            EXPECT_EQ(static_cast<double>(set.madeHz), std::round(c.fs * 1e6));

            // Every field of the words, and the channel they make.
            EXPECT_EQ(field(ch, c.words[0], "N"), c.N);
            EXPECT_EQ(field(ch, c.words[0], "FRAC"), c.F);
            EXPECT_EQ(field(ch, c.words[1], "M"), c.M);
            // The field holds a code, not the percentage: cpl=20 is code 2.
            EXPECT_EQ(field(ch, c.words[1], "CPL"), 2u);
            EXPECT_EQ(field(ch, c.words[2], "CP"), 15u);
            EXPECT_EQ(field(ch, c.words[2], "REG4DB"), 1u);
            // DIVA is the exponent of the divider, so code 5 is /32 and code 0 is /1.
            EXPECT_EQ(1 << field(ch, c.words[4], "DIVA"), c.divider);
            EXPECT_EQ(field(ch, c.words[5], "F01"), 1u);
            EXPECT_EQ(field(ch, c.words[5], "LD"), 1u);
            // The words hold only ratios, so the decode needs the reference frequency to turn them
            // back into a channel.
            const Max287xDecodedSet d = decodeMax287xSet(ch, c.words, set.foHz);
            ASSERT_TRUE(d.madeNumerator.has_value());
            EXPECT_EQ(*d.madeNumerator, set.madeHz);
            // A denominator of 1 means the channel comes back as whole Hz, with no fraction left
            // over.
            EXPECT_EQ(d.madeDenominator, 1u);
            // The decode reports the VCO in mHz and the set in Hz. The cast widens before the
            // multiplication: 3471360000 Hz x 1000 does not fit in 32 bits.
            EXPECT_EQ(d.vcoMilliHz, static_cast<int64_t>(set.vcoHz) * 1000);
            // The message is evaluated only when the check fails, so front() is not reached on an
            // empty list. The same holds wherever this form is used below.
            EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
        }
    }
}

// The vectors from other programs, from their inputs and the keys nearest
// their settings: the words we send instead, each difference a field the
// README names (M the reduced fraction, CDIV = ceil(fPFD / 100 kHz), BS
// rounded up, LDS from fPFD, F = 0 in integer-N unless intn=off).
TEST(Max287x, SourceVectorsGiveTheWordsTheReadmeExplains) {
    // S2 traced: 122.88 MHz over R 2 and the extra halving is an fPFD of 30.72 MHz. With the
    // feedback taken after the divider, 751 / 30.72 is 24 + 343 / 768. BS is 30.72 MHz / 50 kHz =
    // 614.4, rounded up to 615, and CDIV is 307.2 rounded up to 308.
    const struct {
        const char* vector;
        const char* chip;
        double fs, fo;
        int16_t R;
        // Parsed again for each row, so a row says only where it departs from the chip's defaults.
        std::vector<ChipKeyValue> keys;
        Max287xRegisters ours;  // R0 .. R5
        // Empty when the channel is made. Otherwise it is the complete error text, and the words
        // of that row are left empty and not compared.
        const char* refused;
    } cases[] = {
        // S1 (source 01400005 6288003C 00000803 78007842 2000FD01 004B0000):
        // M 2 not 4000, CDIV 320 not 256.
        {"S1", "max2871", 4800, 32, 1, {{"cp", "12"}, {"noise", "low-spur2"}, {"f01", "1"}, {"intn", "off"}},
         {0x004B0000, 0x20008011, 0x78007842, 0x00000A03, 0x6288003C, 0x01400005}, ""},
        // S1 with the defaults: integer-N (INT, LDF, CPL 00), CP 7, low noise, F01 0.
        {"S1 defaults", "max2871", 4800, 32, 1, {},
         {0x804B0000, 0x00008011, 0x18006F42, 0x00000A03, 0x6288003C, 0x00400005}, ""},
        // S2: 751 MHz exactly (F 343 / M 768, not 1829 / 4095), BS 615 not
        // 614, CDIV 308, REG4DB, BDIV 0.
        {"S2", "max2870", 751, 122.88, 2,
         {{"fb", "divided"}, {"rdiv2", "1"}, {"powerb", "5"}, {"noise", "low-spur2"}, {"cp", "0"},
          {"muxout", "tristate"}, {"f01", "1"}},
         {0x000C0AB8, 0x20009801, 0x6100A042, 0x000009A3, 0x622670FC, 0x01400005}, ""},
        // S3: M 2 not 0, CDIV 400, LDS 1 at 40 MHz, MUX digital lock detect
        // (not the read-back 1100), VAS_TEMP and MUTEDEL 0.
        {"S3", "max2871", 3480, 40, 1, {{"cp", "15"}, {"mute", "1"}, {"f01", "1"}},
         {0x802B8000, 0x00008011, 0x98007F42, 0x00000C83, 0x6382043C, 0x01400005}, ""},
        // S4 runs fractional-N at 66 MHz of fPFD.
        {"S4", "max2871", 60, 66, 1, {}, {}, "max2871: fPFD 66 MHz is above 50 MHz in fractional-N: raise R"},
        // The MOD-4095 vectors: M reduced, CDIV, VAS_TEMP / VAS_DLY 0, F01 0, BDIV 0.
        {"U 100 MHz", "max2871", 100, 25, 3, {{"fb", "divided"}, {"noise", "low-spur2"}, {"intn", "off"}},
         {0x000C0000, 0x20008011, 0x7800EE42, 0x000002A3, 0x605A703C, 0x00400005}, ""},
        {"U 433.92 MHz", "max2871", 433.92, 25, 1, {{"fb", "divided"}, {"noise", "low-spur2"}, {"rdiv2", "1"}},
         {0x00110DF0, 0x20009389, 0x79006E42, 0x000003EB, 0x603FA03C, 0x00400005}, ""},
        {"U 1 GHz", "max2871", 1000, 25, 1, {{"fb", "divided"}, {"noise", "low-spur2"}, {"intn", "off"}},
         {0x00140000, 0x20008011, 0x78006E42, 0x000007D3, 0x612F403C, 0x00400005}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vector);
        const Max287xChip& ch = chip(c.chip);
        const Max287xResult r = computeMax287x(ch, settings(ch, c.fs, c.fo, c.R), options(ch, c.keys));
        // A refused row ends here: there is no set to compare, only the message.
        if (*c.refused != '\0') {
            EXPECT_EQ(r.error, c.refused);
            continue;
        }
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.set->registers, c.ours);
        const Max287xDecodedSet d = decodeMax287xSet(ch, c.ours, r.set->foHz);
        // A missing numerator becomes 0, which no made channel equals, so it shows up as a plain
        // mismatch.
        EXPECT_EQ(d.madeNumerator.value_or(0), r.set->madeHz);
        EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
    }
}

// The sources' own words decoded: what each does that the chip does not
// allow, or not as the facts say.
TEST(Max287x, DecodingTheSourceWordsNamesTheirFaults) {
    // The channel follows from the fields alone. S4: N 58, F 744 and M 4092 at 66 MHz give 3840
    // MHz, and /64 makes 60 MHz. Its BS is 1000, so the band-select clock is 66 kHz, over the 50
    // kHz limit. The last row: 34 + 2922 / 4095 times 12.5 MHz is 433.919413919 MHz.
    const struct {
        const char* vector;
        Max287xRegisters words;
        uint64_t foHz;
        // In mHz, so a channel that is not on a whole Hz can still be compared as an integer.
        int64_t madeMilliHz;
        // The full list in the order the decode gives it; an empty one means that nothing may be
        // warned of.
        std::vector<std::string> warnings;
    } cases[] = {
        {"S1", {0x004B0000, 0x2000FD01, 0x78007842, 0x00000803, 0x6288003C, 0x01400005}, 32000000, 4800000000000, {}},
        {"S3 LDS at 40 MHz", {0x802B8000, 0x00008001, 0x10007F42, 0x01020003, 0x6382043C, 0x01440005}, 40000000,
         3480000000000, {"R3: CDIV is 0 (1..4095)", "LDS is 0 at fPFD 40 MHz"}},
        {"S4", {0x001D1740, 0x40017FE1, 0x80005F42, 0x00001F23, 0x63EE81FC, 0x00400005}, 66000000, 60000000000,
         {"LDF is integer-N in fractional-N", "fPFD 66 MHz is above 50 MHz in fractional-N",
          "the band-select clock fPFD / BS is above 50 kHz"}},
        // The UHD 433.92 MHz: 586 Hz off from the fixed MOD.
        {"U 433.92 MHz", {0x00115B50, 0x2000FFF9, 0x79006E42, 0x01000013, 0x603FA23C, 0x61400005}, 25000000,
         433919413919, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vector);
        // These words are decoded as the MAX2871's, since bits 29 and 30 of R5, used in the last
        // row, are reserved on the MAX2870.
        const Max287xDecodedSet d = decodeMax287xSet(chip("max2871"), c.words, c.foHz);
        ASSERT_TRUE(d.madeNumerator.has_value());
        EXPECT_EQ(d.madeMilliHz, c.madeMilliHz);
        EXPECT_EQ(d.warnings, c.warnings);
    }
    // M 0 in fractional-N makes nothing, and says so.
    const Max287xRegisters noM{0x004B0000, 0x20000001, 0x78007842, 0x00000803, 0x6288003C, 0x01400005};
    // The S1 words with only M changed to 0: F / M then has no value, so the decode must leave the
    // numerator unset instead of dividing.
    const Max287xDecodedSet none = decodeMax287xSet(chip("max2871"), noM, 32000000);
    EXPECT_FALSE(none.madeNumerator.has_value());
    // Searches the list rather than comparing it whole, so other warnings about the same words do
    // not break this check.
    EXPECT_NE(std::find(none.warnings.begin(), none.warnings.end(), "M 0 is below 2"), none.warnings.end());
}

// Both chips compute the same channel, and the words may differ only where the chips do. 3000 MHz
// at 25 MHz is N 120 with no fraction, which selects integer-N, the mode in which CPOC is set.
TEST(Max287x, TheTwoChipsDifferInCpocAndTheMax2871sOwnFields) {
    const Max287xChip& m70 = chip("max2870");
    const Max287xChip& m71 = chip("max2871");
    // An integer-N channel: CPOC set on the MAX2870 only.
    const Max287xResult a = computeMax287x(m70, settings(m70, 3000, 25, 1), options(m70, {}));
    const Max287xResult b = computeMax287x(m71, settings(m71, 3000, 25, 1), options(m71, {}));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a.set->registers[1], 0x80008011u);
    EXPECT_EQ(b.set->registers[1], 0x00008011u);
    EXPECT_EQ(field(m70, a.set->registers[1], "CPOC"), 1u);
    // On the MAX2871 bit 31 of R1 is no field at all, so the lookup by name has to come back null,
    // not as a field of value 0.
    EXPECT_EQ(findField(decodeMax287xWord(m71, b.set->registers[1]), "CPOC"), nullptr);
    for (int i = 0; i < 6; ++i) {
        // R1 is left out because its one difference, bit 31, was just checked above.
        if (i != 1) {
            EXPECT_EQ(a.set->registers[static_cast<size_t>(i)], b.set->registers[static_cast<size_t>(i)]) << i;
        }
    }
    // mute is the MAX2871's: MTLD; on the MAX2870 the bit is reserved.
    EXPECT_EQ(parseMax287xKeys(m70, std::vector<ChipKeyValue>{{"mute", "1"}}, keyOfAnyChip).error,
              "--chip=max2870: 'mute' is a key of other chips, not of max2870 (max2870 takes spacing, fb, intn, "
              "doubler, rdiv2, dblmax, cp, cpl, ldp, pd, muxout, ld, noise, outa, output, power, outb, powerb, f01)");
    const Max287xResult muted = computeMax287x(m71, settings(m71, 3000, 25, 1), options(m71, {{"mute", "1"}}));
    ASSERT_TRUE(muted);
    // XOR leaves just the bits that changed, so this shows that mute sets bit 10 of R4 and touches
    // nothing else there.
    EXPECT_EQ(muted.set->registers[4] ^ b.set->registers[4], 1u << 10);
    // The MAX2871's muted word read as a MAX2870's: the same bit has no field there and must be
    // reported as reserved.
    EXPECT_EQ(decodeMax287xWord(m70, muted.set->registers[4]).warnings,
              std::vector<std::string>{"R4: reserved bits 0x00000400 are set"});
}

// Each row checks one field, one warning or both. The last hex digit carries the address in its
// low three bits, so 0x802B8000 is R0 and 0x0102000B is R3. A code with no use is still decoded,
// with the meaning "reserved", and warned of as well. Fields split in the register stay split:
// BS[9:8] 3 and BS[7:0] 232 together are 1000.
TEST(Max287x, DecodesFieldsByTheirNamesAndWarnsOfWhatTheChipDoesNotTake) {
    const struct {
        const char* chip;
        uint32_t word;
        const char* field;  // nullptr: only the warning
        uint32_t value;
        // Empty for plain numbers such as N or M, whose value says it all.
        const char* meaning;
        const char* warning;  // "" for none
    } cases[] = {
        {"max2871", 0x802B8000, "INT", 1, "int-N", ""},
        {"max2871", 0x802B8000, "N", 87, "", ""},
        {"max2871", 0x40017FE1, "P", 2, "", ""},
        {"max2871", 0x40017FE1, "M", 4092, "", ""},
        {"max2871", 0x40017FE1, "CPL", 2, "20 %", ""},
        {"max2871", 0x58017FE1, "CPT", 3, "force sink", ""},
        {"max2870", 0x80008011, "CPOC", 1, "on", ""},
        {"max2871", 0x80008011, nullptr, 0, "", "R1: reserved bits 0x80000000 are set"},
        {"max2871", 0x78007842, "SDN", 3, "low spur 2", ""},
        {"max2871", 0x38007842, "SDN", 1, "reserved", "R2: SDN code 1 is reserved"},
        {"max2871", 0x78007842, "MUX[2:0]", 6, "", ""},
        {"max2871", 0x78007842, "CP", 12, "4.16 mA at RSET 5.1 kOhm", ""},
        {"max2871", 0x61008042, "RDIV2", 1, "on", ""},
        {"max2871", 0x61008042, "R", 2, "", ""},
        {"max2871", 0x80005F42, "LDS", 1, "fPFD above 32 MHz", ""},
        {"max2871", 0x80005F42, "LDF", 1, "int-N", ""},
        {"max2871", 0x00002002, nullptr, 0, "", "R2: R is 0 (1..1023)"},
        {"max2871", 0x0102000B, "VAS_TEMP", 1, "on", ""},
        {"max2871", 0x0102000B, "MUTEDEL", 1, "on", ""},
        {"max2870", 0x0102000B, nullptr, 0, "", "R3: reserved bits 0x00020000 are set"},
        {"max2871", 0x00001F23, "CDIV", 996, "", ""},
        {"max2871", 0x01020003, nullptr, 0, "", "R3: CDIV is 0 (1..4095)"},
        {"max2871", 0x0001800B, "CDM", 3, "reserved", "R3: CDM code 3 is reserved"},
        {"max2871", 0x63EE81FC, "DIVA", 6, "/64", ""},
        {"max2871", 0x63EE81FC, "BS[9:8]", 3, "", ""},
        {"max2871", 0x63EE81FC, "BS[7:0]", 232, "", ""},
        {"max2871", 0x63EE81FC, "BPWR", 3, "+5 dBm", ""},
        {"max2871", 0x63EE81FC, "RFB_EN", 1, "on", ""},
        {"max2871", 0x622662FC, "BDIV", 1, "VCO fundamental", ""},
        {"max2871", 0x622662FC, "FB", 0, "divided", ""},
        {"max2871", 0x6382043C, "MTLD", 1, "on", ""},
        {"max2871", 0x41DF403C, nullptr, 0, "", "R4: DB31:29 is 2, not 011"},
        {"max2871", 0x60000004, nullptr, 0, "", "R4: BS is 0 (1..1023)"},
        {"max2871", 0x61400005, "VAS_DLY", 3, "11", ""},
        {"max2871", 0x61400005, "F01", 1, "on", ""},
        {"max2871", 0x01440005, "MUX[3]", 1, "", ""},
        {"max2871", 0x00800005, "LD", 2, "analog lock detect", ""},
        {"max2871", 0x00000065, "ADCM", 4, "VTUNE", ""},
        {"max2870", 0x61400005, nullptr, 0, "", "R5: reserved bits 0x60000000 are set"},
        {"max2871", 0x00000006, nullptr, 0, "", "address 6 is the read-back request, not a register written"},
    };
    for (const auto& c : cases) {
        // The word is printed in decimal here, while the table gives it in hex.
        SCOPED_TRACE(std::string(c.chip) + " " + std::to_string(c.word) + " " + (c.field ? c.field : ""));
        const Max287xDecodedWord w = decodeMax287xWord(chip(c.chip), c.word);
        if (c.field != nullptr) {
            const Max287xField* f = findField(w, c.field);
            // Must stop the test, as the pointer is read on the next lines.
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->value, c.value);
            EXPECT_EQ(f->meaning, c.meaning);
        }
        if (*c.warning == '\0') {
            EXPECT_TRUE(w.warnings.empty()) << w.warnings.front();
        } else {
            // Exactly one warning is allowed, and the size has to hold before the first entry is
            // read.
            ASSERT_EQ(w.warnings.size(), 1u);
            EXPECT_EQ(w.warnings[0], c.warning);
        }
    }
}

// Each limit: the case at it is made, one step past it is refused with
// the limit named.
TEST(Max287x, LimitsAndRefusals) {
    // The channels are chosen so that one limit decides. 3025.0605 MHz over 50.001 MHz is 60.5, a
    // fraction, so the 50 MHz limit applies; 3069 over 51.15 is exactly 60, so integer-N is
    // allowed, and BS is then 1023, its largest value. 4095.01 over 40.95 is 100 + 1 / 4095, the
    // largest M. 190.01 MHz with divided feedback gives N 19 at 10 MHz.
    const struct {
        const char* what;
        // In MHz. The channel is fs + fi, and the limits on the channel apply to that sum.
        double fs, fi, fo;
        int16_t R;
        // Spacing is given where the channel must land on a finer step: 23.4375 MHz is 1875 steps
        // of 12.5 kHz. fb=divided brings N down to its lower limits, and intn=off moves the lower
        // limit from 16 to 19, which is why the same N 15 gives two different messages.
        std::vector<ChipKeyValue> keys;
        const char* error;  // "" when made
        // The defaults let a refused row end at its message.
        uint64_t madeHz = 0;
        bool integerN = false;
    } cases[] = {
        {"lowest", 23.4375, 0, 25, 1, {{"spacing", "12.5k"}}, "", 23437500, true},
        {"below", 23.43, 0, 25, 1, {}, "max2871: the channel 23.43 MHz is outside 23.4375-6000 MHz"},
        {"highest", 6000, 0, 25, 1, {}, "", 6000000000, true},
        {"above", 6000.01, 0, 25, 1, {}, "max2871: the channel 6000.01 MHz is outside 23.4375-6000 MHz"},
        {"fs + fi", 400, 33.92, 25, 1, {}, "", 433920000},
        {"fs not a number", NAN, 0, 25, 1, {}, "max2871: fs + fi is outside 23.4375-6000 MHz"},
        {"fo 10 MHz", 433.92, 0, 10, 1, {}, "", 433920000},
        {"fo below 10 MHz", 433.92, 0, 9.999999, 1, {}, "max2871: fo must be 10 to 200 MHz (the REFIN range)"},
        {"fo 200 MHz", 433.92, 0, 200, 8, {}, "", 433920000},
        {"fo above 200 MHz", 433.92, 0, 200.000001, 8, {}, "max2871: fo must be 10 to 200 MHz (the REFIN range)"},
        {"R 0", 433.92, 0, 25, 0, {}, "max2871: R must be 1 to 1023"},
        {"R 1024", 433.92, 0, 25, 1024, {}, "max2871: R must be 1 to 1023"},
        {"fPFD 50 MHz fractional", 433.92, 0, 50, 1, {}, "", 433920000},
        {"fPFD above 50 MHz fractional", 3025.0605, 0, 100.002, 2, {{"spacing", "100"}},
         "max2871: fPFD 50.001 MHz is above 50 MHz in fractional-N: raise R"},
        {"fPFD 51.15 MHz integer-N", 3069, 0, 51.15, 1, {}, "", 3069000000, true},
        {"band select past 51.15 MHz", 3069.06, 0, 51.151, 1, {}, "max2871: band select needs fPFD <= 51.15 MHz: raise R"},
        {"fPFD 105 MHz", 3150, 0, 105, 1, {}, "max2871: band select needs fPFD <= 51.15 MHz: raise R"},
        {"fPFD above 105 MHz", 433.92, 0, 105.000001, 1, {}, "max2871: fPFD 105.000001 MHz is above 105 MHz: raise R"},
        {"fPFD 125 kHz", 3000, 0, 10, 80, {}, "", 3000000000, true},
        {"fPFD below 125 kHz", 433.92, 0, 10, 81, {}, "max2871: fPFD 0.12345679 MHz is below 0.125 MHz: lower R"},
        {"M 4095", 4095.01, 0, 40.95, 1, {}, "", 4095010000},
        {"M above 4095", 433.920001, 0, 25, 1, {{"spacing", "1"}},
         "max2871: the channel needs M 3125000 (at most 4095): change the spacing or R"},
        {"N 4091 fractional", 4091.5, 0, 10, 10, {}, "", 4091500000},
        {"N above 4091 fractional", 4092.5, 0, 10, 10, {}, "max2871: N 4092 is above 4091 in fractional-N: lower R"},
        {"N 19 fractional, divided feedback", 190.01, 0, 10, 1, {{"fb", "divided"}}, "", 190010000},
        {"N below 19 fractional", 188.01, 0, 10, 1, {{"fb", "divided"}},
         "max2871: N 18 is below 19 in fractional-N: raise R"},
        {"N 16 integer-N", 187.5, 0, 11.71875, 1, {{"fb", "divided"}}, "", 187500000, true},
        {"N below 16 integer-N", 187.5, 0, 12.5, 1, {{"fb", "divided"}},
         "max2871: N 15 is below 16 in integer-N: raise R"},
        {"N 15 kept fractional", 187.5, 0, 12.5, 1, {{"fb", "divided"}, {"intn", "off"}},
         "max2871: N 15 is below 19 in fractional-N: raise R"},
        {"doubler at 30 MHz", 433.92, 0, 30, 2, {{"doubler", "1"}}, "", 433920000},
        {"doubler above 30 MHz", 433.92, 0, 30.000001, 2, {{"doubler", "1"}},
         "max2871: the reference doubler takes at most 30 MHz (dblmax): fo 30.000001 MHz needs doubler=0"},
        {"doubler with dblmax", 433.92, 0, 40, 4, {{"doubler", "1"}, {"dblmax", "40M"}}, "", 433920000},
    };
    const Max287xChip& ch = chip("max2871");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // fi goes last in the helper, not in the order of the table's columns.
        const Max287xResult r = computeMax287x(ch, settings(ch, c.fs, c.fo, c.R, c.fi), options(ch, c.keys));
        if (*c.error != '\0') {
            EXPECT_FALSE(r);
            // Compared whole, so the number shown and the advice at the end (raise R, lower R) are
            // tested along with the refusal.
            EXPECT_EQ(r.error, c.error);
            continue;
        }
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.set->madeHz, c.madeHz);
        EXPECT_EQ(r.set->integerN, c.integerN);
        // Decoding the words shows that a channel exactly at a limit also passes the decode's own
        // checks without a warning.
        const Max287xDecodedSet d = decodeMax287xSet(ch, r.set->registers, r.set->foHz);
        EXPECT_EQ(d.madeNumerator.value_or(0), c.madeHz);
        EXPECT_EQ(d.madeDenominator, 1u);
        EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
    }
}

// R5; 20 ms; R4 .. R0; 20 ms; R5 .. R0: the pauses ride on the words that
// follow them, R4 of the first pass and R5 of the second.
TEST(Max287x, ThePowerUpSequenceCarriesItsPauses) {
    // Options built directly, without the key parser: what is tested is the order and the pauses,
    // not the settings.
    const Max287xResult r = computeMax287x(chip("max2871"), chip("max2871").defaults, Max287xOptions{});
    ASSERT_TRUE(r) << r.error;
    const std::vector<Max287xLoadWord> order = max287xPowerUpOrder();
    const std::vector<SerialWord> words = max287xSerialWords(r.set->registers, order);
    const int expected[] = {5, 4, 3, 2, 1, 0, 5, 4, 3, 2, 1, 0};
    // Both sizes are asserted because the loop below indexes the two lists and the expected array
    // together.
    ASSERT_EQ(order.size(), std::size(expected));
    ASSERT_EQ(words.size(), std::size(expected));
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(order[i].index, expected[i]);
        // Index 1 is R4 of the first pass and index 6 is R5 of the second. A pause belongs to the
        // word after it, so it runs before that word is sent.
        EXPECT_EQ(words[i].pauseBefore, i == 1 || i == 6 ? std::chrono::milliseconds(20) : std::chrono::milliseconds(0));
        const ChipWord w = max287xWord(r.set->registers, expected[i]);
        // Only R0 carries the trigger, so it comes once at the end of each pass.
        EXPECT_EQ(words[i].trig, expected[i] == 0 ? 1 : 0);
        EXPECT_EQ(words[i].count, w.serial().count);
        // The 32-bit word travels in groups, and both must match what the register's own serial
        // form holds.
        EXPECT_EQ(words[i].groups[0].value, w.serial().groups[0].value);
        EXPECT_EQ(words[i].groups[1].value, w.serial().groups[1].value);
    }
    EXPECT_EQ(max287xOrderText(order),
              "R5, pause 20 ms, R4, R3, R2, R1, R0, pause 20 ms, R5, R4, R3, R2, R1, R0");
    EXPECT_EQ(max287xOrderText(max287xFullOrder()), "R5, R4, R3, R2, R1, R0");
    // Reloading all six registers on its own has no pauses; those belong to the power-up order.
    for (const SerialWord& w : max287xSerialWords(r.set->registers, max287xFullOrder()))
        EXPECT_EQ(w.pauseBefore.count(), 0);
}

// A change sends the registers that differ, R5 first, then R0 always.
TEST(Max287x, AChangeSendsTheChangedRegistersThenR0) {
    // Which registers go out follows from the fields that moved. 433.92 to 433.93 MHz is 534 / 625
    // to 536 / 625, so R0 is enough; 434.0 is 22 / 25, so M in R1 changes too. 867.84 MHz has the
    // same 3471.36 MHz VCO with /4 for /8, so only R4 differs, yet R0 is still sent last. R 5
    // gives an fPFD of 5 MHz and with it a new BS, CDIV and M.
    const struct {
        const char* what;
        double fromFs;
        int16_t fromR;
        double toFs;
        int16_t toR;
        std::vector<int> order;
    } cases[] = {
        {"the same channel", 433.92, 1, 433.92, 1, {0}},
        {"N / F only", 433.92, 1, 433.93, 1, {0}},
        {"M too", 433.92, 1, 434.0, 1, {1, 0}},
        {"the divider", 433.92, 1, 867.84, 1, {4, 0}},
        {"to integer-N and /1", 433.92, 1, 3000, 1, {4, 2, 1, 0}},
        {"R, BS and CDIV", 433.92, 1, 433.92, 5, {4, 3, 2, 1, 0}},
    };
    const Max287xChip& ch = chip("max2871");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reference stays at 25 MHz and the options at their defaults on both sides, so R5
        // comes out equal and is in none of the expected orders.
        const Max287xResult from = computeMax287x(ch, settings(ch, c.fromFs, 25, c.fromR), Max287xOptions{});
        const Max287xResult to = computeMax287x(ch, settings(ch, c.toFs, 25, c.toR), Max287xOptions{});
        // Both have to be made before their registers are compared; at most one of the two
        // messages is non-empty unless both failed.
        ASSERT_TRUE(from && to) << from.error << to.error;
        std::vector<int> order;
        for (const Max287xLoadWord& w : max287xChangeOrder(from.set->registers, to.set->registers)) {
            order.push_back(w.index);
            EXPECT_EQ(w.pauseBefore.count(), 0);
        }
        EXPECT_EQ(order, c.order);
    }
}

TEST(Max287x, KeysParseToOptionsOrNameWhatIsWrong) {
    const Max287xChip& ch = chip("max2871");
    // Every key the MAX2871 takes except output appears once, so a key that stops reaching its
    // option shows up below. The unit suffix is accepted in either case: 50m here, 40M in the
    // limits test.
    const Max287xOptionsResult all = parseMax287xKeys(
        ch,
        std::vector<ChipKeyValue>{{"spacing", "12.5k"}, {"fb", "divided"}, {"intn", "off"},   {"doubler", "1"},
                                  {"rdiv2", "1"},       {"dblmax", "50m"},  {"cp", "12"},      {"cpl", "30"},
                                  {"ldp", "6"},         {"pd", "neg"},      {"muxout", "ndiv"}, {"ld", "high"},
                                  {"noise", "low-spur1"}, {"outa", "off"},  {"power", "-1"},   {"outb", "vco"},
                                  {"powerb", "2"},      {"f01", "1"},       {"mute", "1"}},
        keyOfAnyChip);
    ASSERT_TRUE(all) << all.error;
    const Max287xOptions& o = *all.options;
    // The suffix is applied in whole Hz: 12.5k is 12500.
    EXPECT_EQ(o.spacingHz, 12500u);
    EXPECT_EQ(o.doublerMaxHz, 50000000u);
    EXPECT_TRUE(!o.feedbackVco && !o.integerN && o.doubler && o.rdiv2 && o.ldp6ns && !o.pdPositive && !o.outA &&
                o.f01 && o.mute);
    EXPECT_EQ(o.cp, 12);
    // These options hold register codes, not the numbers typed: cpl 30 is code 3, ndiv is 4 and a
    // power of -1 dBm is 1.
    EXPECT_EQ(o.cpl, 3);
    EXPECT_EQ(o.mux, 4);
    EXPECT_EQ(o.ldPin, 3);
    EXPECT_EQ(o.noise, 2);
    EXPECT_EQ(o.powerA, 1);
    EXPECT_EQ(o.outB, Max287xOutB::vco);
    EXPECT_EQ(o.powerB, 2);
    // They reach the words: R2 low spur 1, N-divider out, DBR, RDIV2, R 1,
    // CP 12, LDP 6 ns, PDP negative; R4 FB 0, MTLD, BDIV, RFB +2 dBm, RFA
    // off at -1 dBm; R5 F01, LD high.
    const Max287xResult r = computeMax287x(ch, settings(ch, 433.92, 10, 1), o);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.set->registers[2], 0x53007882u);
    // The mask keeps FB (bit 23) and the low 12 bits, and drops the divider and BS, which depend
    // on the channel. 0x78C is MTLD in bit 10, BDIV in 9, RFB on in 8, its power code 2 in bits
    // 7:6, RFA off in 5, its power code 1 in bits 4:3, and address 4.
    EXPECT_EQ(r.set->registers[4] & 0x00800FFFu, 0x0000078Cu);
    EXPECT_EQ(r.set->registers[5], 0x01C00005u);
    // The top three bits of R1: CPL code 3 in bits 30:29, with bit 31 at 0. The channel is
    // fractional (433.92 / 10 = 43.392), so CPL is not cleared as it is in integer-N.
    EXPECT_EQ(r.set->registers[1] >> 29, 3u);

    // The first two rows are both unknown to this chip but worded differently: keyOfAnyChip lets
    // the parser tell a key of another chip from one that no chip has. A repeated key is refused
    // even though each of its values alone would be accepted.
    const struct {
        std::vector<ChipKeyValue> keys;
        const char* error;
    } bad[] = {
        {{{"foo", "1"}},
         "--chip=max2871: no chip has a key 'foo' (max2871 takes spacing, fb, intn, doubler, rdiv2, dblmax, cp, cpl, "
         "ldp, pd, muxout, ld, noise, outa, output, power, outb, powerb, f01, mute)"},
        {{{"cp1", "3"}},
         "--chip=max2871: 'cp1' is a key of other chips, not of max2871 (max2871 takes spacing, fb, intn, doubler, "
         "rdiv2, dblmax, cp, cpl, ldp, pd, muxout, ld, noise, outa, output, power, outb, powerb, f01, mute)"},
        {{{"cp", "7"}, {"cp", "8"}}, "--chip=max2871: the key 'cp' is given twice"},
        {{{"cp", "16"}}, "--chip=max2871: cp=16: cp takes 0..15"},
        {{{"cpl", "0"}}, "--chip=max2871: cpl=0: cpl takes 10|20|30"},
        {{{"fb", "fundamental"}}, "--chip=max2871: fb=fundamental: fb takes vco|divided"},
        {{{"muxout", "sdo"}}, "--chip=max2871: muxout=sdo: muxout takes dld|tristate|high|low|rdiv|ndiv|ald"},
        {{{"spacing", "0"}}, "--chip=max2871: spacing=0: spacing takes whole Hz up to 6000M (as 10k or 12.5k)"},
        {{{"spacing", "6001m"}}, "--chip=max2871: spacing=6001m: spacing takes whole Hz up to 6000M (as 10k or 12.5k)"},
        {{{"dblmax", "201m"}}, "--chip=max2871: dblmax=201m: dblmax takes whole Hz up to 200M (as 10k or 12.5k)"},
    };
    for (const auto& c : bad) {
        const Max287xOptionsResult p = parseMax287xKeys(ch, c.keys, keyOfAnyChip);
        EXPECT_FALSE(p);
        EXPECT_EQ(p.error, c.error);
    }
}

// ---------------------------------------------------------------------------
// An exact computation of its own: fs's double taken as the exact binary
// fraction it is, every number from whole Hz in 128-bit integers.

using u128 = unsigned __int128;

// What a channel should come out as. A refusal is returned by filling just the first member, which
// leaves the rest at these defaults; they mean nothing then.
struct Expected {
    // Holds a fragment, not the full message: the test looks for it inside the error.
    std::string refusal;  // the limit that refuses the channel, "" when it is made
    uint64_t madeHz = 0;
    int divider = 0;
    uint32_t N = 0, F = 0, M = 0;
    bool integerN = false;
    int bs = 0, cdiv = 0;
    bool lds = false;
};

// fs x 10^6 / spacing rounded half to even, fs > 0 a double below 2^13.
uint64_t nearestChannel(double fs, uint64_t spacing) {
    // Rounds without floating-point error. 433.92 MHz on 12.5 kHz is 34713.6 steps, so 34714, and
    // 433925000 Hz comes back. Ties go to the even step: at 1 MHz spacing 24.5 gives 24 and 25.5
    // gives 26.
    int e = 0;
    const double frac = std::frexp(fs, &e);
    // frexp leaves a fraction from 0.5 up to 1, and a double has 53 significant bits, so scaling
    // by 2^53 gives a whole number and the cast loses nothing.
    const auto mantissa = static_cast<uint64_t>(std::ldexp(frac, 53));  // fs = mantissa / 2^(53 - e)
    // Stays positive because fs is below 2^13: e is at most 13, so the shift is at least 40.
    const int shift = 53 - e;
    // Needs 128 bits: 53 bits of mantissa times 10^6 can take 73.
    const u128 num = static_cast<u128>(mantissa) * 1000000u;
    const u128 den = static_cast<u128>(spacing) << shift;
    u128 q = num / den;
    const u128 rest = num % den;
    // Comparing twice the remainder with the divisor decides above, below or exactly half in
    // integers. On an exact half, only an odd q is raised.
    if (2 * rest > den || (2 * rest == den && (q & 1) != 0)) ++q;
    return static_cast<uint64_t>(q) * spacing;
}

// Works out every expected field from whole Hz. The order of the refusals matters: a channel can
// break several limits, only the first is returned, and the test looks for that text, so these
// checks have to stay in the order in which computeMax287x reports them.
Expected reference(double fs, uint64_t foHz, int R, uint64_t spacing, bool doubler, bool rdiv2, bool fbVco,
                   bool intn) {
    Expected x;
    // fPFD is kept as a fraction, since fo / R is often not whole: 25 MHz / 3, for one. The
    // comparisons below multiply by the denominator instead of dividing.
    const u128 pfdNum = foHz * (doubler ? 2u : 1u), pfdDen = static_cast<u128>(R) * (rdiv2 ? 2u : 1u);
    if (pfdNum > 105000000 * pfdDen) return {"above 105 MHz"};
    if (pfdNum < 125000 * pfdDen) return {"below 0.125 MHz"};
    // The range is checked on the rounded channel, so an fs just outside a limit counts as inside
    // when its nearest step is.
    x.madeHz = nearestChannel(fs, spacing);
    if (x.madeHz < 23437500 || x.madeHz > 6000000000) return {"is outside"};
    // Doubled until the VCO reaches 3000 MHz: 433.92 MHz goes through 867.84 and 1735.68 to
    // 3471.36, so 8. The lowest channel, 23.4375 MHz, needs 128 and lands on 3000 exactly, so the
    // loop ends for every channel that passed the range check.
    x.divider = 1;
    while (x.madeHz * static_cast<uint64_t>(x.divider) < 3000000000) x.divider *= 2;
    // With divided feedback the N counter sees the VCO after the divider, but after at most /16.
    // At /32 the feedback is still VCO / 16, so N comes out twice as large as channel / fPFD.
    const u128 loop = fbVco ? 1 : static_cast<u128>(std::min(x.divider, 16));
    // (N + F / M) = made x divider x pfdDen / (pfdNum x loop)
    u128 num = static_cast<u128>(x.madeHz) * static_cast<u128>(x.divider) * pfdDen, den = pfdNum * loop;
    // Euclid's algorithm on copies; a ends as the greatest common divisor. For 433.92 MHz at 25
    // MHz it is 40000, which turns 3471360000 / 25000000 into 86784 / 625: N 138, F 534, M 625.
    u128 a = num, b = den;
    while (b != 0) {
        const u128 t = a % b;
        a = b;
        b = t;
    }
    num /= a;
    den /= a;
    // The reduced denominator is the smallest M that makes the channel exactly; there is no
    // fallback to a nearby fraction.
    if (den > 4095) return {"needs M"};
    x.N = static_cast<uint32_t>(num / den);
    x.F = static_cast<uint32_t>(num % den);
    // A denominator of 1 is written as 2, the smallest modulus; F is 0 then, so the value stays
    // the same.
    x.M = den == 1 ? 2 : static_cast<uint32_t>(den);
    // Has to be known before the next three checks, since the fPFD limit and both N limits depend
    // on the mode.
    x.integerN = x.F == 0 && intn;
    if (!x.integerN && pfdNum > 50000000 * pfdDen) return {"above 50 MHz in fractional-N"};
    if (x.N < (x.integerN ? 16u : 19u)) return {"is below"};
    if (x.N > (x.integerN ? 65535u : 4091u)) return {"is above"};
    // The smallest BS with fPFD / BS <= 50 kHz, and CDIV with fPFD / CDIV <= 100 kHz.
    x.bs = 1;
    while (pfdNum > 50000 * static_cast<u128>(x.bs) * pfdDen) ++x.bs;
    // 1023 steps of 50 kHz are the 51.15 MHz in the message. In integer-N this bites before the
    // 105 MHz limit does.
    if (x.bs > 1023) return {"band select needs fPFD <= 51.15 MHz"};
    // Needs no check against its 4095 limit: fPFD is at most 51.15 MHz by now, so this ends at 512
    // or less.
    x.cdiv = 1;
    while (pfdNum > 100000 * static_cast<u128>(x.cdiv) * pfdDen) ++x.cdiv;
    // Strictly above: at exactly 32 MHz LDS stays 0.
    x.lds = pfdNum > 32000000 * pfdDen;
    return x;
}

TEST(Max287x, RandomChannelsMatchAnExactComputationInEveryField) {
    // A fixed seed, and the raw output is used with % instead of a library distribution, so each
    // run tests the same draws and a failure can be repeated.
    std::mt19937_64 rng(0x2871);
    const double refs[] = {10, 19.2, 25, 26, 38.4, 50, 100, 122.88, 200};
    const uint64_t spacings[] = {1, 1000, 6250, 10000, 12500, 25000, 100000, 1000000};
    int made = 0, refused = 0;
    for (int i = 0; i < 4000; ++i) {
        const Max287xChip& ch = max287xChips()[rng() % 2];
        Max287xOptions o;
        o.spacingHz = spacings[rng() % std::size(spacings)];
        o.doubler = rng() % 4 == 0;
        o.rdiv2 = rng() % 4 == 0;
        o.feedbackVco = rng() % 3 != 0;
        o.integerN = rng() % 4 != 0;
        // Set to the top of the reference range so that the doubler's own limit refuses nothing:
        // reference() does not model that limit and would disagree.
        o.doublerMaxHz = 200000000;
        // Log-uniform from 23.5 MHz to 6 GHz, with some on whole channels.
        double fs = 23.5 * std::exp(std::log(6000 / 23.5) * static_cast<double>(rng() % 1000001) / 1e6);
        // About a third of the channels go to the nearest 0.1 MHz, where small fractions and whole
        // N are far more likely than at a random frequency.
        if (rng() % 3 == 0) fs = std::round(fs * 10) / 10;
        const double fo = refs[rng() % std::size(refs)];
        // Together with the halving and the doubler, 1 to 60 takes fPFD past both of its ends: 10
        // MHz / 120 is about 83 kHz, and 200 MHz at R 1 is above 105 MHz.
        const int R = static_cast<int>(1 + rng() % 60);
        Settings s = settings(ch, fs, fo, static_cast<int16_t>(R));
        SCOPED_TRACE(std::string(ch.name) + " fs " + std::to_string(fs) + " fo " + std::to_string(fo) + " R " +
                     std::to_string(R) + " spacing " + std::to_string(o.spacingHz) + (o.doubler ? " D" : "") +
                     (o.rdiv2 ? " T" : "") + (o.feedbackVco ? "" : " fb=divided") + (o.integerN ? "" : " intn=off"));
        // fo is turned into whole Hz by rounding, as 19.2 and 122.88 have no exact binary form.
        const Expected x = reference(fs, static_cast<uint64_t>(std::llround(fo * 1e6)), R, o.spacingHz, o.doubler,
                                     o.rdiv2, o.feedbackVco, o.integerN);
        const Max287xResult r = computeMax287x(ch, s, o);
        if (!x.refusal.empty()) {
            ++refused;
            EXPECT_FALSE(r);
            // A fragment is enough here; the exact wording is held by the limits test.
            EXPECT_NE(r.error.find(x.refusal), std::string::npos) << r.error;
            continue;
        }
        ASSERT_TRUE(r) << r.error;
        ++made;
        const Max287xSet& set = *r.set;
        EXPECT_EQ(set.madeHz, x.madeHz);
        EXPECT_EQ(set.divider, x.divider);
        EXPECT_EQ(set.N, x.N);
        EXPECT_EQ(set.F, x.F);
        EXPECT_EQ(set.M, x.M);
        EXPECT_EQ(set.integerN, x.integerN);
        EXPECT_EQ(set.bandSelect, x.bs);
        EXPECT_EQ(set.clockDivider, x.cdiv);
        // Every field of every register, read back by the decode.
        const Max287xRegisters& w = set.registers;
        // Each word has to carry its own register number in its address bits, or the field lookups
        // below would read another register's layout.
        for (int reg = 0; reg < 6; ++reg) EXPECT_EQ(decodeMax287xWord(ch, w[static_cast<size_t>(reg)]).index, reg);
        const uint32_t intN = x.integerN ? 1 : 0;
        EXPECT_EQ(field(ch, w[0], "INT"), intN);
        EXPECT_EQ(field(ch, w[0], "N"), x.N);
        EXPECT_EQ(field(ch, w[0], "FRAC"), x.F);
        EXPECT_EQ(field(ch, w[1], "M"), x.M);
        EXPECT_EQ(field(ch, w[1], "P"), 1u);
        EXPECT_EQ(field(ch, w[1], "CPT"), 0u);
        // CPL is off in integer-N and at its default code 1 in fractional-N.
        EXPECT_EQ(field(ch, w[1], "CPL"), x.integerN ? 0u : 1u);
        // Asked of the MAX2870 only: on the MAX2871 the field does not exist and the lookup itself
        // would fail the test.
        if (!ch.max2871) {
            EXPECT_EQ(field(ch, w[1], "CPOC"), intN);
        }
        EXPECT_EQ(field(ch, w[2], "LDS"), x.lds ? 1u : 0u);
        EXPECT_EQ(field(ch, w[2], "SDN"), 0u);
        EXPECT_EQ(field(ch, w[2], "MUX[2:0]"), 6u);
        EXPECT_EQ(field(ch, w[2], "DBR"), o.doubler ? 1u : 0u);
        EXPECT_EQ(field(ch, w[2], "RDIV2"), o.rdiv2 ? 1u : 0u);
        EXPECT_EQ(field(ch, w[2], "R"), static_cast<uint32_t>(R));
        EXPECT_EQ(field(ch, w[2], "REG4DB"), 1u);
        EXPECT_EQ(field(ch, w[2], "CP"), 7u);
        EXPECT_EQ(field(ch, w[2], "LDF"), intN);
        EXPECT_EQ(field(ch, w[2], "PDP"), 1u);
        // The mask covers bits 5:3 of R2.
        EXPECT_EQ(w[2] & 0x38u, 0u) << "SHDN, TRI and RST off";
        EXPECT_EQ(field(ch, w[3], "CDIV"), static_cast<uint32_t>(x.cdiv));
        // Shifting out the low 15 bits drops the address and CDIV, and everything above them must
        // be 0.
        EXPECT_EQ(w[3] >> 15, 0u) << "CDM, VAS and the VCO at their defaults";
        EXPECT_EQ(field(ch, w[4], "DB31:29"), 3u);
        // The ten bits of BS lie in two places in R4 and are joined here: 500 is 1 in the upper
        // two bits and 244 in the lower eight.
        EXPECT_EQ(field(ch, w[4], "BS[9:8]") << 8 | field(ch, w[4], "BS[7:0]"), static_cast<uint32_t>(x.bs));
        EXPECT_EQ(field(ch, w[4], "FB"), o.feedbackVco ? 1u : 0u);
        EXPECT_EQ(1 << field(ch, w[4], "DIVA"), x.divider);
        // 0x03C is bit 5 for the output, code 3 in bits 4:3 for +5 dBm, and address 4.
        EXPECT_EQ(w[4] & 0xFFFu, 0x03Cu) << "RFA on at +5 dBm, RFB off";
        EXPECT_EQ(w[5], 0x00400005u) << "LD digital lock detect, MUX[3] 0";
        const Max287xDecodedSet d = decodeMax287xSet(ch, w, set.foHz);
        ASSERT_TRUE(d.madeNumerator.has_value());
        EXPECT_EQ(*d.madeNumerator, x.madeHz);
        EXPECT_EQ(d.madeDenominator, 1u);
        EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
    }
    // Guards against a run that proves little: a fault that refused nearly every channel in both
    // computations, or a change of ranges that left no refusals, would otherwise pass. The rest of
    // the 4000 draws may fall either way.
    EXPECT_GT(made, 1500);
    EXPECT_GT(refused, 200);
}

// An unknown name has to give null rather than some default chip. Each chip's defaults must
// compute with no keys at all and decode without a warning.
TEST(Max287x, ChipsByNameAndTheirDefaultsLoadCleanly) {
    EXPECT_EQ(max287xChipNamed("max2872"), nullptr);
    for (const Max287xChip& ch : max287xChips()) {
        SCOPED_TRACE(ch.name);
        const Max287xResult r = computeMax287x(ch, ch.defaults, options(ch, {}));
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.set->madeHz, 433920000u);
        // The default channel is made exactly, not just to the nearest step.
        EXPECT_EQ(r.set->differenceMilliHz, 0);
        const Max287xDecodedSet d = decodeMax287xSet(ch, r.set->registers, r.set->foHz);
        EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
    }
}

}  // namespace
}  // namespace rl
