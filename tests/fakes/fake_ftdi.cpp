// A libftdi1 of a few calls over the devices of fake_hw.h, with the real
// library's signatures, return codes and error texts, and the libusb calls
// made on its devices. Each call does what libftdi 1.5 does where a program
// can tell: ftdi_usb_open_dev opens with libusb_open (-4 when that fails,
// for a device without permission or one that is gone), claims the
// interface (-5, also for an interface the chip lacks) and finds the chip
// type from bcdDevice; ftdi_set_baudrate multiplies its argument by 4 once
// bit-bang mode is on and programs the nearest divisor of the chip's clock;
// libusb's string descriptor call refuses index 0, the index of a string
// the device lacks.
#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fakes/fake_hw.h"

struct libusb_device {
    fakehw::FtdiDevice* fake;
};
struct libusb_device_handle {
    libusb_device* dev;
    int claimed = -1;  // the interface this handle claimed
};

namespace fakehw {
namespace {

struct FtdiState {
    std::deque<FtdiDevice> devices;
    std::deque<libusb_device> usbDevices;  // one per device, stable
    std::map<std::string, std::pair<int, std::string>> failures;
    std::vector<std::string> calls;
    int contexts = 0;
    int handles = 0;
    int nextAddress = 20;
    std::function<void()> callHook;
    std::function<void(const FtdiDevice&, const std::vector<unsigned char>&)> writeHook;
};

FtdiState& state() {
    static FtdiState s;
    return s;
}

// Records the call; true (and rc set) when it was told to fail.
bool called(ftdi_context* ctx, const char* name, int& rc) {
    if (state().callHook) state().callHook();
    state().calls.push_back(name);
    auto it = state().failures.find(name);
    if (it == state().failures.end()) return false;
    rc = it->second.first;
    if (ctx) {
        static std::deque<std::string> texts;  // the real library's texts are literals: they outlive the context
        texts.push_back(it->second.second);
        ctx->error_str = texts.back().c_str();
    }
    state().failures.erase(it);
    return true;
}

void record(const char* name) { state().calls.push_back(name); }

int fail(ftdi_context* ctx, int rc, const char* text) {
    if (ctx) ctx->error_str = text;
    return rc;
}

FtdiDevice* openDevice(ftdi_context* ctx) {
    if (!ctx || !ctx->usb_dev) return nullptr;
    return ctx->usb_dev->dev->fake;
}

// libftdi's ftdi_usb_close_internal: the handle closed, its claim with it.
void closeInternal(ftdi_context* ctx) {
    if (ctx && ctx->usb_dev) {
        libusb_close(ctx->usb_dev);
        ctx->usb_dev = nullptr;
    }
}

uint8_t stringIndex(const std::string& s, uint8_t index) { return s.empty() ? 0 : index; }

// libftdi 1.5's ftdi_to_clkbits: the rate of the nearest divisor of
// clk / clkDiv in eighths (integer parts 0, 1.5 and 2 special).
int toClkbits(int baudrate, unsigned clk, int clkDiv) {
    if (baudrate >= static_cast<int>(clk / clkDiv)) return static_cast<int>(clk / clkDiv);
    if (baudrate >= static_cast<int>(clk / (clkDiv + clkDiv / 2))) return static_cast<int>(clk / (clkDiv + clkDiv / 2));
    if (baudrate >= static_cast<int>(clk / (2 * clkDiv))) return static_cast<int>(clk / (2 * clkDiv));
    const int divisor = static_cast<int>(clk * 16 / clkDiv / baudrate);
    int best = divisor & 1 ? divisor / 2 + 1 : divisor / 2;
    if (best > 0x20000) best = 0x1ffff;
    int baud = static_cast<int>(clk * 16 / clkDiv / best);
    return baud & 1 ? baud / 2 + 1 : baud / 2;
}

// libftdi 1.5's ftdi_convert_baudrate, for the chips with a fractional
// divisor; 0 for the AM, whose divisor rules this double does not model.
int convertBaudrate(int baudrate, ftdi_chip_type type) {
    constexpr unsigned kHClk = 120'000'000, kCClk = 48'000'000;
    if (baudrate <= 0) return -1;
    if (type == TYPE_2232H || type == TYPE_4232H || type == TYPE_232H) {
        if (baudrate * 10 > static_cast<int>(kHClk / 0x3fff)) return toClkbits(baudrate, kHClk, 10);
        return toClkbits(baudrate, kCClk, 16);
    }
    if (type == TYPE_AM) return 0;
    return toClkbits(baudrate, kCClk, 16);
}

ftdi_chip_type typeOf(const FtdiDevice& d) {
    // As ftdi_usb_open_dev guesses it, the BM's quirk included.
    switch (d.bcdDevice) {
        case 0x400: return TYPE_BM;
        case 0x200: return d.serial.empty() ? TYPE_BM : TYPE_AM;
        case 0x500: return TYPE_2232C;
        case 0x600: return TYPE_R;
        case 0x700: return TYPE_2232H;
        case 0x800: return TYPE_4232H;
        case 0x900: return TYPE_232H;
        case 0x1000: return TYPE_230X;
        default: return TYPE_BM;  // what ftdi_init leaves
    }
}

int setBaudrate(ftdi_context* ctx, int baudrate) {
    FtdiDevice* d = openDevice(ctx);
    if (!d) return fail(ctx, -3, "USB device unavailable");
    if (ctx->bitbang_enabled) baudrate *= 4;
    const int actual = convertBaudrate(baudrate, ctx->type);
    if (actual == 0) return fail(ctx, -1, "the test double does not model the AM's divisors");
    if (actual <= 0) return fail(ctx, -1, "Silly baudrate <= 0.");
    if (actual * 2 < baudrate ||
        (actual < baudrate ? actual * 21 < baudrate * 20 : baudrate * 21 < actual * 20)) {
        return fail(ctx, -1, "Unsupported baudrate. Note: bitbang baudrates are automatically multiplied by 4");
    }
    if (!d->plugged) return fail(ctx, -2, "Setting new baudrate failed");
    d->baudrate = baudrate;
    d->generatorRate = actual;
    ctx->baudrate = baudrate;
    return 0;
}

}  // namespace

int ftdiInterfaces(const FtdiDevice& d) {
    const ftdi_chip_type t = typeOf(d);
    return t == TYPE_4232H ? 4 : t == TYPE_2232C || t == TYPE_2232H ? 2 : 1;
}

std::deque<FtdiDevice>& ftdiDevices() { return state().devices; }

FtdiDevice& addFtdiDevice() {
    FtdiDevice& d = state().devices.emplace_back();
    d.address = state().nextAddress++;
    d.ports = {static_cast<uint8_t>(state().devices.size())};
    state().usbDevices.push_back(libusb_device{&d});
    return d;
}

void unplug(FtdiDevice& d) { d.plugged = false; }

void replug(FtdiDevice& d, std::vector<uint8_t> ports) {
    d.plugged = true;
    d.claimed.clear();  // the old handles died with the unplug
    d.address = state().nextAddress++;
    if (!ports.empty()) d.ports = std::move(ports);
}

void failNextFtdi(const std::string& function, int rc, const std::string& error) {
    state().failures[function] = {rc, error};
}

std::vector<std::string>& ftdiCalls() { return state().calls; }
void setFtdiCallHook(std::function<void()> hook) { state().callHook = std::move(hook); }
void setFtdiWriteHook(std::function<void(const FtdiDevice&, const std::vector<unsigned char>&)> hook) {
    state().writeHook = std::move(hook);
}
int liveFtdiContexts() { return state().contexts; }
int liveUsbHandles() { return state().handles; }

void resetFtdi() {
    FtdiState& s = state();
    s.devices.clear();
    s.usbDevices.clear();
    s.failures.clear();
    s.calls.clear();
    s.contexts = 0;
    s.handles = 0;
    s.nextAddress = 20;
}

}  // namespace fakehw

