#include "core/number_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rl {
namespace {

constexpr NumberScanner::Rules kSignedRadix{.signBeforeRadix = true, .bareAmpersandOctal = false};
constexpr NumberScanner::Rules kBareOctal{.signBeforeRadix = false, .bareAmpersandOctal = true};

ScannedNumber scan(const std::string& text, NumberScanner::Rules rules = kSignedRadix) {
    NumberScanner s(rules);
    for (char c : text) s.take(c);
    return s.number();
}

// ---- Exact decimal texts of binary values, made independently of the code
// under test: m x 2^e written out digit by digit.

std::string timesSmall(const std::string& digits, int f) {
    std::string out(digits.size(), '0');
    int carry = 0;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const int v = (digits[i] - '0') * f + carry;
        out[i] = static_cast<char>('0' + v % 10);
        carry = v / 10;
    }
    for (; carry; carry /= 10) out.insert(out.begin(), static_cast<char>('0' + carry % 10));
    return out;
}

// The digits D and scale s with m x 2^e = D x 10^s exactly.
std::pair<std::string, int> exactDigits(std::uint64_t m, int e) {
    std::string d = std::to_string(m);
    for (int i = 0; i < std::abs(e); ++i) d = timesSmall(d, e < 0 ? 5 : 2);
    return {d, e < 0 ? e : 0};
}

std::string withExponent(const std::string& digits, int scale) { return digits + "E" + std::to_string(scale); }

// m x 2^e exactly.
std::string exactly(std::uint64_t m, int e) {
    const auto [d, s] = exactDigits(m, e);
    return withExponent(d, s);
}
// A little above m x 2^e: a 1 after `zeros` more zeros.
std::string above(std::uint64_t m, int e, int zeros) {
    const auto [d, s] = exactDigits(m, e);
    return withExponent(d + std::string(static_cast<std::size_t>(zeros), '0') + "1", s - zeros - 1);
}
// A little below m x 2^e (m x 2^e > 0): the last digit one less, then nines.
std::string below(std::uint64_t m, int e, int nines) {
    auto [d, s] = exactDigits(m, e);
    std::size_t i = d.size() - 1;
    for (; d[i] == '0'; --i) d[i] = '9';
    --d[i];
    return withExponent(d + std::string(static_cast<std::size_t>(nines), '9'), s - nines);
}

// So many digits that the deciding one lies past the 800 that are kept.
constexpr int kPastKept = 900;

std::string bits(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

template <class T>
struct Case {
    std::string text;
    std::optional<T> want;  // nothing: Overflow
};

template <class T>
void PrintTo(const Case<T>& k, std::ostream* os) {
    *os << (k.text.size() > 60 ? k.text.substr(0, 28) + "..." + k.text.substr(k.text.size() - 28) : k.text);
}

template <class T, class F>
void expectConversions(const std::vector<Case<T>>& cases, F convert) {
    for (const Case<T>& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k));
        const std::optional<T> got = convert(scan(k.text));
        ASSERT_EQ(got.has_value(), k.want.has_value());
        if (got) {
            // Bit for bit, so that the sign of a zero counts.
            EXPECT_EQ(bits(static_cast<double>(*got)), bits(static_cast<double>(*k.want)));
        }
    }
}

const std::optional<double> kOverflowD;
const std::optional<float> kOverflowS;
const std::optional<std::int16_t> kOverflowI;

