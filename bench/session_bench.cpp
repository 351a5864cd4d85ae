// The running program measured from outside, in a real terminal: idle CPU,
// hopping rate and its cost, dwell accuracy, terminal bytes per update and
// the calibration's one-second check. Each runs once (minutes in all).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/serial_load.h"
#include "load_average.h"
#include "process_cpu.h"
#include "support/terminal_session.h"

namespace {

using rl::test::Key;
using rl::test::SessionOptions;
using rl::test::TerminalSession;

class Run {
public:
    Run(const std::string& settings, const std::string& port, const std::string& binary = RAVELOCK_BINARY) {
        char tmpl[] = "/tmp/ravelock-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        std::ofstream(dir + "/pllset.dat", std::ios::binary) << settings;
        SessionOptions o;
        o.workDir = dir;
        std::string device = port;
        if (device.rfind("record:", 0) == 0 || device.rfind("vcd:", 0) == 0) {
            const size_t colon = device.find(':');
            device = device.substr(0, colon + 1) + dir + "/" + device.substr(colon + 1);
        }
        term = std::make_unique<TerminalSession>(std::vector<std::string>{binary, "--port=" + device}, o);
        term->waitUntil([&] { return term->rowText(23).find("N =") != std::string::npos; }, 30000);
        term->waitForQuiet(300);
    }
    ~Run() {
        if (term->running()) {
            term->send("x");
            term->waitExit(5000);
        }
        term.reset();
        std::filesystem::remove_all(dir);
    }
    size_t fileSize(const std::string& name) const {
        struct stat st {};
        return stat((dir + "/" + name).c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // CPU seconds the program has used (user + system).
    double cpuSeconds() const { return rl::bench::cpuSeconds(term->pid()); }
    void sleep(double seconds) { term->waitUntil([] { return false; }, static_cast<int>(seconds * 1000)); }

    std::string dir;
    std::unique_ptr<TerminalSession> term;
};

constexpr const char* kDefaults = "500,0,12.8000001907349,10,.1,1,632,1024\r\n";

void BM_IdleCpu(benchmark::State& state) {
    for (auto _ : state) {
        Run run(kDefaults, "none");
        const double c0 = run.cpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        run.sleep(10);
        const double cpu = run.cpuSeconds() - c0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
    }
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

// The cost of the port writes of one divider word: 60 settle counts.
double settleSecondsPerWord() {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 60 * 20000; ++i) rl::settleCount();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 20000;
}

// Hops per second with t = 0.1 (no wait between hops) on a record port.
double hopsPerSecond(const std::string& binary) {
    Run run("500,0,12.8000001907349,10,.1,0,632,1024\r\n", "record:rec.bin", binary);
    run.term->sendKey(Key::Up);
    run.sleep(0.5);
    const size_t b1 = run.fileSize("rec.bin");
    const auto t1 = std::chrono::steady_clock::now();
    run.sleep(3);
    const size_t b2 = run.fileSize("rec.bin");
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    run.term->sendKey(Key::Esc);
    run.sleep(0.5);
    return static_cast<double>(b2 - b1) / 60.0 / secs;
}

// RAVELOCK_BENCH_BASELINE may name another build of the program (an earlier
// commit's): its hop rate is then measured in the same run, alternating
// with this one's, three times each.
void BM_HoppingRate(benchmark::State& state) {
    const char* baseline = std::getenv("RAVELOCK_BENCH_BASELINE");
    for (auto _ : state) {
        std::vector<double> ours, theirs;
        for (int i = 0; i < (baseline ? 3 : 1); ++i) {
            ours.push_back(hopsPerSecond(RAVELOCK_BINARY));
            if (baseline) theirs.push_back(hopsPerSecond(baseline));
        }
        const double hops = *std::max_element(ours.begin(), ours.end());
        const double perHop = 1.0 / hops;
        const double ports = settleSecondsPerWord();
        state.counters["hops_per_second"] = hops;
        state.counters["us_per_hop"] = perHop * 1e6;
        state.counters["us_port_writes_per_hop"] = ports * 1e6;
        state.counters["us_program_per_hop"] = (perHop - ports) * 1e6;
        if (baseline) {
            const double base = *std::max_element(theirs.begin(), theirs.end());
            state.counters["baseline_hops_per_second"] = base;
            state.counters["percent_of_baseline"] = 100.0 * hops / base;
        }
    }
}
BENCHMARK(BM_HoppingRate)->Iterations(1)->Unit(benchmark::kSecond);

// Times (ns) at which Enable went high in a VCD.
std::vector<double> enableRises(const std::string& vcd) {
    std::istringstream in(vcd);
    std::string line, enableId;
    std::vector<double> rises;
    double now = 0;
    while (std::getline(in, line)) {
        if (line.rfind("$var", 0) == 0) {
            std::istringstream v(line);
            std::string var, type, size, id, name;
            v >> var >> type >> size >> id >> name;
            if (name == "Enable") enableId = id;
        } else if (!line.empty() && line[0] == '#') {
            now = std::stod(line.substr(1));
        } else if (!enableId.empty() && line == "1" + enableId) {
            rises.push_back(now);
        }
    }
    return rises;
}

// The spacing of hops is the wait plus one divider update (the dwell starts
// after the update before it has loaded its word). The update is measured in
// the same trace as the Up's full update: from its reference word's Enable to
// its divider word's, that is the divider update alone, made right after
// the reference word. What a hop takes beyond that (the dwell's end, and
// the update made straight after the wait) shows in mean_minus_expected_us.
void BM_DwellAccuracy(benchmark::State& state) {
    for (auto _ : state) {
        state.counters["loadavg_1min"] = rl::bench::loadAverage1();
        // t = 1.1, so the wait between hops is 1 s
        Run run("500,0,12.8000001907349,10,1.1,1,632,1024\r\n", "vcd:trace.vcd");
        run.term->sendKey(Key::Up);
        run.sleep(1.5);
        const double c0 = run.cpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        run.sleep(10);
        const double cpu = run.cpuSeconds() - c0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        run.sleep(10);
        run.term->sendKey(Key::Esc);
        run.sleep(1.5);
        const std::vector<double> rises = enableRises(run.read("trace.vcd"));
        if (rises.size() < 5) {
            state.SkipWithError("no hop in the trace");
            return;
        }
        // words: 2 at start-up, 2 for the Up, then one per hop
        std::vector<double> spacing;
        for (size_t i = 4; i < rises.size(); ++i) spacing.push_back((rises[i] - rises[i - 1]) / 1e9);
        if (spacing.size() > 20) spacing.resize(20);
        const double mean = std::accumulate(spacing.begin(), spacing.end(), 0.0) / static_cast<double>(spacing.size());
        const auto [lo, hi] = std::minmax_element(spacing.begin(), spacing.end());
        // words 0 and 1: start-up's full update; 2 and 3: the Up's
        const double update = (rises[3] - rises[2]) / 1e9;
        const double expected = 1.0 + update;
        state.counters["hops"] = static_cast<double>(spacing.size());
        state.counters["mean_spacing_s"] = mean;
        state.counters["update_ms"] = update * 1e3;
        state.counters["startup_update_ms"] = (rises[1] - rises[0]) / 1e6;
        state.counters["mean_deviation_percent"] = 100.0 * (mean - expected) / expected;
        state.counters["mean_minus_expected_us"] = (mean - expected) * 1e6;
        state.counters["spread_ms"] = (*hi - *lo) * 1e3;
        state.counters["cpu_percent_while_hopping"] = 100.0 * cpu / wall;
    }
}
BENCHMARK(BM_DwellAccuracy)->Iterations(1)->Unit(benchmark::kSecond);

void BM_TerminalBytes(benchmark::State& state) {
    for (auto _ : state) {
        // t = 0.3: a hop every 0.2 s
        Run run("500,0,12.8000001907349,10,.3,.2,632,1024\r\n", "record:rec.bin");
        run.term->sendKey(Key::Up);
        run.sleep(0.6);
        const size_t w0 = run.fileSize("rec.bin"), t0 = run.term->bytesReceived();
        run.sleep(4);
        const size_t w1 = run.fileSize("rec.bin"), t1 = run.term->bytesReceived();
        run.term->sendKey(Key::Esc);
        run.sleep(0.6);
        state.counters["terminal_bytes_per_hop"] =
            static_cast<double>(t1 - t0) / (static_cast<double>(w1 - w0) / 60.0);
        run.term->send(";");
        run.term->waitForQuiet(300);
        const size_t r0 = run.term->bytesReceived();
        run.term->send("A");
        run.term->waitForQuiet(300);
        state.counters["terminal_bytes_per_redraw"] = static_cast<double>(run.term->bytesReceived() - r0);
    }
}
BENCHMARK(BM_TerminalBytes)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CalibrationCheck(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> checks;
        for (int i = 0; i < 10; ++i) {
            char tmpl[] = "/tmp/ravelock-bench-XXXXXX";
            const std::string dir = mkdtemp(tmpl);
            SessionOptions o;
            o.workDir = dir;
            TerminalSession t({RAVELOCK_BINARY, "--port=none"}, o);
            if (t.waitForText(14, "check 1s :", 30000)) {
                checks.push_back(std::stod(t.rowText(14).substr(22, 10)));
            }
            t.kill(SIGTERM);
            t.waitExit(5000);
            std::filesystem::remove_all(dir);
        }
        const auto [lo, hi] = std::minmax_element(checks.begin(), checks.end());
        state.counters["startups"] = static_cast<double>(checks.size());
        state.counters["check_min_s"] = *lo;
        state.counters["check_max_s"] = *hi;
        double worst = 0;
        for (double c : checks) worst = std::max(worst, std::abs(c - 1.0));
        state.counters["worst_error_percent"] = worst * 100;
    }
}
BENCHMARK(BM_CalibrationCheck)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
