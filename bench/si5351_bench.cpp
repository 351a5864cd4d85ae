// The Si5351's retune within a band: the program's own time per set (the
// exact computation and the register writes handed to a sink that takes
// words, as an I2C port is), the writes each set makes and the registers
// they carry: one write of CLK0's PLL, eight registers, and no reset.
#include <benchmark/benchmark.h>

#include <string>

#include "app/chip_choice.h"

namespace {

// Counts the words handed to it and the registers they carry.
class WordCounter : public rl::LineSink {
public:
    void writeLines(const rl::LineLevels&, uint16_t) override {}
    bool takesWords() const override { return true; }
    void writeWord(const rl::SerialWord& w) override {
        ++writes;
        registers += w.i2cBytes.size();
        if (w.i2cRegister == 177) ++resets;
    }
    size_t writes = 0, registers = 0, resets = 0;
};

void BM_Si5351RetuneWithinABand(benchmark::State& state) {
    std::string why;
    const rl::ChipChoice chip = rl::chooseChip(rl::parseChipArgument("si5351a"), why);
    rl::Settings s = chip.listing->defaults;
    s.fs = 7.074;
    rl::LineState lines;
    WordCounter sink;
    rl::UpdateDisplay none;
    auto driver = rl::makeChipDriver(chip, {s, lines, sink, none});
    driver->fullUpdate(s, nullptr);
    sink = WordCounter{};
    int i = 0;
    for (auto _ : state) {
        // 10 Hz steps over 10 kHz and back: fractional PLL ratios, one band.
        s.fs = 7.074 + static_cast<double>((++i) % 1000) * 10e-6;
        driver->fullUpdate(s, nullptr);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["writes_per_set"] = static_cast<double>(sink.writes) / n;
    state.counters["registers_per_set"] = static_cast<double>(sink.registers) / n;
    state.counters["resets"] = static_cast<double>(sink.resets);
}
BENCHMARK(BM_Si5351RetuneWithinABand);

}  // namespace
