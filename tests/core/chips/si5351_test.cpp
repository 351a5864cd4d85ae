// The Si5351: the packing against every block of the worked examples, the
// examples our rules give byte for byte, random frequencies against a
// brute-force exact computation made here on its own, the band kept and
// what a change writes and resets, quadrature and its limits, CLK1 and CLK2,
// the keys, the power-up sequence, the status register and the output
// enable register.
#include "core/chips/si5351.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/chip_family.h"

namespace rl {
namespace {

using i128 = __int128;

const Si5351Chip& chip(const char* name) {
    const Si5351Chip* c = si5351ChipNamed(name);
    EXPECT_NE(c, nullptr) << name;
    return *c;
}

Si5351Options options(const char* name, std::vector<ChipKeyValue> keys) {
    const Si5351OptionsResult parsed = parseSi5351Keys(chip(name), keys, keyOfAnyChip);
    EXPECT_TRUE(parsed) << parsed.error;
    return parsed.options.value_or(Si5351Options{});
}

Settings settings(double fs, double fo = 25, double fi = 0) {
    Settings s = chip("si5351a").defaults;
    s.fs = fs;
    s.fo = fo;
    s.fi = fi;
    return s;
}

Si5351Set compute(double fs, const Si5351Options& o = {}, double fo = 25, const Si5351Set* previous = nullptr,
                  const char* name = "si5351a") {
    const Si5351Result r = computeSi5351(chip(name), settings(fs, fo), o, previous);
    EXPECT_TRUE(r) << r.error;
    return r.set.value_or(Si5351Set{});
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (uint8_t x : bytes) {
        std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", x);
        out += b;
    }
    return out;
}

std::string blockHex(const std::array<uint8_t, 8>& block) { return hex({block.begin(), block.end()}); }

// Registers first .. first + n - 1 of the image.
std::string imageHex(const Si5351Set& set, int first, int n) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i) {
        const auto& v = set.image[static_cast<size_t>(first + i)];
        EXPECT_TRUE(v.has_value()) << "register " << first + i;
        bytes.push_back(v.value_or(0));
    }
    return hex(bytes);
}

// Every 8-byte block of the worked examples, packed from its a, b, c (and
// the ClockBuilder table's from its a + b/c and MS).
TEST(Si5351, EveryBlockOfTheWorkedExamplesPacksByteForByte) {
    struct Case {
        const char* id;
        Si5351Divider d;
        const char* bytes;
    } cases[] = {
        {"ClockBuilder PLLA 28 + 4/5", {28, 4, 5}, "00 05 00 0C 66 00 00 02"},
        {"ClockBuilder PLLB 28 + 128/625", {28, 128, 625}, "02 71 00 0C 1A 00 00 86"},
        {"ClockBuilder MS0 6", {6, 0, 1}, "00 01 00 01 00 00 00 00"},
        {"ClockBuilder MS1 60", {60, 0, 1}, "00 01 00 1C 00 00 00 00"},
        {"ClockBuilder MS2 52", {52, 0, 1}, "00 01 00 18 00 00 00 00"},
        {"E-10 PLL 32", {32, 0, 1}, "00 01 00 0E 00 00 00 00"},
        {"E-10 MS 80", {80, 0, 1}, "00 01 00 26 00 00 00 00"},
        {"Q-10 PLL 36 + 0/1048575", {36, 0, 1048575}, "FF FF 00 10 00 F0 00 00"},
        {"Q-10 MS 90", {90, 0, 1}, "00 01 00 2B 00 00 00 00"},
        {"A-10 PLL 36", {36, 0, 1}, "00 01 00 10 00 00 00 00"},
        {"A-10 MS 90 + 0/10^6", {90, 0, 1000000}, "42 40 00 2B 00 F0 00 00"},
        {"E-14 MS 56 + 842404/10^6", {56, 842404, 1000000}, "42 40 00 1A 6B FC A1 40"},
        {"Q-14 PLL 34 + 947408/1048575", {34, 947408, 1048575}, "FF FF 00 0F 73 FA 68 73"},
        {"Q-14 MS 62", {62, 0, 1}, "00 01 00 1D 00 00 00 00"},
        {"A-14 MS 63 + 952714/1005285", {63, 952714, 1005285}, "56 E5 00 1D F9 F4 B2 C3"},
        {"E-28 MS 28 + 368794/10^6", {28, 368794, 1000000}, "42 40 00 0C 2F F3 23 40"},
        {"Q-28 PLL 33 + 880803/1048575", {33, 880803, 1048575}, "FF FF 00 0E EB F8 51 EB"},
        {"Q-28 MS 30", {30, 0, 1}, "00 01 00 0D 00 00 00 00"},
        {"A-28 MS 31 + 955555/1044444", {31, 955555, 1044444}, "EF DC 00 0D F5 F1 B1 F4"},
        {"E-145 PLL 34 + 800000/10^6", {34, 800000, 1000000}, "42 40 00 0F 66 F6 1A 80"},
        {"Q-145 PLL 34 + 838859/1048575", {34, 838859, 1048575}, "FF FF 00 0F 66 F6 65 E6"},
        {"A-145 PLL 34 + 833333/1041666", {34, 833333, 1041666}, "E5 02 00 0F 66 F6 5B B4"},
        {"ADA-c 145 PLL 34 + 838860/1048575", {34, 838860, 1048575}, "FF FF 00 0F 66 F6 66 66"},
        {"145 MS 6", {6, 0, 1}, "00 01 00 01 00 00 00 00"},
        {"EK quadrature PLL 28 + 200000/10^6", {28, 200000, 1000000}, "42 40 00 0C 19 F9 27 C0"},
        {"EK quadrature MS 50", {50, 0, 1}, "00 01 00 17 00 00 00 00"},
        {"AF-c I/Q MS 89", {89, 0, 1}, "00 01 00 2A 80 00 00 00"},
        {"AF-c I/Q PLL 24 + 958333/1041666", {24, 958333, 1041666}, "E5 02 00 0A 75 FC 14 96"},
    };
    for (const Case& c : cases) EXPECT_EQ(blockHex(si5351Block(c.d)), c.bytes) << c.id;
    // The multisynth's own bits: R_DIV in 6:4 of byte 2, and the
    // divide-by-4 mode (P1 = P2 = 0, P3 = 1, DIVBY4 = 11).
    EXPECT_EQ(blockHex(si5351Block({62, 0, 1}, 6)), "00 01 60 1D 00 00 00 00");
    EXPECT_EQ(blockHex(si5351Block({4, 0, 1}, 0, true)), "00 01 0C 00 00 00 00 00");
    EXPECT_EQ(blockHex(si5351Block({4, 0, 1}, 7, true)), "00 01 7C 00 00 00 00 00");
    // P1's top bits: a = 2048 gives P1 = 261632 (18 bits).
    EXPECT_EQ(blockHex(si5351Block({2048, 0, 1})), "00 01 03 FE 00 00 00 00");
}

