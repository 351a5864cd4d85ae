// The other chips in the real program: the main screen with their numbers,
// the words each operation sends in their order and lengths, the refusals
// said on row 24, the fifth info page; and serve with Hamlib's rigctl.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/chip_model.h"
#include "e2e/net_peers.h"
#include "e2e/program_run.h"

namespace rl::test {
namespace {

// The words of bits bits latched from a recording, as "0x..." text.
std::vector<std::string> chipWords(const std::string& recording, int bits) {
    ChipModel chip;
    chip.takeWordsOf(bits);
    for (char b : recording) chip.writeByte(static_cast<uint8_t>(b));
    std::vector<std::string> out;
    for (const LatchedWord& w : chip.words()) {
        if (w.bitCount != static_cast<size_t>(bits)) {
            out.push_back("breach: " + w.bits);
            continue;
        }
        char text[16];
        std::snprintf(text, sizeof text, "0x%0*lX", (bits + 3) / 4, std::stoul(w.bits, nullptr, 2));
        out.push_back(text);
    }
    return out;
}

std::vector<std::string> tail(const std::vector<std::string>& v, size_t from) {
    return from >= v.size() ? std::vector<std::string>{} : std::vector<std::string>(v.begin() + from, v.end());
}

// The ADF4113 from its own defaults (no pllset.dat: 3500 MHz at fo = 10 MHz,
// R = 50) with pmax 300 MHz: the initialization-latch start, a set with its
// full update of function, R and N, hopping by N words alone, and a step
// that would need another prescaler refused on row 24 with nothing sent.
TEST(ChipsE2E, AnIntegerNChipRunsTheMainScreen) {
    ProgramRun run(std::nullopt, {"--chip=ADF4113,cp1=0,cp2=0,pmax=300M"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(t.waitForText(13, "*** NO   pllset.dat    !!! ***")) << t.screenText();
    run.type("\r");
    ASSERT_TRUE(t.waitForText(22, "N =  17500")) << t.screenText();
    EXPECT_EQ(t.trimmedRow(6), "         for Analog Devices ADF4113 circuits");
    EXPECT_EQ(t.trimmedRow(10), "         1.  fs =3500.000000 MHz");
    EXPECT_EQ(t.trimmedRow(21), "         R =   50                                        P = 16/17");
    EXPECT_EQ(t.trimmedRow(22), "         A =   12                                        N =  17500");
    EXPECT_EQ(t.trimmedRow(23), "         B = 1093");
    EXPECT_EQ(t.trimmedRow(24), "");
    const auto words = [&] { return chipWords(run.readFile("rec.bin"), 24); };
    // Initialization latch, function latch, R, N (B = 1093, A = 12).
    ASSERT_TRUE(t.waitUntil([&] { return words().size() == 4; })) << words().size();
    EXPECT_EQ(words(), (std::vector<std::string>{"0x400093", "0x400092", "0x0000C8", "0x044531"}));

    // 2400 MHz: auto takes 8/9 (2400 / 8 = 300 MHz, pmax); function, R, N (B = 1500).
    run.type("1");
    run.type("2400\r");
    ASSERT_TRUE(t.waitUntil([&] { return words().size() == 7; })) << words().size();
    EXPECT_EQ(tail(words(), 4), (std::vector<std::string>{"0x000092", "0x0000C8", "0x05DC01"}));
    EXPECT_EQ(t.trimmedRow(21), "         R =   50                                        P =  8/9");
    EXPECT_EQ(t.trimmedRow(23), "         B = 1500");

    // One channel up needs 16/17 (fv / 8 above pmax): refused, said, nothing sent.
    run.key(Key::Right);
    EXPECT_EQ(t.trimmedRow(24), "         needs another prescaler than 8/9: enter fs to choose it");
    EXPECT_EQ(t.trimmedRow(10), "         1.  fs =2400.000000 MHz");
    EXPECT_EQ(words().size(), 7u);
    // One down keeps 8/9: a full update.
    run.key(Key::Left);
    ASSERT_TRUE(t.waitUntil([&] { return words().size() == 10; })) << words().size();
    EXPECT_EQ(words()[9], "0x05DB1D");  // B = 1499, A = 7
    EXPECT_EQ(t.trimmedRow(24), "");

    // Hopping: the base's full update, then N words alone.
    t.sendKey(Key::Up);
    ASSERT_TRUE(t.waitUntil([&] { return words().size() >= 16; }, 10000)) << words().size();
    t.sendKey(Key::Esc);
    const std::vector<std::string> hop = tail(words(), 10);
    EXPECT_EQ(std::vector<std::string>(hop.begin(), hop.begin() + 3),
              (std::vector<std::string>{"0x000092", "0x0000C8", "0x05DB1D"}));
    for (size_t i = 3; i < hop.size(); ++i) EXPECT_EQ(hop[i], i % 2 == 1 ? "0x05DC01" : "0x05DB1D") << i;
    run.settledWords(1800);
    EXPECT_EQ(words().back(), "0x05DB1D");  // hopping ends on the base

    // The fifth info page is the chip's.
    run.key(Key::F1);
    for (int page = 2; page <= 5; ++page) run.type(" ");
    EXPECT_EQ(t.trimmedRow(2), "    ADF4113   (--chip=adf4113)");
    // pmax as given, fvmin the chip's unconfirmed default.
    EXPECT_NE(t.screenText().find("prescaler=auto  pmax=300m  fvmin=200M*  cp1=0  cp2=0"), std::string::npos)
        << t.screenText();
    run.type(" ");
    EXPECT_NE(t.screenText().find("Remarks on Ravelock"), std::string::npos) << t.screenText();
    run.type("A");
    ASSERT_TRUE(t.waitForText(22, "N =  11999")) << t.screenText();
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
    EXPECT_EQ(run.readFile("pllset.dat"), "2399.8,0,10,1,.1,1,632,50\r\n");
}

// The ADF4351 from its defaults (433.92 MHz, fo = 25 MHz, R = 1): R5 down
// to R0 at the start and at each full update, the changed registers with R0
// last on a hop, the numbers on rows 15 and 20 to 23, and a channel it
// cannot make refused at the entry.
TEST(ChipsE2E, TheAdf4351RunsTheMainScreen) {
    ProgramRun run(std::nullopt, {"--chip=adf4351"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(t.waitForText(13, "*** NO   pllset.dat    !!! ***")) << t.screenText();
    run.type("\r");
    ASSERT_TRUE(t.waitForText(23, "R0 004510B0")) << t.screenText();
    EXPECT_EQ(t.trimmedRow(6), "         for Analog Devices ADF4351 circuits");
    EXPECT_EQ(t.trimmedRow(15), "         Functions:                              -> fPFD =25000.000 kHz");
    EXPECT_EQ(t.trimmedRow(17), "         <- / ->: freq. down / up       10.000 kHz");
    EXPECT_EQ(t.trimmedRow(20),
              "         INT =   138  FRAC =  534  MOD =  625  R =    1  RF div. =  8  P 4/5");
    EXPECT_EQ(t.trimmedRow(21), "         made 433.920000000 MHz, +0.000 Hz from fs + fi   band sel. 200");
    EXPECT_EQ(t.trimmedRow(22), "         R5 00580005     R4 00BC843C     R3 000004B3");
    EXPECT_EQ(t.trimmedRow(23), "         R2 18006E42     R1 00009389     R0 004510B0");
    const auto words = [&] { return chipWords(run.readFile("rec.bin"), 32); };
    const std::vector<std::string> fullLoad{"0x00580005", "0x00BC843C", "0x000004B3",
                                            "0x18006E42", "0x00009389", "0x004510B0"};
    ASSERT_TRUE(t.waitUntil([&] { return words().size() == 6; })) << words().size();
    EXPECT_EQ(words(), fullLoad);

    // 5 GHz is no channel of the chip: the entry says why and asks again,
    // and nothing is sent until it has a value the chip can make.
    run.type("1");
    run.type("5000\r");
    EXPECT_NE(t.screenText().find("adf4351: the channel 5000 MHz is outside 35-4400 MHz\nRedo from start"),
              std::string::npos)
        << t.screenText();
    EXPECT_EQ(words().size(), 6u);
    run.type("433.92\r");
    ASSERT_TRUE(t.waitUntil([&] { return words().size() == 12; })) << words().size();
    EXPECT_EQ(tail(words(), 6), fullLoad);

    // A tenth of a second between hops (t = 0.2 gives twait = 0.1), which
    // loads the chip afresh too.
    run.type("t");
    run.type("0.2\r");
    ASSERT_TRUE(t.waitUntil([&] { return words().size() == 18; })) << words().size();
    // Hopping by one 10 kHz channel: the base's full load, then R0 alone.
    t.sendKey(Key::Up);
    ASSERT_TRUE(t.waitUntil([&] { return words().size() >= 28; }, 10000)) << words().size();
    t.sendKey(Key::Esc);
    run.settledWords(1800);
    const std::vector<std::string> hop = tail(words(), 18);
    EXPECT_EQ(std::vector<std::string>(hop.begin(), hop.begin() + 6), fullLoad);
    for (size_t i = 6; i < hop.size(); ++i) EXPECT_EQ(hop[i], i % 2 == 0 ? "0x004510C0" : "0x004510B0") << i;
    EXPECT_EQ(words().back(), "0x004510B0");
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// serve with another chip: the rig's span and step are the chip's, sets
// outside it are refused and logged, and the frequency made comes back in
// whole Hz (the ADF435x's half to even, with fi taken to 1 mHz).
TEST(ChipsE2E, TheRigFollowsTheChip) {
    {
        ServeRun serve("433.92,0.0000015,25,1,.1,1,632,1\r\n", {"--chip=adf4351,spacing=12.5k"});
        ASSERT_NE(serve.port(), 0) << serve.log();
        // 433.9200015 MHz lies nearest the channel 433.925 MHz; less 1.5 Hz.
        const ToolRun got = rigctl(serve.port(), {"f", "F", "145000000", "f"}, serve.dir().path());
        EXPECT_EQ(got.out, "433924998\n144999998\n") << got.err;
        const std::string state = serve.exchange("\\dump_state\nq\n");
        EXPECT_NE(state.find("\n34999999.000000 4399999998.000000 0x20 "), std::string::npos) << state;
        EXPECT_NE(state.find("\n0x20 12500\n"), std::string::npos) << state;
        const ToolRun refused = rigctl(serve.port(), {"F", "5000000000", "f"}, serve.dir().path());
        EXPECT_TRUE(refused.out.ends_with("Invalid parameter\n\n144999998\n")) << refused.out;
        serve.child().signal(SIGTERM);
        EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
        const std::string log = serve.log();
        EXPECT_NE(log.find("ravelock: loaded fs = 433.92 MHz: INT = 138, FRAC = 107, MOD = 125, R = 1, RF divider "
                           "8, 433924998 Hz made\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("ravelock: rig: set fs = 5000 MHz refused: adf4351: the channel 5000 MHz is outside 35-4400 "
                           "MHz\n"),
                  std::string::npos)
            << log;
        // R5..R0 at the start and for the set.
        EXPECT_EQ(chipWords(serve.file("rec.bin"), 32).size(), 12u);
    }
    {
        ServeRun serve(std::nullopt, {"--chip=adf4113"});
        ASSERT_NE(serve.port(), 0) << serve.log();
        const ToolRun got = rigctl(serve.port(), {"F", "433000000", "f"}, serve.dir().path());
        EXPECT_EQ(got.out, "433000000\n") << got.err;
        const std::string state = serve.exchange("\\dump_state\nq\n");
        // From the chip's fvmin, 200 MHz (above N = 8 x 8 - 8, 11.2 MHz), to its
        // 4 GHz, in steps of fref = 200 kHz.
        EXPECT_NE(state.find("\n200000000.000000 4000000000.000000 0x20 "), std::string::npos) << state;
        EXPECT_NE(state.find("\n0x20 200000\n"), std::string::npos) << state;
        const ToolRun refused = rigctl(serve.port(), {"F", "4100000000", "f"}, serve.dir().path());
        EXPECT_TRUE(refused.out.ends_with("Invalid parameter\n\n433000000\n")) << refused.out;
        serve.child().signal(SIGTERM);
        EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
        EXPECT_NE(serve.log().find("ravelock: rig: set fs = 4100 MHz refused: fv 4100 MHz above the chip's 4000 MHz\n"),
                  std::string::npos)
            << serve.log();
        // The first load, then function, R and N (B = 270, A = 5 with 8/9).
        const std::vector<std::string> words = chipWords(serve.file("rec.bin"), 24);
        ASSERT_EQ(words.size(), 7u);
        EXPECT_EQ(tail(words, 4), (std::vector<std::string>{"0x1F8092", "0x0000C8", "0x010E15"}));
    }
}

// The chips' limits where the existing rules show: a warning (the chip
// may still work) on row 24 with the words sent, a refusal (it cannot) on
// row 24 with nothing sent; the rig refusing both and serve logging why.
TEST(ChipsE2E, TheChipsLimitsShowOnRow24AndInServesLog) {
    {
        ProgramRun run(std::nullopt, {"--chip=adf4106"});
        TerminalSession& t = run.term();
        ASSERT_TRUE(t.waitForText(13, "*** NO   pllset.dat    !!! ***")) << t.screenText();
        run.type("\r");
        ASSERT_TRUE(t.waitForText(22, "N =  29000")) << t.screenText();
        EXPECT_EQ(t.trimmedRow(24), "");
        run.type("1");
        run.type("100\r");
        ASSERT_TRUE(t.waitForText(22, "N =    500")) << t.screenText();
        EXPECT_NE(t.trimmedRow(24).find("fv 100 MHz below fvmin 500 MHz"), std::string::npos) << t.trimmedRow(24);
        EXPECT_EQ(chipWords(run.readFile("rec.bin"), 24).size(), 7u) << "loaded as it is";
        run.type("x");
        EXPECT_EQ(t.waitExit().code, 0);
    }
    {
        ProgramRun run("2400,0,50,1,.1,1,632,1\r\n", {"--chip=adf4351,pfdmax_int=50M"});
        TerminalSession& t = run.term();
        ASSERT_TRUE(t.waitUntil([&] { return chipWords(run.readFile("rec.bin"), 32).size() == 6; }))
            << t.screenText();
        EXPECT_NE(t.trimmedRow(20).find("INT =    48  FRAC =    0"), std::string::npos) << t.trimmedRow(20);
        EXPECT_NE(t.trimmedRow(21).find("band sel. 100"), std::string::npos) << t.trimmedRow(21);
        run.type("1");
        run.type("2400.01\r");
        ASSERT_TRUE(t.waitUntil([&] {
            return t.screenText().find("adf4351: fPFD 50 MHz is above 32 MHz for a fractional channel: raise R") !=
                   std::string::npos;
        })) << t.screenText();
        EXPECT_EQ(chipWords(run.readFile("rec.bin"), 32).size(), 6u) << "nothing sent";
        // The entry asks again: an integer channel loads.
        run.type("2350\r");
        ASSERT_TRUE(t.waitUntil([&] { return chipWords(run.readFile("rec.bin"), 32).size() == 12; }))
            << t.screenText();
        EXPECT_NE(t.trimmedRow(20).find("INT =    47  FRAC =    0"), std::string::npos) << t.trimmedRow(20);
        run.type("x");
        EXPECT_EQ(t.waitExit().code, 0);
    }
    {
        ServeRun serve("2400,0,50,1,.1,1,632,1\r\n", {"--chip=adf4351,pfdmax_int=50M"});
        ASSERT_NE(serve.port(), 0) << serve.log();
        const ToolRun refused = rigctl(serve.port(), {"F", "2400010000", "f"}, serve.dir().path());
        EXPECT_TRUE(refused.out.ends_with("Invalid parameter\n\n2400000000\n")) << refused.out;
        serve.child().signal(SIGTERM);
        EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
        EXPECT_NE(serve.log().find("ravelock: rig: set fs = 2400.01 MHz refused: adf4351: fPFD 50 MHz is above 32 MHz "
                                   "for a fractional channel: raise R\n"),
                  std::string::npos)
            << serve.log();
    }
    {
        ServeRun serve(std::nullopt, {"--chip=adf4113"});
        ASSERT_NE(serve.port(), 0) << serve.log();
        const ToolRun refused = rigctl(serve.port(), {"F", "199800000", "f"}, serve.dir().path());
        EXPECT_TRUE(refused.out.ends_with("Invalid parameter\n\n3500000000\n")) << refused.out;
        serve.child().signal(SIGTERM);
        EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
        EXPECT_NE(serve.log().find("ravelock: rig: set fs = 199.8 MHz refused: fv 199.8 MHz below fvmin 200 MHz\n"),
                  std::string::npos)
            << serve.log();
    }
}

}  // namespace
}  // namespace rl::test
