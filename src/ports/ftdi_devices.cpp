// Finding FTDI adapters needs libftdi1 and libusb: built only with them.
#include "ports/ftdi_devices.h"

#ifdef RAVELOCK_HAVE_FTDI

#include <ftdi.h>
#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace rl {

const char* const kFtdiPermissionHelp =
    "add your user to group plugdev (sudo usermod -aG plugdev $USER; the udev rule of the Debian package "
    "gives that group the adapters), log in again and replug the adapter";

// Covers a null context and an empty message, so that the sentences built around it never end in
// nothing.
std::string ftdiErrorOf(ftdi_context* ctx) {
    const char* e = ctx ? ftdi_get_error_string(ctx) : nullptr;
    return e && *e ? e : "unknown error";
}

// The zeros are padding, not octal: parseFtdiDevice reads both parts as decimal, so d:001/020 is
// bus 1, address 20.
std::string ftdiBusAddress(int bus, int address) {
    char text[24];
    std::snprintf(text, sizeof text, "d:%03d/%03d", bus, address);
    return text;
}

int ftdiChipType(unsigned bcdDevice, bool hasSerial) {
    switch (bcdDevice) {
        case 0x400: return TYPE_BM;
        // Two chips report this revision; the presence of a serial tells them apart.
        case 0x200: return hasSerial ? TYPE_AM : TYPE_BM;
        case 0x500: return TYPE_2232C;
        case 0x600: return TYPE_R;
        case 0x700: return TYPE_2232H;
        case 0x800: return TYPE_4232H;
        case 0x900: return TYPE_232H;
        case 0x1000: return TYPE_230X;
        // An unknown revision is treated as the plain single-interface chip.
        default: return TYPE_BM;
    }
}

const char* ftdiChipName(int chipType) {
    switch (static_cast<ftdi_chip_type>(chipType)) {
        case TYPE_AM: return "FT8U232AM";
        case TYPE_BM: return "FT232BM";
        case TYPE_2232C: return "FT2232D";
        case TYPE_R: return "FT232R";
        case TYPE_2232H: return "FT2232H";
        case TYPE_4232H: return "FT4232H";
        case TYPE_232H: return "FT232H";
        case TYPE_230X: return "FT-X";
    }
    // Reached for a value outside the enumeration. Keeping it out of the switch, in place of a
    // default, lets the compiler warn about a chip type without a case.
    return "FTDI chip";
}

int ftdiInterfaceCount(int t) { return t == TYPE_4232H ? 4 : t == TYPE_2232C || t == TYPE_2232H ? 2 : 1; }

namespace {

std::string usbErrorText(int rc) {
    switch (rc) {
        case LIBUSB_ERROR_IO: return "input/output error";
        case LIBUSB_ERROR_ACCESS: return "no permission";
        case LIBUSB_ERROR_NO_DEVICE: return "the device is gone";
        case LIBUSB_ERROR_BUSY: return "the device is busy";
        case LIBUSB_ERROR_TIMEOUT: return "timed out";
        case LIBUSB_ERROR_PIPE: return "the device refused the request";
        default: return "libusb error " + std::to_string(rc);
    }
}

// The mask keeps the text at six characters, which fits the buffer with its terminator.
std::string hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", v & 0xFFFFu);
    return text;
}

// FTDI's own IDs, the ones libftdi lists without being given any.
bool ftdiOwnIds(unsigned vendor, unsigned product) {
    return vendor == 0x0403 &&
           (product == 0x6001 || product == 0x6010 || product == 0x6011 || product == 0x6014 || product == 0x6015);
}

// ---- What the adapters call themselves --------------------------------------------

// A string descriptor; empty for index 0, the index of a string the device
// does not have. Returns the libusb error of a failed read, else 0.
int readString(libusb_device_handle* h, uint8_t index, std::string& out) {
    // Cleared first, so a failed read leaves no text of an earlier string behind.
    out.clear();
    if (index == 0) return 0;
    unsigned char text[256];
    const int n = libusb_get_string_descriptor_ascii(h, index, text, sizeof text);
    if (n < 0) return n;
    // The length comes from the return value, so nothing depends on a terminating zero.
    out.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
    return 0;
}