// The rows whose a, b, c our rules give (an even MS as large as 900 MHz
// allows, the PLL the exact rational), byte for byte: the blocks, the
// control register at 8 mA, the reset of PLLA and reg 3 with CLK0 on.
TEST(Si5351, TheWorkedExamplesOurRulesGiveComeOutByteForByte) {
    struct Case {
        double fs;
        const char* pll;  // regs 26..33
        const char* ms0;  // regs 42..49
        const char* from;
    } cases[] = {
        {10, "00 01 00 10 00 00 00 00", "00 01 00 2B 00 00 00 00", "A-10's PLL 36, Q-10's MS 90"},
        {14.074, "18 6A 00 0F 73 00 0F E2", "00 01 00 1D 00 00 00 00", "Q-14's MS 62; the PLL 34 + 5647/6250 exact"},
        {28.2, "00 19 00 0E EB 00 00 0D", "00 01 00 0D 00 00 00 00", "Q-28's MS 30 and 846 MHz, as 33 + 21/25"},
        {145, "00 05 00 0F 66 00 00 02", "00 01 00 01 00 00 00 00",
         "the MS 6 of every 145 MHz row; E-145's 870 MHz, ADA-c's exact 838860/1048575 as 4/5"},
        {120, "00 05 00 0C 66 00 00 02", "00 01 00 01 00 00 00 00", "the ClockBuilder table's CLK0 and PLLA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const Si5351Set set = compute(c.fs);
        EXPECT_EQ(imageHex(set, 26, 8), c.pll);
        EXPECT_EQ(imageHex(set, 42, 8), c.ms0);
        EXPECT_EQ(imageHex(set, 16, 1), "4F") << "Q's and the ClockBuilder table's CLK0 control";
        EXPECT_EQ(set.clocks[0].differenceMilliHz, 0);
        const std::vector<SerialWord> words = si5351FullWords(set);
        ASSERT_GE(words.size(), 2u);
        EXPECT_EQ(si5351WordText(words[words.size() - 2]), "177: 20") << "E-145's reset of PLLA";
        EXPECT_EQ(si5351WordText(words.back()), "3: FE") << "reg 3 bit 0 cleared";
    }
    // The Q-28 PLL bytes come from the approximation 880803/1048575 of
    // 0.84; ours is the exact 21/25, the same VCO to within a few Hz.
    EXPECT_EQ(compute(28.2).plls[0].vcoMilliHz, 846000000000);
    // The ClockBuilder table's load capacitance byte form and ours.
    EXPECT_EQ(compute(10).loadCapacitance, 0x92) << "8 pF with the reserved 010010";
}

// The best rational approximation on its own: exact fractions, a classic
// bound, and the carry of one that rounds up to a whole.
TEST(Si5351, TheBestRationalIsTheClosestWithinTheBound) {
    struct Case {
        uint64_t num, den, max, p, q;
    } cases[] = {
        {4, 5, 1048575, 4, 5},
        {838860, 1048575, 1048575, 4, 5},
        {314159265358979, 100000000000000, 1000, 355, 113},
        {314159265358979, 100000000000000, 100, 311, 99},
        {1, 3, 2, 1, 2},
        {999999, 1000000, 1000, 1, 1},
        {0, 7, 10, 0, 1},
    };
    for (const Case& c : cases) {
        const Fraction f = bestRational(c.num, c.den, c.max);
        EXPECT_EQ(static_cast<uint64_t>(f.p), c.p) << c.num << "/" << c.den << " within " << c.max;
        EXPECT_EQ(static_cast<uint64_t>(f.q), c.q) << c.num << "/" << c.den << " within " << c.max;
    }
}

// |b/c - x| x c x den, x = num / den, as a number to compare.
i128 distanceTimes(i128 b, i128 c, i128 num, i128 den) {
    const i128 d = b * den - num * c;
    return d < 0 ? -d : d;
}

i128 halfEven(i128 num, i128 den) {
    i128 q = num / den;
    const i128 r2 = 2 * (num - q * den);
    if (r2 > den || (r2 == den && q % 2 != 0)) ++q;
    return q;
}

// Random frequencies against a computation made here on its own: the R and
// divide-by-4 rules, the largest even MS under 900 MHz, the PLL's fraction
// the closest of every denominator up to 1 048 575 (found by trying each),
// the frequency the bytes make to the mHz, and the integer-mode bits.
TEST(Si5351, RandomFrequenciesMatchABruteForceExactComputation) {
    std::mt19937_64 random(5351);
    std::uniform_real_distribution<double> logHz(std::log(8000.0), std::log(160e6));
    for (int i = 0; i < 40; ++i) {
        const double fo = i % 3 == 2 ? 27 : 25;
        const i128 foHz = fo == 27 ? 27000000 : 25000000;
        // A frequency to the mHz, and a few exactly at the rules' edges.
        i128 asked = static_cast<i128>(std::exp(logHz(random)) * 1000.0);
        if (i == 0) asked = 500000000;        // 500 kHz: R 1
        if (i == 1) asked = 499999999;        // R 2
        if (i == 2) asked = 150000000000;     // 150 MHz: MS 6
        if (i == 3) asked = 150000000001;     // divide-by-4
        if (i == 4) asked = 8000000;          // 8 kHz: R 64
        if (i == 5) asked = 160000000000;     // 160 MHz
        const double fs = static_cast<double>(asked / 1000) / 1e6 + static_cast<double>(asked % 1000) / 1e9;
        SCOPED_TRACE("fs " + std::to_string(fs) + " MHz, fo " + std::to_string(fo));
        const Si5351Result result = computeSi5351(chip("si5351a"), settings(fs, fo), Si5351Options{});
        ASSERT_TRUE(result) << result.error;
        const Si5351Set& set = *result.set;
        const Si5351Clock& c0 = set.clocks[0];
        ASSERT_EQ(c0.askedMilliHz, static_cast<int64_t>(asked)) << "fs taken to the mHz";

        int r = 1;
        while (asked * r < 500000000) r *= 2;
        EXPECT_EQ(1 << c0.rCode, r);
        const i128 fr = asked * r;  // mHz
        const bool div4 = fr > 150000000000;
        EXPECT_EQ(c0.divideBy4, div4);
        i128 ms = 4;
        if (!div4) {
            ms = 900000000000 / fr;
            if (ms % 2 != 0) --ms;
        }
        EXPECT_EQ(c0.ms.a, static_cast<uint32_t>(ms));
        EXPECT_EQ(c0.ms.b, 0u);
        EXPECT_TRUE(c0.msInteger);
        const i128 vcoTarget = fr * ms;  // mHz
        EXPECT_GE(vcoTarget, 600000000000);
        EXPECT_LE(vcoTarget, 900000000000);

        // The PLL: a + x, x = rem / den, and the closest b / c of all.
        const i128 num = vcoTarget, den = foHz * 1000;
        const i128 a = num / den, rem = num % den;
        // rem x c < 2^63 for every c: the search runs in 64 bits.
        const uint64_t urem = static_cast<uint64_t>(rem), uden = static_cast<uint64_t>(den);
        uint64_t bestC = 1, bestD = urem;
        for (uint64_t c = 1; c <= 1048575 && bestD != 0; ++c) {
            const uint64_t b = (urem * c + uden / 2) / uden;
            const uint64_t bd = b * uden, rc = urem * c;
            const uint64_t d = bd > rc ? bd - rc : rc - bd;
            if (d * bestC < bestD * c) {
                bestC = c;
                bestD = d;
            }
        }
        const Si5351Divider& pll = set.plls[0].ratio;
        EXPECT_LE(pll.c, 1048575u);
        EXPECT_LT(pll.b, pll.c == 1 ? 1u : pll.c);
        // Ours is as close as the closest (a carry to a + 1 included).
        const i128 ours = static_cast<i128>(pll.a - a) * pll.c + pll.b;
        EXPECT_EQ(distanceTimes(ours, pll.c, rem, den) * static_cast<i128>(bestC), static_cast<i128>(bestD) * pll.c);
        EXPECT_EQ(set.plls[0].integer, pll.b == 0);

        // Read back from the registers: P1, P2, P3 as a + b / c (P1 x P3 +
        // P2 + 512 x P3) / (128 x P3), the integer bits, and the frequency
        // made to the mHz, half to even.
        auto reg = [&](int n) { return static_cast<i128>(set.image[static_cast<size_t>(n)].value_or(0)); };
        const i128 p3 = (reg(26) << 8 | reg(27)) | (reg(31) >> 4) << 16;
        const i128 p1 = (reg(28) & 3) << 16 | reg(29) << 8 | reg(30);
        const i128 p2 = (reg(31) & 15) << 16 | reg(32) << 8 | reg(33);
        const i128 ratioNum = p1 * p3 + p2 + 512 * p3, ratioDen = 128 * p3;
        const i128 madeMilli = halfEven(foHz * 1000 * ratioNum, ratioDen * ms * r);
        EXPECT_EQ(c0.madeMilliHz, static_cast<int64_t>(madeMilli));
        EXPECT_EQ(c0.differenceMilliHz, static_cast<int64_t>(madeMilli - asked));
        const i128 vco = foHz * 1000 * ratioNum / ratioDen;
        EXPECT_GE(vco, 600000000000);
        EXPECT_LE(vco, 900000000000);
        EXPECT_EQ((reg(22) & 0x40) != 0, pll.b == 0) << "FBA_INT";
        EXPECT_EQ(reg(16) & 0x40, 0x40) << "MS0_INT: an even integer";
        EXPECT_EQ(reg(44) >> 4 & 7, c0.rCode);
        if (div4) {
            EXPECT_EQ(imageHex(set, 42, 8).substr(0, 5), "00 01");
            EXPECT_EQ(reg(44) & 0x0F, 0x0C) << "DIVBY4 = 11, P1 = 0";
            EXPECT_EQ(reg(45) | reg(46) | reg(47) | reg(48) | reg(49), 0);
        }
    }
}

// A set the band takes writes CLK0's PLL alone and resets nothing; one
// across the band's edge writes the multisynth too and resets once; the
// integer-mode bit goes with the PLL when it changes.
TEST(Si5351, ATuningWithinABandWritesOnlyThePllAndABandChangeResetsOnce) {
    const Si5351Set first = compute(14.074);
    const Si5351Set near = compute(14.07401, {}, 25, &first);
    EXPECT_EQ(near.clocks[0].ms.a, 62u);
    EXPECT_EQ(near.resetBits, 0);
    std::vector<SerialWord> words = si5351ChangeWords(first, near);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].i2cRegister, 26);
    EXPECT_EQ(words[0].i2cBytes.size(), 8u);

    // 14.5 MHz x 62 = 899 MHz: still the band. From a fresh start MS 62 too.
    const Si5351Set high = compute(14.5, {}, 25, &near);
    EXPECT_EQ(high.clocks[0].ms.a, 62u);
    EXPECT_EQ(si5351ChangeWords(near, high).size(), 1u);
    // 9.8 MHz: fresh MS 90 (882 MHz), kept 62 would be 607.6 MHz: in the band.
    const Si5351Set low = compute(9.8, {}, 25, &high);
    EXPECT_EQ(low.clocks[0].ms.a, 62u);
    EXPECT_EQ(compute(9.8).clocks[0].ms.a, 90u);
    EXPECT_EQ(low.resetBits, 0);

    // 15 MHz x 62 = 930 MHz: out of it; MS 60, the PLL and MS0, one reset.
    const Si5351Set out = compute(15, {}, 25, &high);
    EXPECT_EQ(out.clocks[0].ms.a, 60u);
    EXPECT_EQ(out.resetBits, 0x20);
    EXPECT_EQ(out.resetWhy, "the output divider changed (MS 62 to 60)");
    words = si5351ChangeWords(high, out);
    std::string text;
    for (const SerialWord& w : words) text += si5351WordText(w) + "; ";
    EXPECT_EQ(text, "22: C0; 26-33: 00 01 00 10 00 00 00 00; 42-49: 00 01 00 1C 00 00 00 00; 177: 20; ");

    // Into the R divider's range: a band change too.
    const Si5351Set r1 = compute(0.6);
    const Si5351Set r2 = compute(0.4, {}, 25, &r1);
    EXPECT_EQ(r2.resetBits, 0x20);
    EXPECT_EQ(r2.clocks[0].rCode, 1);

    // From 9.99999 MHz (MS 90, fractional) to 10 MHz: 900 MHz, PLLA 36 in
    // integer mode: FBA_INT (reg 22) with the PLL, and no reset.
    const Si5351Set frac = compute(9.99999);
    const Si5351Set whole = compute(10, {}, 25, &frac);
    EXPECT_EQ(whole.resetBits, 0);
    text.clear();
    for (const SerialWord& w : si5351ChangeWords(frac, whole)) text += si5351WordText(w) + "; ";
    EXPECT_EQ(text, "22: C0; 26-33: 00 01 00 10 00 00 00 00; ");

    // reset=always resets after a change within the band too.
    const Si5351Options always = options("si5351a", {{"reset", "always"}});
    const Si5351Set a1 = compute(14.074, always);
    const Si5351Set a2 = compute(14.075, always, 25, &a1);
    EXPECT_EQ(a2.resetBits, 0x20);
    EXPECT_EQ(si5351WordText(si5351ChangeWords(a1, a2).back()), "177: 20");
}