TEST(NumberScan, DoubleRoundsToNearestEvenAtTheBoundaries) {
    const double two53 = std::ldexp(1.0, 53), tiny = std::ldexp(1.0, -1074);
    expectConversions<double>(
        {
            // Halfway between two doubles goes to the even one; anything
            // beyond it, also a digit past the kept ones, goes up.
            {exactly((1ull << 53) + 1, 0), two53},
            {above((1ull << 53) + 1, 0, kPastKept), two53 + 2},
            {below((1ull << 53) + 1, 0, kPastKept), two53},
            {exactly((1ull << 53) + 3, 0), two53 + 4},
            {"-" + above((1ull << 53) + 1, 0, kPastKept), -(two53 + 2)},
            // Half the smallest subnormal (752 significant digits) is 0;
            // a digit past the kept ones makes it the smallest subnormal.
            {exactly(1, -1075), 0.0},
            {above(1, -1075, 100), tiny},
            {exactly(3, -1075), 2 * tiny},
            {below(3, -1075, 100), tiny},
            {"-" + exactly(1, -1075), -0.0},
            // Halfway between DBL_MAX and 2^1024 rounds to 2^1024: Overflow.
            {exactly((1ull << 54) - 1, 970), kOverflowD},
            {below((1ull << 54) - 1, 970, kPastKept), DBL_MAX},
            {"-" + exactly((1ull << 54) - 1, 970), kOverflowD},
            // Exponents far beyond the range saturate and stay exact.
            {"1E99999999999999999999", kOverflowD},
            {"-1E-99999999999999999999", -0.0},
            {"0." + std::string(1000, '0') + "1E1001", 1.0},
            {"", 0.0},
            {"-", -0.0},
        },
        [](const ScannedNumber& n) { return toDouble(n); });
}

TEST(NumberScan, SingleRoundsOnceFromTheText) {
    const float two24 = 16777216.0f;
    expectConversions<float>(
        {
            {exactly((1u << 24) + 1, 0), two24},
            {exactly((1u << 24) + 3, 0), two24 + 4},
            // 10^-9 above the halfway point: the nearest double is the
            // halfway point itself, so a detour through double would go to
            // even.
            {above((1u << 24) + 1, 0, 8), two24 + 2},
            {above((1u << 24) + 1, 0, kPastKept), two24 + 2},
            {exactly(1, -150), 0.0f},
            {above(1, -150, kPastKept), std::ldexp(1.0f, -149)},
            {exactly((1u << 25) - 1, 103), kOverflowS},
            {below((1u << 25) - 1, 103, kPastKept), FLT_MAX},
            {"-" + below((1u << 25) - 1, 103, 3), -FLT_MAX},
        },
        [](const ScannedNumber& n) { return toSingle(n); });
}

TEST(NumberScan, Int16RoundsHalvesToEvenOnTheExactValue) {
    const std::string zeros(kPastKept, '0'), nines(kPastKept, '9');
    expectConversions<std::int16_t>(
        {
            {"0.5", 0}, {"1.5", 2}, {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"-3.5", -4}, {"-0.5", 0},
            {"2.5" + zeros + "1", 3}, {"2.4" + nines, 2}, {"0.0005E3", 0}, {"0.0015E3", 2}, {"25E-1", 2},
            {"0.05", 0}, {"0.51", 1}, {"1E-100000", 0},
            {"32766.5", 32766}, {"32767.4" + nines, 32767}, {"32767.5", kOverflowI},
            {"-32768.5", -32768}, {"-32768.5" + zeros + "1", kOverflowI}, {"-32769", kOverflowI},
            {"99999", kOverflowI}, {"100000", kOverflowI}, {"1E99999999999999999999", kOverflowI},
            // Hexadecimal and octal at their plain value.
            {"&H7FFF", 32767}, {"&H8000", kOverflowI}, {"-&H8000", -32768}, {"-&H8001", kOverflowI},
            {"&O77777", 32767}, {"&H" + std::string(17, '0') + "1", 1}, {"&H1" + std::string(16, '0'), kOverflowI},
        },
        [](const ScannedNumber& n) { return toInt16(n); });
}

