// The other chips' updates: the program's own work per full update (the
// computation and the writes of the line levels to a sink, without settle
// counts) against the time the port needs for those writes at 1 us each;
// and on the adapters' test doubles, the library calls a full load costs
// (ftdi: write calls per word; gpio: bulk sets per write).
#include <benchmark/benchmark.h>

#include <string>

#include "app/chip_choice.h"
#include "ports/backends.h"

#ifdef RAVELOCK_HAVE_FTDI
#include "fakes/fake_hw.h"
#endif

namespace {

// Keeps the last byte alone, with no settle count before a write.
class CountingSink : public rl::LineSink {
public:
    void writeLines(const rl::LineLevels& lines, uint16_t) override {
        last = rl::byteOfLines(lines);
        ++writes;
    }
    rl::Pacing pacing() const override { return {0, {}}; }
    volatile uint8_t last = 0;
    size_t writes = 0;
};

rl::ChipChoice choice(const std::string& name) {
    std::string why;
    rl::ChipArgument a = rl::parseChipArgument(name);
    return rl::chooseChip(a, why);
}

// A full update of the chip from its defaults; a step between two channels
// so that the computation is made each time.
void chipFullUpdate(benchmark::State& state, const std::string& name) {
    const rl::ChipChoice chip = choice(name);
    rl::Settings s = chip.listing->defaults;
    const double base = s.fs;
    rl::LineState lines;
    CountingSink sink;
    rl::UpdateDisplay none;
    auto driver = rl::makeChipDriver(chip, {s, lines, sink, none});
    driver->fullUpdate(s, nullptr);
    sink.writes = 0;
    int i = 0;
    for (auto _ : state) {
        s.fs = base + ((++i & 1) ? 0.01 : 0.0);
        driver->fullUpdate(s, nullptr);
    }
    const double writesPerUpdate = static_cast<double>(sink.writes) / static_cast<double>(state.iterations());
    state.counters["writes_per_update"] = writesPerUpdate;
    // The port's own time: 1 us a write.
    state.counters["port_us_per_update"] = writesPerUpdate;
}
BENCHMARK_CAPTURE(chipFullUpdate, mb1501, std::string("mb1501"));
BENCHMARK_CAPTURE(chipFullUpdate, adf4113, std::string("adf4113"));
BENCHMARK_CAPTURE(chipFullUpdate, lmx2326, std::string("lmx2326"));
BENCHMARK_CAPTURE(chipFullUpdate, adf4351, std::string("adf4351"));

#ifdef RAVELOCK_HAVE_FTDI
void BM_FtdiAdf4351FullLoad(benchmark::State& state) {
    fakehw::resetFtdi();
    fakehw::FtdiDevice& dev = fakehw::addFtdiDevice();
    auto port = rl::openPort("ftdi");
    const rl::ChipChoice chip = choice("adf4351");
    rl::Settings s = chip.listing->defaults;
    rl::LineState lines;
    rl::UpdateDisplay none;
    auto driver = rl::makeChipDriver(chip, {s, lines, *port, none});
    size_t writes = 0, bytes = 0;
    for (auto _ : state) {
        dev.writes.clear();
        driver->fullUpdate(s, nullptr);
        writes += dev.writes.size();
        for (const auto& w : dev.writes) bytes += w.size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["write_calls_per_update"] = static_cast<double>(writes) / n;
    state.counters["bytes_per_update"] = static_cast<double>(bytes) / n;
    if (!port->status().empty()) state.SkipWithError(port->status().c_str());
    port.reset();
    fakehw::resetFtdi();
}
BENCHMARK(BM_FtdiAdf4351FullLoad);
#endif

#ifdef RAVELOCK_HAVE_GPIOD
void BM_GpioAdf4351FullLoad(benchmark::State& state) {
    fakehw::resetGpio();
    fakehw::GpioChip& gpio = fakehw::addGpioChip();
    auto port = rl::openPort("gpio:gpiochip0", rl::PortOptions{"data=17,clock=27,enable=22,trigg=23", {}, 0});
    const rl::ChipChoice chip = choice("adf4351");
    rl::Settings s = chip.listing->defaults;
    rl::LineState lines;
    rl::UpdateDisplay none;
    auto driver = rl::makeChipDriver(chip, {s, lines, *port, none});
    CountingSink count;
    rl::LineState countLines;
    auto counted = rl::makeChipDriver(chip, {s, countLines, count, none});
    counted->fullUpdate(s, nullptr);
    size_t sets = 0;
    for (auto _ : state) {
        gpio.sets.clear();
        driver->fullUpdate(s, nullptr);
        sets += gpio.sets.size();
    }
    state.counters["bulk_sets_per_write"] =
        static_cast<double>(sets) / static_cast<double>(state.iterations()) / static_cast<double>(count.writes);
    if (!port->status().empty()) state.SkipWithError(port->status().c_str());
    port.reset();
    fakehw::resetGpio();
}
BENCHMARK(BM_GpioAdf4351FullLoad);
#endif

}  // namespace
