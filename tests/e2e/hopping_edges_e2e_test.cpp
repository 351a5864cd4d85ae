// Hopping at its edges, in the real program: no wait at all between hops, a
// dwell too long to count, one too long for the clock, and the network
// served whatever the dwell.
#include <gtest/gtest.h>

#include <string>

#include "e2e/net_peers.h"
#include "e2e/program_run.h"

namespace rl::test {
namespace {

// t = 0.1: twait = 0, one hop right after the other. A client is answered
// while it hops, and a set ends hopping and is answered after its own word.
TEST(HoppingEdgesE2E, WithNoWaitBetweenHopsTheNetworkIsServed) {
    ProgramRun run("500,0,12.8000001907349,10,.1,0,632,1024\r\n", {"--listen=0"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    TcpClient client(run.waitRemotePort());
    ASSERT_TRUE(client.connected());

    t.sendKey(Key::Up);
    ASSERT_TRUE(run.waitWords(200)) << "hopping did not start";
    client.send("f\n");
    const std::string made = client.readAtLeast(10, 5000);
    EXPECT_TRUE(made == "500000007\n" || made == "500125007\n") << made;
    const size_t atAnswer = run.words().size();
    EXPECT_TRUE(run.waitWords(atAnswer + 100)) << "hopping stopped after a get";

    client.clear();
    client.send("F 435000000\n");
    EXPECT_EQ(client.readAtLeast(7, 5000), "RPRT 0\n");
    const auto atSet = run.words();
    ASSERT_GE(atSet.size(), 2u);
    // The set's own words are the last ones: nothing hops after it.
    EXPECT_EQ(atSet[atSet.size() - 2].kind, WordKind::Reference);
    EXPECT_EQ(atSet.back().kind, WordKind::Divider);
    EXPECT_EQ(atSet.back().N, 271);
    EXPECT_EQ(atSet.back().A, 112);
    EXPECT_EQ(run.settledWords(), atSet.size());
    EXPECT_TRUE(t.waitForText(10, "1.  fs = 435.000010 MHz")) << t.screenText();
}

// A twait whose pass count (twait x ktd, in single precision) overflows:
// Up is refused as a step would be, nothing is loaded, and the operator's
// values stay, whether the file or an entry set them.
TEST(HoppingEdgesE2E, ADwellTooLongToCountIsRefusedAtUp) {
    struct Case {
        const char* name;
        const char* settings;
        const char* typed;  // before Up
        const char* saved;
    };
    const Case cases[] = {
        {"from the file", "500,0,12.8000001907349,10,1E+35,1E+35,632,1024\r\n", "",
         "500,0,12.8000001907349,10,1E+35,1E+35,632,1024\r\n"},
        {"from an entry", kDefaultLine, "41E35\r", "500,0,12.8000001907349,10,1E+35,1E+35,632,1024\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(std::string(c.settings));
        TerminalSession& t = run.term();
        ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
        if (*c.typed != '\0') run.type(c.typed);
        const size_t before = run.settledWords();
        run.key(Key::Up);
        EXPECT_TRUE(t.waitForText(24, "Overflow")) << t.screenText();
        EXPECT_EQ(run.settledWords(), before) << "nothing may be loaded";
        EXPECT_EQ(t.screenText().find("NO   pllset.dat"), std::string::npos);
        // Not hopping: a step acts at once.
        run.key(Key::Right);
        EXPECT_TRUE(t.waitForText(10, "1.  fs = 500.125010 MHz")) << t.screenText();
        run.key(Key::Left);
        EXPECT_EQ(run.settledWords(), before + 4);
        run.type("x");
        EXPECT_EQ(t.waitExit().code, 0);
        EXPECT_EQ(run.readFile("pllset.dat"), c.saved);
    }
}

// twait = 1E12 s counts, but is far beyond the clock: the dwell waits (no
// hop follows the first one), the network is served, and a stop key while
// the base frequency is on ends hopping with nothing more loaded.
TEST(HoppingEdgesE2E, ADwellTooLongForTheClockWaitsAndAStopKeyEndsIt) {
    ProgramRun run("500,0,12.8000001907349,10,1E+12,1E+12,632,1024\r\n", {"--listen=0"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    TcpClient client(run.waitRemotePort());
    ASSERT_TRUE(client.connected());
    const size_t before = run.settledWords();

    run.key(Key::Up);
    EXPECT_EQ(run.settledWords(1000), before + 2) << "reference and base, then the dwell";
    client.send("f\n");
    EXPECT_EQ(client.readAtLeast(10, 5000), "500000007\n");
    const std::string screen = t.screenText();
    run.key(Key::Down);
    EXPECT_EQ(run.settledWords(), before + 2);
    EXPECT_EQ(t.screenText(), screen);
    // Hopping has ended: a step acts.
    run.key(Key::Right);
    EXPECT_TRUE(t.waitForText(10, "1.  fs = 500.125010 MHz")) << t.screenText();
    EXPECT_EQ(run.settledWords(), before + 4);
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
    EXPECT_EQ(run.readFile("pllset.dat"), "500.125000001863,0,12.8000001907349,10,1E+12,1E+12,632,1024\r\n");
}

}  // namespace
}  // namespace rl::test
