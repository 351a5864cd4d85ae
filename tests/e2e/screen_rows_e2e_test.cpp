// Every chip's rows of the main screen written whole in the real program: a
// value that takes more columns, then one that takes fewer, leaves the row
// as a full redraw of the short one shows it, character for character.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program_run.h"

namespace rl::test {
namespace {

struct RowsCase {
    const char* name;
    std::optional<std::string> settings;  // pllset.dat; none: the chip's defaults
    std::vector<std::string> args;
    std::vector<std::string> entries;  // typed in turn on the main screen, the long values first
    std::vector<std::pair<int, std::string>> rows;  // rows as they must read afterwards (trimmed)
};

void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class ChipRowsE2E : public ::testing::TestWithParam<RowsCase> {};

TEST_P(ChipRowsE2E, AShorterValueLeavesNothingOfALongerOne) {
    const RowsCase& c = GetParam();
    ProgramRun run(c.settings, c.args);
    TerminalSession& t = run.term();
    if (!c.settings) {
        ASSERT_TRUE(t.waitForText(13, "*** NO   pllset.dat    !!! ***")) << t.screenText();
        run.type("\r");
    }
    ASSERT_TRUE(t.waitUntil([&] { return t.rowText(30).find("ZENKA") != std::string::npos; })) << t.screenText();
    const auto fullUpdates = [&] { return run.words().size(); };
    for (const std::string& entry : c.entries) {
        const size_t before = fullUpdates();
        run.type(entry.substr(0, 1));
        run.type(entry.substr(1) + "\r");
        ASSERT_TRUE(t.waitUntil([&] { return fullUpdates() > before; })) << entry << "\n" << t.screenText();
        t.waitForQuiet();
    }
    for (const auto& [row, text] : c.rows) EXPECT_EQ(t.trimmedRow(row), text) << "row " << row;

    std::vector<std::string> shown;
    for (int row = 1; row <= t.rows(); ++row) shown.push_back(t.rowText(row));
    // The whole screen drawn afresh (the info pages and back) is the same.
    run.key(Key::F1);
    ASSERT_TRUE(t.waitForText(0, "Remarks on Ravelock")) << t.screenText();
    run.type("A");  // leaves them as Esc does, without waiting out the escape delay
    ASSERT_TRUE(t.waitForText(30, "ZENKA")) << t.screenText();
    t.waitForQuiet();
    for (int row = 1; row <= t.rows(); ++row) {
        EXPECT_EQ(shown[static_cast<size_t>(row - 1)], t.rowText(row)) << "row " << row;
    }
}

const std::string kHopRow = "         up:  fs  hopping  between  ";

INSTANTIATE_TEST_SUITE_P(
    Chips, ChipRowsE2E,
    ::testing::Values(
        // 2200 MHz takes seven digits of kHz in the hop pair and four of MHz
        // on row 21; 35 MHz five and two.
        RowsCase{"Adf4351FrequencyDigits",
                 std::nullopt,
                 {"--chip=adf4351"},
                 {"12200", "135"},
                 {{18, kHopRow + " 35000.000 kHz and  35010.000 kHz"},
                  {21, "         made 35.000000000 MHz, +0.000 Hz from fs + fi   band sel. 200"}}},
        // A channel 6250 Hz from fs + fi, then one on it.
        RowsCase{"Adf4351DifferenceDigits",
                 std::nullopt,
                 {"--chip=adf4351,spacing=12.5k"},
                 {"1435.00625", "1145.5"},
                 {{21, "         made 145.500000000 MHz, +0.000 Hz from fs + fi   band sel. 200"}}},
        // R = 1 makes fref 10000 kHz, past its picture; 3500 MHz overflows the
        // hop pair.
        RowsCase{"Adf4113FrefAndHopPair",
                 std::nullopt,
                 {"--chip=adf4113"},
                 {"61", "650", "1435"},
                 {{15, "         Functions:                              -> fref =200.000 kHz"},
                  {18, kHopRow + "435000.000 kHz and 435200.000 kHz"},
                  {21, "         R =   50                                        P =  8/9"},
                  {22, "         A =    7                                        N =   2175"},
                  {23, "         B =  271"}}},
        // 20000 MHz overflows fs, the hop pair and Ntot.
        RowsCase{"Mb1501FsHopPairAndNtot",
                 std::string(kDefaultLine),
                 {},
                 {"120000", "1500"},
                 {{10, "         1.  fs = 500.000010 MHz"},
                  {18, kHopRow + "500000.000 kHz and 500125.000 kHz"},
                  {22, "         A =   64                                        Ntot = 40000"}}},
        // R = 1: fref 12800 kHz and the shift of ten channels overflow.
        RowsCase{"Mb1501FrefAndShift",
                 std::string(kDefaultLine),
                 {},
                 {"61", "61024"},
                 {{12, "         3.  c  =  10  ; shift / channels        6.  Ref.d.r. R =1024"},
                  {15, "         Functions:                              -> fref = 12.500 kHz"},
                  {17, "         <- / ->: freq. down / up      125.000 kHz"}}},
        // c = 32767 overflows its field and the shift.
        RowsCase{"Mb1501Channels",
                 std::string(kDefaultLine),
                 {},
                 {"332767", "310"},
                 {{12, "         3.  c  =  10  ; shift / channels        6.  Ref.d.r. R =1024"},
                  {17, "         <- / ->: freq. down / up      125.000 kHz"}}}),
    [](const ::testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rl::test