// CLK2 beside CLK1 at random frequencies: its fractional divider from
// CLK1's PLL is the closest of every denominator up to 1 048 575 (tried
// each, in 128-bit integers), and the frequency made is that divider's.
TEST(Si5351, Clk2sFractionalDividerIsTheClosestOfAll) {
    std::mt19937_64 random(2);
    std::uniform_int_distribution<uint64_t> hz(500000, 112000000);
    for (int i = 0; i < 4; ++i) {
        // A prime number of Hz first: no ratio with c in range is exact.
        const uint64_t f2 = i == 0 ? 99999989 : hz(random);
        SCOPED_TRACE("clk2 " + std::to_string(f2) + " Hz");
        const Si5351Set set =
            compute(10, options("si5351a", {{"clk1", "7.074M"}, {"clk2", std::to_string(f2)}}));
        const Si5351Divider& pll = set.plls[1].ratio;
        const Si5351Clock& c2 = set.clocks[2];
        ASSERT_EQ(c2.rCode, 0);
        // MS = 25 MHz x (a + b / c) / f2 = 25e6 (a c + b) / (c f2).
        const i128 num = static_cast<i128>(25000000) * (static_cast<i128>(pll.a) * pll.c + pll.b);
        const i128 den = static_cast<i128>(pll.c) * f2;
        const i128 rem = num % den;
        i128 bestC = 1, bestD = rem;
        for (i128 c = 1; c <= 1048575 && bestD != 0; ++c) {
            const i128 b = (rem * c + den / 2) / den;
            const i128 d = distanceTimes(b, c, rem, den);
            if (d * bestC < bestD * c) {
                bestC = c;
                bestD = d;
            }
        }
        const i128 ours = static_cast<i128>(c2.ms.a - num / den) * c2.ms.c + c2.ms.b;
        EXPECT_EQ(distanceTimes(ours, c2.ms.c, rem, den) * bestC, bestD * static_cast<i128>(c2.ms.c));
        EXPECT_LE(c2.ms.c, 1048575u);
        if (i == 0) {
            EXPECT_NE(bestD, 0) << "an approximation";
        }
        EXPECT_EQ(c2.msInteger, c2.ms.b == 0 && c2.ms.a % 2 == 0);
        const i128 made = halfEven(num * 1000 * c2.ms.c, static_cast<i128>(pll.c) * (static_cast<i128>(c2.ms.a) * c2.ms.c + c2.ms.b));
        EXPECT_EQ(c2.madeMilliHz, static_cast<int64_t>(made));
        EXPECT_EQ(set.image[18].value_or(0) & 0x40, c2.msInteger ? 0x40 : 0);
    }
}

