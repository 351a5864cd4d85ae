#include "ports/ftdi.h"

#include <ftdi.h>
#include <libusb.h>

#include <cstdio>
#include <stdexcept>

namespace rl {

namespace {

constexpr const char* kPermissionHelp =
    "add your user to group plugdev (sudo usermod -aG plugdev $USER; the udev rule of the Debian package "
    "gives that group the adapters), log in again and replug the adapter";

std::string errorOf(ftdi_context* ctx) {
    const char* e = ctx ? ftdi_get_error_string(ctx) : nullptr;
    return e && *e ? e : "unknown error";
}

std::string hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", v & 0xFFFFu);
    return text;
}

// The bus position and names of a device; the names need it opened, which
// ftdi_usb_get_strings does by itself (and closes it again) when ctx has no
// device open.
FtdiDeviceInfo describe(ftdi_context* ctx, libusb_device* dev, bool opened) {
    FtdiDeviceInfo info;
    info.bus = libusb_get_bus_number(dev);
    info.address = libusb_get_device_address(dev);
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(dev, &d) == 0) {
        info.vendor = d.idVendor;
        info.product = d.idProduct;
    }
    char manufacturer[128] = "", description[128] = "", serial[128] = "";
    const int rc = opened ? ftdi_usb_get_strings2(ctx, dev, manufacturer, sizeof manufacturer, description,
                                                  sizeof description, serial, sizeof serial)
                          : ftdi_usb_get_strings(ctx, dev, manufacturer, sizeof manufacturer, description,
                                                 sizeof description, serial, sizeof serial);
    if (rc < 0) {
        info.error = rc == -4 ? "no permission to open it: " + std::string(kPermissionHelp)
                              : "its names cannot be read: " + errorOf(ctx);
        return info;
    }
    info.manufacturer = manufacturer;
    info.description = description;
    info.serial = serial;
    return info;
}

bool sameAdapter(const FtdiDeviceInfo& a, const FtdiDeviceInfo& b) {
    if (a.vendor != b.vendor || a.product != b.product) return false;
    if (!a.serial.empty() || !b.serial.empty()) return a.serial == b.serial;
    return a.description == b.description;
}

// The adapters on the bus, through ctx; the list is freed by the caller.
struct DeviceList {
    ftdi_device_list* head = nullptr;
    ~DeviceList() {
        if (head) ftdi_list_free(&head);
    }
};

std::string listing(const std::vector<FtdiDeviceInfo>& devices) {
    std::string text;
    for (const FtdiDeviceInfo& d : devices) {
        if (!text.empty()) text += ", ";
        text += d.deviceString();
        if (!d.description.empty()) text += " (" + d.description + ")";
    }
    return text;
}

}  // namespace

std::string FtdiDeviceInfo::deviceString() const {
    if (!serial.empty()) return "s:" + hex4(vendor) + ":" + hex4(product) + ":" + serial;
    char text[24];
    std::snprintf(text, sizeof text, "d:%03d/%03d", bus, address);
    return text;
}

std::vector<FtdiDeviceInfo> listFtdiDevices() {
    ftdi_context* ctx = ftdi_new();
    if (!ctx) throw std::runtime_error("libftdi cannot start (out of memory)");
    std::vector<FtdiDeviceInfo> devices;
    DeviceList list;
    const int n = ftdi_usb_find_all(ctx, &list.head, 0, 0);
    if (n < 0) {
        const std::string why = errorOf(ctx);
        ftdi_free(ctx);
        throw std::runtime_error("cannot look for FTDI adapters: " + why);
    }
    for (ftdi_device_list* p = list.head; p; p = p->next) devices.push_back(describe(ctx, p->dev, false));
    ftdi_free(ctx);
    return devices;
}

