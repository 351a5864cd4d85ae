#include "core/number_syntax.h"

#include <gtest/gtest.h>

#include <string>

namespace rl {
namespace {

struct Case {
    const char* line;
    NumberType type;
    EntryVerdict verdict;
    double value;
};

// A hexadecimal or octal number beyond 32 bits has no pattern to be read
// as, whatever suffix follows it; the digits after the 32nd bit must not
// start the value over.
TEST(ParseEntryNumber, RadixBeyond32BitsOverflowsWithEverySuffix) {
    constexpr auto I16 = NumberType::Int16, DBL = NumberType::Double;
    constexpr auto Over = EntryVerdict::Overflow;
    const Case cases[] = {
        {"&H100000000%", I16, Over, 0},  {"&H100000000%", DBL, Over, 0},   {"&H1000000001%", I16, Over, 0},
        {"&H123456789%", DBL, Over, 0},  {"&O40000000000%", I16, Over, 0}, {"&400000000001%", I16, Over, 0},
        {"&H100000000&", DBL, Over, 0},  {"&H100000000#", DBL, Over, 0},   {"&H1000000001", DBL, Over, 0},
        // The largest ones that still have a pattern.
        {"&HFFFFFFFF%", I16, Over, 0},   {"&HFFFFFFFF&", I16, EntryVerdict::Accepted, -1},
        {"&O37777777777", DBL, EntryVerdict::Accepted, -1},
    };
    for (const Case& k : cases) {
        const EntryNumber n = parseEntryNumber(k.line, k.type);
        EXPECT_EQ(n.verdict, k.verdict) << k.line;
        EXPECT_EQ(n.value, k.value) << k.line;
    }
}

}  // namespace
}  // namespace rl
