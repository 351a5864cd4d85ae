// The rig's replies while the program hops with t = 1.1 (a 1 s wait between
// hops), measured from outside: the real program in a real terminal with a
// record port and --listen, one loopback client. A get (`f`) is answered
// whatever the hopping is doing; a set ends hopping and is answered once its
// own words are loaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/chip_model.h"
#include "e2e/program_run.h"
#include "load_average.h"
#include "process_cpu.h"
#include "support/loopback_client.h"

namespace {

using rl::LatchedWord;
using rl::WordKind;
using rl::test::Key;
using rl::test::ProgramRun;
using rl::test::TcpClient;
using rl::test::TerminalSession;
using Clock = std::chrono::steady_clock;

// t = 1.1, twait = 1: hopping between 500 and 500.125 MHz, a hop a second.
constexpr const char* kHopEverySecond = "500,0,12.8000001907349,10,1.1,1,632,1024\r\n";

// Nearest-rank percentiles: p99 of 100 is the second largest, of 1000 the
// 990th.
void percentiles(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto rank = [&](size_t percent) { return ms[(ms.size() * percent + 99) / 100 - 1]; };
    state.counters["p50_ms"] = rank(50);
    state.counters["p99_ms"] = rank(99);
    state.counters["max_ms"] = ms.back();
}

// Sends one request line and reads its one-line reply; false when none came
// within timeoutMs.
bool ask(TcpClient& c, const std::string& line, int timeoutMs = 5000) {
    c.clear();
    c.send(line);
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (c.got().find('\n') == std::string::npos) {
        if (Clock::now() >= end) return false;
        c.readAtLeast(1, 200);
    }
    return true;
}

// A get's reply: the frequency in Hz, digits and a line end.
bool isFrequencyLine(const std::string& reply) {
    return reply.size() >= 2 && reply.back() == '\n' &&
           std::all_of(reply.begin(), reply.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

// Waits, reading the terminal meanwhile, until the recording holds n words.
bool waitWords(ProgramRun& run, size_t n, int timeoutMs = 5000) {
    TerminalSession& t = run.term();
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (run.words().size() < n) {
        if (Clock::now() >= end) return false;
        t.pump(1);
    }
    return true;
}

// The program with t = 1.1 and the rig server, at its main screen, with the
// load average recorded; nullptr (the reason given to state) when the main
// screen did not show.
std::unique_ptr<ProgramRun> startProgram(benchmark::State& state, const std::string& binary = RAVELOCK_BINARY) {
    state.counters["loadavg_1min"] = rl::bench::loadAverage1();
    const std::string settings = kHopEverySecond;
    auto run = std::make_unique<ProgramRun>([&](ProgramRun& r) { r.writeFile("pllset.dat", settings); },
                                            std::vector<std::string>{"--listen=0"}, true, rl::test::StartUp::GivenKtd,
                                            binary);
    if (!run->waitMainScreen()) {
        state.SkipWithError("the main screen did not show");
        return nullptr;
    }
    return run;
}

// 1000 gets, each sent once the one before was answered, starting right
// after the first hop. The argument is the pause in ms between a reply and
// the next get: 0 sends them back to back (all within one dwell), 10 spreads
// them over about ten hops, so that some meet a hop and the dwell's end.
void BM_GetWhileHoppingOneSecond(benchmark::State& state) {
    const int pauseMs = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const std::unique_ptr<ProgramRun> started = startProgram(state);
        if (!started) return;
        ProgramRun& run = *started;
        TerminalSession& t = run.term();
        TcpClient client(run.waitRemotePort());
        const size_t before = run.words().size();
        t.sendKey(Key::Up);
        // the Up's reference and divider words, then the first hop
        if (!waitWords(run, before + 3)) {
            state.SkipWithError("hopping did not start");
            return;
        }
        const size_t hopping = run.words().size();
        std::vector<double> ms;
        std::set<std::string> replies;
        for (int i = 0; i < 1000; ++i) {
            const auto t0 = Clock::now();
            const bool answered = ask(client, "f\n");
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (!answered || !isFrequencyLine(client.got())) {
                state.SkipWithError(("get " + std::to_string(i) + " answered \"" + client.got() + "\"").c_str());
                return;
            }
            replies.insert(client.got());
            if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            t.pump(0);
        }
        // the base and the shifted frequency, when the gets met a hop
        state.counters["distinct_replies"] = static_cast<double>(replies.size());
        state.counters["hops_during_gets"] = static_cast<double>(run.words().size() - hopping);
        percentiles(state, ms);
    }
}
BENCHMARK(BM_GetWhileHoppingOneSecond)->Arg(0)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

// 100 trials of: Up, wait for the first hop's divider word, wait a little
// more (0 to 940 ms, a different point of the dwell each trial), send
// "F 435000000", time it to its "RPRT 0". The set's reference and divider
// words must be the last ones then, and the next Up must start with a
// reference word (no hop came after the set).
void BM_SetEndingHopping(benchmark::State& state) {
    for (auto _ : state) {
        const std::unique_ptr<ProgramRun> started = startProgram(state);
        if (!started) return;
        ProgramRun& run = *started;
        TerminalSession& t = run.term();
        TcpClient client(run.waitRemotePort());
        std::vector<double> ms;
        for (int i = 0; i < 100; ++i) {
            const size_t before = run.words().size();
            t.sendKey(Key::Up);
            if (!waitWords(run, before + 3)) {
                state.SkipWithError(("trial " + std::to_string(i) + ": hopping did not start").c_str());
                return;
            }
            const std::vector<LatchedWord> started = run.words();
            if (started[before].kind != WordKind::Reference || started[before + 1].kind != WordKind::Divider ||
                started[before + 2].kind != WordKind::Divider) {
                state.SkipWithError(("trial " + std::to_string(i) + ": not the Up's words, then a hop").c_str());
                return;
            }
            // 37 and 100 are coprime: each of the 100 points once
            std::this_thread::sleep_for(std::chrono::microseconds((i * 37 % 100) * 9500));
            const auto t0 = Clock::now();
            const bool answered = ask(client, "F 435000000\n");
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (!answered || client.got() != "RPRT 0\n") {
                state.SkipWithError(("trial " + std::to_string(i) + ": the set answered \"" + client.got() + "\"").c_str());
                return;
            }
            const std::vector<LatchedWord> all = run.words();
            if (all.size() < 2 || all[all.size() - 2].kind != WordKind::Reference || all.back().N != 271 ||
                all.back().A != 112) {
                state.SkipWithError(("trial " + std::to_string(i) + ": the set's words are not the last").c_str());
                return;
            }
        }
        // nothing more comes once the last set ended hopping
        const size_t last = run.words().size();
        state.counters["words_after_last_set"] = static_cast<double>(run.settledWords(1500) - last);
        state.counters["trials"] = static_cast<double>(ms.size());
        percentiles(state, ms);
    }
}
BENCHMARK(BM_SetEndingHopping)->Iterations(1)->Unit(benchmark::kSecond);

// The trials of BM_SetEndingHopping for two builds of the program side by
// side: this one and the one $RAVELOCK_BENCH_BASELINE names (another build,
// such as the commit before a change), both running at once, their trials
// taken in turn, so that both meet the same machine: a difference between
// two builds that one run after the other cannot tell from the machine's
// drift. For each, the reply's p50 and the program's own CPU time for the
// set (from before the set is sent until the program is idle again, 20 ms
// after the reply: reading the request, the words, the recording, the
// screen and the reply), which the wake-ups of the machine do not enter.
// Without the variable it is skipped.
void BM_SetEndingHoppingSideBySide(benchmark::State& state) {
    const char* other = std::getenv("RAVELOCK_BENCH_BASELINE");
    if (!other || !*other) {
        state.SkipWithError("set RAVELOCK_BENCH_BASELINE to the other build's binary");
        return;
    }
    for (auto _ : state) {
        struct Side {
            std::unique_ptr<ProgramRun> run;
            std::unique_ptr<TcpClient> client;
            std::vector<double> ms, cpuUs;
        };
        std::array<Side, 2> sides;
        for (size_t k = 0; k < sides.size(); ++k) {
            sides[k].run = startProgram(state, k == 0 ? std::string(RAVELOCK_BINARY) : std::string(other));
            if (!sides[k].run) return;
            sides[k].client = std::make_unique<TcpClient>(sides[k].run->waitRemotePort());
        }
        const int trials = static_cast<int>(state.range(0));
        for (int i = 0; i < trials; ++i) {
            for (size_t k = 0; k < sides.size(); ++k) {
                // this build first in even trials, the other first in odd ones
                Side& side = sides[(k + static_cast<size_t>(i)) % 2];
                ProgramRun& run = *side.run;
                const size_t before = run.words().size();
                run.term().sendKey(Key::Up);
                if (!waitWords(run, before + 3)) {
                    state.SkipWithError(("trial " + std::to_string(i) + ": hopping did not start").c_str());
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds((i * 37 % 100) * 4500));
                const pid_t pid = run.term().pid();
                const double cpu0 = rl::bench::cpuNanoseconds(pid);
                const auto t0 = Clock::now();
                const bool answered = ask(*side.client, "F 435000000\n");
                side.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (!answered || side.client->got() != "RPRT 0\n") {
                    state.SkipWithError(("trial " + std::to_string(i) + ": the set answered \"" +
                                         side.client->got() + "\"").c_str());
                    return;
                }
                run.term().pump(20);
                side.cpuUs.push_back((rl::bench::cpuNanoseconds(pid) - cpu0) / 1000.0);
                const std::vector<LatchedWord> all = run.words();
                if (all.size() < 2 || all.back().N != 271 || all.back().A != 112) {
                    state.SkipWithError(("trial " + std::to_string(i) + ": the set's words are not the last").c_str());
                    return;
                }
            }
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[(v.size() + 1) / 2 - 1];
        };
        state.counters["this_p50_ms"] = median(sides[0].ms);
        state.counters["baseline_p50_ms"] = median(sides[1].ms);
        state.counters["this_cpu_p50_us"] = median(sides[0].cpuUs);
        state.counters["baseline_cpu_p50_us"] = median(sides[1].cpuUs);
        state.counters["reply_ratio"] = median(sides[0].ms) / median(sides[1].ms);
        state.counters["cpu_ratio"] = median(sides[0].cpuUs) / median(sides[1].cpuUs);
    }
}
BENCHMARK(BM_SetEndingHoppingSideBySide)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
