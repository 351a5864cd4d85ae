// ravelock sweep measured from outside, the real program on a record: port:
// how close to its deadline each of 1000 points at a 1 ms dwell goes out,
// and the CPU a point held for 10 s costs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "load_average.h"
#include "process_cpu.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using rl::test::Outcome;
using rl::test::TempDir;

// The member's integer value in a JSON record on one line, or -1.
long long integerMember(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = json.find(key);
    if (at == std::string::npos) return -1;
    return std::stoll(json.substr(at + key.size()));
}

// 1000 points from 430 to 440 MHz, 1 ms each, --json: from the records,
// each point's lateness, in us: when its words were on the port against its
// deadline (the point before's words on the port plus 1 ms), and when the
// dwell's timer ended it against the same. Counters: the largest lateness
// of both, their spread (largest less smallest) and the points later than
// 0.1 ms.
void BM_SweepThousandPointsAtOneMillisecond(benchmark::State& state) {
    state.counters["loadavg_1min"] = rl::bench::loadAverage1();
    for (auto _ : state) {
        const TempDir dir("ravelock-sweep-bench");
        const Outcome r =
            rl::test::runProgram(dir.path(), {"sweep", "430", "440", "1000", "0.001", "--json", "--port=record:rec.bin"});
        if (r.status != 0) {
            state.SkipWithError(("the sweep ended with " + std::to_string(r.status) + ": " + r.err).c_str());
            return;
        }
        std::vector<long long> loaded, held;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            loaded.push_back(integerMember(line, "time_us"));
            held.push_back(integerMember(line, "held_us"));
        }
        if (loaded.size() != 1000) {
            state.SkipWithError(("not 1000 records but " + std::to_string(loaded.size())).c_str());
            return;
        }
        std::vector<long long> wordsLate, timerLate;
        for (size_t k = 1; k < loaded.size(); ++k) wordsLate.push_back(loaded[k] - loaded[k - 1] - 1000);
        for (long long h : held) timerLate.push_back(h - 1000);
        const auto [wMin, wMax] = std::minmax_element(wordsLate.begin(), wordsLate.end());
        const auto [tMin, tMax] = std::minmax_element(timerLate.begin(), timerLate.end());
        state.counters["words_late_max_us"] = static_cast<double>(*wMax);
        state.counters["words_late_spread_us"] = static_cast<double>(*wMax - *wMin);
        state.counters["timer_late_max_us"] = static_cast<double>(*tMax);
        state.counters["timer_late_spread_us"] = static_cast<double>(*tMax - *tMin);
        state.counters["points_over_100us"] = static_cast<double>(
            std::count_if(wordsLate.begin(), wordsLate.end(), [](long long us) { return us > 100; }));
    }
}
BENCHMARK(BM_SweepThousandPointsAtOneMillisecond)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// Two points of 10 s each, sweeping until SIGTERM: the program's CPU time
// (user and system, as the scheduler counts it) from 0.2 s after the start
// to 10.2 s, which takes in the end of the first dwell, its last stretch
// spun, and the hop to the second point. As a percentage of one core.
void BM_SweepCpuOverATenSecondDwell(benchmark::State& state) {
    state.counters["loadavg_1min"] = rl::bench::loadAverage1();
    for (auto _ : state) {
        const TempDir dir("ravelock-sweep-bench");
        const pid_t pid = rl::test::spawnProgram(
            dir.path(), {"sweep", "430", "440", "2", "10", "--count=0", "--port=record:rec.bin"}, [] {
                const int null = ::open("/dev/null", O_RDWR);
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            });
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(200));
        const double before = rl::bench::cpuNanoseconds(pid);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10200));
        const double after = rl::bench::cpuNanoseconds(pid);
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string words = rl::test::readFile(dir.file("rec.bin"));
        if (before < 0 || after < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the sweep did not run and end cleanly");
            return;
        }
        state.counters["cpu_percent_of_a_core"] = (after - before) / 10e9 * 100;
        // the reference word and the first point's divider word, then the second's
        state.counters["recorded_bytes"] = static_cast<double>(words.size());
    }
}
BENCHMARK(BM_SweepCpuOverATenSecondDwell)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