using fakehw::state;

extern "C" {

// ---- libusb ------------------------------------------------------------------

int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
    fakehw::record("libusb_open");
    if (!dev->fake->plugged) return LIBUSB_ERROR_NO_DEVICE;
    if (!dev->fake->permitted) return LIBUSB_ERROR_ACCESS;
    *handle = new libusb_device_handle{dev};
    state().handles++;
    return 0;
}

void libusb_close(libusb_device_handle* handle) {
    fakehw::record("libusb_close");
    if (!handle) return;
    if (handle->claimed >= 0) handle->dev->fake->claimed.erase(handle->claimed);
    delete handle;
    state().handles--;
}

// Read from the descriptor libusb keeps: it answers for a device that is gone too.
int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
    fakehw::record("libusb_get_device_descriptor");
    const fakehw::FtdiDevice& d = *dev->fake;
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->idVendor = static_cast<uint16_t>(d.vendor);
    desc->idProduct = static_cast<uint16_t>(d.product);
    desc->bcdDevice = static_cast<uint16_t>(d.bcdDevice);
    desc->iManufacturer = fakehw::stringIndex(d.manufacturer, 1);
    desc->iProduct = fakehw::stringIndex(d.description, 2);
    desc->iSerialNumber = fakehw::stringIndex(d.serial, 3);
    desc->bNumConfigurations = 1;
    return 0;
}

