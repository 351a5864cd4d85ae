// The Si5351's retune within a band: the program's own time per set (the
// exact computation and the register writes handed to a sink that takes
// words, as an I2C port is), the writes each set makes and the registers
// they carry: one write of CLK0's PLL, eight registers, and no reset. And
// the same through the i2c port on the double of the kernel's i2c-dev
// (tests/fakes/fake_dev.h): one I2C_RDWR of one message a set, and the
// program's own time (the computation, the message and the ioctl into the
// double) against the bus's time for that message at 100 kHz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/chip_choice.h"
#include "fakes/fake_dev.h"
#include "ports/backends.h"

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

void BM_Si5351RetuneOverI2c(benchmark::State& state) {
    fakedev::reset();
    fakedev::addDevice("/dev/i2c-1");
    std::string why;
    const rl::ChipChoice chip = rl::chooseChip(rl::parseChipArgument("si5351a"), why);
    rl::PortOptions options;
    options.chipBus = rl::kBusI2c;
    auto port = rl::openPort("i2c:/dev/i2c-1", options);
    rl::Settings s = chip.listing->defaults;
    s.fs = 7.074;
    rl::LineState lines;
    rl::UpdateDisplay none;
    auto driver = rl::makeChipDriver(chip, {s, lines, *port, none});
    driver->fullUpdate(s, nullptr);  // opens the device: the power-up sequence
    fakedev::calls().clear();
    size_t ioctls = 0, messages = 0, bytes = 0, resets = 0, bits = 0;
    int i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        s.fs = 7.074 + static_cast<double>((++i) % 1000) * 10e-6;
        driver->fullUpdate(s, nullptr);
        for (const fakedev::Call& c : fakedev::calls()) {
            ++ioctls;
            for (const fakedev::I2cMessage& m : c.messages) {
                ++messages;
                bytes += m.bytes.size();
                if (!m.bytes.empty() && m.bytes[0] == 177) ++resets;
                // START, the address byte and each byte with its acknowledge
                // (9 clocks a byte), STOP.
                bits += 2 + 9 * (1 + m.bytes.size());
            }
        }
        fakedev::calls().clear();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double n = static_cast<double>(state.iterations());
    state.counters["ioctls_per_set"] = static_cast<double>(ioctls) / n;
    state.counters["messages_per_set"] = static_cast<double>(messages) / n;
    state.counters["registers_per_set"] = static_cast<double>(bytes - messages) / n;  // less the register byte
    state.counters["resets"] = static_cast<double>(resets);
    const double busSeconds = static_cast<double>(bits) / n / 100000.0;
    state.counters["bus_us_per_set"] = busSeconds * 1e6;
    state.counters["own_time_pct_of_bus"] = seconds / n / busSeconds * 100.0;
    if (const std::string status = port->status(); !status.empty()) state.SkipWithError(status.c_str());
    port.reset();
    fakedev::reset();
}
BENCHMARK(BM_Si5351RetuneOverI2c);

}  // namespace