// A random walk of sets, steps of up to 20 kHz and jumps anywhere in the
// range: each keeps the band exactly when the band still fits (the same R
// and mode, f x R x MS within 600..900 MHz), and then writes CLK0's PLL
// (and its integer-mode bit) without a reset; otherwise it is the fresh
// choice, writes the multisynth and resets PLLA once.
TEST(Si5351, ARandomWalkKeepsTheBandExactlyWhileItFits) {
    std::mt19937_64 random(27);
    std::uniform_real_distribution<double> logHz(std::log(8000.0), std::log(160e6));
    std::uniform_int_distribution<int> step(-20000, 20000);
    i128 f = 14074000000;  // mHz
    Si5351Set previous = compute(14.074);
    int kept = 0, changed = 0;
    for (int i = 0; i < 2000; ++i) {
        i128 next = i % 50 == 49 ? static_cast<i128>(std::exp(logHz(random)) * 1000.0) : f + step(random) * 1000;
        if (next < 8000000 || next > 160000000000) next = f;
        const double fs = static_cast<double>(next / 1000) / 1e6;
        next = next / 1000 * 1000;
        SCOPED_TRACE("from " + std::to_string(static_cast<double>(f) / 1e9) + " to " + std::to_string(fs) + " MHz");
        const Si5351Set set = compute(fs, {}, 25, &previous);
        const Si5351Clock& was = previous.clocks[0];
        const Si5351Clock& now = set.clocks[0];
        int r = 1;
        while (next * r < 500000000) r *= 2;
        const bool div4 = next * r > 150000000000;
        const i128 vco = next * r * was.ms.a;
        const bool fits = r == (1 << was.rCode) && div4 == was.divideBy4 && vco >= 600000000000 && vco <= 900000000000;
        const Si5351Set fresh = compute(fs);
        const std::vector<SerialWord> words = si5351ChangeWords(previous, set);
        std::string regs;
        for (const SerialWord& w : words) regs += std::to_string(w.i2cRegister) + " ";
        if (fits) {
            ++kept;
            EXPECT_EQ(now.ms.a, was.ms.a);
            EXPECT_EQ(now.rCode, was.rCode);
            EXPECT_EQ(set.resetBits, 0);
            EXPECT_TRUE(regs == "26 " || regs == "22 26 ") << regs;
        } else {
            ++changed;
            EXPECT_EQ(now.ms.a, fresh.clocks[0].ms.a);
            EXPECT_EQ(now.rCode, fresh.clocks[0].rCode);
            EXPECT_EQ(set.resetBits, 0x20);
            EXPECT_NE(regs.find("42 "), std::string::npos) << regs;
            EXPECT_EQ(regs.find("177 "), regs.size() - 4) << "one reset, last";
        }
        EXPECT_EQ(now.askedMilliHz, static_cast<int64_t>(next));
        EXPECT_GE(set.plls[0].vcoMilliHz, 600000000000);
        EXPECT_LE(set.plls[0].vcoMilliHz, 900000000000);
        EXPECT_EQ(now.ms.a % 2, 0u);
        previous = set;
        f = next;
    }
    EXPECT_GT(kept, 1000);
    EXPECT_GT(changed, 20);
}

