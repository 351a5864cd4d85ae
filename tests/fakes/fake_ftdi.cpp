// A libftdi1 of a few calls over the devices of fake_hw.h, with the real
// library's signatures, return codes and error texts, and the libusb calls
// made on its devices. Each call does what libftdi 1.5 does where a program
// can tell: ftdi_usb_open_dev opens with libusb_open (-4 when that fails,
// for a device without permission or one that is gone), claims the
// interface (-5, also for an interface the chip lacks) and finds the chip
// type from bcdDevice; ftdi_set_baudrate multiplies its argument by 4 once
// bit-bang mode is on and programs the nearest divisor of the chip's clock;
// libusb's string descriptor call refuses index 0, the index of a string
// the device lacks. In BITMODE_MPSSE the writes go to a model of the MPSSE
// (fake_hw.h), command by command, as FTDI's AN_108 describes them.
#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstdio>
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

bool hChipType(ftdi_chip_type t) { return t == TYPE_2232H || t == TYPE_4232H || t == TYPE_232H; }

std::string hexOf(const unsigned char* p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", p[i]);
        out += b;
    }
    return out;
}

std::string at(const Mpsse& m) {
    char b[48];
    std::snprintf(b, sizeof b, " (write %zu, %.0f ns)", m.writes, m.ns);
    return b;
}

// The chip on the pins: a bit on each rising SCK while CS is low, the word
// latched as CS rises.
void chipSees(Mpsse& m, uint8_t before, uint8_t now) {
    const bool csBefore = (before & 0x08) != 0, csNow = (now & 0x08) != 0;
    if (!(before & 0x01) && (now & 0x01) && !csNow) {
        if ((before ^ now) & 0x02) m.errors.push_back("MOSI changed together with the rising edge of SCK" + at(m));
        m.shift = (m.shift << 1) | ((now >> 1) & 1u);
        ++m.shiftBits;
    }
    if (csBefore && !csNow) {
        m.shift = 0;
        m.shiftBits = 0;
    }
    if (!csBefore && csNow) {
        if (m.shiftBits > 0) m.words.push_back({m.shift, m.shiftBits});
        m.shift = 0;
        m.shiftBits = 0;
    }
}

// The low byte's value and directions set after a delay of after ns.
void setLow(Mpsse& m, uint8_t value, uint8_t directions, double after) {
    const uint8_t before = m.pins();
    m.ns += after;
    m.low = value;
    m.lowDirections = directions;
    const uint8_t now = m.pins();
    if (now == before) return;
    m.levels.push_back({m.ns, now});
    chipSees(m, before, now);
}

void setLines(Mpsse& m, int sck, int mosi, double after) {
    uint8_t v = m.low;
    if (sck >= 0) v = static_cast<uint8_t>(sck ? v | 0x01 : v & ~0x01);
    if (mosi >= 0) v = static_cast<uint8_t>(mosi ? v | 0x02 : v & ~0x02);
    setLow(m, v, m.lowDirections, after);
}

// Bits clocked out on SCK, MSB first; the data changes on the falling edge
// (0x11, 0x13) or on the rising one (0x10, 0x12).
void clockOut(Mpsse& m, const std::vector<int>& bits, bool falling) {
    if (m.divisor < 0) m.errors.push_back("data clocked before the clock divisor was set (0x86)" + at(m));
    if ((m.lowDirections & 0x03) != 0x03) m.errors.push_back("data clocked with SCK or MOSI not an output" + at(m));
    if (m.adaptive) {
        m.errors.push_back("data clocked with adaptive clocking on: SCK waits for RTCK on GPIOL3" + at(m));
    }
    if (m.loopback) m.errors.push_back("data clocked with the loopback on: it does not reach the pins" + at(m));
    const double hz = m.clockHz();
    const double half = hz > 0 ? 1e9 / (2 * hz) : 0;
    const bool idleHigh = (m.low & 0x01) != 0;
    for (size_t i = 0; i < bits.size(); ++i) {
        const int bit = bits[i];
        if (falling && !idleHigh) {
            // The first bit goes out as the command starts, each next one with the falling edge.
            if (i == 0) setLines(m, -1, bit, 0);
            setLines(m, 1, -1, half);
            setLines(m, 0, i + 1 < bits.size() ? bits[i + 1] : -1, half);
        } else if (falling) {
            setLines(m, 0, bit, half);
            setLines(m, 1, -1, half);
        } else if (!idleHigh) {
            setLines(m, 1, bit, half);
            setLines(m, 0, -1, half);
        } else {
            setLines(m, 0, -1, half);
            setLines(m, 1, bit, half);
        }
    }
}

}  // namespace

double Mpsse::clockHz() const {
    if (divisor < 0) return 0;
    const double base = hChip && !divideBy5 ? 60e6 : 12e6;
    const double hz = base / (2.0 * (divisor + 1));
    return threePhase ? hz * 2 / 3 : hz;
}

uint8_t Mpsse::pins() const { return static_cast<uint8_t>((low & lowDirections) | ~lowDirections); }