// As libusb 1.0.26: index 0 is refused (it is the list of languages, not a
// string); the string comes as ASCII, '?' for the rest, cut to fit and ended
// by a NUL; the count of characters is returned.
int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                       int length) {
    fakehw::record("libusb_get_string_descriptor_ascii");
    if (index == 0) return LIBUSB_ERROR_INVALID_PARAM;
    const fakehw::FtdiDevice& d = *handle->dev->fake;
    if (!d.plugged) return LIBUSB_ERROR_NO_DEVICE;
    const std::string* s = index == 1 ? &d.manufacturer : index == 2 ? &d.description : index == 3 ? &d.serial : nullptr;
    if (!s || s->empty()) return LIBUSB_ERROR_PIPE;  // the device stalls a string it does not have
    int n = 0;
    for (char c : *s) {
        if (n >= length - 1) break;
        data[n++] = static_cast<unsigned char>(c) < 0x80 ? static_cast<unsigned char>(c) : '?';
    }
    data[n] = 0;
    return n;
}

int libusb_get_port_numbers(libusb_device* dev, uint8_t* ports, int length) {
    fakehw::record("libusb_get_port_numbers");
    const std::vector<uint8_t>& p = dev->fake->ports;
    if (length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
    if (static_cast<int>(p.size()) > length) return LIBUSB_ERROR_OVERFLOW;
    std::copy(p.begin(), p.end(), ports);
    return static_cast<int>(p.size());
}

uint8_t libusb_get_bus_number(libusb_device* dev) { return static_cast<uint8_t>(dev->fake->bus); }
uint8_t libusb_get_device_address(libusb_device* dev) { return static_cast<uint8_t>(dev->fake->address); }

// ---- libftdi -------------------------------------------------------------------

ftdi_context* ftdi_new(void) {
    int rc = 0;
    if (fakehw::called(nullptr, "ftdi_new", rc)) return nullptr;
    auto* ctx = static_cast<ftdi_context*>(std::calloc(1, sizeof(ftdi_context)));
    ctx->type = TYPE_BM;
    ctx->interface = 0;
    ctx->index = INTERFACE_A;
    ctx->module_detach_mode = AUTO_DETACH_SIO_MODULE;
    state().contexts++;
    return ctx;
}

void ftdi_free(ftdi_context* ctx) {
    fakehw::record("ftdi_free");
    if (!ctx) return;
    fakehw::closeInternal(ctx);  // as the real one: closes what is still open
    std::free(ctx);
    state().contexts--;
}

int ftdi_set_interface(ftdi_context* ctx, enum ftdi_interface interface) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_set_interface", rc)) return rc;
    if (!ctx) return -2;
    if (ctx->usb_dev) {
        const int check = interface == INTERFACE_ANY ? INTERFACE_A : interface;
        if (ctx->index != check) return fakehw::fail(ctx, -3, "Interface can not be changed on an already open device");
    }
    if (interface < INTERFACE_ANY || interface > INTERFACE_D) return fakehw::fail(ctx, -1, "Unknown interface");
    ctx->interface = interface == INTERFACE_ANY ? 0 : interface - 1;
    ctx->index = interface == INTERFACE_ANY ? INTERFACE_A : interface;
    return 0;
}

// Without vendor and product: FTDI's own IDs (0403:6001, 6010, 6011, 6014, 6015).
int ftdi_usb_find_all(ftdi_context* ctx, ftdi_device_list** devlist, int vendor, int product) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_usb_find_all", rc)) return rc;
    *devlist = nullptr;
    ftdi_device_list** tail = devlist;
    int count = 0;
    for (libusb_device& u : state().usbDevices) {
        const fakehw::FtdiDevice& d = *u.fake;
        if (!d.plugged) continue;
        const bool match = (vendor || product)
                               ? d.vendor == static_cast<unsigned>(vendor) && d.product == static_cast<unsigned>(product)
                               : d.vendor == 0x403 && (d.product == 0x6001 || d.product == 0x6010 ||
                                                       d.product == 0x6011 || d.product == 0x6014 || d.product == 0x6015);
        if (!match) continue;
        auto* node = static_cast<ftdi_device_list*>(std::malloc(sizeof(ftdi_device_list)));
        node->next = nullptr;
        node->dev = &u;
        *tail = node;
        tail = &node->next;
        ++count;
    }
    return count;
}

