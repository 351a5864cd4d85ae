/*
 * Feeds port bytes to a model of a serially loaded chip and checks the words it latched and the
 * timing rules it saw broken. Two tests let the program's own update code write into a memory port
 * and replay those bytes; the other model tests build their streams by hand. In a byte 0x10 is
 * Data, 0x08 Clock and 0x02 Enable; a bit is taken when Clock rises, and Enable closes the word.
 * Write numbers count from 1. The last two tests check only warning texts.
 */
#include "core/chip_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chips/mb1501.h"
#include "core/memory_port.h"

namespace rl {
namespace {

ChipModel replay(const std::vector<uint8_t>& bytes, LineLevels initial = {}) {
    ChipModel chip(initial);
    for (uint8_t b : bytes) chip.writeByte(b);
    return chip;
}

TEST(ChipModel, DefaultUpdateLatchesBothWordsCleanly) {
    Settings s;
    DividerSet d;
    LineState lines;
    MemoryPort port;
    UpdateDisplay display;
    Synth synth{s, d, lines, port, display};
    fullUpdate(synth);

    const ChipModel chip = replay(port.bytes);
    // A word of n bits takes 1 + 3n + 2 writes: an opening write, three per bit, then Enable high
    // and low. The 16-bit and 19-bit words give 51 + 60 = 111.
    EXPECT_EQ(chip.writes(), 111u);
    EXPECT_TRUE(chip.breaches().empty());
    EXPECT_TRUE(chip.pendingBits().empty());
    ASSERT_EQ(chip.words().size(), 2u);

    const LatchedWord& ref = chip.words()[0];
    EXPECT_EQ(ref.write, 50u);  // the Enable high write: 1 + 48 + 1
    EXPECT_EQ(ref.bits, "0000100000000001");
    EXPECT_EQ(ref.kind, WordKind::Reference);
    EXPECT_EQ(ref.leadBit, 0);
    // After the lead bit come 14 bits of R, highest first, then control bit 1: 00010000000000 is
    // 1024.
    EXPECT_EQ(ref.R, 1024);

    const LatchedWord& div = chip.words()[1];
    EXPECT_EQ(div.write, 110u);
    EXPECT_EQ(div.bits, "0010011100010000000");
    EXPECT_EQ(div.kind, WordKind::Divider);
    // Eleven bits of N, seven of A, then control bit 0: 00100111000 is 256 + 32 + 16 + 8 = 312,
    // and 1000000 is 64.
    EXPECT_EQ(div.N, 312);
    EXPECT_EQ(div.A, 64);
    EXPECT_EQ(chip.R(), 1024);
    EXPECT_EQ(chip.N(), 312);
    EXPECT_EQ(chip.A(), 64);
}

TEST(ChipModel, HoppingKeepsTheReferenceAndTakesEachDividerWord) {
    Settings s;
    s.fs = 145.5;
    s.c = 3;
    DividerSet d;
    LineState lines;
    MemoryPort port;
    UpdateDisplay display;
    Synth synth{s, d, lines, port, display};
    fullUpdate(synth);
    std::vector<std::pair<int, int>> sent = {{d.N, d.A}};
    for (int hop = 0; hop < 4; ++hop) {
        // Steps alternate up and down by the same amount, so sent[2] is back at the starting pair.
        s.fs += (hop % 2 == 0 ? 1 : -1) * d.df / 1000;
        dividerUpdate(synth);
        sent.emplace_back(d.N, d.A);
    }

    const ChipModel chip = replay(port.bytes);
    EXPECT_TRUE(chip.breaches().empty());
    ASSERT_EQ(chip.words().size(), 6u);
    EXPECT_EQ(chip.words()[0].kind, WordKind::Reference);
    EXPECT_EQ(chip.words()[0].R, 1024);
    for (size_t i = 0; i < sent.size(); ++i) {
        const LatchedWord& w = chip.words()[i + 1];
        EXPECT_EQ(w.kind, WordKind::Divider) << "word " << i + 1;
        EXPECT_EQ(w.N, sent[i].first) << "word " << i + 1;
        EXPECT_EQ(w.A, sent[i].second) << "word " << i + 1;
    }
    EXPECT_NE(sent[0], sent[1]);  // the hop really changed the divider word
    EXPECT_EQ(sent[0], sent[2]);
}

// Bytes of a bit as the load makes them: Data set, Clock high, Clock low.
void bit(std::vector<uint8_t>& out, int b) {
    // Data is set one write before Clock rises and held until Clock is low again; a change with
    // the rise or while Clock is high would be a breach.
    const uint8_t d = b ? 0x10 : 0x00;
    out.insert(out.end(), {d, static_cast<uint8_t>(d | 0x08), d});
}
std::vector<uint8_t> word(const std::string& bits) {
    std::vector<uint8_t> out{0x00};
    for (char c : bits) bit(out, c == '1');
    // Data keeps the last bit's level through the Enable pulse. The empty() test comes first
    // because back() on an empty string is undefined.
    const uint8_t last = bits.empty() || bits.back() == '0' ? 0x00 : 0x10;
    out.insert(out.end(), {static_cast<uint8_t>(last | 0x02), last});
    return out;
}

TEST(ChipModel, ReportsEachBreachAtItsWrite) {
    // A good reference word whose last Clock pulse lasts into the Enable pulse.
    std::vector<uint8_t> clockIntoEnable = word("0000100000000001");
    // Index 48 is the last bit's third byte, now with Clock still high, and index 49 the Enable
    // write with all three lines high. Indexes start at 0, so the breach is expected at write 50.
    clockIntoEnable[48] = 0x18;
    clockIntoEnable[49] = 0x1A;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t write;
        const char* text;
    } cases[] = {
        {"Data rises while Clock is high", {0x00, 0x08, 0x18, 0x10}, 3, "Data changed while Clock was high"},
        {"Data falls while Clock is high", {0x10, 0x18, 0x08, 0x00}, 3, "Data changed while Clock was high"},
        {"Data and Clock rise in one write", {0x00, 0x18, 0x10}, 2,
         "Data changed together with the rising edge of Clock"},
        {"Clock held high into the Enable pulse", clockIntoEnable, 50, "Clock high during the Enable pulse"},
        {"a 15-bit word", word("000010000000001"), 47, "word of 15 bits (the chip takes 16-bit and 19-bit words)"},
        {"no bits before Enable", {0x00, 0x02, 0x00}, 2, "word of 0 bits (the chip takes 16-bit and 19-bit words)"},
        {"16 bits ending in 0", word("0000100000000010"), 50,
         "16-bit word with control bit 0 (a reference word ends in 1)"},
        {"19 bits ending in 1", word("0010011100010000001"), 59,
         "19-bit word with control bit 1 (a divider word ends in 0)"},
    };
    for (const Case& c : cases) {
        const ChipModel chip = replay(c.bytes);
        ASSERT_EQ(chip.breaches().size(), 1u) << c.what;
        EXPECT_EQ(chip.breaches()[0].write, c.write) << c.what;
        EXPECT_EQ(chip.breaches()[0].text, c.text) << c.what;
    }
    // Data changing on the falling edge of Clock is allowed.
    EXPECT_TRUE(replay({0x00, 0x08, 0x10, 0x18, 0x00}).breaches().empty());
    // A malformed word takes none of the counters.
    const ChipModel bad = replay(word("0000100000000010"));
    // The length is right but the control bit is 0, so R stays unset, while the word is still
    // listed as Invalid.
    EXPECT_FALSE(bad.R().has_value());
    EXPECT_EQ(bad.words().at(0).kind, WordKind::Invalid);
}

TEST(ChipModel, StartsFromTheGivenLevelsAndKeepsUnlatchedBits) {
    // Clock already high: the first write with Clock high is no rising edge.
    LineLevels high;
    // From a low Clock the first 0x08 would count as a rising edge and give 010. Here only writes
    // 4 and 7 rise, with Data 1 and then 0.
    high[Line::Clock] = true;
    const ChipModel chip = replay({0x08, 0x00, 0x10, 0x18, 0x10, 0x00, 0x08}, high);
    EXPECT_EQ(chip.pendingBits(), "10");
    EXPECT_TRUE(chip.words().empty());
    EXPECT_TRUE(chip.breaches().empty());
    EXPECT_EQ(chip.writes(), 7u);
}

// A stream of any length in constant memory: only the latest write's word
// and breaches are kept (the counts go on), and of a word's bits only the
// first kKeptBits (the count is exact).
TEST(ChipModel, LatestOnlyHistoryAndLongWordsKeepMemoryBounded) {
    std::vector<uint8_t> longWord = {0x00};
    for (int i = 0; i < 1000; ++i) longWord.insert(longWord.end(), {0x10, 0x18, 0x10});
    longWord.insert(longWord.end(), {0x12, 0x10});
    const std::vector<uint8_t> good = word("0000100000000001");

    ChipModel chip(LineLevels{}, History::LatestOnly);
    for (int round = 0; round < 3; ++round) {
        for (uint8_t b : longWord) chip.writeByte(b);
        EXPECT_EQ(chip.words().size(), 0u);  // the write after the Enable pulse latched nothing
        for (uint8_t b : good) chip.writeByte(b);
    }
    EXPECT_EQ(chip.wordCount(), 6u);
    EXPECT_EQ(chip.breachCount(), 3u);
    EXPECT_TRUE(chip.breaches().empty());
    EXPECT_TRUE(chip.words().empty());

    ChipModel kept;
    for (uint8_t b : longWord) kept.writeByte(b);
    ASSERT_EQ(kept.words().size(), 1u);
    EXPECT_EQ(kept.words()[0].bitCount, 1000u);
    // Only kKeptBits are stored, so the breach text below must take its 1000 from the count, not
    // from the length of this string.
    EXPECT_EQ(kept.words()[0].bits, std::string(kKeptBits, '1'));
    ASSERT_EQ(kept.breaches().size(), 1u);
    EXPECT_EQ(kept.breaches()[0].text, "word of 1000 bits (the chip takes 16-bit and 19-bit words)");
    // Unlatched bits likewise.
    for (int i = 0; i < 100; ++i) kept.writeByte(i % 2 == 0 ? 0x00 : 0x08);
    EXPECT_EQ(kept.pendingBitCount(), 50u);
    EXPECT_EQ(kept.pendingBits(), std::string(50, '0'));
}

// In these rows an out-of-range R arrives as its low 14 bits (20000 - 16384 = 3616), N as its low
// ten (3500 - 3 * 1024 = 428) and A as its low seven (128 gives 0). Where the value arrives
// unchanged, as N = 5, the text ends at the range. A is compared with the N received: for N = 2050
// that is 2, so A = 10 is above it.
TEST(RangeWarning, NamesWhatTheChipReallyReceives) {
    struct Case {
        int16_t R, N, A;
        const char* text;
    } cases[] = {
        {1024, 312, 64, ""},
        {8, 16, 0, ""},
        {16383, 2047, 127, ""},
        {1024, 3500, 64, "N = 3500 is outside 16..2047: the chip receives N = 428"},
        {1024, 2048, 0, "N = 2048 is outside 16..2047: the chip receives N = 0"},
        {1024, 2050, 10, "N = 2050 is outside 16..2047: the chip receives N = 2; "
                         "the chip receives A = 10 above N = 2"},
        {1024, -2, 28, "N = -2 is outside 16..2047: the chip receives N = 1022"},
        {1024, 5, 0, "N = 5 is outside 16..2047"},
        {20000, 312, 64, "R = 20000 is outside 8..16383: the chip receives R = 3616"},
        {-1, 312, 64, "R = -1 is outside 8..16383: the chip receives R = 16383"},
        {4, 312, 64, "R = 4 is outside 8..16383"},
        {1024, 312, 128, "A = 128 is outside 0..127: the chip receives A = 0"},
        {1024, 20, 30, "A = 30 is above N = 20"},
        {20000, 3500, 64, "R = 20000 is outside 8..16383: the chip receives R = 3616; "
                          "N = 3500 is outside 16..2047: the chip receives N = 428"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rangeWarning(c.R, c.N, c.A), c.text) << "R " << c.R << " N " << c.N << " A " << c.A;
    }
}

// These values are already what the chip holds, so the texts have no part about what it receives.
// A equal to N passes.
TEST(RangeWarning, LatchedValues) {
    EXPECT_EQ(referenceRangeWarning(1024), "");
    EXPECT_EQ(referenceRangeWarning(7), "R = 7 is outside 8..16383");
    EXPECT_EQ(dividerRangeWarning(312, 64), "");
    EXPECT_EQ(dividerRangeWarning(16, 16), "");
    EXPECT_EQ(dividerRangeWarning(10, 64), "N = 10 is outside 16..2047; A = 64 is above N = 10");
}

}  // namespace
}  // namespace rl
