// Cost of one full update: the computation and the 111 byte writes to an
// in-memory port, with and without the settle count before every byte.
#include <benchmark/benchmark.h>

#include "core/format.h"
#include "tui/main_screen.h"
#include "core/chips/mb1501.h"
#include "core/serial_load.h"
#include "core/memory_port.h"
#include "ports/port.h"

namespace {

// A port that keeps only the last byte, so the benchmark measures the program's
// work rather than a growing vector.
class SinkPort : public rl::Port {
public:
    void writeLines(const rl::LineLevels& lines, uint16_t) override { last = rl::byteOfLines(lines); }
    volatile uint8_t last = 0;
};

void BM_FullUpdate(benchmark::State& state) {
    rl::Settings s;
    rl::DividerSet d;
    rl::LineState lines;
    SinkPort port;
    rl::UpdateDisplay none;
    rl::Synth synth{s, d, lines, port, none};
    for (auto _ : state) {
        rl::fullUpdate(synth);
        benchmark::DoNotOptimize(d.fsact);
    }
    state.counters["ns_per_byte"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 111, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FullUpdate);

// The settle counts of one update alone: 111 of them.
void BM_SettleCounts(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < 111; ++i) rl::settleCount();
    }
}
BENCHMARK(BM_SettleCounts);

// The computation alone.
void BM_Compute(benchmark::State& state) {
    rl::Settings s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rl::computeDividerSet(s));
    }
}
BENCHMARK(BM_Compute);

// One picture with a double, as every value on the screen is written.
void BM_FormatPicture(benchmark::State& state) {
    double v = 500.0000074505806;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rl::formatPicture("1.  fs =####.#####", {rl::asDouble(v)}));
    }
}
BENCHMARK(BM_FormatPicture);

// A hop's own work: the divider update with its screen writes to the grid.
void BM_DividerUpdateOnScreen(benchmark::State& state) {
    rl::Settings s;
    rl::DividerSet d;
    rl::LineState lines;
    SinkPort port;
    rl::TextConsole console;
    rl::setupDisplay(console);
    rl::drawMainScreen(console, s, "for Fujitsu MB1501 and MB1502 circuits");
    rl::ScreenDisplay show(console, s);
    rl::Synth synth{s, d, lines, port, show};
    rl::fullUpdate(synth);
    for (auto _ : state) {
        rl::dividerUpdate(synth);
    }
}
BENCHMARK(BM_DividerUpdateOnScreen);

}  // namespace

BENCHMARK_MAIN();