// Needs the complete list, since a serial is shared only in relation to the others. Run it before
// deviceString is used: that falls back to the bus address for a marked adapter. Adapters without
// a serial are not marked, and the same serial under other IDs does not count.
void markSharedSerials(std::vector<FtdiDeviceInfo>& devices) {
    for (FtdiDeviceInfo& a : devices) {
        for (const FtdiDeviceInfo& b : devices) {
            if (&a != &b && !a.serial.empty() && a.serial == b.serial && a.vendor == b.vendor &&
                a.product == b.product) {
                a.serialShared = true;
            }
        }
    }
}

// Leaves out bus and address, which change on replugging. If either side has a serial, the serials
// alone decide, so an adapter with one never equals an adapter without; the description counts
// only when both lack a serial.
bool sameAdapter(const FtdiDeviceInfo& a, const FtdiDeviceInfo& b) {
    if (a.vendor != b.vendor || a.product != b.product) return false;
    if (!a.serial.empty() || !b.serial.empty()) return a.serial == b.serial;
    return a.description == b.description;
}

std::string listing(const std::vector<FtdiDeviceInfo>& devices) {
    std::string text;
    for (const FtdiDeviceInfo& d : devices) {
        if (!text.empty()) text += ", ";
        text += d.deviceString();
        if (!d.description.empty()) text += " (" + d.description + ")";
    }
    return text;
}

// "N adapters match WHAT: name one with ...", naming each as --port takes
// it: d:BUS/ADDR for FTDI's own IDs (which libftdi lists), i:VID:PID:INDEX
// for others, INDEX its place among the adapters with those IDs.
std::string ambiguity(const std::string& what, const std::vector<std::pair<FtdiDeviceInfo, unsigned>>& matches) {
    // matches must not be empty. The form is chosen by the first match and used for all of them.
    const bool own = ftdiOwnIds(matches.front().first.vendor, matches.front().first.product);
    std::string names;
    for (const auto& [info, index] : matches) {
        if (!names.empty()) names += ", ";
        names += own ? ftdiBusAddress(info.bus, info.address)
                     : "i:" + hex4(info.vendor) + ":" + hex4(info.product) + ":" + std::to_string(index);
    }
    return std::to_string(matches.size()) + " adapters match " + what + ": name one with --port=ftdi:" +
           (own ? "d:BUS/ADDR" : "i:VID:PID:INDEX") + " (" + names + ")";
}

// ---- The device string --------------------------------------------------------------

bool decimal(const std::string& s, unsigned limit, unsigned& out) {
    // Five digits at most keep strtoul far from overflow while still allowing leading zeros. out
    // is left alone on failure.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
    if (v > limit) return false;
    out = static_cast<unsigned>(v);
    return true;
}

// A number as libftdi reads the IDs and the index: 0x.. hex, 0.. octal,
// else decimal.
bool cNumber(const std::string& s, unsigned limit, unsigned& out) {
    // strtoul would skip leading spaces and accept a sign, turning "-1" into a huge number;
    // demanding a digit first rules out both.
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    char* end = nullptr;
    // The prefix decides: "0x0403" is 1027, but "0403" is octal and gives 259, so a hexadecimal ID
    // has to be written with 0x.
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    // Refuses trailing characters, as in "12x". A number too large for strtoul comes back as
    // ULONG_MAX and fails the limit.
    if (*end != '\0' || v > limit) return false;
    out = static_cast<unsigned>(v);
    return true;
}

}  // namespace

// Fills in as much as can be read and puts the first obstacle in error, so callers can still show
// an adapter they may not open. A handle passed in is used and stays open; with nullptr the device
// is opened here and closed again before returning.
FtdiDeviceInfo describeFtdiDevice(libusb_device* dev, libusb_device_handle* handle) {
    FtdiDeviceInfo info;
    info.bus = libusb_get_bus_number(dev);
    info.address = libusb_get_device_address(dev);
    uint8_t ports[8];
    const int depth = libusb_get_port_numbers(dev, ports, sizeof ports);
    // A negative depth is an error and leaves ports empty; findFtdiAdapterAgain then does not
    // compare by socket.
    if (depth > 0) info.ports.assign(ports, ports + depth);
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(dev, &d) != 0) {
        info.error = "its descriptor cannot be read";
        return info;
    }
    info.vendor = d.idVendor;
    info.product = d.idProduct;
    info.bcdDevice = d.bcdDevice;
    libusb_device_handle* h = handle;
    if (!h) {
        const int rc = libusb_open(dev, &h);
        if (rc != 0) {
            // The one failure the user can mend with a group membership, so it carries the
            // instructions.
            info.error = rc == LIBUSB_ERROR_ACCESS ? "no permission to open it: " + std::string(kFtdiPermissionHelp)
                                                   : "it cannot be opened: " + usbErrorText(rc);
            return info;
        }
    }
    int rc = readString(h, d.iManufacturer, info.manufacturer);
    // Each read runs only if the one before succeeded, so rc keeps the first error.
    if (rc == 0) rc = readString(h, d.iProduct, info.description);
    if (rc == 0) rc = readString(h, d.iSerialNumber, info.serial);
    if (rc != 0) {
        info.error = "its names cannot be read: " + usbErrorText(rc);
        // Drops names already read as well: a description without its serial could otherwise pass
        // for a different adapter in sameAdapter.
        info.manufacturer.clear();
        info.description.clear();
        info.serial.clear();
    }
    if (!handle) libusb_close(h);
    return info;
}

