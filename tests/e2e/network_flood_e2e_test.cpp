// The operator is not locked out by a flood of clients: with 60 clients
// streaming sets as fast as they can, the keys still act at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "e2e/net_peers.h"
#include "e2e/program_run.h"
#include "support/flood_clients.h"

namespace rl::test {
namespace {

TEST(NetworkFloodE2E, SixtyClientsStreamingSetsDoNotHoldUpTheKeys) {
    ProgramRun run(std::string(kDefaultLine), {"--listen=0"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    const uint16_t port = run.waitRemotePort();
    ASSERT_NE(port, 0) << t.screenText();
    // The screen is looked at after every piece of output, not once the
    // (never ending) stream of updates pauses.
    t.setPumpLimit(1);
    FloodClients flood(port, 60, "F 435000000\nF 435125000\n");
    ASSERT_TRUE(t.waitForText(4, "60 clients", 20000)) << t.screenText();
    ASSERT_TRUE(waitFor([&] { return flood.replies() > 1000; })) << "the clients are not being answered";

    // ";" opens the info pages, "A" leaves them: each changes the screen.
    std::vector<double> latencies;
    for (int i = 0; i < 50; ++i) {
        const bool open = i % 2 == 0;
        const auto sent = SteadyClock::now();
        t.send(open ? ";" : "A");
        ASSERT_TRUE(t.waitUntil(
            [&] { return (t.rowText(3).find("Remarks on Ravelock") != std::string::npos) == open; }, 20000))
            << "key " << i << "\n" << t.screenText();
        latencies.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
    }
    const size_t replies = flood.replies();
    std::sort(latencies.begin(), latencies.end());
    const double p99 = latencies[latencies.size() * 99 / 100];
    EXPECT_LT(p99, 200.0) << "key latency p99 with 60 clients streaming sets (ms); median " << latencies[25];
    EXPECT_TRUE(waitFor([&] { return flood.replies() > replies + 1000; })) << "the clients were not served meanwhile";
    flood.stop();
    EXPECT_TRUE(t.running());
}

}  // namespace
}  // namespace rl::test