// Quadrature: CLK1 on CLK0's PLL with the same even MS of at most 126, both
// fractional-mode, phase registers 0 and MS, a reset after every change;
// refused below 600 MHz / 126 and above 150 MHz, with the reason.
TEST(Si5351, QuadratureSharesThePllAndResetsAfterEveryChange) {
    const Si5351Options q = options("si5351a", {{"clk1", "quadrature"}});
    const Si5351Set at7 = compute(7, q);
    EXPECT_EQ(at7.clocks[0].ms.a, 126u) << "900 / 7 is 128: the phase register caps it";
    EXPECT_EQ(at7.clocks[1].ms.a, 126u);
    EXPECT_EQ(at7.clocks[1].pll, Si5351Pll::A);
    EXPECT_EQ(imageHex(at7, 16, 2), "0F 0F") << "fractional mode (MSx_INT = 0), own MS, PLLA, 8 mA";
    EXPECT_EQ(imageHex(at7, 165, 2), "00 7E");
    EXPECT_EQ(imageHex(at7, 42, 8), imageHex(at7, 50, 8));
    EXPECT_EQ(at7.outputEnable, 0xFC);
    const Si5351Set next = compute(7.0001, q, 25, &at7);
    EXPECT_EQ(next.clocks[0].ms.a, 126u);
    EXPECT_EQ(next.resetBits, 0x20) << "a change within the band resets too";
    EXPECT_EQ(si5351WordText(si5351ChangeWords(at7, next).back()), "177: 20");

    EXPECT_EQ(compute(4.762, q).clocks[1].phase, 126);
    struct Refused {
        double fs;
        const char* why;
    } refused[] = {
        {4.7619, "si5351a: quadrature needs fs + fi of at least 4.761904762 MHz: the phase offset of 90 degrees is the "
                 "divider in quarter VCO periods, at most 126, and the VCO at least 600 MHz"},
        {150.001, "si5351a: quadrature needs fs + fi of at most 150 MHz: the phase offset needs the fractional "
                  "multisynth mode, which the divide-by-4 mode above 150 MHz does not have"},
    };
    for (const Refused& r : refused) {
        const Si5351Result result = computeSi5351(chip("si5351a"), settings(r.fs), q);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error, r.why);
    }
}

