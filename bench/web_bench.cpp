// The web panel measured from outside over loopback, against ravelock serve
// with --http: how far a page's screen is behind the program, as the time
// from an operation sent to the first screen event that shows it; and the
// spacing of screen events while hopping without a wait.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/net_peers.h"

namespace {

using rl::test::ServeRun;
using rl::test::TcpClient;
using Clock = std::chrono::steady_clock;

// Reads the port from the program's log, polling until the panel's line appears, and returns 0 if
// the wait ends without it. The benchmarks start the server with port 0, so the system picks the
// port and the log is where it can be learnt.
uint16_t webPort(ServeRun& serve) {
    uint16_t port = 0;
    rl::test::waitFor([&] {
        const std::string log = serve.log();
        const size_t at = log.find("web panel on http://127.0.0.1:");
        if (at == std::string::npos) return false;
        // 30 is the length of the searched text, so the number starts right there, and stoul stops
        // at the first character that is not a digit.
        port = static_cast<uint16_t>(std::stoul(log.substr(at + 30)));
        return true;
    });
    return port;
}

// "Connection: close" makes the server end the connection after its reply, which is what lets the
// callers use readToEnd on it.
std::string post(uint16_t port, const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sorts its own copy, so the caller's order stays. The index is p times the size, cut to the last
// element: for 50 values, 0.5 gives index 25, 0.99 gives 49, and 1.0 gives 50, cut to 49, the
// maximum. v must not be empty.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_PageBehindTheProgram(benchmark::State& state) {
    ServeRun serve(std::nullopt, {"--http=127.0.0.1:0"});
    const uint16_t port = webPort(serve);
    TcpClient page(port);
    page.send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    // The event stream must be running before the first operation is timed.
    page.readUntilLine("event: state", 5000);
    std::vector<double> lags;
    const auto pause = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(pause);
            // Alternating two values makes each set change the screen.
            const std::string fs = i % 2 == 0 ? "435" : "436";
            const std::string shown = "1.  fs = " + fs + ".00001";
            // The search starts at what has arrived so far, since the same frequency was already
            // shown two rounds earlier.
            const size_t from = page.got().size();
            const auto sent = Clock::now();
            TcpClient op(port);
            op.send(post(port, "/api/frequency", "{\"mhz\": \"" + fs + "\"}"));
            while (page.got().find(shown, from) == std::string::npos) {
                const size_t before = page.got().size();
                page.readAtLeast(1, 2000);
                // A read that brought nothing ends the wait, and the time spent still goes into
                // lags.
                if (page.got().size() == before) break;
            }
            lags.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            // The operation's own reply is read after the lag is taken, so it does not count.
            op.readToEnd(2000);
        }
    }
    state.counters["p50_ms"] = percentile(lags, 0.5);
    state.counters["p99_ms"] = percentile(lags, 0.99);
    state.counters["max_ms"] = percentile(lags, 1.0);
}
// Arg: the pause before each set, ms (0: right after the last one's frame).
BENCHMARK(BM_PageBehindTheProgram)->Arg(0)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ScreenEventsWhileHopping(benchmark::State& state) {
    ServeRun serve("500,0,12.8000001907349,10,.1,0,632,1024\r\n", {"--http=127.0.0.1:0"});
    const uint16_t port = webPort(serve);
    TcpClient page(port);
    page.send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    page.readUntilLine("event: state", 5000);
    TcpClient on(port);
    on.send(post(port, "/api/hop", "{\"on\": true}"));
    on.readToEnd(2000);
    std::vector<double> gaps;
    for (auto _ : state) {
        auto last = Clock::now();
        // Events received before the measured period are skipped.
        size_t seen = page.got().size();
        const auto end = last + std::chrono::seconds(3);
        while (Clock::now() < end) {
            page.readAtLeast(1, 200);
            const size_t at = page.got().find("event: screen", seen);
            // seen stays put here, so an event name split between two reads is found once the rest
            // arrives.
            if (at == std::string::npos) continue;
            // One past the match, so that the next search finds the following event and not this
            // one again.
            seen = at + 1;
            const auto now = Clock::now();
            gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
    }
    TcpClient off(port);
    off.send(post(port, "/api/hop", "{\"on\": false}"));
    off.readToEnd(2000);
    state.counters["frames"] = static_cast<double>(gaps.size());
    state.counters["gap_p50_ms"] = percentile(gaps, 0.5);
    state.counters["gap_max_ms"] = percentile(gaps, 1.0);
}
BENCHMARK(BM_ScreenEventsWhileHopping)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
