// A libftdi1 of a few calls over the devices of fake_hw.h, with the real
// library's signatures and return codes.
#include <ftdi.h>
#include <libusb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fakes/fake_hw.h"

struct libusb_device {
    fakehw::FtdiDevice* fake;
};
struct libusb_device_handle {
    libusb_device* dev;
};

namespace fakehw {
namespace {

struct FtdiState {
    std::deque<FtdiDevice> devices;
    std::deque<libusb_device> usbDevices;  // one per device, stable
    std::map<std::string, std::pair<int, std::string>> failures;
    std::vector<std::string> calls;
    int contexts = 0;
    int nextAddress = 20;
    std::function<void()> callHook;
    std::function<void(const FtdiDevice&, const std::vector<unsigned char>&)> writeHook;
};

FtdiState& state() {
    static FtdiState s;
    return s;
}

libusb_device* usbOf(FtdiDevice& d) {
    for (libusb_device& u : state().usbDevices) {
        if (u.fake == &d) return &u;
    }
    return nullptr;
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

int fail(ftdi_context* ctx, int rc, const char* text) {
    if (ctx) ctx->error_str = text;
    return rc;
}

FtdiDevice* openDevice(ftdi_context* ctx) {
    if (!ctx || !ctx->usb_dev) return nullptr;
    return ctx->usb_dev->dev->fake;
}

int openOn(ftdi_context* ctx, FtdiDevice& d) {
    if (!d.plugged) return fail(ctx, -3, "device not found");
    if (!d.permitted) return fail(ctx, -4, "usb_open() failed");
    if (d.open) return fail(ctx, -5, "unable to claim usb device. Make sure the default FTDI driver is not in use");
    d.open = true;
    d.opens++;
    d.interface = ctx->interface + 1;  // INTERFACE_A is 1; libftdi keeps 0-based
    ctx->usb_dev = new libusb_device_handle{usbOf(d)};
    ctx->type = d.product == 0x6014 ? TYPE_232H : d.product == 0x6010 ? TYPE_2232H : TYPE_R;
    ctx->bitbang_enabled = 0;
    return 0;
}

bool unsignedField(const std::string& s, unsigned& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (*end != '\0') return false;
    out = static_cast<unsigned>(v);
    return true;
}

}  // namespace

std::deque<FtdiDevice>& ftdiDevices() { return state().devices; }

FtdiDevice& addFtdiDevice() {
    FtdiDevice& d = state().devices.emplace_back();
    d.address = state().nextAddress++;
    state().usbDevices.push_back(libusb_device{&d});
    return d;
}

void unplug(FtdiDevice& d) { d.plugged = false; }

void replug(FtdiDevice& d) {
    d.plugged = true;
    d.open = false;  // the old handle died with the unplug
    d.address = state().nextAddress++;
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

void resetFtdi() {
    FtdiState& s = state();
    s.devices.clear();
    s.usbDevices.clear();
    s.failures.clear();
    s.calls.clear();
    s.contexts = 0;
    s.nextAddress = 20;
}

}  // namespace fakehw

using fakehw::state;

extern "C" {

ftdi_context* ftdi_new(void) {
    int rc = 0;
    if (fakehw::called(nullptr, "ftdi_new", rc)) return nullptr;
    auto* ctx = static_cast<ftdi_context*>(std::calloc(1, sizeof(ftdi_context)));
    ctx->interface = 0;
    ctx->module_detach_mode = AUTO_DETACH_SIO_MODULE;
    state().contexts++;
    return ctx;
}

void ftdi_free(ftdi_context* ctx) {
    state().calls.push_back("ftdi_free");
    if (!ctx) return;
    if (ctx->usb_dev) {  // as the real one: closes what is still open
        if (fakehw::FtdiDevice* d = fakehw::openDevice(ctx)) d->open = false;
        delete ctx->usb_dev;
    }
    std::free(ctx);
    state().contexts--;
}

int ftdi_set_interface(ftdi_context* ctx, enum ftdi_interface interface) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_set_interface", rc)) return rc;
    if (!ctx) return -1;
    if (ctx->usb_dev) return fakehw::fail(ctx, -3, "Interface can not be changed on an already open device");
    if (interface < INTERFACE_ANY || interface > INTERFACE_D) return fakehw::fail(ctx, -1, "Unknown interface");
    ctx->interface = interface == INTERFACE_ANY ? 0 : interface - 1;
    return 0;
}

int ftdi_usb_find_all(ftdi_context* ctx, ftdi_device_list** devlist, int vendor, int product) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_usb_find_all", rc)) return rc;
    *devlist = nullptr;
    ftdi_device_list** tail = devlist;
    int count = 0;
    for (libusb_device& u : state().usbDevices) {
        const fakehw::FtdiDevice& d = *u.fake;
        if (!d.plugged) continue;
        const bool defaults = vendor == 0 && product == 0 &&
                              (d.product == 0x6001 || d.product == 0x6010 || d.product == 0x6011 ||
                               d.product == 0x6014 || d.product == 0x6015);
        if (!defaults && !(static_cast<unsigned>(vendor) == d.vendor && static_cast<unsigned>(product) == d.product)) {
            continue;
        }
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
    state().calls.push_back("ftdi_list_free");
    ftdi_device_list* p = *devlist;
    while (p) {
        ftdi_device_list* next = p->next;
        std::free(p);
        p = next;
    }
    *devlist = nullptr;
}

static int strings(ftdi_context* ctx, libusb_device* dev, char* m, int ml, char* d, int dl, char* s, int sl) {
    if (!dev || !dev->fake->plugged) return fakehw::fail(ctx, -7, "get_device_descriptor() failed");
    if (!dev->fake->permitted && !(ctx->usb_dev && ctx->usb_dev->dev == dev)) {
        return fakehw::fail(ctx, -4, "libusb_open() failed");
    }
    auto copy = [](char* to, int len, const std::string& from) {
        if (to && len > 0) {
            std::strncpy(to, from.c_str(), static_cast<size_t>(len) - 1);
            to[len - 1] = '\0';
        }
    };
    copy(m, ml, dev->fake->manufacturer);
    copy(d, dl, dev->fake->description);
    copy(s, sl, dev->fake->serial);
    return 0;
}

int ftdi_usb_get_strings(ftdi_context* ctx, libusb_device* dev, char* m, int ml, char* d, int dl, char* s, int sl) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_usb_get_strings", rc)) return rc;
    if (!ctx || !dev) return -1;
    rc = strings(ctx, dev, m, ml, d, dl, s, sl);
    // As the real one: the device handle of ctx is closed afterwards, even one
    // the caller had open.
    if (rc == 0 && ctx->usb_dev) {
        if (fakehw::FtdiDevice* open = fakehw::openDevice(ctx)) open->open = false;
        delete ctx->usb_dev;
        ctx->usb_dev = nullptr;
    }
    return rc;
}

int ftdi_usb_get_strings2(ftdi_context* ctx, libusb_device* dev, char* m, int ml, char* d, int dl, char* s, int sl) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_usb_get_strings2", rc)) return rc;
    if (!ctx || !dev) return -1;
    return strings(ctx, dev, m, ml, d, dl, s, sl);
}