// CLK1 and CLK2 on the other PLL: CLK1 (or CLK2 alone) tunes it with an
// even MS, CLK2 beside CLK1 takes the best fractional MS; a CLK0 retune
// leaves them alone.
TEST(Si5351, Clk1AndClk2MakeTheirOwnFrequenciesOnTheOtherPll) {
    const Si5351Options both = options("si5351a", {{"clk1", "12M"}, {"clk2", "13.56M"}});
    const Si5351Set set = compute(120, both);
    EXPECT_EQ(set.clocks[1].pll, Si5351Pll::B);
    EXPECT_EQ(set.clocks[1].ms.a, 74u);
    EXPECT_EQ(set.plls[1].vcoMilliHz, 888000000000);
    EXPECT_EQ(set.clocks[2].pll, Si5351Pll::B);
    EXPECT_EQ(si5351DividerText(set.clocks[2].ms), "65 + 55/113") << "888 / 13.56 exactly";
    EXPECT_FALSE(set.clocks[2].msInteger);
    EXPECT_EQ(set.clocks[2].madeMilliHz, 13560000000);
    EXPECT_EQ(imageHex(set, 16, 3), "4F 6F 2F");
    EXPECT_EQ(set.outputEnable, 0xF8);
    // A frequency CLK2 cannot have exactly from PLLB: the closest divider,
    // the made frequency to the mHz.
    const Si5351Set odd = compute(10, options("si5351a", {{"clk1", "10M"}, {"clk2", "7.123457M"}}));
    const Si5351Clock& c2 = odd.clocks[2];
    EXPECT_LE(c2.ms.c, 1048575u);
    const i128 exact = static_cast<i128>(900000000) * 1000 * c2.ms.c;
    EXPECT_EQ(c2.madeMilliHz, static_cast<int64_t>(halfEven(exact, static_cast<i128>(c2.ms.a) * c2.ms.c + c2.ms.b)));
    EXPECT_LT(c2.differenceMilliHz < 0 ? -c2.differenceMilliHz : c2.differenceMilliHz, 10);

    // CLK2 alone tunes PLLB itself; pll=b swaps them.
    const Si5351Set alone = compute(10, options("si5351a", {{"clk2", "7.074M"}}));
    EXPECT_EQ(alone.clocks[2].ms.a, 126u);
    EXPECT_TRUE(alone.clocks[2].msInteger);
    const Si5351Set swapped = compute(10, options("si5351a", {{"pll", "b"}, {"clk1", "12M"}}));
    EXPECT_EQ(swapped.clocks[0].pll, Si5351Pll::B);
    EXPECT_EQ(swapped.clocks[1].pll, Si5351Pll::A);
    EXPECT_EQ(imageHex(swapped, 34, 8), "00 01 00 10 00 00 00 00");
    EXPECT_EQ(si5351WordText(si5351FullWords(swapped)[si5351FullWords(swapped).size() - 2]), "177: A0");

    // CLK0 retuned: only its PLL (PLLA), CLK1 and CLK2 keep PLLB.
    const Si5351Set retuned = compute(120.001, both, 25, &set);
    const std::vector<SerialWord> words = si5351ChangeWords(set, retuned);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].i2cRegister, 26);

    struct Refused {
        std::vector<ChipKeyValue> keys;
        const char* why;
    } refused[] = {
        {{{"clk1", "10M"}, {"clk2", "155M"}},
         "si5351a: clk2 155 MHz is above 150 MHz and needs a PLL of its own: leave clk1 off, or make it the one above "
         "150 MHz"},
        {{{"clk1", "7M"}, {"clk2", "128M"}},
         "si5351a: clk2 128 MHz needs a divider of 7 from PLLB at 896 MHz: the multisynth takes 6, 8, or 8 to 2048 "
         "(CLK2 up to 112.5 MHz beside CLK1)"},
        {{{"clk1", "10M"}, {"clk2", "120M"}},
         "si5351a: clk2 120 MHz needs a divider of 7 + 1/2 from PLLB at 900 MHz: the multisynth takes 6, 8, "
         "or 8 to 2048 (CLK2 up to 112.5 MHz beside CLK1)"},
    };
    for (const Refused& r : refused) {
        const Si5351Result result = computeSi5351(chip("si5351a"), settings(10), options("si5351a", r.keys));
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error, r.why);
    }
}

