// The adapter ports on the test doubles of their libraries: how many library
// calls a full update costs (ftdi: write calls and bytes handed over per
// update; gpio: library calls per write), and the time of the program's own
// work around them.
#include <benchmark/benchmark.h>

#include "core/chips/mb1501.h"
#include "ports/backends.h"

#ifdef RAVELOCK_HAVE_FTDI
#include "fakes/fake_hw.h"
#include "ports/ftdi.h"
#endif
#ifdef RAVELOCK_HAVE_GPIOD
#include "fakes/fake_hw.h"
#include "ports/gpio.h"
#endif

namespace {

#ifdef RAVELOCK_HAVE_FTDI
// Each pass runs one full update through the opened port into the double, which logs every write.
// The totals over all passes are divided by the number of passes at the end, so the counters are
// means.
void BM_FtdiFullUpdate(benchmark::State& state) {
    fakehw::resetFtdi();
    fakehw::FtdiDevice& dev = fakehw::addFtdiDevice();
    auto port = rl::openPort("ftdi");
    rl::Settings s;
    rl::DividerSet d;
    rl::LineState lines;
    rl::UpdateDisplay none;
    rl::Synth synth{s, d, lines, *port, none};
    size_t updates = 0, writes = 0, bytes = 0;
    for (auto _ : state) {
        // Emptied on every pass, so that the log holds one update's writes when it is added up
        // below; a log left to grow would count earlier updates again.
        dev.writes.clear();
        rl::fullUpdate(synth);
        ++updates;
        writes += dev.writes.size();
        // Each entry is one write's buffer: entries of 3 and 5 bytes would add 2 to writes and 8
        // to bytes.
        for (const auto& w : dev.writes) bytes += w.size();
    }
    state.counters["write_calls_per_update"] = static_cast<double>(writes) / static_cast<double>(updates);
    state.counters["bytes_per_update"] = static_cast<double>(bytes) / static_cast<double>(updates);
    if (!port->status().empty()) state.SkipWithError(port->status().c_str());
    // The port goes before the double is reset, so whatever its destructor does still finds the
    // device there.
    port.reset();
    fakehw::resetFtdi();
}
BENCHMARK(BM_FtdiFullUpdate);
#endif

#ifdef RAVELOCK_HAVE_GPIOD
void BM_GpioFullUpdate(benchmark::State& state) {
    fakehw::resetGpio();
    fakehw::GpioChip& chip = fakehw::addGpioChip();
    auto port = rl::openPort("gpio:gpiochip0", rl::PortOptions{"data=17,clock=27,enable=22,trigg=23", {}, 0});
    rl::Settings s;
    rl::DividerSet d;
    rl::LineState lines;
    rl::UpdateDisplay none;
    rl::Synth synth{s, d, lines, *port, none};
    size_t calls = 0, writes = 0;
    for (auto _ : state) {
        // Both logs are emptied together, so that calls and writes cover the same updates and
        // their ratio holds.
        chip.sets.clear();
        fakehw::gpioCalls().clear();
        rl::fullUpdate(synth);
        calls += fakehw::gpioCalls().size();
        writes += chip.sets.size();
    }
    // A ratio of totals, not a mean of each pass's ratio.
    state.counters["library_calls_per_write"] = static_cast<double>(calls) / static_cast<double>(writes);
    state.counters["writes_per_update"] = static_cast<double>(writes) / static_cast<double>(state.iterations());
    if (!port->status().empty()) state.SkipWithError(port->status().c_str());
    port.reset();
    fakehw::resetGpio();
}
BENCHMARK(BM_GpioFullUpdate);
#endif

}  // namespace