FtdiPort::FtdiPort(const std::string& device, const PortOptions& options) {
    device_ = device;
    const size_t at = device_.rfind('@');
    if (at != std::string::npos) {
        const std::string suffix = device_.substr(at + 1);
        if (suffix.size() != 1 || suffix[0] < 'A' || suffix[0] > 'D') {
            throw std::invalid_argument("ftdi interface '@" + suffix + "' is not one of @A, @B, @C, @D");
        }
        interfaceName_ = suffix[0];
        interface_ = INTERFACE_A + (suffix[0] - 'A');
        device_.erase(at);
    }
    if (!device_.empty() && (device_.size() < 3 || device_[1] != ':' ||
                             (device_[0] != 'd' && device_[0] != 'i' && device_[0] != 's'))) {
        throw std::invalid_argument("ftdi device '" + device_ +
                                    "' is none of d:BUS/ADDR, i:VID:PID, i:VID:PID:INDEX, s:VID:PID:SERIAL "
                                    "(ravelock ports lists the adapters with their device strings)");
    }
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

std::string FtdiPort::who() const {
    std::string w = "FTDI";
    w += identity_.description.empty() ? std::string(" adapter") : " " + identity_.description;
    if (!identity_.serial.empty()) w += " (" + identity_.serial + ")";
    return w;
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

bool FtdiPort::openFirstTime(ftdi_context* ctx) {
    if (!device_.empty()) {
        const int rc = ftdi_usb_open_string(ctx, device_.c_str());
        if (rc == -3) {
            connectError_ = "no FTDI adapter is connected as " + device_ +
                            ": check the cable (ravelock ports lists the adapters)";
            return false;
        }
        if (rc == -11) {
            connectError_ = "libftdi does not take the device string '" + device_ +
                            "': use d:BUS/ADDR, i:VID:PID, i:VID:PID:INDEX or s:VID:PID:SERIAL";
            return false;
        }
        return finishOpen(ctx, rc);
    }
    DeviceList list;
    const int n = ftdi_usb_find_all(ctx, &list.head, 0, 0);
    if (n < 0) {
        connectError_ = "cannot look for FTDI adapters: " + errorOf(ctx);
        return false;
    }
    if (n == 0 || !list.head) {
        connectError_ = "no FTDI adapter is connected: plug one in (ravelock ports lists what is connected)";
        return false;
    }
    if (n > 1) {
        std::vector<FtdiDeviceInfo> all;
        for (ftdi_device_list* p = list.head; p; p = p->next) all.push_back(describe(ctx, p->dev, false));
        connectError_ = std::to_string(n) + " FTDI adapters are connected: choose one with --port=ftdi:DEVICE, " +
                        "DEVICE one of " + listing(all);
        return false;
    }
    return finishOpen(ctx, ftdi_usb_open_dev(ctx, list.head->dev));
}

bool FtdiPort::reopenKnown(ftdi_context* ctx) {
    DeviceList list;
    const int n = ftdi_usb_find_all(ctx, &list.head, static_cast<int>(identity_.vendor),
                                    static_cast<int>(identity_.product));
    if (n < 0) {
        connectError_ = "cannot look for FTDI adapters: " + errorOf(ctx);
        return false;
    }
    for (ftdi_device_list* p = list.head; p; p = p->next) {
        if (sameAdapter(describe(ctx, p->dev, false), identity_)) return finishOpen(ctx, ftdi_usb_open_dev(ctx, p->dev));
    }
    connectError_ = who() + " is not connected: plug it in again";
    if (device_.rfind("d:", 0) == 0) {
        connectError_ += " (found again by its " + std::string(identity_.serial.empty() ? "description" : "serial") +
                         ": " + device_ + " changes on replugging)";
    }
    return false;
}

bool FtdiPort::finishOpen(ftdi_context* ctx, int rc) {
    if (rc == -3) {
        connectError_ = "no FTDI adapter is connected: plug one in (ravelock ports lists what is connected)";
        return false;
    }
    if (rc == -4) {
        connectError_ = "permission denied on the FTDI adapter: " + std::string(kPermissionHelp);
        return false;
    }
    if (rc == -5) {
        connectError_ = "the FTDI adapter is busy: another program has claimed it (" + errorOf(ctx) + ")";
        return false;
    }
    if (rc < 0) {
        connectError_ = "cannot open the FTDI adapter: " + errorOf(ctx);
        return false;
    }
    libusb_device* dev = libusb_get_device(ctx->usb_dev);
    if (dev) {
        FtdiDeviceInfo info = describe(ctx, dev, true);
        if (info.error.empty() || !known_) {
            identity_ = info;
            known_ = true;
        }
    }
    if (ftdi_set_bitmode(ctx, pins_.outputMask(), BITMODE_BITBANG) < 0) {
        connectError_ = "cannot put " + who() + " in bit-bang mode: " + errorOf(ctx);
        ftdi_usb_close(ctx);
        return false;
    }
    if (ftdi_set_baudrate(ctx, static_cast<int>(rate_)) < 0) {
        connectError_ = who() + " cannot write " + std::to_string(rate_) + " times a second (" + errorOf(ctx) +
                        "): choose another --rate";
        ftdi_usb_close(ctx);
        return false;
    }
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
        connectError_ = std::string("cannot choose interface ") + interfaceName_ + " of the FTDI adapter: " +
                        errorOf(ctx);
        ftdi_free(ctx);
        return false;
    }
    const bool ok = known_ ? reopenKnown(ctx) : openFirstTime(ctx);
    if (!ok) {
        ftdi_free(ctx);
        return false;
    }
    ctx_ = ctx;
    return true;
}

void FtdiPort::lost(const std::string& what, int rc) {
    const std::string why = rc == -666 ? "the adapter is gone" : errorOf(ctx_);
    disconnect();
    status_.failed(who() + " lost: plug it in again (" + what + " failed: " + why + ")");
}

void FtdiPort::writeLines(const ChipLines& lines, uint16_t) { pending_.push_back(pins_.byteOf(lines)); }

void FtdiPort::endWord() {
    if (pending_.empty()) return;
    if (!connect()) {
        status_.failed(connectError_);
        pending_.clear();
        return;
    }
    const int size = static_cast<int>(pending_.size());
    const int n = ftdi_write_data(ctx_, pending_.data(), size);
    pending_.clear();
    if (n != size) {
        lost("a write of " + std::to_string(size) + " bytes", n);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (outUntil_ < now) outUntil_ = now;
    outUntil_ += std::chrono::nanoseconds(static_cast<long long>(size) * 1'000'000'000LL / static_cast<long long>(rate_));
    status_.wrote();
}

std::chrono::nanoseconds FtdiPort::drainTime() const {
    const auto left = outUntil_ - std::chrono::steady_clock::now();
    return left > std::chrono::nanoseconds::zero() ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
                                                  : std::chrono::nanoseconds::zero();
}

PinRead FtdiPort::readLockInput() {
    if (lockBit_ < 0) return {false, false, "no --lock pin was given"};
    if (!connect()) return {false, false, connectError_};
    unsigned char pins = 0;
    const int rc = ftdi_read_pins(ctx_, &pins);
    if (rc < 0) {
        const std::string why = who() + " lost: plug it in again (reading the lock pin failed: " + errorOf(ctx_) + ")";
        disconnect();
        status_.failed(why);
        return {false, false, why};
    }
    return {true, (pins & (1u << lockBit_)) != 0, {}};
}

}  // namespace rl
