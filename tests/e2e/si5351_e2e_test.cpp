// The Si5351A in the real program: the main screen with its numbers and
// registers, a set within the band and one across its edge (row 24 says
// the PLL was reset), the fifth info page; and serve tuned by a program
// written against Hamlib's Python binding and by rigctl: the span, and a
// thousand sets 10 Hz apart that reset no PLL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/net_peers.h"
#include "e2e/program_run.h"

namespace rl::test {
namespace {

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Si5351E2E, TheSi5351aRunsTheMainScreen) {
    ProgramRun run(std::nullopt, {"--chip=si5351a", "--port=none"}, false);
    TerminalSession& t = run.term();
    ASSERT_TRUE(t.waitForText(13, "*** NO   pllset.dat    !!! ***")) << t.screenText();
    run.type("\r");
    ASSERT_TRUE(t.waitForText(22, "PLLA 26-33: 18 6A 00 0F 73 00 0F E2")) << t.screenText();
    EXPECT_EQ(t.trimmedRow(6), "         for Si5351A clock generators");
    EXPECT_EQ(t.trimmedRow(15), "         Functions:                              -> fref =25000.000 kHz");
    EXPECT_EQ(t.trimmedRow(20), "         PLLA 34 + 5647/6250  VCO 872.588000000 MHz  MS 62  R 1");
    EXPECT_EQ(t.trimmedRow(21), "         made 14.074000000 MHz, +0.000 Hz from fs + fi");
    EXPECT_EQ(t.trimmedRow(23), "         MS0  42-49: 00 01 00 1D 00 00 00 00   16: 4F");

    // 14.2 MHz: the band (MS 62), the PLL alone, no reset.
    run.type("1");
    run.type("14.2\r");
    ASSERT_TRUE(t.waitForText(22, "PLLA 26-33: 00 7D 00 0F 9B 00 00 51")) << t.screenText();
    EXPECT_EQ(t.trimmedRow(21), "         made 14.200000000 MHz, +0.000 Hz from fs + fi");
    // 15 MHz x 62 is past 900 MHz: MS 60 and a reset, said on row 24.
    run.type("1");
    run.type("15\r");
    ASSERT_TRUE(t.waitForText(20, "PLLA 36  VCO 900.000000000 MHz  MS 60  R 1")) << t.screenText();
    EXPECT_NE(t.screenText().find("PLLA reset: the output divider changed (MS 62 to 60)"), std::string::npos)
        << t.screenText();

    // The fifth info page is the chip's, with its wiring on I2C.
    run.key(Key::F1);
    for (int page = 2; page <= 5; ++page) run.type(" ");
    EXPECT_EQ(t.trimmedRow(2), "    Si5351A   (--chip=si5351a)");
    EXPECT_NE(t.screenText().find("address 0x60"), std::string::npos) << t.screenText();
    run.key(Key::Esc);
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
}

// A program written against Hamlib tunes CLK0 1000 times, 10 Hz apart; the
// log shows the first configuration's reset and no other. rigctl reads the
// span and a set outside it is refused.
TEST(Si5351E2E, AThousandHamlibSetsTenHzApartResetNoPll) {
    ServeRun serve("7.074,0,25,1,.1,1,632,1\r\n", {"--chip=si5351a,spacing=10"}, std::string("none"));
    ASSERT_NE(serve.port(), 0) << serve.log();
    const std::string script = serve.dir().file("tune.py");
    writeFile(script,
              "import sys\n"
              "import Hamlib\n"
              "Hamlib.rig_set_debug(Hamlib.RIG_DEBUG_NONE)\n"
              "rig = Hamlib.Rig(Hamlib.RIG_MODEL_NETRIGCTL)\n"
              "rig.set_conf('rig_pathname', '127.0.0.1:' + sys.argv[1])\n"
              "rig.open()\n"
              "failed = 0\n"
              "for i in range(1, 1001):\n"
              "    rig.set_freq(Hamlib.RIG_VFO_CURR, 7074000 + 10 * i)\n"
              "    failed += rig.error_status != 0\n"
              "print('failed', failed, 'freq', int(rig.get_freq()))\n"
              "rig.close()\n");
    const ToolRun tuned =
        runTool({"/usr/bin/python3", script, std::to_string(serve.port())}, serve.dir().path(), 120000);
    EXPECT_EQ(tuned.out, "failed 0 freq 7084000\n") << tuned.err;

    const std::string state = serve.exchange("\\dump_state\nq\n");
    EXPECT_NE(state.find("\n8000.000000 160000000.000000 0x"), std::string::npos) << state;
    const ToolRun refused = rigctl(serve.port(), {"F", "160000001", "f"}, serve.dir().path());
    EXPECT_TRUE(refused.out.ends_with("Invalid parameter\n\n7084000\n")) << refused.out;

    serve.child().signal(SIGTERM);
    EXPECT_EQ(serve.child().wait(), 128 + SIGTERM);
    const std::string log = serve.log();
    EXPECT_EQ(count(log, "rig: set fs = 7."), 1000u) << log.substr(0, 2000);
    EXPECT_NE(log.find("PLLA 35 + 2198/3125, MS 126, R 1, 7084000 Hz made\n"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(count(log, " reset: "), 1u) << log.substr(0, 2000);
    EXPECT_NE(log.find("PLLA reset: the first configuration"), std::string::npos) << log.substr(0, 2000);
}

}  // namespace
}  // namespace rl::test