// The keys: each value's register bits, and the values and keys refused.
TEST(Si5351, TheKeysSetTheirRegistersAndBadValuesAreNamed) {
    struct Case {
        std::vector<ChipKeyValue> keys;
        int reg;
        uint8_t value;
    } cases[] = {
        {{{"load", "6"}}, 183, 0x52},
        {{{"load", "8"}}, 183, 0x92},
        {{{"load", "10"}}, 183, 0xD2},
        {{{"drive", "2"}}, 16, 0x4C},
        {{{"drive", "4"}}, 16, 0x4D},
        {{{"drive", "6"}}, 16, 0x4E},
        {{{"pll", "b"}}, 16, 0x6F},
    };
    for (const Case& c : cases) {
        const Si5351Set set = compute(10, options("si5351a", c.keys));
        const uint8_t got = c.reg == 183 ? set.loadCapacitance : set.image[static_cast<size_t>(c.reg)].value_or(0);
        EXPECT_EQ(got, c.value) << c.keys[0].name << "=" << c.keys[0].value;
    }
    struct Bad {
        const char* chip;
        std::vector<ChipKeyValue> keys;
        const char* error;
    } bad[] = {
        {"si5351a", {{"load", "7"}}, "--chip=si5351a: load=7: load takes 6|8|10"},
        {"si5351a", {{"clk2", "quadrature"}},
         "--chip=si5351a: clk2=quadrature: clk2 takes off or whole Hz from 8k to 160M (as 10M or 7.074m)"},
        {"si5351a", {{"clk1", "5k"}},
         "--chip=si5351a: clk1=5k: clk1 takes off, quadrature or whole Hz from 8k to 160M (as 10M or 7.074m)"},
        {"si5351a", {{"clk1", "10.0000005m"}},
         "--chip=si5351a: clk1=10.0000005m: clk1 takes off, quadrature or whole Hz from 8k to 160M (as 10M or 7.074m)"},
        {"si5351b", {{"ref", "clkin"}},
         "--chip=si5351b: 'ref' is a key of other chips, not of si5351b (si5351b takes load, drive, pll, clk1, clk2, "
         "reset, spacing)"},
    };
    for (const Bad& b : bad) {
        const Si5351OptionsResult r = parseSi5351Keys(chip(b.chip), b.keys, keyOfAnyChip);
        EXPECT_FALSE(r);
        EXPECT_EQ(r.error, b.error);
    }
}

