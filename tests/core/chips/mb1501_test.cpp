#include "core/chips/mb1501.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "core/runtime_error.h"
#include "core/memory_port.h"

namespace rl {
namespace {

Settings make(double fs, double fi, double fo, int16_t c, int16_t R) {
    Settings s;
    s.fs = fs;
    s.fi = fi;
    s.fo = fo;
    s.c = c;
    s.R = R;
    return s;
}

TEST(DividerSet, DefaultSettingsGiveTheWorkedExample) {
    const DividerSet d = computeDividerSet(Settings{});
    EXPECT_EQ(d.fref, 1677721625.0 / 134217728.0);  // exactly 1677721625 / 2^27
    EXPECT_EQ(d.fref, 12.500000186264515);
    EXPECT_EQ(d.df, 125.00000186264515);
    EXPECT_EQ(d.fskhz, 500000.0);
    EXPECT_EQ(d.fs2khz, 500125.00000186265);
    EXPECT_EQ(d.rword, 2049);
    EXPECT_EQ(d.fv, 500.0);
    EXPECT_EQ(d.fvkhz, 500000.0);
    EXPECT_EQ(d.Ntot, 39999.99940395356);
    EXPECT_EQ(d.N, 312);
    EXPECT_EQ(d.A, 64);
    EXPECT_EQ(d.fsact, 500.0000074505806);
}

struct RatioCase {
    const char* name;
    double fs, fi, fo;
    int16_t R;
    double Ntot;
    int16_t N, A;
    double fsact;
};

void PrintTo(const RatioCase& k, std::ostream* os) { *os << k.name; }

class DividerExamples : public ::testing::TestWithParam<RatioCase> {};

TEST_P(DividerExamples, GiveTheirRatio) {
    const RatioCase& k = GetParam();
    const DividerSet d = computeDividerSet(make(k.fs, k.fi, k.fo, 1, k.R));
    EXPECT_EQ(d.Ntot, k.Ntot);
    EXPECT_EQ(d.N, k.N);
    EXPECT_EQ(d.A, k.A);
    EXPECT_EQ(d.fsact, k.fsact);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DividerExamples,
    ::testing::Values(
        // remainder 32.5 goes to the even 32, not 33
        RatioCase{"TieToEven", 100.0125, 0, 12.8, 512, 4000.5, 31, 32, 100.0},
        // floor, not truncation: -227.99... gives N = -2 and A = 28
        RatioCase{"Negative", 5, -10.7, 12.8, 512, -227.99999999999997, -2, 28, 4.999999999999999},
        // a rounded remainder of 128 is carried into N, so the ratio loaded is the one shown
        RatioCase{"CarryOfA128", 102.39, 0, 12.8, 512, 4095.6, 32, 0, 102.4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DividerSet, TieAtSixtyThreeAndAHalfGoesUp) {
    // Ntot = 127.5 + 128 * 1: remainder 63.5 rounds to the even 64
    const SwallowRatio r = computeRatio(191.5);
    EXPECT_EQ(r.N, 1);
    EXPECT_EQ(r.A, 64);
}

TEST(DividerSet, ReferenceWordWrapsIn16Bits) {
    EXPECT_EQ(computeRword(20000), -25535);
    EXPECT_EQ(computeRword(-1), -1);
    EXPECT_EQ(computeRword(32767), -1);
}

TEST(DividerSet, ArithmeticFailuresRaiseTheirMessages) {
    struct Case {
        double fs, fo;
        int16_t R;
        const char* message;
    } cases[] = {
        {500, 12.8, 0, "Division by zero"},  // R = 0
        {500, 0, 0, "Overflow"},            // 0 / 0
        {500, 0, 1024, "Division by zero"},  // fref = 0
        {0, 0, 1024, "Overflow"},           // fvkhz = 0 and fref = 0
        {1e9, 12.8, 1024, "Overflow"},      // N far outside 16 bits
    };
    for (const Case& k : cases) {
        try {
            computeDividerSet(make(k.fs, 0, k.fo, 10, k.R));
            ADD_FAILURE() << "no error for fs=" << k.fs << " fo=" << k.fo << " R=" << k.R;
        } catch (const RuntimeError& e) {
            EXPECT_STREQ(e.what(), k.message) << "fs=" << k.fs << " fo=" << k.fo << " R=" << k.R;
        }
    }
}

// Records the order of the display steps and what the port had seen at each.
class OrderDisplay : public UpdateDisplay {
public:
    explicit OrderDisplay(const MemoryPort& p) : port(p) {}
    void clearPrompt() override { log("prompt"); }
    void showFref(double) override { log("fref"); }
    void showDf(double) override { log("df"); }
    void showHopPair(double, double) override { log("hop"); }
    void showR(int16_t) override { log("R"); }
    void showFs(double) override { log("fs"); }
    void showFv(double) override { log("fv"); }
    void showNtot(double) override { log("Ntot"); }
    void showA(int16_t) override { log("A"); }
    void showN(int16_t) override { log("N"); }
    void showFsact(double) override { log("fsact"); }
    std::string steps;

private:
    void log(const char* what) { steps += std::string(what) + "@" + std::to_string(port.bytes.size()) + " "; }
    const MemoryPort& port;
};

TEST(Updates, FullUpdateShowsInOrderAndLoadsBothWords) {
    Settings s;
    DividerSet d;
    LineState lines;
    MemoryPort port;
    OrderDisplay show(port);
    Synth synth{s, d, lines, port, show};
    fullUpdate(synth);
    EXPECT_EQ(show.steps,
              "prompt@0 fref@0 df@0 hop@0 R@0 fs@51 fv@51 Ntot@51 A@51 N@51 fsact@51 ");
    EXPECT_EQ(port.bytes.size(), 111u);
    EXPECT_EQ(port.lastAddress, 632);
}

// A failing update stops at its step: what was shown and sent before it stays,
// nothing after it happens.
TEST(Updates, FailuresStopAtTheirStep) {
    struct Case {
        const char* name;
        void (*change)(Settings&);
        const char* message;
        const char* steps;
        size_t bytes;
    } cases[] = {
        {"R = 0", [](Settings& s) { s.R = 0; }, "Division by zero", "prompt@0 ", 0},
        {"fo = 0", [](Settings& s) { s.fo = 0; }, "Division by zero", "prompt@0 fref@0 df@0 hop@0 R@0 fs@51 fv@51 ",
         51},
        {"N beyond 16 bits", [](Settings& s) { s.fs = 1e9; }, "Overflow",
         "prompt@0 fref@0 df@0 hop@0 R@0 fs@51 fv@51 Ntot@51 ", 51},
    };
    for (const Case& k : cases) {
        Settings s;
        k.change(s);
        DividerSet d;
        LineState lines;
        MemoryPort port;
        OrderDisplay show(port);
        Synth synth{s, d, lines, port, show};
        try {
            fullUpdate(synth);
            ADD_FAILURE() << k.name << ": no error";
        } catch (const RuntimeError& e) {
            EXPECT_STREQ(e.what(), k.message) << k.name;
        }
        EXPECT_EQ(show.steps, k.steps) << k.name;
        EXPECT_EQ(port.bytes.size(), k.bytes) << k.name;
    }
}

// An update made with a set checked before shows, sends and keeps exactly
// what one that computes as it goes does; the check gives the error of one
// that would raise, as a value.
TEST(Updates, ACheckedSetMakesTheSameUpdate) {
    const double frequencies[] = {500, 145.5, 0.5, 2900};
    for (double fs : frequencies) {
        Settings s;
        s.fs = fs;
        DividerSet d1, d2;
        LineState l1, l2;
        MemoryPort p1, p2;
        OrderDisplay show1(p1), show2(p2);
        Synth computed{s, d1, l1, p1, show1};
        Synth given{s, d2, l2, p2, show2};
        fullUpdate(computed);
        const CheckedSet checked = checkDividerSet(s);
        ASSERT_TRUE(checked) << fs;
        fullUpdate(given, &*checked.set);
        EXPECT_EQ(show2.steps, show1.steps) << fs;
        EXPECT_EQ(p2.bytes, p1.bytes) << fs;
        EXPECT_EQ(d2.N, d1.N);
        EXPECT_EQ(d2.A, d1.A);
        EXPECT_EQ(d2.fsact, d1.fsact);
        EXPECT_EQ(d2.df, d1.df);
    }
    Settings zero;
    zero.R = 0;
    const CheckedSet failed = checkDividerSet(zero);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error, "Division by zero");
}

TEST(Updates, HopKeepsTheReferenceOfTheLastFullUpdate) {
    Settings s;
    DividerSet d;
    LineState lines;
    MemoryPort port;
    UpdateDisplay none;
    Synth synth{s, d, lines, port, none};
    fullUpdate(synth);
    const double fref = d.fref;
    s.fo = 10.0;  // changed without a full update: a hop must not pick it up for fref
    s.fs = 500.125;
    dividerUpdate(synth);
    EXPECT_EQ(d.fref, fref);
    EXPECT_EQ(port.bytes.size(), 171u);  // only a divider word more
    EXPECT_EQ(d.Ntot, static_cast<double>(500125.0L / fref));
}

}  // namespace
}  // namespace rl