void ftdi_list_free(ftdi_device_list** devlist) {
    fakehw::record("ftdi_list_free");
    ftdi_device_list* p = *devlist;
    while (p) {
        ftdi_device_list* next = p->next;
        std::free(p);
        p = next;
    }
    *devlist = nullptr;
}

int ftdi_usb_open_dev(ftdi_context* ctx, libusb_device* dev) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_usb_open_dev", rc)) return rc;
    if (!ctx) return -8;
    if (libusb_open(dev, &ctx->usb_dev) < 0) {
        ctx->usb_dev = nullptr;
        return fakehw::fail(ctx, -4, "libusb_open() failed");
    }
    fakehw::FtdiDevice& d = *dev->fake;
    // The claim fails for an interface the chip lacks as for one another
    // program holds.
    if (ctx->interface >= fakehw::ftdiInterfaces(d) || d.busy || d.claimed.count(ctx->interface)) {
        fakehw::closeInternal(ctx);
        return fakehw::fail(ctx, -5, "unable to claim usb device. Make sure the default FTDI driver is not in use");
    }
    d.claimed.insert(ctx->interface);
    ctx->usb_dev->claimed = ctx->interface;
    d.opens++;
    d.interface = ctx->index;
    ctx->type = fakehw::typeOf(d);
    ctx->bitbang_enabled = 0;
    if (ctx->type != TYPE_AM && fakehw::setBaudrate(ctx, 9600) != 0) {
        fakehw::closeInternal(ctx);
        return fakehw::fail(ctx, -7, "set baudrate failed");
    }
    return fakehw::fail(ctx, 0, "all fine");
}

int ftdi_usb_close(ftdi_context* ctx) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_usb_close", rc)) return rc;
    if (!ctx) return fakehw::fail(ctx, -3, "ftdi context invalid");
    rc = 0;
    if (ctx->usb_dev && !ctx->usb_dev->dev->fake->plugged) rc = -1;  // libusb_release_interface fails
    fakehw::closeInternal(ctx);
    return fakehw::fail(ctx, rc, "all fine");
}

int ftdi_set_bitmode(ftdi_context* ctx, unsigned char bitmask, unsigned char mode) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_set_bitmode", rc)) return rc;
    fakehw::FtdiDevice* d = fakehw::openDevice(ctx);
    if (!d) return fakehw::fail(ctx, -2, "USB device unavailable");
    if (!d->plugged) return fakehw::fail(ctx, -1, "unable to configure bitbang mode. Perhaps not a BM/2232C type chip?");
    d->bitmask = bitmask;
    d->bitmode = mode;
    ctx->bitbang_enabled = mode == BITMODE_RESET ? 0 : 1;
    ctx->bitbang_mode = mode;
    return 0;
}

int ftdi_set_baudrate(ftdi_context* ctx, int baudrate) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_set_baudrate", rc)) return rc;
    return fakehw::setBaudrate(ctx, baudrate);
}

int ftdi_write_data(ftdi_context* ctx, const unsigned char* buf, int size) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_write_data", rc)) return rc;
    fakehw::FtdiDevice* d = fakehw::openDevice(ctx);
    if (!d) return fakehw::fail(ctx, -666, "USB device unavailable");
    if (!d->plugged) return fakehw::fail(ctx, -1, "usb bulk write failed");
    d->writes.emplace_back(buf, buf + size);
    if (state().writeHook) state().writeHook(*d, d->writes.back());
    return size;
}

// In bit-bang mode the outputs read back as written, the inputs as the pins are.
int ftdi_read_pins(ftdi_context* ctx, unsigned char* pins) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_read_pins", rc)) return rc;
    fakehw::FtdiDevice* d = fakehw::openDevice(ctx);
    if (!d) return fakehw::fail(ctx, -2, "USB device unavailable");
    if (!d->plugged) return fakehw::fail(ctx, -1, "read pins failed");
    unsigned char outputs = 0;
    if (!d->writes.empty() && !d->writes.back().empty()) outputs = d->writes.back().back();
    *pins = static_cast<unsigned char>((outputs & d->bitmask) | (d->inputs(d->pinReads++) & ~d->bitmask));
    return 0;
}

const char* ftdi_get_error_string(ftdi_context* ctx) { return ctx && ctx->error_str ? ctx->error_str : ""; }

}  // extern "C"
