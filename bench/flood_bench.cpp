// The program under hostile load and at the edges of hopping, measured from
// outside: a client's get while hopping with no wait between hops, a stop
// key while the base frequency is on, the keys while 60 clients stream sets,
// and the size of serve while 60 clients send long lines of commands and
// never read a reply.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/net_peers.h"
#include "e2e/program_run.h"
#include "support/flood_clients.h"

namespace {

using rl::test::FloodClients;
using rl::test::Key;
using rl::test::ProgramRun;
using rl::test::ServeRun;
using rl::test::TcpClient;
using rl::test::TerminalSession;
using Clock = std::chrono::steady_clock;

void percentiles(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["max_ms"] = ms.back();
}

// t = 0.1: 200 gets, each sent once the one before was answered.
void BM_GetWhileHoppingWithNoWait(benchmark::State& state) {
    for (auto _ : state) {
        ProgramRun run("500,0,12.8000001907349,10,.1,0,632,1024\r\n", {"--listen=0"});
        TerminalSession& t = run.term();
        run.waitMainScreen();
        TcpClient client(run.waitRemotePort());
        t.sendKey(Key::Up);
        t.waitUntil([] { return false; }, 500);
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            client.clear();
            const auto t0 = Clock::now();
            client.send("f\n");
            client.readAtLeast(10, 5000);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        percentiles(state, ms);
    }
}
BENCHMARK(BM_GetWhileHoppingWithNoWait)->Iterations(1)->Unit(benchmark::kSecond);

// 50 keys (";" and "A", each of which redraws) while 60 clients stream sets:
// from the key's byte sent to its first change on the screen.
void BM_KeyWhileSixtyClientsStreamSets(benchmark::State& state) {
    for (auto _ : state) {
        ProgramRun run(std::string(rl::test::kDefaultLine), {"--listen=0"});
        TerminalSession& t = run.term();
        run.waitMainScreen();
        FloodClients flood(run.waitRemotePort(), 60, "F 435000000\nF 435125000\n");
        t.waitForText(4, "60 clients", 20000);
        t.setPumpLimit(1);
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            const bool open = i % 2 == 0;
            const auto sent = Clock::now();
            t.send(open ? ";" : "A");
            t.waitUntil([&] { return (t.rowText(3).find("Remarks on Ravelock") != std::string::npos) == open; },
                        20000);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        state.counters["client_replies"] = static_cast<double>(flood.replies());
        percentiles(state, ms);
    }
}
BENCHMARK(BM_KeyWhileSixtyClientsStreamSets)->Iterations(1)->Unit(benchmark::kSecond);

// t = 2.1: Down while the base frequency is on, with Right in the same
// burst: the step's words can come only once hopping has ended, so the time
// from the burst sent to the step's divider word bounds how fast the stop
// key acts. Ten times.
void BM_StopKeyWhileTheBaseIsOn(benchmark::State& state) {
    for (auto _ : state) {
        ProgramRun run("500,0,12.8000001907349,10,2.1,2,632,1024\r\n");
        TerminalSession& t = run.term();
        run.waitMainScreen();
        std::vector<double> ms;
        for (int i = 0; i < 10; ++i) {
            const size_t before = run.settledWords(300);
            t.sendKey(Key::Up);
            run.waitWords(before + 2);
            t.waitUntil([] { return false; }, 100);
            const auto sent = Clock::now();
            t.send(TerminalSession::keySequence(Key::Down, true) + TerminalSession::keySequence(Key::Right, true));
            // The recording is watched directly: the terminal need not be read.
            bool stepped = false;
            while (!(stepped = run.words().size() >= before + 4) && Clock::now() - sent < std::chrono::seconds(5)) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            state.counters["extra_words"] += static_cast<double>(run.settledWords(300) - (before + 4));
            if (!stepped) break;
        }
        percentiles(state, ms);
    }
}
BENCHMARK(BM_StopKeyWhileTheBaseIsOn)->Iterations(1)->Unit(benchmark::kSecond);

// A process's resident size (VmRSS) and its peak (VmHWM), in MB.
std::pair<double, double> residentMb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    double rss = 0, hwm = 0, kb = 0;
    while (in >> key) {
        if (key == "VmRSS:" && in >> kb) rss = kb / 1024;
        if (key == "VmHWM:" && in >> kb) hwm = kb / 1024;
    }
    return {rss, hwm};
}

// 60 clients each sending 4 KiB lines of one-letter commands, never reading.
void serveSizeWithDeafClients(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        ServeRun serve;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double idle = residentMb(serve.child().pid()).first;
        std::string line;
        while (line.size() + command.size() + 2 <= 4096) line += command + " ";
        line += "\n";
        {
            FloodClients flood(serve.port(), 60, line, false);
            std::this_thread::sleep_for(std::chrono::seconds(10));
        }
        const auto [rss, peak] = residentMb(serve.child().pid());
        state.counters["idle_mb"] = idle;
        state.counters["peak_mb"] = peak;
        state.counters["peak_over_idle_mb"] = peak - idle;
        state.counters["after_mb"] = rss;
    }
}
void BM_ServeSizeSixtyDeafClientsGets(benchmark::State& state) { serveSizeWithDeafClients(state, "f"); }
void BM_ServeSizeSixtyDeafClientsCaps(benchmark::State& state) { serveSizeWithDeafClients(state, "1"); }
BENCHMARK(BM_ServeSizeSixtyDeafClientsGets)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ServeSizeSixtyDeafClientsCaps)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
