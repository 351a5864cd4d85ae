// The MAX2870 / MAX2871 in the real program: the main screen with their
// numbers and words, the power-up sequence and then only the registers that
// change, a channel the chip cannot make refused at the entry, hopping by R0
// alone, the fifth info page; and serve with Hamlib's rigctl.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/chip_model.h"
#include "e2e/net_peers.h"
#include "e2e/program_run.h"

namespace rl::test {
namespace {

// The 32-bit words latched from a recording, as "0x..." text.
std::vector<std::string> chipWords(const std::string& recording) {
    ChipModel chip;
    chip.takeWordsOf(32);
    for (char b : recording) chip.writeByte(static_cast<uint8_t>(b));
    std::vector<std::string> out;
    for (const LatchedWord& w : chip.words()) {
        if (w.bitCount != 32) {
            out.push_back("breach: " + w.bits);
            continue;
        }
        char text[16];
        std::snprintf(text, sizeof text, "0x%08lX", std::stoul(w.bits, nullptr, 2));
        out.push_back(text);
    }
    return out;
}

std::vector<std::string> tail(const std::vector<std::string>& v, size_t from) {
    return from >= v.size() ? std::vector<std::string>{} : std::vector<std::string>(v.begin() + from, v.end());
}

// The MAX2871 from its defaults (433.92 MHz, fo = 25 MHz, R = 1).
TEST(Max287xE2E, TheMax2871RunsTheMainScreen) {
    ProgramRun run(std::nullopt, {"--chip=max2871"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(t.waitForText(13, "*** NO   pllset.dat    !!! ***")) << t.screenText();
    run.type("\r");
    ASSERT_TRUE(t.waitForText(23, "R0 004510B0")) << t.screenText();
    EXPECT_EQ(t.trimmedRow(6), "         for Maxim MAX2871 circuits");
    EXPECT_EQ(t.trimmedRow(15), "         Functions:                              -> fPFD =25000.000 kHz");
    EXPECT_EQ(t.trimmedRow(20), "         N =   138  F =  534  M =  625  R =    1  div. =   8  frac-N");
    EXPECT_EQ(t.trimmedRow(21), "         made 433.920000000 MHz, +0.000 Hz from fs + fi   BS  500");
    EXPECT_EQ(t.trimmedRow(22), "         R5 00400005     R4 61BF403C     R3 000007D3");
    EXPECT_EQ(t.trimmedRow(23), "         R2 18006E42     R1 20009389     R0 004510B0");
    const auto words = [&] { return chipWords(run.readFile("rec.bin")); };
    const std::vector<std::string> six{"0x00400005", "0x61BF403C", "0x000007D3",
                                       "0x18006E42", "0x20009389", "0x004510B0"};
    // The power-up sequence: R5, then R4 .. R0, then R5 .. R0 again.
    std::vector<std::string> powerUp = six;
    powerUp.insert(powerUp.end(), six.begin(), six.end());
    ASSERT_TRUE(t.waitUntil([&] { return words().size() == 12; })) << words().size();
    EXPECT_EQ(words(), powerUp);

    // 7 GHz is no channel of the chip: the entry says why and asks again.
    run.type("1");
    run.type("7000\r");
    EXPECT_NE(t.screenText().find("max2871: the channel 7000 MHz is outside 23.4375-6000 MHz\nRedo from start"),
              std::string::npos)
        << t.screenText();
    EXPECT_EQ(words().size(), 12u);
    // 3 GHz: integer-N with the divider 1: R4, R2, R1 and R0.
    run.type("3000\r");
    ASSERT_TRUE(t.waitUntil([&] { return words().size() == 16; })) << words().size();
    EXPECT_EQ(tail(words(), 12), (std::vector<std::string>{"0x618F403C", "0x18006F42", "0x00008011", "0x803C0000"}));
    EXPECT_EQ(t.trimmedRow(20), "         N =   120  F =    0  M =    2  R =    1  div. =   1  int-N");
    EXPECT_EQ(t.trimmedRow(21), "         made 3000.000000000 MHz, +0.000 Hz from fs + fi   BS  500");

    // A tenth of a second between hops (t = 0.2 gives twait = 0.1): the
    // same channel, so its full update is R0 alone.
    run.type("t");
    run.type("0.2\r");
    ASSERT_TRUE(t.waitUntil([&] { return words().size() == 17; })) << words().size();
    EXPECT_EQ(words().back(), "0x803C0000");
    // Hopping by one 10 kHz channel: fractional-N there, then R0 alone.
    const size_t before = words().size();
    t.sendKey(Key::Up);
    ASSERT_TRUE(t.waitUntil([&] { return words().size() >= before + 8; }, 10000)) << words().size();
    t.sendKey(Key::Esc);
    run.settledWords(1800);
    // The words from the hopping's start on.
    const std::vector<std::string> all = words();
    const std::vector<std::string> hop(all.begin() + static_cast<long>(before), all.end());
    // The base is the same channel: its full update is R0 alone.
    ASSERT_GE(hop.size(), 4u);
    EXPECT_EQ(hop[0], "0x803C0000");
    // 3000.01 MHz: N 120 F 1 / M 2500, fractional-N (R2 LDF, R1 CPL and M), then R0.
    EXPECT_EQ(std::vector<std::string>(hop.begin() + 1, hop.begin() + 4),
              (std::vector<std::string>{"0x18006E42", "0x2000CE21", "0x003C0008"}));
    EXPECT_EQ(words().back(), "0x803C0000") << "hopping ends on the base";

    // The fifth info page is the chip's, with the unconfirmed default marked.
    run.key(Key::F1);
    for (int page = 2; page <= 5; ++page) run.type(" ");
    EXPECT_EQ(t.trimmedRow(2), "    MAX2871   (--chip=max2871)");
    EXPECT_NE(t.screenText().find("dblmax=30M*"), std::string::npos) << t.screenText();
    EXPECT_NE(t.screenText().find("* a default no source confirms: check it on the bench"), std::string::npos);
    EXPECT_NE(t.screenText().find("CE high"), std::string::npos) << t.screenText();
    run.key(Key::Esc);
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// serve with the MAX2870: the rig's span is 23.4375 MHz to 6 GHz less fi in
// steps of spacing, a set outside it is refused and logged, and the
// frequency made comes back in whole Hz.
TEST(Max287xE2E, TheRigFollowsTheMax2870) {
    ServeRun serve("433.92,0.5,25,1,.1,1,632,1\r\n", {"--chip=max2870,spacing=12.5k"});
    ASSERT_NE(serve.port(), 0) << serve.log();
    const ToolRun got = rigctl(serve.port(), {"f", "F", "145000000", "f"}, serve.dir().path());
    // 434.42 MHz lies nearest the channel 434.425 MHz; less 0.5 MHz.
    EXPECT_EQ(got.out, "433925000\n145000000\n") << got.err;
    const std::string state = serve.exchange("\\dump_state\nq\n");
    EXPECT_NE(state.find("\n22937500.000000 5999500000.000000 0x20 "), std::string::npos) << state;
    EXPECT_NE(state.find("\n0x20 12500\n"), std::string::npos) << state;
    const ToolRun refused = rigctl(serve.port(), {"F", "6000000000", "f"}, serve.dir().path());
    EXPECT_TRUE(refused.out.ends_with("Invalid parameter\n\n145000000\n")) << refused.out;
    serve.child().signal(SIGTERM);
    EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
    const std::string log = serve.log();
    EXPECT_NE(log.find("ravelock: loaded fs = 433.92 MHz: N = 139, F = 2, M = 125, R = 1, divider 8, "
                       "433925000 Hz made\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ravelock: rig: set fs = 6000 MHz refused: max2870: the channel 6000.5 MHz is outside "
                       "23.4375-6000 MHz\n"),
              std::string::npos)
        << log;
    // The power-up sequence, then the set: 145.5 MHz (N 186 + 6 / 25) needs
    // the divider 32 (R4) and a new M (R1), then R0.
    const std::vector<std::string> words = chipWords(serve.file("rec.bin"));
    ASSERT_EQ(words.size(), 15u);
    EXPECT_EQ(words[11], "0x00458010");
    EXPECT_EQ(tail(words, 12), (std::vector<std::string>{"0x61DF403C", "0x200080C9", "0x005D0030"}));
}

}  // namespace
}  // namespace rl::test
