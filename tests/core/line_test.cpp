#include "core/line.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace rl {
namespace {

// The data-register byte is the wiring of the parallel port: Data on D4,
// Clock on D3, Enable on D1, Trigg on D0, nothing on D2, D5, D6 and D7.
TEST(Line, EachLineHasItsOwnBitOfTheDataRegister) {
    const struct {
        Line line;
        uint8_t byte;
    } wiring[] = {{Line::Data, 0x10}, {Line::Clock, 0x08}, {Line::Enable, 0x02}, {Line::Trigg, 0x01}};
    for (const auto& w : wiring) {
        const LineLevels levels = linesOfByte(w.byte);
        for (Line other : kLines) EXPECT_EQ(levels[other], other == w.line) << lineName(w.line) << " " << lineName(other);
        EXPECT_EQ(byteOfLines(levels), w.byte) << lineName(w.line);
    }
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(byteOfLines(linesOfByte(static_cast<uint8_t>(b))), b & 0x1B) << b;
    }
}

// Names and VCD identifiers tell the lines apart, and the default FTDI pin
// of each is the D number of its parallel-port bit.
TEST(Line, TheTraitsTellTheLinesApart) {
    std::set<std::string> names, vcdNames;
    std::set<char> ids;
    for (Line line : kLines) {
        const LineTraits& t = traitsOf(line);
        names.insert(t.name);
        vcdNames.insert(t.vcdName);
        ids.insert(t.vcdId);
        EXPECT_EQ(1u << t.ftdiBit, t.portBit) << t.name;
    }
    EXPECT_EQ(names, (std::set<std::string>{"data", "clock", "enable", "trigg"}));
    EXPECT_EQ(vcdNames, (std::set<std::string>{"Data", "Clock", "Enable", "Trigg"}));
    EXPECT_EQ(ids.size(), kLineCount);
}

}  // namespace
}  // namespace rl