// The references: the crystal within the PLLs' 10..40 MHz; on the C, CLKIN
// divided by the least of 1, 2, 4, 8 that brings it there (reg 15).
TEST(Si5351, TheReferenceIsTheCrystalOrCLKINThroughItsDivider) {
    const Si5351Options clkin = options("si5351c", {{"ref", "clkin"}});
    struct Case {
        double fo;
        int divider;
        uint8_t reg15;
    } cases[] = {{10, 1, 0x0C}, {40, 1, 0x0C}, {40.000001, 2, 0x4C}, {100, 4, 0x8C}, {320, 8, 0xCC}};
    for (const Case& c : cases) {
        const Si5351Set set = compute(10, clkin, c.fo, nullptr, "si5351c");
        EXPECT_EQ(set.clkinDivider, c.divider) << c.fo;
        EXPECT_EQ(set.image[15].value_or(0xFF), c.reg15) << c.fo;
        EXPECT_EQ(set.clocks[0].madeMilliHz, 10000000000) << c.fo;
    }
    EXPECT_EQ(compute(10, {}, 27).image[15].value_or(0xFF), 0x00);
    struct Refused {
        const char* chip;
        Si5351Options o;
        double fo, fs;
        const char* why;
    } refused[] = {
        {"si5351a", {}, 41, 10, "si5351a: fo must be the crystal's 25 or 27 MHz (the PLLs take 10 to 40 MHz)"},
        {"si5351c", clkin, 321, 10,
         "si5351c: fo (CLKIN) must be 10 to 320 MHz: the PLLs take 10 to 40 MHz, CLKIN divided by 1, 2, 4 or 8"},
        {"si5351a", {}, 25, 0.007999, "si5351a: fs + fi must be 8 kHz to 160 MHz (CLK0's range)"},
        {"si5351a", {}, 25, 160.000001, "si5351a: fs + fi must be 8 kHz to 160 MHz (CLK0's range)"},
    };
    for (const Refused& r : refused) {
        const Si5351Result result = computeSi5351(chip(r.chip), settings(r.fs, r.fo), r.o);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error, r.why);
    }
    // The B leaves its VCXO without pull; the A has no such registers.
    EXPECT_EQ(imageHex(compute(10, {}, 25, nullptr, "si5351b"), 162, 3), "00 00 00");
    EXPECT_FALSE(compute(10).image[162].has_value());
}

// The power-up sequence: outputs off, drivers powered down, the load
// capacitance, the configuration, the reset, the outputs on.
TEST(Si5351, ThePowerUpSequenceGoesInItsOrder) {
    const Si5351Set set = compute(14.074, options("si5351a", {{"clk2", "10M"}}));
    std::string text;
    for (const SerialWord& w : si5351PowerUpWords(set)) text += si5351WordText(w).substr(0, 10) + "|";
    EXPECT_EQ(text, "3: FF|16-23: 80 |183: 92|15-49: 00 |58-65: 00 |149: 00|165: 00|167: 00|177: A0|3: FA|");
}

TEST(Si5351, TheStatusRegisterSaysLockedOrWhyNot) {
    struct Case {
        uint8_t reg0;
        bool a, b, clkin;
        bool locked;
        const char* why;
        int revision;
    } cases[] = {
        {0x01, true, false, false, true, "", 1},
        {0x51, false, true, false, false, "PLLB is not locked (LOL_B)", 1},
        {0x51, true, false, false, true, "", 1},  // LOS and LOL_B of what is not used
        {0x41, true, true, true, false, "PLLB is not locked (LOL_B)", 1},
        {0x51, true, true, true, false, "PLLB is not locked (LOL_B); no signal at CLKIN (LOS)", 1},
        {0x20, true, false, false, false, "PLLA is not locked (LOL_A)", 0},
        {0xE0, true, true, false, false, "the chip is still initialising (SYS_INIT)", 0},
    };
    for (const Case& c : cases) {
        const Si5351Status s = si5351Status(c.reg0, c.a, c.b, c.clkin);
        EXPECT_EQ(s.locked, c.locked) << int(c.reg0);
        EXPECT_EQ(s.why, c.why) << int(c.reg0);
        EXPECT_EQ(s.revision, c.revision) << int(c.reg0);
    }
    EXPECT_EQ(si5351OutputEnable(true, false, false), 0xFE);
    EXPECT_EQ(si5351OutputEnable(true, true, true), 0xF8);
    EXPECT_EQ(si5351OutputEnable(false, false, true), 0xFB);
    EXPECT_EQ(si5351OutputEnable(false, false, false), 0xFF);
}

}  // namespace
}  // namespace rl
