// The numbers a remote client writes, and the UTF-8 check of what it sends.
#include "core/frequency_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "core/utf8.h"

namespace rl {
namespace {

TEST(FrequencyText, FrequencyTokens) {
    EXPECT_EQ(parseFrequencyHz("435000000.000000"), 435000000.0);
    EXPECT_EQ(parseFrequencyHz("4.35E8"), 435000000.0);
    EXPECT_EQ(parseFrequencyHz("+1"), 1.0);
    EXPECT_FALSE(parseFrequencyHz(""));
    EXPECT_FALSE(parseFrequencyHz("1 "));
    EXPECT_FALSE(parseFrequencyHz("infinity"));
    EXPECT_EQ(hzOfMHz(435.0000064849853), 435000006);
    EXPECT_EQ(hzOfMHz(-10.7000004), -10700000);
}

// A decimal point whatever the program's locale, the whole token and
// nothing over 400 bytes; out-of-range integers and Hz beyond 9e18 are none.
TEST(FrequencyText, EdgesOfEachNumber) {
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
    EXPECT_EQ(parseFrequencyHz("145500000.5"), 145500000.5);
    EXPECT_FALSE(parseFrequencyHz("nan"));
    EXPECT_FALSE(parseFrequencyHz("1e400"));
    EXPECT_FALSE(parseFrequencyHz(std::string(401, '1')));
    EXPECT_EQ(parseDecimalInteger("-1"), -1);
    EXPECT_EQ(parseDecimalInteger("0"), 0);
    EXPECT_FALSE(parseDecimalInteger("1.0"));
    EXPECT_FALSE(parseDecimalInteger("1x"));
    EXPECT_FALSE(parseDecimalInteger("99999999999999999999"));
    EXPECT_FALSE(parseDecimalInteger(""));
    EXPECT_EQ(hzOfMHz(1e13), 0);
    EXPECT_EQ(hzOfMHz(9e12), 9000000000000000000LL);
    // The quotient rounded once: 145.5 MHz exactly, where hz * 1e-6 in
    // double is not.
    EXPECT_EQ(fsOfHz(145500000), 145.5);
    EXPECT_EQ(fsOfHz(435000000), 435.0);
}

TEST(FrequencyText, WellFormedUtf8) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"F 435000000", true},
        {"\xc3\xa9", true},                  // é
        {"\xe2\x86\x94", true},              // ↔
        {"\xf4\x8f\xbf\xbf", true},          // U+10FFFF
        {"\xc3", false},                     // cut short
        {"\xc0\xaf", false},                 // overlong '/'
        {"\xed\xa0\x80", false},             // a surrogate
        {"\xf4\x90\x80\x80", false},         // above U+10FFFF
        {"\x80", false},                     // a lone continuation byte
        {"ok\xff", false},
    };
    for (const Case& c : cases) EXPECT_EQ(validUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace rl
