#include "core/i2c_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rl {
namespace {

using End = I2cTransaction::End;

bool scl(const LineLevels& l) { return l[Line::Clock]; }
bool sda(const LineLevels& l) { return l[Line::Data]; }

// What a logic analyzer makes of the levels, worked out here on its own:
// every START and STOP, and the SDA level at the rising edge of each SCL
// pulse that no START or STOP came in (one line changing per write).
std::string busEvents(const LineLevels& initial, const std::vector<LineLevels>& writes) {
    std::string out;
    std::string sample;
    LineLevels before = initial;
    for (const LineLevels& l : writes) {
        if (scl(before) && scl(l) && sda(before) != sda(l)) {
            out += sda(l) ? "P" : "S";
            sample.clear();
        }
        if (!scl(before) && scl(l)) sample = sda(l) ? "1" : "0";
        if (scl(before) && !scl(l)) {
            out += sample;
            sample.clear();
        }
        before = l;
    }
    return out;
}

std::string bitsOf(uint8_t byte, bool acked) {
    std::string s;
    for (int i = 7; i >= 0; --i) s += ((byte >> i) & 1) ? "1" : "0";
    return s + (acked ? "0" : "1");
}

TEST(I2cWriteLevels, StartAddressRegisterBytesWithAckSlotsAndStopInBusOrder) {
    struct Case {
        uint8_t address, reg;
        std::vector<uint8_t> bytes;
        I2cAnswer answer;
    } cases[] = {
        {0x60, 3, {0xFF}, I2cAnswer::Acknowledge},
        {0x60, 26, {0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00}, I2cAnswer::Acknowledge},
        {0x62, 0xFF, {0x80, 0x7F}, I2cAnswer::Acknowledge},
        {0x7F, 0, {}, I2cAnswer::None},
    };
    for (const Case& c : cases) {
        const std::vector<LineLevels> levels = i2cWriteLevels(c.address, c.reg, c.bytes, c.answer);
        const bool acked = c.answer == I2cAnswer::Acknowledge;
        std::string want = "S" + bitsOf(static_cast<uint8_t>(c.address << 1), acked) + bitsOf(c.reg, acked);
        for (const uint8_t b : c.bytes) want += bitsOf(b, acked);
        want += "P";
        EXPECT_EQ(busEvents(i2cIdle(), levels), want) << int(c.reg);

        // One line changes at a time; SDA changes while SCL is high only
        // for the START (first) and the STOP (last); back to the bus idle.
        ASSERT_FALSE(levels.empty());
        LineLevels before = i2cIdle();
        for (size_t i = 0; i < levels.size(); ++i) {
            const LineLevels& l = levels[i];
            EXPECT_LE(int(scl(l) != scl(before)) + int(sda(l) != sda(before)), 1) << "write " << i;
            EXPECT_FALSE(l[Line::Enable] || l[Line::Trigg]) << "write " << i;
            if (sda(l) != sda(before) && scl(before)) {
                EXPECT_TRUE(i == 0 || i == levels.size() - 1) << "SDA changed under a high SCL at write " << i;
            }
            before = l;
        }
        EXPECT_TRUE(levels.back() == i2cIdle());
    }
}

// The writer's own transactions read back, and the register write each is.
TEST(I2cLineReader, ReadsBackWhatTheWriterPutsOnTheLines) {
    const std::vector<uint8_t> block{0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00};
    const std::vector<I2cTransaction> t = i2cTransactions(i2cIdle(), i2cWriteLevels(0x60, 26, block));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_TRUE(t[0].addressed);
    EXPECT_EQ(t[0].address, 0x60);
    EXPECT_FALSE(t[0].read);
    EXPECT_TRUE(t[0].addressAcked);
    ASSERT_EQ(t[0].bytes.size(), 9u);
    EXPECT_EQ(t[0].bytes[0], (I2cByte{26, true}));
    for (size_t i = 0; i < block.size(); ++i) EXPECT_EQ(t[0].bytes[i + 1], (I2cByte{block[i], true})) << i;
    EXPECT_EQ(t[0].end, End::Stop);
    EXPECT_EQ(t[0].looseBits, 0);
    EXPECT_EQ(t[0].startWrite, 1u);
    EXPECT_EQ(t[0].endWrite, i2cWriteLevels(0x60, 26, block).size());

    const auto w = registerWriteOf(t[0]);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->address, 0x60);
    EXPECT_EQ(w->reg, 26);
    EXPECT_EQ(w->bytes, block);
    EXPECT_EQ(w->problem, "");

