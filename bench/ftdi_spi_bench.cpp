// The ftdi-spi port on the test double of libftdi1: an ADF4351 full update
// (six 32-bit words) is one USB write, and the program's own time per
// update (the computation, the MPSSE commands of the six words and the
// hand-over of the write, without the double's model of the MPSSE) against
// the time the bus itself takes for the bits at the default clock.
#include <benchmark/benchmark.h>

#include <string>

#include "app/chip_choice.h"
#include "ports/backends.h"

#ifdef RAVELOCK_HAVE_FTDI
#include "fakes/fake_hw.h"
#include "ports/ftdi_spi.h"
#endif

namespace {

#ifdef RAVELOCK_HAVE_FTDI
void BM_FtdiSpiAdf4351FullUpdate(benchmark::State& state) {
    fakehw::resetFtdi();
    fakehw::FtdiDevice& dev = fakehw::addFtdiDevice();
    dev.product = 0x6014;
    dev.bcdDevice = 0x900;  // an FT232H
    dev.modelMpsse = false;
    auto port = rl::openPort("ftdi-spi");
    std::string why;
    const rl::ChipChoice chip = rl::chooseChip(rl::parseChipArgument("adf4351"), why);
    rl::Settings s = chip.listing->defaults;
    const double base = s.fs;
    rl::LineState lines;
    rl::UpdateDisplay none;
    auto driver = rl::makeChipDriver(chip, {s, lines, *port, none});
    driver->fullUpdate(s, nullptr);  // the first load, with the clock setup
    size_t writes = 0, bytes = 0;
    int i = 0;
    for (auto _ : state) {
        dev.writes.clear();
        // A step between two frequencies, so that the computation is made each time.
        s.fs = base + ((++i & 1) ? 0.01 : 0.0);
        driver->fullUpdate(s, nullptr);
        writes += dev.writes.size();
        for (const auto& w : dev.writes) bytes += w.size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["write_calls_per_update"] = static_cast<double>(writes) / n;
    state.counters["bytes_per_update"] = static_cast<double>(bytes) / n;
    // The bus: six words of 32 bits at the default 1 MHz.
    state.counters["bus_us_per_update"] = 6.0 * 32 * 1e6 / static_cast<double>(rl::kMpsseDefaultHz);
    if (!port->status().empty()) state.SkipWithError(port->status().c_str());
    port.reset();
    fakehw::resetFtdi();
}
BENCHMARK(BM_FtdiSpiAdf4351FullUpdate);
#endif

}  // namespace