// Prefers the serial because it survives replugging. A missing or shared serial would not single
// out the adapter, so its current bus address is given instead.
std::string FtdiDeviceInfo::deviceString() const {
    if (!serial.empty() && !serialShared) return "s:" + hex4(vendor) + ":" + hex4(product) + ":" + serial;
    return ftdiBusAddress(bus, address);
}

std::string FtdiDeviceInfo::chip() const { return ftdiChipName(ftdiChipType(bcdDevice, !serial.empty())); }

// With description "USB Serial" and serial "AB12" this gives "FTDI USB Serial (AB12)"; without a
// description the chip name takes its place.
std::string ftdiAdapterName(const FtdiDeviceInfo& adapter) {
    std::string w = "FTDI";
    w += adapter.description.empty() ? " " + adapter.chip() + " adapter" : " " + adapter.description;
    if (!adapter.serial.empty()) w += " (" + adapter.serial + ")";
    return w;
}

// Freeing the list also drops its references to the devices, so a pointer from devices() must not
// be used beyond the list's life unless it was opened or referenced.
FtdiDeviceList::~FtdiDeviceList() {
    if (head) ftdi_list_free(&head);
}

// Keeps libftdi's order, on which the INDEX of i:VID:PID:INDEX depends.
std::vector<libusb_device*> FtdiDeviceList::devices() const {
    std::vector<libusb_device*> out;
    for (ftdi_device_list* p = head; p; p = p->next) out.push_back(p->dev);
    return out;
}

std::vector<FtdiDeviceInfo> listFtdiDevices() {
    ftdi_context* ctx = ftdi_new();
    if (!ctx) throw std::runtime_error("libftdi cannot start (out of memory)");
    std::vector<FtdiDeviceInfo> devices;
    ftdi_device_list* head = nullptr;
    // Zero for both IDs asks libftdi for its own set of FTDI IDs; adapters with reprogrammed IDs
    // do not appear.
    const int n = ftdi_usb_find_all(ctx, &head, 0, 0);
    if (n < 0) {
        // The message lives in the context, so it is copied before the context is freed.
        const std::string why = ftdiErrorOf(ctx);
        ftdi_free(ctx);
        throw std::runtime_error("cannot look for FTDI adapters: " + why);
    }
    for (ftdi_device_list* p = head; p; p = p->next) devices.push_back(describeFtdiDevice(p->dev, nullptr));
    // The list goes before the context, whose libusb session its devices belong to.
    if (head) ftdi_list_free(&head);
    ftdi_free(ctx);
    markSharedSerials(devices);
    return devices;
}

