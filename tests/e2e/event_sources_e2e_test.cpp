// The event loop serves a second source beside the keyboard whatever the
// keyboard is doing: a client socket gets its answers while a value entry is
// open, while the info pages are shown and in the middle of a hop's dwell,
// and the keys typed meanwhile still act in order.
#include <gtest/gtest.h>

#include <string>

#include "e2e/net_peers.h"
#include "e2e/program_run.h"

namespace rl::test {
namespace {

// One get, answered at once: the frequency made, in Hz.
std::string get(TcpClient& client) {
    client.clear();
    client.send("f\n");
    return client.readAtLeast(10, 3000);
}

TEST(EventSourcesE2E, ASocketIsServedWhileTheKeyboardWaitsAndKeysStayInOrder) {
    // t = 2.1: a dwell of two seconds between hops.
    ProgramRun run("500,0,12.8000001907349,10,2.1,2,632,1024\r\n", {"--listen=0"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    TcpClient client(run.waitRemotePort());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(run.waitWords(2));

    // A value entry is open.
    run.type("3");
    ASSERT_TRUE(t.waitForText(8, "c : ?")) << t.screenText();
    EXPECT_EQ(get(client), "500000007\n");
    // Keys sent in one burst together with more requests: all of them act, in order.
    client.clear();
    client.send("f\nf\n");
    t.send("7\r6512\r");
    EXPECT_EQ(client.readAtLeast(20, 3000), "500000007\n500000007\n");
    ASSERT_TRUE(t.waitForText(12, "6.  Ref.d.r. R = 512")) << t.screenText();
    EXPECT_TRUE(t.waitForText(12, "3.  c  =   7")) << t.screenText();

    // The info pages are shown.
    run.key(Key::F1);
    ASSERT_TRUE(t.waitForText(0, "Remarks on Ravelock")) << t.screenText();
    // (N x 128 + A) = 20000 with R = 512: the same frequency made.
    const std::string made = get(client);
    EXPECT_EQ(made, "500000007\n");
    run.type("A");
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();

    // In the middle of a dwell: answered long before the next hop is loaded.
    const size_t before = run.settledWords();
    run.key(Key::Up);
    ASSERT_TRUE(run.waitWords(before + 2));  // reference and base; the shifted one comes 2 s later
    EXPECT_EQ(get(client), made);
    // A loop blocked in the dwell would answer only after loading the shifted word.
    EXPECT_EQ(run.words().size(), before + 2) << "the answer waited for the dwell";
    // Esc during the dwell after the base load: hopping ends there.
    run.key(Key::Esc);
    EXPECT_EQ(run.settledWords(2600), before + 2);
    run.type("x");
    EXPECT_EQ(t.waitExit().code, 0);
    EXPECT_EQ(run.readFile("pllset.dat"), "500,0,12.8000001907349,7,2.1,2,632,512\r\n");
}

}  // namespace
}  // namespace rl::test
