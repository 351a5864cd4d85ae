// The ftdi backend and its entry. The entry is built always, so that a
// build without libftdi1 still lists the backend; the rest only with it.
#include "ports/ftdi.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "ports/backend.h"

#ifdef RAVELOCK_HAVE_FTDI
#include <ftdi.h>
#include <libusb.h>
#endif

namespace rl {

#ifdef RAVELOCK_HAVE_FTDI

// Checks every option before any USB access. The order matters: the lock pin is tested against the
// output mask, so pins_ has to be parsed first.
FtdiPort::FtdiPort(const std::string& device, const PortOptions& options) : link_(parseFtdiDevice(device)) {
    pins_ = parseFtdiPins(options.pins);
    if (options.lock) {
        const std::optional<int> bit = ftdiPinBit(options.lock->pin);
        if (!bit) {
            throw std::invalid_argument("unknown FTDI pin '" + options.lock->pin +
                                        "' for --lock (use D0..D7, or TXD RXD RTS# CTS# DTR# DSR# DCD# RI#)");
        }
        // A pin the adapter drives would read back its own output. With outputs on D0 to D3 the
        // mask is 0x0F: D2 (bit 0x04) is refused, D4 (0x10) accepted.
        if (pins_.outputMask() & (1u << *bit)) {
            throw std::invalid_argument("FTDI pin " + ftdiPinName(*bit) +
                                        " drives a line of the synthesizer; --lock needs another pin");
        }
        lockBit_ = *bit;
    }
    // Zero means no --rate was given and leaves the fastest rate in place, so rate_ stays within
    // the limits and pacing can divide by it.
    if (options.rate != 0) {
        if (options.rate > kFtdiFastestRate || options.rate < kFtdiSlowestRate) {
            throw std::invalid_argument("--rate=" + std::to_string(options.rate) + " is outside " +
                                        std::to_string(kFtdiSlowestRate) + " .. " +
                                        std::to_string(kFtdiFastestRate) + " writes a second");
        }
        rate_ = options.rate;
    }
    pending_.reserve(64);
}

// Sends a word that was begun but not ended.
FtdiPort::~FtdiPort() {
    if (!pending_.empty()) endWord();
}

// Prepares an opened adapter and returns the reason for a failure, or an empty string. repeat_ and
// generator_ are taken over only once the chip has accepted the rate; endWord needs both, so it
// connects before it uses them.
std::string FtdiPort::configure(ftdi_context* ctx, const std::string& name) {
    if (ctx->type == TYPE_AM) {
        return name + " is an " + ftdiChipName(TYPE_AM) +
               ", which has no bit-bang mode: use an FT232R, FT2232, FT232H or a later chip";
    }
    if (ftdi_set_bitmode(ctx, pins_.outputMask(), BITMODE_BITBANG) < 0) {
        return "cannot put " + name + " in bit-bang mode: " + ftdiErrorOf(ctx);
    }
    const FtdiTiming t = ftdiTimingFor(ctx->type, rate_);
    if (ftdi_set_baudrate(ctx, t.argument) < 0) {
        return "cannot set the rate of " + name + " for --rate=" + std::to_string(rate_) + " (" + ftdiErrorOf(ctx) +
               ")";
    }
    repeat_ = t.repeat;
    generator_ = t.generator;
    return {};
}

bool FtdiPort::connect() {
    return link_.connect([this](ftdi_context* ctx, const std::string& name) { return configure(ctx, name); });
}

void FtdiPort::lost(const std::string& what, int rc) { status_.failed(link_.lost(what, rc)); }

// Only collects the state. The whole word goes out in one transfer at endWord, so USB delays
// between calls do not stretch single states.
void FtdiPort::writeLines(const LineLevels& lines, uint16_t) { pending_.push_back(pins_.byteOf(lines)); }

void FtdiPort::endWord() {
    if (pending_.empty()) return;
    if (!connect()) {
        status_.failed(link_.error());
        // The word is dropped, not kept: otherwise its states would go out in front of the next
        // word once the adapter is back.
        pending_.clear();
        return;
    }
    out_.clear();
    // Repeating a byte holds its state longer: with repeat_ 3, the states A B become A A A B B B.
    for (unsigned char b : pending_) out_.insert(out_.end(), repeat_, b);
    pending_.clear();
    const int size = static_cast<int>(out_.size());
    const int n = ftdi_write_data(link_.context(), out_.data(), size);
    // Catches a negative error code as well as a short write; either way the chip did not get the
    // complete word.
    if (n != size) {
        lost("a write of " + std::to_string(size) + " bytes", n);
        return;
    }
    // Reckoned at the slowest multiple the chip puts bytes out at: 4 x the generator.
    const auto now = std::chrono::steady_clock::now();
    // A word sent while earlier bytes are still going out adds to their end time; after a pause
    // the reckoning starts from now. Example: 64 bytes at a generator rate of 100000 take 64 /
    // 400000 s, or 160 microseconds.
    if (outUntil_ < now) outUntil_ = now;
    outUntil_ += std::chrono::nanoseconds(static_cast<long long>(size) * 1'000'000'000LL / (4LL * generator_));
    status_.wrote();
}

std::chrono::nanoseconds FtdiPort::drainTime() const {
    const auto left = outUntil_ - std::chrono::steady_clock::now();
    return left > std::chrono::nanoseconds::zero() ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
                                                  : std::chrono::nanoseconds::zero();
}

Pacing FtdiPort::pacing() const {
    const long long second = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
    const long long rate = static_cast<long long>(rate_);
    // Rounded up, so that a state is never promised shorter than the rate allows: a rate of 3
    // gives 333333334 ns, not 333333333.
    return {.settlePasses = kSettlePasses, .shortestState = std::chrono::nanoseconds((second + rate - 1) / rate)};
}

// Without a lock pin the adapter is not reached for at all. A failed connection is told only in
// the result, a failed read in status_ too.
PinRead FtdiPort::readLockInput() {
    if (lockBit_ < 0) return {false, false, "no --lock pin was given"};
    if (!connect()) return {false, false, link_.error()};
    const PinRead read = link_.readPin(lockBit_);
    if (!read.ok) status_.failed(read.error);
    return read;
}

// ---- The entry ----------------------------------------------------------------

namespace {

std::unique_ptr<Port> openFtdi(const std::string& device, const PortOptions& o) {
    return std::make_unique<FtdiPort>(device, o);
}

void checkPins(const PortOptions& o) {
    if (!o.pins.empty()) splitPinMap(o.pins);
}

// Each adapter with its place, IDs, chip, description and serial.
int listAdapters(std::string& report, const PortPlaces&) {
    const std::vector<FtdiDeviceInfo> devices = listFtdiDevices();
    for (const FtdiDeviceInfo& d : devices) {
        char where[48];
        std::snprintf(where, sizeof where, "bus %03d address %03d  %04x:%04x", d.bus, d.address, d.vendor, d.product);
        report += "  " + d.deviceString() + "  " + where + "  " + d.chip();
        // An adapter that could not be read keeps its line with the reason, and still counts in
        // the number returned.
        if (!d.error.empty()) {
            report += "  " + d.error + "\n";
            continue;
        }
        report += "  " + (d.description.empty() ? std::string("(no description)") : "'" + d.description + "'");
        report += d.serial.empty() ? std::string("  no serial") : "  serial " + d.serial;
        if (d.serialShared) report += " (another adapter has it too)";
        report += "\n";
    }
    if (devices.empty()) report += "  none connected\n";
    return static_cast<int>(devices.size());
}

}  // namespace

#endif  // RAVELOCK_HAVE_FTDI

extern const PortBackend kFtdiBackend;
// constinit has the entry filled in at compile time, so it is ready before any dynamic
// initialization in another file reads it. Without the library the three hooks stay nullptr.
constinit const PortBackend kFtdiBackend = {
    .name = "ftdi",
    .argument = "DEVICE",
    .help = "an FTDI USB adapter in bit-bang mode; DEVICE is d:BUS/ADDR,\ni:VID:PID[:INDEX] or s:VID:PID:SERIAL, then "
            "@A..@D for the\ninterface; without it the one adapter connected (group plugdev)",
    .package = "libftdi1-dev",
    .takesPins = true,
    .takesLock = true,
    .takesRate = true,
    .buses = kBusLines | kBusSpi,
    .listTitle = "FTDI adapters (--port=ftdi:DEVICE or --port=ftdi-spi:DEVICE)",
    .listNoun = "FTDI adapters",
#ifdef RAVELOCK_HAVE_FTDI
    .open = openFtdi,
    .list = listAdapters,
    .checkPins = checkPins,
#else
    .built = false,
#endif
};

}  // namespace rl