// Takes the interface suffix off first, then reads the rest by its leading letter. It checks only
// the form; whether such an adapter is connected shows in findFtdiAdapter.
FtdiDeviceArgument parseFtdiDevice(const std::string& argument) {
    FtdiDeviceArgument wanted;
    wanted.text = argument;
    // A reference, so cutting off the suffix below also shortens the text shown in later messages.
    std::string& device = wanted.text;
    // The last @ counts, so an earlier one stays part of a serial: s:0x0403:0x6001:A@1@B has
    // serial A@1 and interface B.
    const size_t at = device.rfind('@');
    if (at != std::string::npos) {
        const std::string suffix = device.substr(at + 1);
        if (suffix.size() != 1 || suffix[0] < 'A' || suffix[0] > 'D') {
            throw std::invalid_argument("ftdi interface '@" + suffix + "' is not one of @A, @B, @C, @D");
        }
        wanted.interfaceName = suffix[0];
        device.erase(at);
    }
    // Nothing, or only a suffix such as @B, asks for the one adapter connected.
    if (device.empty()) return wanted;
    // The length test avoids the out_of_range that substr(2) throws on a single character; such a
    // text is refused just below.
    const std::string rest = device.size() >= 2 ? device.substr(2) : std::string();
    const std::string help = " (ravelock ports lists the adapters with their device strings)";
    if (device.size() < 3 || device[1] != ':' || (device[0] != 'd' && device[0] != 'i' && device[0] != 's')) {
        throw std::invalid_argument("ftdi device '" + device +
                                    "' is none of d:BUS/ADDR, i:VID:PID, i:VID:PID:INDEX, s:VID:PID:SERIAL" + help);
    }
    wanted.kind = device[0];
    if (wanted.kind == 'd') {
        const size_t slash = rest.find('/');
        if (slash == std::string::npos || !decimal(rest.substr(0, slash), 255, wanted.bus) ||
            !decimal(rest.substr(slash + 1), 255, wanted.address)) {
            throw std::invalid_argument("ftdi device '" + device +
                                        "' is not d:BUS/ADDR, two decimal numbers as in d:001/020" + help);
        }
        return wanted;
    }
    const size_t c1 = rest.find(':');
    // Only the first two colons divide the text, so a serial may contain more: 0x0403:0x6001:A:B
    // has the serial A:B.
    const size_t c2 = c1 == std::string::npos ? std::string::npos : rest.find(':', c1 + 1);
    const std::string vid = rest.substr(0, c1);
    // Without a second colon the length wraps to a very large number, and substr then takes
    // everything to the end.
    const std::string pid = c1 == std::string::npos ? std::string() : rest.substr(c1 + 1, c2 - c1 - 1);
    const std::string last = c2 == std::string::npos ? std::string() : rest.substr(c2 + 1);
    const bool ids = cNumber(vid, 0xFFFF, wanted.vendor) && cNumber(pid, 0xFFFF, wanted.product);
    // INDEX may be left out, but a colon with nothing after it is refused, because cNumber rejects
    // empty text.
    if (wanted.kind == 'i' && (!ids || (c2 != std::string::npos && !cNumber(last, 0xFFFF, wanted.index)))) {
        throw std::invalid_argument("ftdi device '" + device + "' is not i:VID:PID or i:VID:PID:INDEX" + help);
    }
    if (wanted.kind == 's') {
        if (!ids || c2 == std::string::npos) {
            throw std::invalid_argument("ftdi device '" + device + "' is not s:VID:PID:SERIAL" + help);
        }
        // An empty serial would match each adapter that reports none, so it gets a message of its
        // own naming the other forms.
        if (last.empty()) {
            throw std::invalid_argument("ftdi device '" + device +
                                        "' gives no serial: name an adapter without one by d:BUS/ADDR or "
                                        "i:VID:PID:INDEX" + help);
        }
        wanted.serial = last;
    }
    return wanted;
}

// The device returned is held by list, so the caller must keep list alive until it has opened the
// device. On failure the result is nullptr and error has the reason.
libusb_device* findFtdiAdapter(ftdi_context* ctx, FtdiDeviceList& list, const FtdiDeviceArgument& wanted,
                               std::string& error) {
    const bool byIds = wanted.kind == 'i' || wanted.kind == 's';
    // The two forms with IDs search for exactly those; the others see only the IDs libftdi knows
    // by itself, so an adapter with different ones needs i: or s:.
    const int n = ftdi_usb_find_all(ctx, &list.head, byIds ? static_cast<int>(wanted.vendor) : 0,
                                    byIds ? static_cast<int>(wanted.product) : 0);
    if (n < 0) {
        error = "cannot look for FTDI adapters: " + ftdiErrorOf(ctx);
        return nullptr;
    }
    const std::vector<libusb_device*> all = list.devices();
    const std::string notFound =
        "no FTDI adapter is connected as " + wanted.text + ": check the cable (ravelock ports lists the adapters)";
    switch (wanted.kind) {
        case 0: {
            if (all.empty()) {
                error = "no FTDI adapter is connected: plug one in (ravelock ports lists what is connected)";
                return nullptr;
            }
            // A single adapter is returned without being opened, so a permission problem shows up
            // only at the real opening.
            if (all.size() == 1) return all.front();
            std::vector<FtdiDeviceInfo> infos;
            for (libusb_device* d : all) infos.push_back(describeFtdiDevice(d, nullptr));
            // Has to come before listing, or two adapters with one serial would be offered under
            // the same name.
            markSharedSerials(infos);
            error = std::to_string(all.size()) +
                    " FTDI adapters are connected: choose one with --port=ftdi:DEVICE, DEVICE one of " + listing(infos);
            return nullptr;
        }
        case 'd':
            for (libusb_device* d : all) {
                if (libusb_get_bus_number(d) == wanted.bus && libusb_get_device_address(d) == wanted.address) return d;
            }
            error = notFound;
            return nullptr;
        case 'i':
            // The index counts from 0 among the adapters with these IDs: with two connected, 1 is
            // the second and 2 is not found.
            if (wanted.index < all.size()) return all[wanted.index];
            error = notFound;
            return nullptr;
        default: {
            std::vector<std::pair<FtdiDeviceInfo, unsigned>> matches;
            std::string unreadable;
            for (size_t i = 0; i < all.size(); ++i) {
                FtdiDeviceInfo info = describeFtdiDevice(all[i], nullptr);
                // The first failure is kept for the message: the adapter wanted may be the one
                // that could not be read.
                if (!info.error.empty() && unreadable.empty()) unreadable = info.error;
                if (info.error.empty() && info.serial == wanted.serial) matches.emplace_back(info, static_cast<unsigned>(i));
            }
            // The second member is the position in all, not in matches; unreadable adapters were
            // skipped, so the two can differ.
            if (matches.size() == 1) return all[matches.front().second];
            if (matches.size() > 1) {
                error = ambiguity(wanted.text, matches);
                return nullptr;
            }
            error = notFound;
            if (!unreadable.empty()) error += "; an adapter with those IDs cannot be read: " + unreadable;
            return nullptr;
        }
    }
}

