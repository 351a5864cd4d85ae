/*
 * Checks the bytes that load synthesizer words over a port: Data is 0x10, Clock 0x08, Enable 0x02
 * and the trigger 0x01. shiftOut turns one number into clocked bits, loadWord frames several such
 * groups between a first write and an Enable pulse, and the update calls send whole words.
 * MemoryPort records the writes, while LineState carries the levels from one word to the next.
 */
#include "core/serial_load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chips/mb1501.h"
#include "core/memory_port.h"

namespace rl {
namespace {

// The bits a group sends, as '0' and '1', read back from the Data level at
// each Clock pulse; also checks the three-write shape of every bit.
std::string sentBits(int n, float value) {
    LineState lines;
    MemoryPort port;
    float scratch = value;
    shiftOut(n, scratch, lines, port, 0x278);
    EXPECT_EQ(port.bytes.size(), static_cast<size_t>(3 * n));
    std::string bits;
    for (size_t i = 0; i + 2 < port.bytes.size(); i += 3) {
        const uint8_t d = port.bytes[i];
        EXPECT_TRUE(d == 0x00 || d == 0x10) << "byte " << i;
        // Data is set with the clock low, held while the clock rises and held again while it
        // falls, so it does not change together with a clock edge.
        EXPECT_EQ(port.bytes[i + 1], d | 0x08) << "byte " << i + 1;
        EXPECT_EQ(port.bytes[i + 2], d) << "byte " << i + 2;
        bits += (d & 0x10) ? '1' : '0';
    }
    EXPECT_EQ(lines.clock, 0);
    return bits;
}

TEST(ShiftOut, BitExtraction) {
    struct Case {
        int n;
        float value;
        const char* bits;
    } cases[] = {
        {11, 312, "00100111000"},
        {11, 0, "00000000000"},
        {11, 2048, "00000000000"},      // 2^n and more: first bit 0, remainder mod 1024
        {11, 3500, "00110101100"},      // sent as 428
        {11, -2, "01111111110"},        // sent as 1022
        {11, 1500, "10111011100"},      // 1024..2047: first bit 1
        {16, 2049, "0000100000000001"},
        {16, -25535, "0001110001000001"},  // R = 20000: rword wraps, 7233 is sent
        {16, -1, "0111111111111111"},
        {8, 128, "10000000"},
        {8, 256, "00000000"},
    };
    // The first bit is 1 only from 2^(n-1) up to 2^n - 1; the others hold the value mod 2^(n-1).
    // In 16 bits, -1 gives a 0 and then 32767, which is fifteen ones.
    for (const Case& k : cases) {
        EXPECT_EQ(sentBits(k.n, k.value), k.bits) << k.value << " in " << k.n << " bits";
    }
}

TEST(ShiftOut, ConsumesItsValue) {
    LineState lines;
    MemoryPort port;
    float v = 312;
    shiftOut(11, v, lines, port, 0);
    EXPECT_EQ(v, 0.0f);
}

std::vector<uint8_t> bytes(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
const std::vector<uint8_t> kZero = {0x00, 0x08, 0x00};
const std::vector<uint8_t> kOne = {0x10, 0x18, 0x10};

std::vector<uint8_t> repeat(const std::vector<uint8_t>& bit, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), bit.begin(), bit.end());
    return out;
}

TEST(LoadWord, DefaultUpdateIsTheExactByteSequence) {
    Settings s;
    DividerSet d;
    LineState lines;
    MemoryPort port;
    UpdateDisplay none;
    Synth synth{s, d, lines, port, none};
    fullUpdate(synth);

    // The 16 bits are 2049. One opening write, 16 * 3 for the bits and 2 for the Enable pulse make
    // 51.
    const std::vector<uint8_t> reference = bytes({{0x00}, repeat(kZero, 4), kOne, repeat(kZero, 10), kOne, {0x12, 0x10}});
    // 312 in 11 bits, then 128 in 8: 1 + 19 * 3 + 2 is 60 writes. The word opens with 0x11 because
    // Data is still high from the last 1 of the reference word.
    const std::vector<uint8_t> divider = bytes({{0x11}, repeat(kZero, 2), kOne, repeat(kZero, 2), repeat(kOne, 3),
                                                repeat(kZero, 3), kOne, repeat(kZero, 7), {0x03, 0x01}});
    ASSERT_EQ(reference.size(), 51u);
    ASSERT_EQ(divider.size(), 60u);
    EXPECT_EQ(port.bytes, bytes({reference, divider}));
    EXPECT_EQ(port.wordEnds, (std::vector<size_t>{51, 111}));
    EXPECT_EQ(lines.trig, 1);
    EXPECT_EQ(lines.data, 0);

    // A further divider word, as in hopping, starts from the level the last one left.
    port.bytes.clear();
    dividerUpdate(synth);
    ASSERT_GE(port.bytes.size(), 4u);
    EXPECT_EQ(port.bytes[0], 0x01);
    EXPECT_EQ(std::vector<uint8_t>(port.bytes.begin() + 1, port.bytes.begin() + 4), kZero);
}

TEST(LoadWord, TriggerIsLowOnEveryBitWrite) {
    LineState lines;
    MemoryPort port;
    loadWord(1, {{11, 2047}, {8, 254}}, lines, port, 0);
    ASSERT_EQ(port.bytes.size(), 60u);
    EXPECT_EQ(port.bytes.front() & 1, 1);
    // The 19 bits take writes 1 to 57; write 0 comes before them, and 58 and 59 are the Enable
    // pulse.
    for (size_t i = 1; i < 58; ++i) EXPECT_EQ(port.bytes[i] & 1, 0) << "write " << i;
    EXPECT_EQ(port.bytes[58], 0x03);  // Enable with the trigger, Data low after A*2's last 0 bit
    EXPECT_EQ(port.bytes[59], 0x01);
    // The four lines in use, 0x10, 0x08, 0x02 and 0x01, make 0x1B; 0xE4 is the rest of the byte.
    for (uint8_t b : port.bytes) EXPECT_EQ(b & 0xE4, 0) << "unused bits must stay 0";
}

}  // namespace
}  // namespace rl
