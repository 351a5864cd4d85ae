// The table of chips and the check of the keys given after a chip's name.
#include "core/chips/chip_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rl {
namespace {

TEST(ChipTable, TheDefaultChipComesFirstAndIsFoundByName) {
    // The check is fatal because front() below has no defined result on an empty list.
    ASSERT_FALSE(chipListings().empty());
    EXPECT_STREQ(chipListings().front().name, kDefaultChip);
    // Addresses are compared, so the lookup has to return the table's own entry and not an equal
    // copy.
    EXPECT_EQ(findChip("mb1501"), &chipListings().front());
    EXPECT_EQ(findChip("MB1501"), nullptr) << "names are looked up in lower case";
    EXPECT_EQ(findChip("mb150"), nullptr);
}

TEST(ChipTable, AKeyTakesTheValuesItsFormSays) {
    // Words match whole: "nd" fails although "ndiv" starts with it, and "dld|ndiv" fails although
    // both of its parts are words of the form.
    const ChipKey words{"muxout", "dld|tristate|ndiv", "dld", ""};
    // Both ends belong to the range, so 0 and 15 fit and 16 does not; the text has to be a whole
    // integer, which rules out "7.5" and "1x".
    const ChipKey range{"cp", "0..15", "7", ""};
    const ChipKey signedWords{"power", "-4|-1|2|5", "5", ""};
    // The form HZ asks for a frequency above zero with an optional k or m: "1.5m" fits, while a
    // bare "k" or a spelled-out "10kHz" does not.
    const ChipKey hz{"spacing", "HZ", "10k", ""};
    const struct {
        const ChipKey* key;
        const char* value;
        bool fits;
    } cases[] = {
        {&words, "dld", true},        {&words, "ndiv", true},      {&words, "nd", false},
        {&words, "dld|ndiv", false},  {&range, "0", true},         {&range, "15", true},
        {&range, "16", false},        {&range, "-1", false},       {&range, "7.5", false},
        {&range, "", false},          {&range, "1x", false},       {&signedWords, "-4", true},
        {&signedWords, "4", false},   {&hz, "10k", true},          {&hz, "1.5m", true},
        {&hz, "25000", true},         {&hz, "0", false},           {&hz, "k", false},
        {&hz, "-10k", false},         {&hz, "10kHz", false},       {&hz, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyValueFits(*c.key, c.value), c.fits) << c.key->name << "=" << c.value;
    }
}

TEST(ChipTable, KeysThatDoNotSuitTheChipAreNamed) {
    static const ChipKey keys[] = {{"cp", "0..15", "7", "charge pump current"}};
    const ChipListing chip{"test", "Test", "a chip for the test", {}, keys, Settings{}};
    EXPECT_EQ(checkChipKeys(chip, {{"cp", "3"}}), "");
    // cp=3 fits, so the message comes from the second pair alone.
    EXPECT_EQ(checkChipKeys(chip, {{"cp", "3"}, {"cp9", "1"}}),
              "--chip=test: no chip has a key 'cp9' (ravelock chips lists the keys of each)");
    EXPECT_EQ(checkChipKeys(chip, {{"cp", "16"}}), "--chip=test: cp=16 is not a value it takes (0..15)");
}

}  // namespace
}  // namespace rl