    // Several in a row, written with no device answering: each slot a NACK.
    std::vector<LineLevels> levels = i2cWriteLevels(0x60, 3, {0xFF});
    const std::vector<LineLevels> second = i2cWriteLevels(0x61, 177, {0xAC}, I2cAnswer::None);
    levels.insert(levels.end(), second.begin(), second.end());
    const std::vector<I2cRegisterWrite> writes = i2cRegisterWrites(i2cIdle(), levels);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].reg, 3);
    EXPECT_EQ(writes[0].bytes, std::vector<uint8_t>{0xFF});
    EXPECT_EQ(writes[0].problem, "");
    EXPECT_EQ(writes[1].address, 0x61);
    EXPECT_EQ(writes[1].reg, 177);
    EXPECT_EQ(writes[1].bytes, std::vector<uint8_t>{0xAC});
    EXPECT_EQ(writes[1].problem, "no device acknowledged the address 0x61; the register number was not acknowledged");
    EXPECT_EQ(writes[1].write, levels.size());
}

// A register read as a chip is read: the register number written, a
// repeated START, the address with the read bit, bytes acknowledged by the
// controller but the last.
TEST(I2cLineReader, ARegisterReadIsTwoTransactionsAndNoRegisterWrite) {
    std::vector<LineLevels> levels;
    I2cLineWriter w(levels);
    w.start();
    w.byte(0xC0, true);
    w.byte(0x00, true);
    const size_t repeated = levels.size() + 3;  // SDA released, SCL up, then SDA falls
    w.start();
    w.byte(0xC1, true);
    w.byte(0x11, true);
    w.byte(0x80, false);
    w.stop();
    EXPECT_EQ(busEvents(i2cIdle(), levels), "S110000000" "000000000" "S110000010" "000100010" "100000001" "P");

    const std::vector<I2cTransaction> t = i2cTransactions(i2cIdle(), levels);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].end, End::RepeatedStart);
    EXPECT_EQ(t[0].endWrite, repeated);
    EXPECT_FALSE(t[0].read);
    EXPECT_EQ(t[0].bytes, (std::vector<I2cByte>{{0x00, true}}));
    EXPECT_EQ(t[1].startWrite, repeated);
    EXPECT_TRUE(t[1].read);
    EXPECT_EQ(t[1].address, 0x60);
    EXPECT_EQ(t[1].bytes, (std::vector<I2cByte>{{0x11, true}, {0x80, false}}));
    EXPECT_EQ(t[1].end, End::Stop);
    EXPECT_FALSE(registerWriteOf(t[0]).has_value());
    EXPECT_FALSE(registerWriteOf(t[1]).has_value());
}