void feedMpsse(Mpsse& m, const std::vector<unsigned char>& bytes) {
    ++m.writes;
    std::vector<unsigned char> buf = std::move(m.partial);
    m.partial.clear();
    buf.insert(buf.end(), bytes.begin(), bytes.end());
    size_t i = 0;
    while (i < buf.size()) {
        const unsigned char op = buf[i];
        size_t need = 1;
        switch (op) {
            case 0x80: case 0x82: case 0x86: case 0x12: case 0x13: need = 3; break;
            case 0x10: case 0x11:
                need = i + 3 <= buf.size() ? 3 + (buf[i + 1] | buf[i + 2] << 8) + 1u : 3;
                break;
            case 0x84: case 0x85: case 0x87: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x96: case 0x97:
                need = 1;
                break;
            default: {
                char b[96];
                std::snprintf(b, sizeof b, "unknown MPSSE command 0x%02x: the chip answers 0xFA and reads on", op);
                m.errors.push_back(b + at(m));
                ++i;
                continue;
            }
        }
        if (i + need > buf.size()) {
            m.partial.assign(buf.begin() + static_cast<long>(i), buf.end());
            break;
        }
        const unsigned char* c = buf.data() + i;
        m.commands.push_back(hexOf(c, need));
        const bool hOnly = op == 0x8A || op == 0x8B || op == 0x8C || op == 0x8D || op == 0x96 || op == 0x97;
        if (hOnly && !m.hChip) {
            char b[96];
            std::snprintf(b, sizeof b, "0x%02x is no command of the FT2232D: it answers 0xFA", op);
            m.errors.push_back(b + at(m));
        } else {
            switch (op) {
                case 0x80: setLow(m, c[1], c[2], 0); break;
                case 0x82: m.high = c[1]; m.highDirections = c[2]; break;
                case 0x86: m.divisor = c[1] | c[2] << 8; break;
                case 0x84: m.loopback = true; break;
                case 0x85: m.loopback = false; break;
                case 0x8A: m.divideBy5 = false; break;
                case 0x8B: m.divideBy5 = true; break;
                case 0x8C: m.threePhase = true; break;
                case 0x8D: m.threePhase = false; break;
                case 0x96: m.adaptive = true; break;
                case 0x97: m.adaptive = false; break;
                case 0x87: break;
                case 0x12: case 0x13: {
                    std::vector<int> bits;
                    for (int b = 0; b <= c[1] && b < 8; ++b) bits.push_back(c[2] >> (7 - b) & 1);
                    if (c[1] > 7) m.errors.push_back("a bits command of more than 8 bits" + at(m));
                    clockOut(m, bits, op == 0x13);
                    break;
                }
                case 0x10: case 0x11: {
                    std::vector<int> bits;
                    for (size_t k = 3; k < need; ++k) {
                        for (int b = 7; b >= 0; --b) bits.push_back(c[k] >> b & 1);
                    }
                    clockOut(m, bits, op == 0x11);
                    break;
                }
            }
        }
        i += need;
    }
}

Mpsse decodeMpsse(const std::vector<std::vector<unsigned char>>& writes, bool hChip) {
    Mpsse m;
    m.hChip = hChip;
    for (const auto& w : writes) feedMpsse(m, w);
    return m;
}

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
    if (mode == BITMODE_MPSSE) {
        // The MPSSE starts afresh: its settings and pins, not what it recorded.
        fakehw::Mpsse& m = d->mpsse;
        m.hChip = fakehw::hChipType(fakehw::typeOf(*d));
        m.divideBy5 = true;
        m.threePhase = m.adaptive = m.loopback = false;
        m.divisor = -1;
        m.low = m.lowDirections = m.high = m.highDirections = 0;
        m.partial.clear();
        m.shift = 0;
        m.shiftBits = 0;
        const ftdi_chip_type t = fakehw::typeOf(*d);
        if (t != TYPE_2232C && !m.hChip) m.errors.push_back("MPSSE mode set on a chip without an MPSSE");
        if (t == TYPE_4232H && ctx->index > INTERFACE_B) m.errors.push_back("MPSSE mode set on interface C or D");
    }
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
    if (d->bitmode == BITMODE_MPSSE && d->modelMpsse) fakehw::feedMpsse(d->mpsse, d->writes.back());
    if (state().writeHook) state().writeHook(*d, d->writes.back());
    return size;
}

// In bit-bang mode the outputs read back as written, the inputs as the pins
// are; in MPSSE mode the low byte (ADBUS) as the last 0x80 set its outputs.
int ftdi_read_pins(ftdi_context* ctx, unsigned char* pins) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_read_pins", rc)) return rc;
    fakehw::FtdiDevice* d = fakehw::openDevice(ctx);
    if (!d) return fakehw::fail(ctx, -2, "USB device unavailable");
    if (!d->plugged) return fakehw::fail(ctx, -1, "read pins failed");
    if (d->bitmode == BITMODE_MPSSE) {
        const fakehw::Mpsse& m = d->mpsse;
        *pins = static_cast<unsigned char>((m.low & m.lowDirections) | (d->inputs(d->pinReads++) & ~m.lowDirections));
        return 0;
    }
    unsigned char outputs = 0;
    if (!d->writes.empty() && !d->writes.back().empty()) outputs = d->writes.back().back();
    *pins = static_cast<unsigned char>((outputs & d->bitmask) | (d->inputs(d->pinReads++) & ~d->bitmask));
    return 0;
}

const char* ftdi_get_error_string(ftdi_context* ctx) { return ctx && ctx->error_str ? ctx->error_str : ""; }

}  // extern "C"
