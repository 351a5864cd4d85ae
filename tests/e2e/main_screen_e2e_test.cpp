// The default main screen in a real terminal, every cell of it, and the ways
// the program leaves the terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "e2e/program_run.h"
#include "support/terminal_checks.h"

namespace rl::test {
namespace {

std::string shade(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\u2591";
    return s;
}

const std::string kDefaultScreen[30] = {
    shade(22) + " Ravelock  vers 1501  " + shade(36),
    "                      -----------------------------------",
    "",
    "",
    "",
    "         for Fujitsu MB1501 and MB1502 circuits",
    "",
    "         Inputs:",
    "                                                 fv =  500.000000 MHz",
    "         1.  fs = 500.000010 MHz",
    "         2.  fi =   0.000000 MHz                 5.  fo =  12.800 MHz",
    "         3.  c  =  10  ; shift / channels        6.  Ref.d.r. R =1024",
    "         4.  t  =   0.1 s ; time on freq.        7.  LPT addr.  = 632",
    "",
    "         Functions:                              -> fref = 12.500 kHz",
    "",
    "         <- / ->: freq. down / up      125.000 kHz",
    "         up:  fs  hopping  between  500000.000 kHz and 500125.000 kHz",
    "         down or esc: stop freq. hopping",
    "",
    "         R = 1024",
    "         A =   64                                        Ntot = 40000",
    "         N =  312",
    "",
    "         <Up> freq. hopping, <Esc> off",
    "         <Space>, <Enter> repeat pulses",
    "",
    "",
    std::string(80, '_'),
    "    < F1 > info                                        < F7 > exit      ZENKA",
};

// The palette the program sets, as 0..63 levels.
const struct {
    int attr;
    int r, g, b;
} kColours[] = {{0, 0, 0, 45}, {3, 0, 50, 40}, {7, 42, 42, 42}, {14, 50, 50, 0}};

// The attribute whose palette colour this is, or -1.
int attributeOf(const Rgb& c) {
    for (const auto& k : kColours) {
        const auto near = [](int got, int level) { return std::abs(got - level * 255 / 63) <= 4; };
        if (near(c.r, k.r) && near(c.g, k.g) && near(c.b, k.b)) return k.attr;
    }
    return -1;
}

// The attribute Part of the layout gives each written cell.
int expectedAttribute(int row, int col) {
    if (row == 1) return (col >= 23 && col <= 44) ? 3 : 14;
    if (row == 2 || row == 29) return 14;
    if (row == 30) return 3;
    return 7;
}

TEST(MainScreenE2E, DefaultScreenCellForCellThenExit) {
    ProgramRun run;
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    t.waitForQuiet(300);

    for (int row = 1; row <= 30; ++row) {
        EXPECT_EQ(t.trimmedRow(row), kDefaultScreen[row - 1]) << "row " << row;
        for (int col = 1; col <= 80; ++col) {
            const ScreenCell c = t.cell(row, col);
            ASSERT_FALSE(c.defaultBg) << "row " << row << " col " << col;
            EXPECT_EQ(attributeOf(c.bg), 0) << "background at row " << row << " col " << col;
            if (c.text != " ") {
                EXPECT_EQ(attributeOf(c.fg), expectedAttribute(row, col)) << "row " << row << " col " << col;
            }
        }
    }

    t.send("x");
    const ExitStatus status = t.waitExit(5000);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(run.readFile("pllset.dat"), kDefaultLine);
    // The terminal is given back: main screen, cursor shown, palette as it was.
    expectRestored(t);
}

TEST(MainScreenE2E, CalibrationReportOnTheStartUpDisplay) {
    ProgramRun run(std::string(kDefaultLine), {}, true, StartUp::AsByDefault);
    TerminalSession& t = run.term();
    ASSERT_TRUE(t.waitForText(14, "check 1s :", 15000)) << t.screenText();
    EXPECT_EQ(t.trimmedRow(10).substr(0, 15), "         ktd = ");
    EXPECT_EQ(t.trimmedRow(12).substr(0, 15), "         T   = ");
    EXPECT_EQ(t.rowText(12).substr(24, 2), " s");
    // In the terminal's own colours, before the display mode is set.
    EXPECT_TRUE(t.cell(10, 10).defaultBg);
    ASSERT_TRUE(run.waitMainScreen());
}

// With --ktd the start-up takes the rate given: no calibration, no report,
// no pause; the dwell still lasts twait.
TEST(MainScreenE2E, AGivenRateSkipsTheCalibration) {
    // The two runs side by side: neither depends on the other, and the one
    // given the rate is done while the other calibrates.
    ProgramRun run("500,0,12.8000001907349,10,.6,.5,632,1024\r\n", {}, true, StartUp::AsByDefault);
    ProgramRun given("500,0,12.8000001907349,10,.6,.5,632,1024\r\n", {"--ktd=2.5E7"}, true, StartUp::AsByDefault);
    TerminalSession& t = run.term();
    ASSERT_TRUE(t.waitForText(10, "ktd =", 15000)) << "the calibration is the default";

    TerminalSession& g = given.term();
    ASSERT_TRUE(given.waitMainScreen(3000)) << g.screenText();
    EXPECT_EQ(g.transcript().find("ktd ="), std::string::npos) << "a calibration report was shown";
    // Hopping: the base, then the shifted frequency half a second later.
    const size_t before = given.settledWords(100);
    g.sendKey(Key::Up);
    ASSERT_TRUE(given.waitWords(before + 2));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(given.waitWords(before + 3, 5000));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(waited, 0.3) << "the dwell did not wait twait";
    g.sendKey(Key::Esc);
    g.send("x");
    EXPECT_EQ(g.waitExit().code, 0);

    ASSERT_TRUE(run.waitMainScreen());
}

TEST(MainScreenE2E, PortThatReachesNoChipSaysSoOnRow3) {
    if (std::filesystem::exists("/proc/sys/dev/parport")) GTEST_SKIP() << "this machine has parallel ports";
    ProgramRun run(std::string(kDefaultLine), {}, /*recordPort=*/false);
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    EXPECT_EQ(t.trimmedRow(3), "         no parallel port at address 632");
    EXPECT_EQ(attributeOf(t.cell(3, 10).fg), 14);
    t.send("7");
    t.send("888\r");  // still no port: the status follows the address
    EXPECT_TRUE(t.waitForText(3, "no parallel port at address 888"));
    t.send("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

TEST(MainScreenE2E, RecordingPortLeavesRow3BlankAndNumbersOutsideTheChipWarnOnRow24) {
    ProgramRun run;
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen());
    EXPECT_EQ(t.trimmedRow(3), "");
    EXPECT_EQ(t.trimmedRow(24), "");
    t.send("1");
    t.send("5000\r");  // N = 3125: eleven bits carry 3125 - 2048 - 1024 = 53
    ASSERT_TRUE(t.waitForText(24, "N = 3125 is outside 16..2047: the chip receives N = 53")) << t.screenText();
    EXPECT_EQ(attributeOf(t.cell(24, 10).fg), 14);
    ASSERT_TRUE(run.waitWords(4));
    EXPECT_EQ(run.words().back().N, 53);
    t.send("1");
    t.send("500\r");  // back inside: the warning goes
    EXPECT_TRUE(t.waitUntil([&] { return t.trimmedRow(24).empty(); }, 3000)) << t.screenText();
}

// The port status follows every load, the divider-only loads of hopping
// included: a record file that reaches its size limit while hopping says so
// on row 3 although no full update has run since.
TEST(MainScreenE2E, PortFailureWhileHoppingShowsOnRow3) {
    const TempDir dir("ravelock-e2e");
    writeFile(dir.file("pllset.dat"), "500,0,12.8000001907349,10,.1,.05,632,1024\r\n");
    SessionOptions options;
    options.workDir = dir.path();
    // A limit of one 512-byte block: the 111 bytes of each full update fit
    // four times, the hops' 60-byte words run into it. SIGXFSZ is ignored so
    // that the write fails with EFBIG instead. The file is named from the
    // program's folder, so that the status fits row 3 wherever that is.
    TerminalSession t({"/bin/sh", "-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" \"$@\"", RAVELOCK_BINARY,
                       kGivenKtd, "--port=record:rec.bin"},
                      options);
    ASSERT_TRUE(t.waitUntil([&] { return t.rowText(23).find("N =") != std::string::npos; }, 20000)) << t.screenText();
    EXPECT_EQ(t.trimmedRow(3), "");
    t.sendKey(Key::Up);
    EXPECT_TRUE(t.waitForText(3, "write to rec.bin failed: File too large", 10000)) << t.screenText();
    t.sendKey(Key::Esc);
    t.send("x");
    EXPECT_EQ(t.waitExit().code, 0) << t.screenText();
}

class SignalE2E : public ::testing::TestWithParam<int> {};

TEST_P(SignalE2E, SavesRestoresAndEndsWith128PlusSignal) {
    ProgramRun run("145.5,-10.7,12.8,5,2,1.9,888,512\r\n");
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    run.type("3");
    run.type("7\r");  // c = 7, saved by the signal as the exit command would
    ASSERT_TRUE(t.waitForText(12, "3.  c  =   7"));
    t.kill(GetParam());
    const ExitStatus status = t.waitExit(5000);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 128 + GetParam());
    EXPECT_EQ(run.readFile("pllset.dat"), "145.5,-10.7,12.8,7,2,1.9,888,512\r\n");
    expectRestored(t);
}

INSTANTIATE_TEST_SUITE_P(TermAndHup, SignalE2E, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace rl::test