// A recording that ends, or a bus that is stopped or restarted, in the
// middle of a write: said as such, with the bytes that came whole.
TEST(I2cLineReader, EndsInTheMiddleOfAWriteAreSaidAsSuch) {
    const std::vector<LineLevels> whole = i2cWriteLevels(0x60, 16, {0x4F, 0x80});
    // Writes per byte: 8 bits and the acknowledge slot, three writes each.
    constexpr size_t kStart = 2, kByte = 27;
    const auto stopHere = [](std::vector<LineLevels> l) {
        LineLevels s = l.back();
        s[Line::Clock] = false;
        l.push_back(s);
        s[Line::Data] = false;
        l.push_back(s);
        s[Line::Clock] = true;
        l.push_back(s);
        s[Line::Data] = true;
        l.push_back(s);
        return l;
    };
    const auto first = [&](size_t n) { return std::vector<LineLevels>(whole.begin(), whole.begin() + long(n)); };
    struct Case {
        const char* what;
        std::vector<LineLevels> levels;
        End end;
        int loose;
        std::vector<uint8_t> bytes;  // of the register write
        std::string problem;
    } cases[] = {
        {"whole", whole, End::Stop, 0, {0x4F, 0x80}, ""},
        {"after the last byte", first(kStart + 4 * kByte), End::NoStop, 0, {0x4F, 0x80},
         "the recording ends before its STOP"},
        {"five bits into the last byte", first(kStart + 3 * kByte + 5 * 3), End::Cut, 5, {0x4F},
         "the recording ends 5 bits into the byte to register 17"},
        {"before the last acknowledge slot", first(kStart + 3 * kByte + 8 * 3), End::Cut, 8, {0x4F},
         "the recording ends 8 bits into the byte to register 17"},
        {"a STOP three bits into a byte", stopHere(first(kStart + 3 * kByte + 3 * 3)), End::Stop, 3, {0x4F},
         "a STOP came 3 bits into the byte to register 17"},
    };
    for (const Case& c : cases) {
        const std::vector<I2cTransaction> t = i2cTransactions(i2cIdle(), c.levels);
        ASSERT_EQ(t.size(), 1u) << c.what;
        EXPECT_EQ(t[0].end, c.end) << c.what;
        EXPECT_EQ(t[0].looseBits, c.loose) << c.what;
        EXPECT_EQ(t[0].endWrite, c.levels.size()) << c.what;
        const auto w = registerWriteOf(t[0]);
        ASSERT_TRUE(w.has_value()) << c.what;
        EXPECT_EQ(w->reg, 16) << c.what;
        EXPECT_EQ(w->bytes, c.bytes) << c.what;
        EXPECT_EQ(w->problem, c.problem) << c.what;
    }
    // Cut before the address byte is whole: a transaction, no register write.
    const std::vector<I2cTransaction> t = i2cTransactions(i2cIdle(), first(kStart + 12));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_FALSE(t[0].addressed);
    EXPECT_EQ(t[0].end, End::Cut);
    EXPECT_EQ(t[0].looseBits, 4);
    EXPECT_FALSE(registerWriteOf(t[0]).has_value());
}

// What comes before the bus idles, from a raw recording's all-low start
// or from a capture that starts in the middle of a transaction, is no
// transaction; and a capture that samples SDA's change together with
// SCL's next edge reads the same as one that shows each apart.
TEST(I2cLineReader, ReadsOnlyFromAStartAndTakesTwoChangesAtOnceAsData) {
    const std::vector<LineLevels> write = i2cWriteLevels(0x60, 177, {0xAC});
    // From all lines low: the bus idle, then the write.
    std::vector<LineLevels> fromLow{i2cIdle()};
    fromLow.insert(fromLow.end(), write.begin(), write.end());
    std::vector<I2cRegisterWrite> w = i2cRegisterWrites(LineLevels{}, fromLow);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].reg, 177);
    EXPECT_EQ(w[0].bytes, std::vector<uint8_t>{0xAC});

    // Clocks and a STOP with no START before them: nothing.
    std::vector<LineLevels> tail(write.begin() + 40, write.end());
    EXPECT_TRUE(i2cTransactions(i2cIdle(), tail).empty());

    // Each SDA change merged into the write of the next SCL edge.
    std::vector<LineLevels> coarse{write[0]};
    for (size_t i = 1; i < write.size(); ++i) {
        const bool sdaOnly = sda(write[i]) != sda(write[i - 1]) && scl(write[i]) == scl(write[i - 1]);
        const bool sclLow = !scl(write[i]);
        if (sdaOnly && sclLow && i + 1 < write.size()) continue;  // shows up with the next write
        coarse.push_back(write[i]);
    }
    ASSERT_LT(coarse.size(), write.size());
    w = i2cRegisterWrites(i2cIdle(), coarse);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].reg, 177);
    EXPECT_EQ(w[0].bytes, std::vector<uint8_t>{0xAC});
    EXPECT_EQ(w[0].problem, "");
}

}  // namespace
}  // namespace rl
