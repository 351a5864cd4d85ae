// A chip word on the wire: its bits most significant first, whatever its
// length, through the same serial load as the default chip's words.
#include "core/chip_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "core/chip_model.h"
#include "core/memory_port.h"

namespace rl {
namespace {

TEST(ChipWord, GoesOnTheWireMostSignificantBitFirstWhateverItsLength) {
    const struct {
        uint32_t value;
        int bits;
        std::string expected;
    } cases[] = {
        {0x0003E8, 24, "000000000000001111101000"},
        {0x0A7F81, 21, "010100111111110000001"},
        {0x00580005, 32, "00000000010110000000000000000101"},
        {0xFFFFFFFF, 32, std::string(32, '1')},
        {0x8001, 16, "1000000000000001"},
    };
    for (const auto& c : cases) {
        MemoryPort port;
        LineState lines;
        const ChipWord word{c.value, c.bits, "R", false};
        loadWord(word.serial(), lines, port, 0);
        ChipModel chip;
        for (const uint8_t b : port.bytes) chip.writeByte(b);
        ASSERT_EQ(chip.words().size(), 1u) << c.expected;
        EXPECT_EQ(chip.words()[0].bits, c.expected);
        EXPECT_EQ(chip.words()[0].bitCount, static_cast<size_t>(c.bits));
    }
}

}  // namespace
}  // namespace rl
