// An ADF4351 full update over spidev, on the double of the kernel's device
// (tests/fakes/fake_dev.h): the ioctls it costs (one SPI_IOC_MESSAGE of six
// transfers) and the program's own time per update (the computation, the
// words' bytes and the ioctl into the double) as a share of the time the bus
// takes for those bits at the default 1 MHz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/chip_choice.h"
#include "fakes/fake_dev.h"
#include "ports/backends.h"
#include "ports/spidev.h"

namespace {

void BM_SpidevAdf4351FullLoad(benchmark::State& state) {
    fakedev::reset();
    fakedev::addDevice("/dev/spidev0.0");
    std::string why;
    const rl::ChipChoice chip = rl::chooseChip(rl::parseChipArgument("adf4351"), why);
    auto port = rl::openPort("spidev:/dev/spidev0.0");
    rl::Settings s = chip.listing->defaults;
    rl::LineState lines;
    rl::UpdateDisplay none;
    auto driver = rl::makeChipDriver(chip, {s, lines, *port, none});
    driver->fullUpdate(s, nullptr);  // opens the device
    fakedev::calls().clear();
    size_t messages = 0, transfers = 0, bits = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        driver->fullUpdate(s, nullptr);
        for (const fakedev::Call& c : fakedev::calls()) {
            ++messages;
            transfers += c.transfers.size();
            for (const fakedev::SpiTransfer& t : c.transfers) bits += 8 * t.tx.size();
        }
        fakedev::calls().clear();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double n = static_cast<double>(state.iterations());
    state.counters["ioctls_per_update"] = static_cast<double>(messages) / n;
    state.counters["transfers_per_update"] = static_cast<double>(transfers) / n;
    // The bus's time for the update's bits at 1 MHz, and the program's own
    // time per update as a share of it (the goal: under 2 %).
    const double busSeconds = static_cast<double>(bits) / n / static_cast<double>(rl::kSpidevDefaultSpeedHz);
    state.counters["bus_us_per_update"] = busSeconds * 1e6;
    state.counters["own_time_pct_of_bus"] = seconds / n / busSeconds * 100.0;
    if (const std::string status = port->status(); !status.empty()) state.SkipWithError(status.c_str());
    port.reset();
    fakedev::reset();
}
BENCHMARK(BM_SpidevAdf4351FullLoad);

}  // namespace