// Looks for an adapter that was open before, by what it reported then. wanted serves only the
// message; the choice goes from the same address, to a sole match, to the same socket, and
// otherwise the user is asked to name one.
libusb_device* findFtdiAdapterAgain(ftdi_context* ctx, FtdiDeviceList& list, const FtdiDeviceArgument& wanted,
                                    const FtdiDeviceInfo& known, std::string& error) {
    const int n = ftdi_usb_find_all(ctx, &list.head, static_cast<int>(known.vendor), static_cast<int>(known.product));
    if (n < 0) {
        error = "cannot look for FTDI adapters: " + ftdiErrorOf(ctx);
        return nullptr;
    }
    const std::vector<libusb_device*> all = list.devices();
    std::vector<std::pair<FtdiDeviceInfo, unsigned>> matches;
    std::vector<libusb_device*> devices;
    std::string unreadable;
    for (size_t i = 0; i < all.size(); ++i) {
        FtdiDeviceInfo info = describeFtdiDevice(all[i], nullptr);
        if (!info.error.empty() && unreadable.empty()) unreadable = info.error;
        if (info.error.empty() && sameAdapter(info, known)) {
            // matches and devices grow together, so one index serves both in the loops below.
            matches.emplace_back(info, static_cast<unsigned>(i));
            devices.push_back(all[i]);
        }
    }
    if (matches.empty()) {
        error = ftdiAdapterName(known) + " is not connected: plug it in again";
        if (wanted.kind == 'd') {
            // Explains why the address given is not simply tried again: a replugged adapter
            // usually gets a new one.
            error += " (found again by its " + std::string(known.serial.empty() ? "description" : "serial") + ": " +
                     wanted.text + " changes on replugging)";
        }
        if (!unreadable.empty()) error += "; an adapter with its IDs cannot be read: " + unreadable;
        return nullptr;
    }
    for (size_t i = 0; i < matches.size(); ++i) {
        // The same bus and address mean it was most likely never unplugged, which settles the
        // choice even among identical adapters.
        if (matches[i].first.bus == known.bus && matches[i].first.address == known.address) return devices[i];
    }
    if (matches.size() == 1) return devices.front();
    libusb_device* sameSocket = nullptr;
    int inSocket = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
        // The path of hub ports stays the same when an adapter goes back into its socket: known at
        // bus 1, address 5, ports 2.3, it may return as address 9 but still at 2.3. An empty path
        // proves nothing and is left out.
        if (!known.ports.empty() && matches[i].first.bus == known.bus && matches[i].first.ports == known.ports) {
            sameSocket = devices[i];
            ++inSocket;
        }
    }
    // Anything but exactly one leaves the choice open; taking any match could load the wrong one
    // of several identical adapters.
    if (inSocket == 1) return sameSocket;
    error = ambiguity(ftdiAdapterName(known), matches);
    return nullptr;
}

}  // namespace rl

#endif  // RAVELOCK_HAVE_FTDI
