#include "core/format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <ostream>
#include <string>

#include "support/param_name.h"

namespace rl {
namespace {

struct FieldCase {
    const char* picture;
    PictureValue value;
    const char* shows;
};

// The value as its kind and shortest decimal ("Single 0.25", "Int16 -5").
std::string valueText(const PictureValue& v) {
    char digits[64];
    const auto end = v.kind == PictureValue::Kind::Single
                         ? std::to_chars(digits, digits + sizeof digits, static_cast<float>(v.value)).ptr
                         : std::to_chars(digits, digits + sizeof digits, v.value).ptr;
    const char* kind = v.kind == PictureValue::Kind::Int16    ? "Int16 "
                       : v.kind == PictureValue::Kind::Single ? "Single "
                                                              : "Double ";
    return kind + std::string(digits, end);
}

void PrintTo(const FieldCase& k, std::ostream* os) {
    *os << '"' << k.picture << "\" with " << valueText(k.value);
}

// The picture's words and the value: "fv_MHz_Double_500", "Int16_minus32768".
std::string caseName(const ::testing::TestParamInfo<FieldCase>& info) {
    const std::string words = test::paramName(info.param.picture);
    return (words.empty() ? "" : words + "_") + test::paramName(valueText(info.param.value));
}

class OneField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(OneField, Shows) {
    const FieldCase& k = GetParam();
    EXPECT_EQ(formatPicture(k.picture, {k.value}), k.shows);
}

// Rounding on the 16-digit form with ties away from zero, blanks and the
// leading zero, the minus sign of a value that rounds to zero, and both
// "%" forms.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, OneField,
    ::testing::Values(FieldCase{"####.######", asDouble(0), "   0.000000"},
                      FieldCase{"######", asDouble(0.4), "     0"},
                      FieldCase{"######", asDouble(0.5), "     1"},
                      FieldCase{"####.#", asSingle(0.25f), "   0.3"},
                      FieldCase{"####.#", asSingle(0.35f), "   0.3"},
                      FieldCase{"####.###", asDouble(12.8005), "  12.801"},
                      FieldCase{"####.######", asDouble(500.0000005), " 500.000001"},
                      FieldCase{"###.###", asDouble(99.9996), "100.000"},
                      FieldCase{"###.###", asDouble(999.9996), "%1000.000"},
                      FieldCase{"###.###", asDouble(0.0006), "  0.001"},
                      FieldCase{"####.#", asDouble(-0.04), "  -0.0"},
                      FieldCase{"####.#", asDouble(-0.5), "  -0.5"},
                      FieldCase{"####.######", asDouble(-10.7), " -10.700000"},
                      FieldCase{"####", asInt16(1024), "1024"},
                      FieldCase{"####", asInt16(-5), "  -5"},
                      FieldCase{"####", asInt16(32767), "%32767"},
                      FieldCase{"#####", asInt16(-32768), "%-32768"},
                      FieldCase{"######", asDouble(1234567), "%1234567"},
                      FieldCase{"#########.###", asSingle(123456.7f), "   123456.703"},
                      FieldCase{"####.######", asDouble(1e9), "% 100.000000D+07"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    MoreEdges, OneField,
    ::testing::Values(
        // Negative zero is positive; a negative tie rounds away from zero.
        FieldCase{"####.#", asDouble(-0.0), "   0.0"}, FieldCase{"####.#", asDouble(-0.25), "  -0.3"},
        // Below half a unit of the last place shows as zero (K < 0 too).
        FieldCase{"###.###", asDouble(0.0004), "  0.000"}, FieldCase{"###.###", asDouble(1e-9), "  0.000"},
        // N = W: neither blank nor leading zero.
        FieldCase{"#.#", asDouble(-0.5), "-.5"}, FieldCase{"####", asInt16(-999), "-999"},
        // The widest "%" digits form, W + 4, and one more position.
        FieldCase{"####.#", asDouble(12345678.0), "%12345678.0"},
        FieldCase{"####.#", asDouble(123456789.0), "% 123.5D+06"},
        FieldCase{"####.######", asDouble(-123456789.0), "%-123.456789D+06"},
        FieldCase{"####.#", asSingle(1e9f), "% 100.0E+07"},
        // An integer gets decimals filled with zeros.
        FieldCase{"####.##", asInt16(-7), "  -7.00"},
        // Digits beyond the 16 significant ones are zeros: 2^70.
        FieldCase{"######################", asDouble(std::ldexp(1.0, 70)), "1180591620717411000000"},
        // The exponent form keeps two digits up to 99 and writes all three
        // beyond.
        FieldCase{"####.######", asDouble(1e101), "% 100.000000D+99"},
        FieldCase{"####.######", asDouble(1e102), "% 100.000000D+100"},
        FieldCase{"####.######", asDouble(DBL_MAX), "% 179.769313D+306"},
        // The 16-digit form decides the tie, not the binary value below it:
        // 0.15 is 0.1499999999999999944... but its 16-digit form is 0.15.
        FieldCase{"#.#", asDouble(0.15), "0.2"},
        // Carry through the integer digits into a new one.
        FieldCase{"####", asDouble(9999.5), "%10000"}),
    caseName);

// The pictures of the screens with the default values.
INSTANTIATE_TEST_SUITE_P(
    Pictures, OneField,
    ::testing::Values(
        FieldCase{"1.  fs =####.###### MHz", asDouble(500), "1.  fs = 500.000000 MHz"},
        FieldCase{"2.  fi =####.###### MHz", asDouble(0), "2.  fi =   0.000000 MHz"},
        FieldCase{"3.  c  =####  ; shift / channels", asInt16(10), "3.  c  =  10  ; shift / channels"},
        FieldCase{"4.  t  =####.# s ; time on freq. ", asSingle(0.1f), "4.  t  =   0.1 s ; time on freq. "},
        FieldCase{"4.  t  =####.# s", asSingle(0.1f), "4.  t  =   0.1 s"},
        FieldCase{"5.  fo =####.### MHz", asDouble(static_cast<double>(12.8f)), "5.  fo =  12.800 MHz"},
        FieldCase{"6.  Ref.d.r. R =#### ", asInt16(1024), "6.  Ref.d.r. R =1024 "},
        FieldCase{"7.  LPT addr.  =#### ", asInt16(632), "7.  LPT addr.  = 632 "},
        FieldCase{"<- / ->: freq. down / up    #####.### kHz", asSingle(0),
                  "<- / ->: freq. down / up        0.000 kHz"},
        FieldCase{"-> fref =###.### kHz", asDouble(12.500000186264515), "-> fref = 12.500 kHz"},
        FieldCase{"#####.###", asDouble(125.00000186264515), "  125.000"},
        FieldCase{"R =#####", asInt16(1024), "R = 1024"},
        FieldCase{"1.  fs =####.######", asDouble(500), "1.  fs = 500.000000"},
        FieldCase{"fv =#####.###### MHz", asDouble(500), "fv =  500.000000 MHz"},
        FieldCase{"Ntot =######", asDouble(39999.99940395356), "Ntot = 40000"},
        FieldCase{"A =#####", asInt16(64), "A =   64"},
        FieldCase{"N =#####", asInt16(312), "N =  312"},
        FieldCase{"1.  fs =####.#####", asDouble(500.0000074505806), "1.  fs = 500.00001"},
        FieldCase{"ktd = #########.### ", asSingle(250000.0f), "ktd =    250000.000 "},
        FieldCase{"T   = #####.### s", asSingle(3.0f), "T   =     3.000 s"},
        FieldCase{"check 1s :   #####.### s", asSingle(1.0f), "check 1s :       1.000 s"}),
    caseName);

TEST(TwoFields, WriteBothFieldsAndAllLiteralText) {
    EXPECT_EQ(formatPicture("up:  fs  hopping  between  ######.### kHz and ######.### kHz",
                            {asSingle(0), asSingle(0)}),
              "up:  fs  hopping  between       0.000 kHz and      0.000 kHz");
    EXPECT_EQ(formatPicture("######.### kHz and ######.### kHz", {asDouble(500000.0), asDouble(500125.00000186265)}),
              "500000.000 kHz and 500125.000 kHz");
}

TEST(TwoFields, AnOverflowPushesTheRestRight) {
    EXPECT_EQ(formatPicture("######.### kHz and ######.### kHz", {asDouble(1234567.0), asDouble(-1.5)}),
              "%1234567.000 kHz and     -1.500 kHz");
}

TEST(Picture, OnlyHashRunsAreFields) {
    // "." without a "#" after it, "-" and ">" are literal; ".##" after a
    // field's decimals begins with a literal point.
    EXPECT_EQ(formatPicture("1. a.b -> ##.##.##.", {asDouble(1.5), asDouble(2.25)}), "1. a.b ->  1.50. 2.");
    EXPECT_EQ(formatPicture("no fields", {}), "no fields");
}

TEST(DecimalDigits, RoundExactValueTo16DigitsHalfAwayFromZero) {
    struct Case {
        double v;
        int significant;
        const char* digits;
        int exponent;
    };
    const Case cases[] = {
        {12.80000019073486328125, 16, "1280000019073486", 2},
        {0.1, 16, "1", 0},
        {-10.7, 16, "107", 2},
        // 1234567890123456.5 is exactly representable: a true tie at the
        // 17th digit rounds away from zero.
        {1234567890123456.5, 16, "1234567890123457", 16},
        // 2^-1074 has 751 significant digits; its 16-digit form needs them.
        {std::ldexp(1.0, -1074), 16, "4940656458412465", -323},
        {0.0, 16, "", 0},
    };
    for (const Case& k : cases) {
        const DecimalDigits d = decimalDigits(k.v, k.significant);
        EXPECT_EQ(d.digits, k.digits) << k.v;
        EXPECT_EQ(d.exponent, k.exponent) << k.v;
        EXPECT_EQ(d.negative, k.v < 0) << k.v;
    }
}

}  // namespace
}  // namespace rl