int ftdi_usb_open_dev(ftdi_context* ctx, libusb_device* dev) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_usb_open_dev", rc)) return rc;
    if (!ctx || !dev) return -8;
    return fakehw::openOn(ctx, *dev->fake);
}

// The device strings as libftdi reads them: d:BUS/ADDR, i:VID:PID,
// i:VID:PID:INDEX, s:VID:PID:SERIAL.
int ftdi_usb_open_string(ftdi_context* ctx, const char* description) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_usb_open_string", rc)) return rc;
    if (!ctx || !description) return -11;
    const std::string text = description;
    if (text.size() < 2 || text[1] != ':') return fakehw::fail(ctx, -11, "illegal description format");
    const std::string rest = text.substr(2);
    std::vector<std::string> parts;
    size_t from = 0;
    const char sep = text[0] == 'd' ? '/' : ':';
    while (true) {
        const size_t at = rest.find(sep, from);
        parts.push_back(rest.substr(from, at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    std::vector<fakehw::FtdiDevice*> match;
    if (text[0] == 'd') {
        unsigned bus = 0, addr = 0;
        if (parts.size() != 2 || !fakehw::unsignedField(parts[0], bus) || !fakehw::unsignedField(parts[1], addr)) {
            return fakehw::fail(ctx, -11, "illegal description format");
        }
        for (fakehw::FtdiDevice& d : state().devices) {
            if (d.plugged && static_cast<unsigned>(d.bus) == bus && static_cast<unsigned>(d.address) == addr) {
                match.push_back(&d);
            }
        }
    } else if (text[0] == 'i' || text[0] == 's') {
        unsigned vid = 0, pid = 0, index = 0;
        if (parts.size() < 2 || !fakehw::unsignedField(parts[0], vid) || !fakehw::unsignedField(parts[1], pid)) {
            return fakehw::fail(ctx, -11, "illegal description format");
        }
        if (text[0] == 'i' && parts.size() == 3 && !fakehw::unsignedField(parts[2], index)) {
            return fakehw::fail(ctx, -11, "illegal description format");
        }
        if ((text[0] == 'i' && parts.size() > 3) || (text[0] == 's' && parts.size() != 3)) {
            return fakehw::fail(ctx, -11, "illegal description format");
        }
        for (fakehw::FtdiDevice& d : state().devices) {
            if (!d.plugged || d.vendor != vid || d.product != pid) continue;
            if (text[0] == 's' && d.serial != parts[2]) continue;
            match.push_back(&d);
        }
        if (text[0] == 'i') {
            if (index >= match.size()) return fakehw::fail(ctx, -3, "device not found");
            fakehw::FtdiDevice* chosen = match[index];
            match = {chosen};
        }
    } else {
        return fakehw::fail(ctx, -11, "illegal description format");
    }
    if (match.empty()) return fakehw::fail(ctx, -3, "device not found");
    return fakehw::openOn(ctx, *match.front());
}

int ftdi_usb_close(ftdi_context* ctx) {
    int rc = 0;
    if (fakehw::called(ctx, "ftdi_usb_close", rc)) return rc;
    if (!ctx) return -3;
    if (ctx->usb_dev) {
        fakehw::FtdiDevice* d = fakehw::openDevice(ctx);
        if (d) d->open = false;
        delete ctx->usb_dev;
        ctx->usb_dev = nullptr;
        if (d && !d->plugged) return fakehw::fail(ctx, -1, "usb_release failed");
    }
    return 0;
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
    fakehw::FtdiDevice* d = fakehw::openDevice(ctx);
    if (!d) return fakehw::fail(ctx, -3, "USB device unavailable");
    if (baudrate <= 0) return fakehw::fail(ctx, -1, "Silly baudrate <= 0.");
    if (!d->plugged) return fakehw::fail(ctx, -2, "Setting new baudrate failed");
    d->baudrate = baudrate;
    ctx->baudrate = baudrate;
    return 0;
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

// The few libusb calls made on the devices libftdi hands out.
libusb_device* libusb_get_device(libusb_device_handle* handle) { return handle ? handle->dev : nullptr; }

int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
    std::memset(desc, 0, sizeof *desc);
    desc->idVendor = static_cast<uint16_t>(dev->fake->vendor);
    desc->idProduct = static_cast<uint16_t>(dev->fake->product);
    return 0;
}

uint8_t libusb_get_bus_number(libusb_device* dev) { return static_cast<uint8_t>(dev->fake->bus); }
uint8_t libusb_get_device_address(libusb_device* dev) { return static_cast<uint8_t>(dev->fake->address); }

}  // extern "C"
