/*
 * Checks the parsers that turn pin names given as text into bit numbers, masks and lock levels.
 * For FTDI pins it goes from text to map to output byte, and compares the default map with the
 * parallel port's byte. Bad --pins, lock and status pin text is expected to throw
 * std::invalid_argument, which errorOf turns into a string to compare, while the single-pin
 * lookups ftdiPinBit and gpioOffset answer with an empty optional instead.
 */
#include "ports/pin_map.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace rl {
namespace {

// Returns "" when f throws nothing, so comparing with "" tells whether the text was refused. An
// exception of another type is not caught here and fails the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(PinMap, FtdiNamesAndTheDefault) {
    const FtdiPinMap def = parseFtdiPins("");
    // The array is in the order data, clock, enable, trigg, and the mask is the sum of their bits:
    // 0x10 + 0x08 + 0x02 + 0x01 = 0x1B.
    EXPECT_EQ(def.bit, (std::array<int, 4>{4, 3, 1, 0}));
    EXPECT_EQ(def.outputMask(), 0x1B);
    // The default map gives the parallel port's own byte for every state.
    for (int b = 0; b < 32; ++b) {
        // Bit 2 belongs to no line, so it is masked off; the 32 values cover the 16 line states
        // twice.
        const LineLevels l = linesOfByte(static_cast<uint8_t>(b & 0x1B));
        EXPECT_EQ(def.byteOf(l), byteOfLines(l)) << b;
    }
    // Entries may come in any order and case, with blanks around them and with or without the # of
    // the pin name. The result is still stored in line order.
    const FtdiPinMap m = parseFtdiPins("trigg=ri,data=TXD, clock = cts# ,enable=d6");
    EXPECT_EQ(m.bit, (std::array<int, 4>{0, 3, 6, 7}));
    // Data is on bit 0 and trigg on bit 7, so 0x01 + 0x80 = 0x81; the next line has clock and
    // enable, 0x08 + 0x40 = 0x48.
    EXPECT_EQ(m.byteOf({{true, false, false, true}}), 0x81);
    EXPECT_EQ(m.byteOf({{false, true, true, false}}), 0x48);
    for (int bit = 0; bit < 8; ++bit) {
        EXPECT_EQ(ftdiPinBit("D" + std::to_string(bit)), bit);
    }
    EXPECT_EQ(ftdiPinBit("DTR#"), 4);
    EXPECT_EQ(ftdiPinBit("dsr"), 5);
    EXPECT_EQ(ftdiPinBit("DCD#"), 6);
    EXPECT_EQ(ftdiPinBit("rts"), 2);
    EXPECT_EQ(ftdiPinBit("D8"), std::nullopt);
    EXPECT_EQ(ftdiPinName(4), "D4 (DTR#)");
}

TEST(PinMap, ErrorsSayWhatToChange) {
    struct Case {
        const char* pins;
        const char* message;
    } cases[] = {
        {"data=D4,clock=D3,enable=D1", "--pins gives no pin for the trigg line: use --pins=data=P,clock=P,enable=P,trigg=P"},
        {"data=D4,clock=D3,enable=D1,trigg=D4", "FTDI pin D4 (DTR#) is given for both the data and the trigg line"},
        {"data=D4,clock=D3,enable=TXD,trigg=D0", "FTDI pin D0 (TXD) is given for both the enable and the trigg line"},
        {"data=D4,clock=D3,enable=D1,trigg=D9",
         "unknown FTDI pin 'D9' for the trigg line (use D0..D7, or TXD RXD RTS# CTS# DTR# DSR# DCD# RI#)"},
        {"data=D4,clock=D3,enable=D1,strobe=D0", "--pins names an unknown line 'strobe' (the lines are data, clock, "
                                                  "enable and trigg)"},
        {"data=D4,data=D3,enable=D1,trigg=D0", "--pins gives the data line twice"},
        {"data=D4,clock,enable=D1,trigg=D0", "--pins entry 'clock' is not LINE=PIN: use --pins=data=P,clock=P,enable=P,trigg=P"},
        {"data=D4,,enable=D1,trigg=D0", "--pins has an empty entry: use --pins=data=P,clock=P,enable=P,trigg=P"},
        {"data=,clock=D3,enable=D1,trigg=D0", "--pins gives no pin for the data line"},
    };
    // Some entries have a second fault: with data given twice or an empty entry, the clock line is
    // also missing. The message must name the bad entry, not the missing line. TXD against D0
    // shows that pins are compared by bit, not by spelling.
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { parseFtdiPins(c.pins); }), c.message) << c.pins;
    }
}

TEST(PinMap, LockPinsAndStatusPins) {
    EXPECT_EQ(parseLockPin("13").pin, "13");
    EXPECT_FALSE(parseLockPin("13").lowMeansLocked);
    EXPECT_TRUE(parseLockPin("D5:low").lowMeansLocked);
    EXPECT_EQ(parseLockPin("D5:LOW").pin, "D5");
    EXPECT_FALSE(parseLockPin("GPIO4:high").lowMeansLocked);
    // A misspelt level must be refused, not taken as part of the pin name or as the default level,
    // high.
    EXPECT_NE(errorOf([] { parseLockPin("D5:lo"); }), "");
    EXPECT_NE(errorOf([] { parseLockPin(":low"); }), "");
    // A GPIO line with its chip (spidev's --lock): the line's own colon is no level.
    struct Line {
        const char* text;
        const char* pin;
        bool low;
    } lines[] = {{"gpiochip0:24", "gpiochip0:24", false},
                 {"gpiochip0:24:low", "gpiochip0:24", true},
                 {"gpiochip0:GPIO24", "gpiochip0:GPIO24", false},
                 {"gpiochip0:GPIO24:high", "gpiochip0:GPIO24", false}};
    for (const Line& l : lines) {
        EXPECT_EQ(parseLockPin(l.text).pin, l.pin) << l.text;
        EXPECT_EQ(parseLockPin(l.text).lowMeansLocked, l.low) << l.text;
    }
    // After a chip and its line, a third part can only be a level.
    EXPECT_NE(errorOf([] { parseLockPin("gpiochip0:24:lo"); }), "");

    struct Status {
        const char* pin;
        uint8_t mask;
        bool inverted;
    } pins[] = {{"10", 0x40, false}, {"11", 0x80, true}, {"12", 0x20, false}, {"13", 0x10, false}, {"15", 0x08, false}};
    for (const Status& p : pins) {
        const StatusPin s = parallelStatusPin(p.pin);
        EXPECT_EQ(s.mask, p.mask) << p.pin;
        EXPECT_EQ(s.inverted, p.inverted) << p.pin;
    }
    // Pins 14 and 2 exist on the connector but are not status inputs. The message must list the
    // pins that can be used.
    for (const char* bad : {"14", "2", "D5", ""}) {
        EXPECT_NE(errorOf([&] { parallelStatusPin(bad); }).find("status pins 10, 11, 12, 13 and 15"), std::string::npos)
            << bad;
    }
    EXPECT_EQ(gpioOffset("17"), 17u);
    // Only a bare number is an offset; a line name gives no value rather than an exception.
    EXPECT_EQ(gpioOffset("GPIO17"), std::nullopt);
}

}  // namespace
}  // namespace rl
