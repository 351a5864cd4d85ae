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

FtdiPort::FtdiPort(const std::string& device, const PortOptions& options) : wanted_(parseFtdiDevice(device)) {
    interface_ = INTERFACE_A + (wanted_.interfaceName - 'A');
    pins_ = parseFtdiPins(options.pins);
    if (options.lock) {
        const std::optional<int> bit = ftdiPinBit(options.lock->pin);
        if (!bit) {
            throw std::invalid_argument("unknown FTDI pin '" + options.lock->pin +
                                        "' for --lock (use D0..D7, or TXD RXD RTS# CTS# DTR# DSR# DCD# RI#)");
        }
        if (pins_.outputMask() & (1u << *bit)) {
            throw std::invalid_argument("FTDI pin " + ftdiPinName(*bit) +
                                        " drives a line of the synthesizer; --lock needs another pin");
        }
        lockBit_ = *bit;
    }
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

FtdiPort::~FtdiPort() {
    if (!pending_.empty()) endWord();
    disconnect();
}

void FtdiPort::disconnect() {
    if (!ctx_) return;
    // The pins keep their last levels: leaving bit-bang mode would move them.
    // A close that fails (-1, -3) finds the adapter gone already: there is
    // nothing more to give back, and ftdi_free releases the rest.
    ftdi_usb_close(ctx_);
    ftdi_free(ctx_);
    ctx_ = nullptr;
}

bool FtdiPort::open(ftdi_context* ctx, libusb_device* dev) {
    libusb_device_descriptor d{};
    libusb_get_device_descriptor(dev, &d);
    const int expected = ftdiChipType(d.bcdDevice, d.iSerialNumber != 0);
    const std::string where = known_ ? ftdiAdapterName(identity_)
                                     : std::string("the FTDI ") + ftdiChipName(expected) + " at " +
                                           ftdiBusAddress(libusb_get_bus_number(dev), libusb_get_device_address(dev));
    const int interfaces = ftdiInterfaceCount(expected);
    const char interfaceName = wanted_.interfaceName;
    if (interface_ - INTERFACE_A >= interfaces) {
        const std::string has = interfaces == 1 ? "A only" : interfaces == 2 ? "A and B" : "A to D";
        connectError_ = where + " has no interface " + interfaceName + " (an " + ftdiChipName(expected) + " has " +
                        has + "): leave out the @" + interfaceName +
                        (interfaces > 1 ? std::string(" or choose another one") : std::string());
        return false;
    }
    const int rc = ftdi_usb_open_dev(ctx, dev);
    if (rc == -3) {
        connectError_ = "configuration of " + where + " failed (" + ftdiErrorOf(ctx) +
                        "): another driver may hold it; unplug it and plug it in again";
        return false;
    }
    if (rc == -4) {
        connectError_ = "cannot open " + where + " (no permission, or it is gone): " + kFtdiPermissionHelp;
        return false;
    }
    if (rc == -5) {
        connectError_ = "cannot claim interface " + std::string(1, interfaceName) + " of " + where +
                        ": another program has it (" + ftdiErrorOf(ctx) + ")";
        return false;
    }
    if (rc < 0) {
        connectError_ = "cannot open " + where + ": " + ftdiErrorOf(ctx);
        return false;
    }
    FtdiDeviceInfo info = describeFtdiDevice(dev, ctx->usb_dev);
    if (info.error.empty() || !known_) {
        identity_ = info;
        known_ = true;
    } else {
        identity_.bus = info.bus;
        identity_.address = info.address;
        identity_.ports = info.ports;
    }
    if (ctx->type == TYPE_AM) {
        connectError_ = ftdiAdapterName(identity_) + " is an " + ftdiChipName(TYPE_AM) +
                        ", which has no bit-bang mode: use an FT232R, FT2232, FT232H or a later chip";
        ftdi_usb_close(ctx);
        return false;
    }
    if (ftdi_set_bitmode(ctx, pins_.outputMask(), BITMODE_BITBANG) < 0) {
        connectError_ = "cannot put " + ftdiAdapterName(identity_) + " in bit-bang mode: " + ftdiErrorOf(ctx);
        ftdi_usb_close(ctx);
        return false;
    }
    const FtdiTiming t = ftdiTimingFor(ctx->type, rate_);
    if (ftdi_set_baudrate(ctx, t.argument) < 0) {
        connectError_ = "cannot set the rate of " + ftdiAdapterName(identity_) + " for --rate=" +
                        std::to_string(rate_) + " (" + ftdiErrorOf(ctx) + ")";
        ftdi_usb_close(ctx);
        return false;
    }
    repeat_ = t.repeat;
    generator_ = t.generator;
    return true;
}

bool FtdiPort::connect() {
    if (ctx_) return true;
    connectError_.clear();
    ftdi_context* ctx = ftdi_new();
    if (!ctx) {
        connectError_ = "libftdi cannot start (out of memory)";
        return false;
    }
    if (ftdi_set_interface(ctx, static_cast<ftdi_interface>(interface_)) < 0) {
        connectError_ = std::string("cannot choose interface ") + wanted_.interfaceName + " of the FTDI adapter: " +
                        ftdiErrorOf(ctx);
        ftdi_free(ctx);
        return false;
    }
    bool ok = false;
    {
        FtdiDeviceList list;
        libusb_device* dev = known_ ? findFtdiAdapterAgain(ctx, list, wanted_, identity_, connectError_)
                                    : findFtdiAdapter(ctx, list, wanted_, connectError_);
        ok = dev && open(ctx, dev);
    }
    if (!ok) {
        ftdi_free(ctx);
        return false;
    }
    ctx_ = ctx;
    return true;
}

void FtdiPort::lost(const std::string& what, int rc) {
    const std::string why = rc == -666 ? "the adapter is gone" : ftdiErrorOf(ctx_);
    disconnect();
    status_.failed(ftdiAdapterName(identity_) + " lost: plug it in again (" + what + " failed: " + why + ")");
}

void FtdiPort::writeLines(const LineLevels& lines, uint16_t) { pending_.push_back(pins_.byteOf(lines)); }

void FtdiPort::endWord() {
    if (pending_.empty()) return;
    if (!connect()) {
        status_.failed(connectError_);
        pending_.clear();
        return;
    }
    out_.clear();
    for (unsigned char b : pending_) out_.insert(out_.end(), repeat_, b);
    pending_.clear();
    const int size = static_cast<int>(out_.size());
    const int n = ftdi_write_data(ctx_, out_.data(), size);
    if (n != size) {
        lost("a write of " + std::to_string(size) + " bytes", n);
        return;
    }
    // Reckoned at the slowest multiple the chip puts bytes out at: 4 x the generator.
    const auto now = std::chrono::steady_clock::now();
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
    return {.settlePasses = kSettlePasses, .shortestState = std::chrono::nanoseconds((second + rate - 1) / rate)};
}

PinRead FtdiPort::readLockInput() {
    if (lockBit_ < 0) return {false, false, "no --lock pin was given"};
    if (!connect()) return {false, false, connectError_};
    unsigned char pins = 0;
    const int rc = ftdi_read_pins(ctx_, &pins);
    if (rc < 0) {
        const std::string why = ftdiAdapterName(identity_) + " lost: plug it in again (reading the lock pin failed: " +
                                ftdiErrorOf(ctx_) + ")";
        disconnect();
        status_.failed(why);
        return {false, false, why};
    }
    return {true, (pins & (1u << lockBit_)) != 0, {}};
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
    .listTitle = "FTDI adapters (--port=ftdi:DEVICE)",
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
