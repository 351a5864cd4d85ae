// The network rig measured from outside over loopback: gets and sets per
// second from one client that waits for every reply, against ravelock serve
// and against Hamlib's rigctld -m 1 in the same run; the time from a set
// sent to its reply (which comes after the divider word's last byte is
// written to the record port); and the idle CPU with 32 silent clients.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/net_peers.h"
#include "process_cpu.h"

namespace {

using rl::test::RigctldRun;
using rl::test::ServeRun;
using rl::test::TcpClient;
using Clock = std::chrono::steady_clock;

using rl::bench::cpuSeconds;

// One request and its one-line reply.
bool ask(TcpClient& c, const std::string& line) {
    c.clear();
    c.send(line);
    c.readAtLeast(1, 5000);
    while (c.got().find('\n') == std::string::npos) {
        const size_t before = c.got().size();
        c.readAtLeast(1, 5000);
        if (c.got().size() == before) return false;
    }
    return true;
}

// Requests per second over a fixed time, alternating between the lines.
double rate(uint16_t port, const std::vector<std::string>& lines, double seconds, size_t maxRequests) {
    TcpClient c(port);
    ask(c, lines[0]);  // warm up
    size_t n = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end && n < maxRequests) {
        if (!ask(c, lines[n % lines.size()])) break;
        ++n;
    }
    return static_cast<double>(n) / std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_GetsPerSecond(benchmark::State& state) {
    ServeRun ours;
    RigctldRun theirs;
    double oursRate = 0, theirsRate = 0;
    for (auto _ : state) {
        oursRate = rate(ours.port(), {"f\n"}, 3.0, 10000000);
        theirsRate = rate(theirs.port(), {"f\n"}, 3.0, 10000000);
    }
    state.counters["ravelock_per_s"] = oursRate;
    state.counters["rigctld_per_s"] = theirsRate;
    state.counters["ratio"] = theirsRate > 0 ? oursRate / theirsRate : 0;
}
BENCHMARK(BM_GetsPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

// The gets of BM_GetsPerSecond against this build and the one
// $RAVELOCK_BENCH_BASELINE names (another build, such as the commit before
// a change), both serving at once, in half-second turns, ten each, so that
// both meet the same machine: the median rate of each, and the server's
// own CPU time per get (from /proc/PID/schedstat), which the client and
// the machine's wake-ups do not enter. Without the variable it is skipped.
void BM_GetsPerSecondSideBySide(benchmark::State& state) {
    const char* baseline = std::getenv("RAVELOCK_BENCH_BASELINE");
    if (!baseline || !*baseline) {
        state.SkipWithError("set RAVELOCK_BENCH_BASELINE to the other build's binary");
        return;
    }
    ServeRun ours(std::nullopt, {}, std::nullopt, RAVELOCK_BINARY);
    ServeRun theirs(std::nullopt, {}, std::nullopt, baseline);
    std::vector<double> ourRates, theirRates, ourCpu, theirCpu;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            ServeRun& run = (i % 2 == 0) == (i / 2 % 2 == 0) ? ours : theirs;
            const pid_t pid = run.child().pid();
            const double cpu0 = rl::bench::cpuNanoseconds(pid);
            TcpClient c(run.port());
            ask(c, "f\n");  // warm up
            size_t n = 0;
            const auto start = Clock::now();
            const auto end = start + std::chrono::milliseconds(500);
            while (Clock::now() < end) {
                if (!ask(c, "f\n")) break;
                ++n;
            }
            const double secs = std::chrono::duration<double>(Clock::now() - start).count();
            const double cpuUs = (rl::bench::cpuNanoseconds(pid) - cpu0) / 1000.0 / static_cast<double>(n + 1);
            (&run == &ours ? ourRates : theirRates).push_back(static_cast<double>(n) / secs);
            (&run == &ours ? ourCpu : theirCpu).push_back(cpuUs);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[(v.size() + 1) / 2 - 1];
    };
    state.counters["this_per_s"] = median(ourRates);
    state.counters["baseline_per_s"] = median(theirRates);
    state.counters["rate_ratio"] = median(ourRates) / median(theirRates);
    state.counters["this_cpu_us_per_get"] = median(ourCpu);
    state.counters["baseline_cpu_us_per_get"] = median(theirCpu);
    state.counters["cpu_ratio"] = median(ourCpu) / median(theirCpu);
}
BENCHMARK(BM_GetsPerSecondSideBySide)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SetsPerSecond(benchmark::State& state) {
    ServeRun ours;
    RigctldRun theirs;
    double oursRate = 0, theirsRate = 0;
    const std::vector<std::string> sets = {"F 435000000\n", "F 436000000\n"};
    for (auto _ : state) {
        oursRate = rate(ours.port(), sets, 3.0, 10000000);
        theirsRate = rate(theirs.port(), sets, 4.0, 200);
    }
    state.counters["ravelock_per_s"] = oursRate;
    state.counters["rigctld_per_s"] = theirsRate;
    state.counters["ratio"] = theirsRate > 0 ? oursRate / theirsRate : 0;
}
BENCHMARK(BM_SetsPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

// A set's reply comes after the divider word's last byte was written to the
// record port, so the round trip bounds the time from a set received to
// that byte.
void BM_SetToLastByte(benchmark::State& state) {
    ServeRun ours;
    TcpClient c(ours.port());
    std::vector<double> us;
    for (auto _ : state) {
        for (int i = 0; i < 5000; ++i) {
            const auto t0 = Clock::now();
            ask(c, i % 2 ? "F 435000000\n" : "F 436000000\n");
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.counters["max_us"] = us.back();
}
BENCHMARK(BM_SetToLastByte)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleCpuWith32SilentClients(benchmark::State& state) {
    ServeRun ours;
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < 32; ++i) clients.push_back(std::make_unique<TcpClient>(ours.port()));
    rl::test::waitFor([&] { return ours.log().find("(32 clients)") != std::string::npos; });
    double percent = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(ours.child().pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        percent = 100.0 * (cpuSeconds(ours.child().pid()) - before) / wall;
    }
    state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_IdleCpuWith32SilentClients)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
