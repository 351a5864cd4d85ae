// The family registry: the table of chips it makes, the check of the keys
// given after a chip's name.
#include "app/chip_family.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/usage.h"
#include "support/files.h"

namespace rl {
namespace {

TEST(ChipFamilies, TheDefaultChipComesFirstAndIsFoundByName) {
    ASSERT_FALSE(chipListings().empty());
    EXPECT_STREQ(chipListings().front().name, "mb1501");
    EXPECT_EQ(&defaultChip(), &chipListings().front());
    EXPECT_EQ(findChip("mb1501"), &chipListings().front());
    EXPECT_EQ(findChip("MB1501"), nullptr) << "names are looked up in lower case";
    EXPECT_EQ(findChip("mb150"), nullptr);
}

TEST(ChipFamilies, KeysThatDoNotSuitTheChipAreNamed) {
    static const ChipKey keys[] = {{"cp", "0..15", "7", "charge pump current"}};
    const ChipListing chip{"test", "Test", "a chip for the test", {}, keys, Settings{}};
    EXPECT_EQ(checkChipKeys(chip, {{"cp", "3"}}), "");
    EXPECT_EQ(checkChipKeys(chip, {{"cp", "3"}, {"cp9", "1"}}),
              "--chip=test: no chip has a key 'cp9' (test takes cp)");
    // A key of another chip (the ADF4351's spacing) is named as such.
    EXPECT_EQ(checkChipKeys(chip, {{"spacing", "10k"}}),
              "--chip=test: 'spacing' is a key of other chips, not of test (test takes cp)");
}

}  // namespace
}  // namespace rl

namespace rl {
namespace {

// --help and the man page name the default chip as the registry has it.
TEST(ChipFamilies, TheUsageAndTheManPageNameTheRegistrysDefaultChip) {
    const ChipListing& chip = defaultChip();
    const std::string named = std::string(chip.name) + ": " + chip.title + ")";
    EXPECT_NE(usageText().find("(default\n" + std::string(17, ' ') + named), std::string::npos) << named;
    const std::string page = test::readFile(RAVELOCK_SOURCE_DIR "/doc/ravelock.1");
    EXPECT_NE(page.find("the default chip is\n.B " + std::string(chip.name) + "\n(" + chip.title + ")."),
              std::string::npos);
}

}  // namespace
}  // namespace rl
