/*
 * Pins the exact text of SCPI replies: frequencies in Hz with three decimals, times in seconds
 * with six, keywords in short form and several replies joined into one line. A frequency can come
 * from an integer count of mHz, a double in Hz or a ratio of integers, and all three ways print
 * the same form. The latter two also have to round, with ties going to the even mHz.
 */
#include "core/scpi/replies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace rl::scpi {
namespace {

TEST(ScpiReplies, FrequenciesInHzToTheMilliHertz) {
    struct Row {
        std::int64_t milliHz;
        const char* text;
    };
    // 5 mHz must come out as 0.005, so the fraction needs its leading zeros. The lowest int64 has
    // no positive counterpart, so negating it before printing would overflow.
    for (const Row& r : std::vector<Row>{{145500000125, "145500000.125"},
                                         {145500000000, "145500000.000"},
                                         {4400000000000, "4400000000.000"},
                                         {5, "0.005"},
                                         {50, "0.050"},
                                         {0, "0.000"},
                                         {-1500, "-1.500"},
                                         {std::numeric_limits<std::int64_t>::min(), "-9223372036854775.808"}}) {
        EXPECT_EQ(frequencyText(r.milliHz), r.text) << r.milliHz;
    }
}

TEST(ScpiReplies, FrequenciesRoundHalfToEvenFromTheExactValue) {
    // Doubles whose exact value lies on or beside a half mHz.
    EXPECT_EQ(frequencyTextOfHz(145500000.125), "145500000.125");
    EXPECT_EQ(frequencyTextOfHz(1.0625), "1.062");   // 1062.5 mHz, to the even 1062
    EXPECT_EQ(frequencyTextOfHz(1.1875), "1.188");   // 1187.5 mHz, to the even 1188
    EXPECT_EQ(frequencyTextOfHz(-1.0625), "-1.062");
    // 0.0005 as a double is a little above 0.0005: it rounds up.
    EXPECT_GT(static_cast<long double>(0.0005), 0.0005L);
    EXPECT_EQ(frequencyTextOfHz(0.0005), "0.001");
    EXPECT_EQ(frequencyTextOfHz(4.4e9), "4400000000.000");
    // NaN and 2e12 Hz have no reply text: the result is empty, which a caller has to tell from a
    // number.
    EXPECT_EQ(frequencyTextOfHz(std::nan("")), "");
    EXPECT_EQ(frequencyTextOfHz(2e12), "");
    // A fraction of Hz.
    EXPECT_EQ(frequencyTextOfRatio(1, 3), "0.333");
    EXPECT_EQ(frequencyTextOfRatio(2, 3), "0.667");
    EXPECT_EQ(frequencyTextOfRatio(1, 16), "0.062");  // 62.5 mHz
    EXPECT_EQ(frequencyTextOfRatio(3, 16), "0.188");  // 187.5 mHz
    EXPECT_EQ(frequencyTextOfRatio(4364800000000ULL, 1000), "4364800000.000");
}

TEST(ScpiReplies, OtherFormsAndJoinedReplies) {
    // The argument counts microseconds: 100000 of them are 0.100000 s.
    EXPECT_EQ(secondsText(100000), "0.100000");
    EXPECT_EQ(secondsText(1000000000), "1000.000000");
    EXPECT_EQ(secondsText(1000), "0.001000");
    EXPECT_EQ(wordText("SWEep"), "SWE");
    EXPECT_EQ(wordText("LINear"), "LIN");
    EXPECT_EQ(joinReplies({"145500000.000", "11", "1"}), "145500000.000;11;1");
    EXPECT_EQ(joinReplies({"-113,\"Undefined header\""}), "-113,\"Undefined header\"");
    EXPECT_EQ(joinReplies({}), "");
}

}  // namespace
}  // namespace rl::scpi