TEST(NumberScan, HexadecimalRoundsPast63Bits) {
    // 2^81 + 2^28 is halfway between two doubles; its low bits lie past the
    // 63 that are kept.
    const std::string half = "&H2" + std::string(12, '0') + "1" + std::string(7, '0');
    expectConversions<double>(
        {
            {"&H20000000000001", std::ldexp(1.0, 53)},
            {"&H20000000000003", std::ldexp(1.0, 53) + 4},
            {half, std::ldexp(1.0, 81)},
            {half.substr(0, half.size() - 1) + "1", std::ldexp(1.0, 81) + std::ldexp(1.0, 29)},
            {"&H1" + std::string(256, '0'), kOverflowD},
            {"-&H10", -16.0},
        },
        [](const ScannedNumber& n) { return toDouble(n); });
    expectConversions<float>({{"&H1000001", 16777216.0f}, {"&O100000003", 16777220.0f}},
                             [](const ScannedNumber& n) { return toSingle(n); });
}

TEST(NumberScan, IntegersConvertLikeTheirDigits) {
    EXPECT_EQ(bits(*toDouble(integerNumber(-1))), bits(-1.0));
    EXPECT_EQ(bits(*toDouble(integerNumber(0))), bits(0.0));
    EXPECT_EQ(bits(*toDouble(integerNumber(INT64_MIN))), bits(-std::ldexp(1.0, 63)));
    EXPECT_EQ(*toSingle(integerNumber((1 << 24) + 1)), 16777216.0f);
    EXPECT_EQ(*toSingle(integerNumber(-((1 << 24) + 3))), -16777220.0f);
    EXPECT_EQ(*toInt16(integerNumber(-32768)), -32768);
    EXPECT_FALSE(toInt16(integerNumber(32768)).has_value());
}

TEST(NumberScan, WholeValues) {
    const std::vector<Case<std::int64_t>> cases = {
        {"12", 12}, {"-7", -7}, {"007", 7}, {"1.0", 1}, {"", 0}, {"120E-1", 12}, {"&HFFFFFFFF", 4294967295},
        {"999999999999999999", 999999999999999999}, {"1E18", std::nullopt}, {"0.5", std::nullopt},
        {"1.5", std::nullopt}, {"1" + std::string(kPastKept, '0') + "1E-901", std::nullopt},
        {"&H1" + std::string(16, '0'), std::nullopt},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(wholeValue(scan(k.text)), k.want) << k.text;
    }
}

// Where the scan ends, and whether the number read is whole, under either
// reader's rules.
TEST(NumberScan, ScanEndsAtTheFirstCharacterThatCannotContinue) {
    struct Stop {
        const char* text;
        NumberScanner::Rules rules;
        std::size_t taken;
        bool whole;
    };
    const Stop cases[] = {
        {"1.5E+3x", kSignedRadix, 6, false}, {"12.3.4", kBareOctal, 4, false}, {"1E5E5", kSignedRadix, 3, false},
        {"E5", kSignedRadix, 0, true},       {"-E5", kBareOctal, 1, true},     {".E5", kBareOctal, 3, false},
        {"1E", kSignedRadix, 2, false},      {"+-5", kSignedRadix, 1, true},   {"12%", kBareOctal, 2, true},
        {"-&H10", kSignedRadix, 5, true},    {"-&H10", kBareOctal, 1, true},   {"&17", kBareOctal, 3, true},
        {"&17", kSignedRadix, 1, true},      {"&H1G", kSignedRadix, 3, true},  {"&O78", kBareOctal, 3, true},
        {"&&", kBareOctal, 1, true},         {"1 2", kSignedRadix, 1, true},
    };
    for (const Stop& k : cases) {
        NumberScanner s(k.rules);
        std::size_t taken = 0;
        for (const char* p = k.text; *p && s.take(*p); ++p) ++taken;
        const std::string rest = k.text + taken;
        // Once ended, nothing more is taken.
        for (char c : rest) EXPECT_FALSE(s.take(c)) << k.text;
        EXPECT_EQ(taken, k.taken) << k.text;
        EXPECT_EQ(s.whole(), k.whole) << k.text;
        EXPECT_EQ(s.started(), taken > 0) << k.text;
    }
}

}  // namespace
}  // namespace rl
