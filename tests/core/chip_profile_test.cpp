// A chip word on the wire: its bits most significant first, whatever its
// length, through the same serial load as the default chip's words.
#include "core/chip_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chip_model.h"
#include "core/memory_port.h"

namespace rl {
namespace {

TEST(ChipWord, GoesOnTheWireMostSignificantBitFirstWhateverItsLength) {
    // The 24-bit and 21-bit values begin with zeros, which must be sent too: the length comes from
    // the bits member, not from the highest bit set. The 32-bit rows use the full width of the
    // value.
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
        // The model serves here only as a receiver that collects bits up to the Enable pulse. Its
        // breaches are not checked, since it reports lengths other than 16 and 19 as breaches.
        ChipModel chip;
        for (const uint8_t b : port.bytes) chip.writeByte(b);
        ASSERT_EQ(chip.words().size(), 1u) << c.expected;
        EXPECT_EQ(chip.words()[0].bits, c.expected);
        EXPECT_EQ(chip.words()[0].bitCount, static_cast<size_t>(c.bits));
    }
}

TEST(ChipArgument, NameAndKeysInLowerCaseOrTheReason) {
    // Spaces around names, keys and values are dropped and letters lowered before keys are
    // compared, so CP1 and cp1 count as the same key. Parsing stops at the first error but keeps
    // what it had: the duplicate row still returns its name and the first cp1.
    const struct {
        const char* text;
        const char* name;
        std::vector<ChipKeyValue> keys;
        const char* error;
    } cases[] = {
        {"mb1501", "mb1501", {}, ""},
        {"ADF4351,Spacing=10K,noise=Low-Spur", "adf4351", {{"spacing", "10k"}, {"noise", "low-spur"}}, ""},
        {" adf4113 , cp1 = 7 ", "adf4113", {{"cp1", "7"}}, ""},
        {"", "", {}, "--chip needs a chip's name (ravelock chips lists them)"},
        {",cp1=7", "", {}, "--chip needs a chip's name (ravelock chips lists them)"},
        {"adf4113,cp1", "adf4113", {}, "--chip=adf4113: 'cp1' is no KEY=VALUE"},
        {"adf4113,cp1=", "adf4113", {}, "--chip=adf4113: 'cp1=' is no KEY=VALUE"},
        {"adf4113,,cp1=1", "adf4113", {}, "--chip=adf4113: '' is no KEY=VALUE"},
        {"adf4113,CP1=1,cp1=2", "adf4113", {{"cp1", "1"}}, "--chip=adf4113: the key 'cp1' is given twice"},
    };
    for (const auto& c : cases) {
        const ChipArgument a = parseChipArgument(c.text);
        EXPECT_EQ(a.error, c.error) << c.text;
        EXPECT_EQ(a.name, c.name) << c.text;
        // The sizes must match before the loop, which reads both lists with one index.
        ASSERT_EQ(a.keys.size(), c.keys.size()) << c.text;
        for (size_t i = 0; i < a.keys.size(); ++i) {
            EXPECT_EQ(a.keys[i].name, c.keys[i].name) << c.text;
            EXPECT_EQ(a.keys[i].value, c.keys[i].value) << c.text;
        }
    }
}

}  // namespace
}  // namespace rl
