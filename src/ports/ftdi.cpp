// The ftdi backend and its entry. The entry is built always, so that a
// build without libftdi1 still lists the backend; the rest only with it.
#include "ports/ftdi.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "ports/backend.h"

#ifdef RAVELOCK_HAVE_FTDI
#include <ftdi.h>
#include <libusb.h>
#endif

namespace rl {

#ifdef RAVELOCK_HAVE_FTDI

namespace {

// Wording shared by describe() and open() for an adapter that cannot be opened. It starts in lower
// case because both append it after a colon.
constexpr const char* kPermissionHelp =
    "add your user to group plugdev (sudo usermod -aG plugdev $USER; the udev rule of the Debian package "
    "gives that group the adapters), log in again and replug the adapter";

// The text libftdi hands out belongs to the context, so it is copied into a string here. Call this
// before ftdi_free(), as listFtdiDevices() and lost() do.
std::string errorOf(ftdi_context* ctx) {
    const char* e = ctx ? ftdi_get_error_string(ctx) : nullptr;
    return e && *e ? e : "unknown error";
}

// For codes from libusb calls that describe() makes itself. Those bypass the ftdi context, so
// errorOf() would know nothing of them.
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

// The mask keeps the result at four digits, so text and terminator take 7 of the 8 bytes. 0x403
// becomes "0x0403", which cNumber() reads back as hex because of the prefix.
std::string hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", v & 0xFFFFu);
    return text;
}

// The padding zeros do no harm when the string is given back to --port: decimal() reads "020" as
// 20, not as octal.
std::string busAddress(int bus, int address) {
    char text[24];
    std::snprintf(text, sizeof text, "d:%03d/%03d", bus, address);
    return text;
}

// FTDI's own IDs, the ones libftdi lists without being given any.
bool ftdiOwnIds(unsigned vendor, unsigned product) {
    // A d: search asks libftdi for its default IDs, so an adapter with other IDs cannot be reached
    // that way. ambiguity() uses this test to offer a form that will be found.
    return vendor == 0x0403 &&
           (product == 0x6001 || product == 0x6010 || product == 0x6011 || product == 0x6014 || product == 0x6015);
}

// The chip type as libftdi 1.5's ftdi_usb_open_dev guesses it from
// bcdDevice (a BM without a serial reports the AM's 0x200).
ftdi_chip_type chipType(unsigned bcdDevice, bool hasSerial) {
    // Works from descriptor data alone, so open() can check the interface letter before it opens
    // the adapter. Once the adapter is open, the type libftdi stored in the context is used
    // instead.
    switch (bcdDevice) {
        case 0x400: return TYPE_BM;
        case 0x200: return hasSerial ? TYPE_AM : TYPE_BM;
        case 0x500: return TYPE_2232C;
        case 0x600: return TYPE_R;
        case 0x700: return TYPE_2232H;
        case 0x800: return TYPE_4232H;
        case 0x900: return TYPE_232H;
        case 0x1000: return TYPE_230X;
        // An unknown release counts as a BM, which interfaceCount() gives one interface, so @B to
        // @D are refused for it.
        default: return TYPE_BM;
    }
}

const char* chipName(ftdi_chip_type t) {
    switch (t) {
        case TYPE_AM: return "FT8U232AM";
        case TYPE_BM: return "FT232BM";
        case TYPE_2232C: return "FT2232D";
        case TYPE_R: return "FT232R";
        case TYPE_2232H: return "FT2232H";
        case TYPE_4232H: return "FT4232H";
        case TYPE_232H: return "FT232H";
        case TYPE_230X: return "FT-X";
    }
    return "FTDI chip";
}

// Tells open() how far the interface letter may go: up to @D for four interfaces, up to @B for
// two, else @A alone.
int interfaceCount(ftdi_chip_type t) { return t == TYPE_4232H ? 4 : t == TYPE_2232C || t == TYPE_2232H ? 2 : 1; }

// These chips differ from the others twice in the reckoning: ftdiGeneratorRate() can use a 120 MHz
// clock for them, and timingFor() takes 5 instead of 16 as their fastest multiple.
bool hChip(int t) { return t == TYPE_2232H || t == TYPE_4232H || t == TYPE_232H; }

}  // namespace

// ---- The rate -----------------------------------------------------------------

namespace {

// libftdi 1.5's ftdi_to_clkbits: the rate of the divisor of clk / clkDiv,
// in eighths, nearest to baud (integer parts below 2 special).
int clkbits(int baud, unsigned clk, int clkDiv) {
    // The rate at divisor 1: 48 MHz / 16 gives 3,000,000 and 120 MHz / 10 gives 12,000,000. The
    // next two tests are divisors 1.5 and 2, which at 48 MHz give 2,000,000 and 1,500,000. A
    // request between two of these steps gets the lower one, so 2,500,000 yields 2,000,000.
    const unsigned base = clk / static_cast<unsigned>(clkDiv);
    if (baud >= static_cast<int>(base)) return static_cast<int>(base);
    if (baud >= static_cast<int>(clk / static_cast<unsigned>(clkDiv + clkDiv / 2))) {
        return static_cast<int>(clk / static_cast<unsigned>(clkDiv + clkDiv / 2));
    }
    if (baud >= static_cast<int>(clk / static_cast<unsigned>(2 * clkDiv))) {
        return static_cast<int>(clk / static_cast<unsigned>(2 * clkDiv));
    }
    // Both clocks times 16 still fit 32 unsigned bits (1,920,000,000 at most). Working in
    // sixteenths leaves one spare bit to round to eighths. For 9600 at 48 MHz: 48,000,000 / 9600 =
    // 5000 sixteenths, hence 2500 eighths, a divisor of 312.5. baud must be above 0.
    const unsigned sixteenths = clk * 16 / static_cast<unsigned>(clkDiv);
    const unsigned divisor = sixteenths / static_cast<unsigned>(baud);
    unsigned eighths = divisor & 1 ? divisor / 2 + 1 : divisor / 2;
    // The divisor ends here, which sets the slowest rate: at 48 MHz, 48,000,000 / 131071 = 366,
    // halved to 183. A slower request also gets 183, and ftdiTakesRate() decides whether that is
    // near enough.
    if (eighths > 0x20000) eighths = 0x1ffff;
    // This is twice the rate, so that the halving below can round to nearest: 48,000,000 / 2500 =
    // 19200, then 9600.
    const unsigned rate = sixteenths / eighths;
    return static_cast<int>(rate & 1 ? rate / 2 + 1 : rate / 2);
}

}  // namespace

int ftdiGeneratorRate(int type, int baud) {
    // 120,000,000 / 0x3fff is 7324, so an H chip uses the fast clock from 733 baud up (7330 >
    // 7324) and the 48 MHz clock at 732 and below.
    if (hChip(type) && baud * 10 > static_cast<int>(120'000'000u / 0x3fff)) return clkbits(baud, 120'000'000u, 10);
    return clkbits(baud, 48'000'000u, 16);
}

bool ftdiTakesRate(int baud, int actual) {
    // Refuses a rate below half the request before the finer test, and a zero or negative one
    // outright.
    if (actual <= 0 || actual * 2 < baud) return false;
    // Allows about 5 % either way, in whole numbers. With the generator at 183, a request of 176
    // passes (176 * 21 = 3696 against 183 * 20 = 3660) and 172 does not (3612). That is where the
    // least argument 44 = 176 / 4 in timingFor() comes from.
    return actual < baud ? actual * 21 >= baud * 20 : baud * 21 >= actual * 20;
}

namespace {

// What timingFor() picks for one chip and one --rate. In bit-bang mode libftdi multiplies the
// argument by 4 itself, so generator is near 4 x argument, not near argument.
struct Timing {
    int argument = 0;   // for ftdi_set_baudrate
    int generator = 0;  // the rate the generator then runs at
    unsigned repeat = 1;
};

// The fastest setting at which the fastest multiple of the generator's rate
// puts out no more than rate states a second, each state byte sent repeat
// times; repeat is the least that reaches below the generator's slowest
// setting.
Timing timingFor(int type, unsigned long rate) {
    // The highest multiple of the generator's rate at which bytes are reckoned to leave the chip.
    // Taking the fastest here keeps states from being shorter than promised, while endWord() takes
    // the slowest multiple for the time a word needs.
    const unsigned long long fastest = hChip(type) ? 5 : 16;
    // The least argument: on H chips the least on their 120 MHz clock (4 x 184
    // is the first 4 x rate above libftdi's switch at 733); elsewhere the
    // least whose x 4 libftdi takes at the slowest divisor (183 a second).
    const long least = hChip(type) ? 184 : 44;
    // rate must be above 0, or the budget never grows and this loop never ends. Repeating buys
    // room for slow rates: at 1000 on an FT232R, repeats 1 and 2 allow arguments of 15 and 31,
    // below 44. Repeat 3 gives a budget of 3000, argument 46 and generator 184, so 16 * 184 = 2944
    // bytes a second, or about 981 states.
    for (unsigned repeat = 1;; ++repeat) {
        const unsigned long long budget = static_cast<unsigned long long>(rate) * repeat;
        // Starts at the largest argument the budget could allow and steps down, because rounding
        // in the divisor can put the generator above the request. For rate 100000 on an FT232R it
        // starts at 1562; the generator runs at 6248 and 16 * 6248 = 99968 fits at once.
        for (long a = static_cast<long>(budget / (4 * fastest)); a >= least; --a) {
            const int g = ftdiGeneratorRate(type, static_cast<int>(4 * a));
            if (ftdiTakesRate(static_cast<int>(4 * a), g) && fastest * static_cast<unsigned long long>(g) <= budget) {
                return {static_cast<int>(a), g, repeat};
            }
        }
    }
}

// ---- Finding the adapter ---------------------------------------------------------

// A string descriptor; empty for index 0, the index of a string the device
// does not have. Returns the libusb error of a failed read, else 0.
int readString(libusb_device_handle* h, uint8_t index, std::string& out) {
    // Cleared first, so a missing string and a failed read both leave out empty; the return value
    // tells them apart.
    out.clear();
    if (index == 0) return 0;
    unsigned char text[256];
    const int n = libusb_get_string_descriptor_ascii(h, index, text, sizeof text);
    if (n < 0) return n;
    out.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
    return 0;
}

// Where a device is and what it calls itself; handle, when given, is one it
// is open with, else it is opened for the names and closed again.
FtdiDeviceInfo describe(libusb_device* dev, libusb_device_handle* handle) {
    // The fields are filled from the least demanding source to the most: place, then IDs, then
    // names. An early return therefore still leaves a usable place, with error saying what went
    // wrong. Callers must look at error before trusting the names to be complete.
    FtdiDeviceInfo info;
    info.bus = libusb_get_bus_number(dev);
    info.address = libusb_get_device_address(dev);
    uint8_t ports[8];
    // The chain of hub ports down to the device. It stays the same when an adapter is replugged in
    // the same socket, unlike the address; findKnown() relies on that. If it cannot be had, ports
    // stays empty.
    const int depth = libusb_get_port_numbers(dev, ports, sizeof ports);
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
            info.error = rc == LIBUSB_ERROR_ACCESS ? "no permission to open it: " + std::string(kPermissionHelp)
                                                   : "it cannot be opened: " + usbErrorText(rc);
            return info;
        }
    }
    // The first failure stops the reading, and the names read so far are dropped below. A
    // half-read set could otherwise pass in sameAdapter() for an adapter without a serial.
    int rc = readString(h, d.iManufacturer, info.manufacturer);
    if (rc == 0) rc = readString(h, d.iProduct, info.description);
    if (rc == 0) rc = readString(h, d.iSerialNumber, info.serial);
    if (rc != 0) {
        info.error = "its names cannot be read: " + usbErrorText(rc);
        info.manufacturer.clear();
        info.description.clear();
        info.serial.clear();
    }
    // A handle passed in belongs to the caller: open() goes on using it through the context, so
    // only one opened here is closed.
    if (!handle) libusb_close(h);
    return info;
}

// Compares each adapter with the others of the list, so it needs the complete list and must run
// before deviceString() is called. An empty serial is not counted as shared.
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

// One serial on either side is enough to demand equality, so an adapter with a serial never
// matches one without. The description decides only when neither has a serial; several adapters
// can then match, and findKnown() has to tell them apart by place.
bool sameAdapter(const FtdiDeviceInfo& a, const FtdiDeviceInfo& b) {
    if (a.vendor != b.vendor || a.product != b.product) return false;
    if (!a.serial.empty() || !b.serial.empty()) return a.serial == b.serial;
    return a.description == b.description;
}

// Run markSharedSerials() on the list first, or two adapters with the same serial would be offered
// under the same s: string.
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
    // matches must not be empty. The first entry can stand for the rest because both callers
    // search by one pair of IDs.
    const bool own = ftdiOwnIds(matches.front().first.vendor, matches.front().first.product);
    std::string names;
    for (const auto& [info, index] : matches) {
        if (!names.empty()) names += ", ";
        names += own ? busAddress(info.bus, info.address)
                     : "i:" + hex4(info.vendor) + ":" + hex4(info.product) + ":" + std::to_string(index);
    }
    return std::to_string(matches.size()) + " adapters match " + what + ": name one with --port=ftdi:" +
           (own ? "d:BUS/ADDR" : "i:VID:PID:INDEX") + " (" + names + ")";
}

// ---- The device string ---------------------------------------------------------------

bool decimal(const std::string& s, unsigned limit, unsigned& out) {
    // Five digits at most keep the value well inside an unsigned int before the limit is tested.
    // out is left alone on failure.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
    if (v > limit) return false;
    out = static_cast<unsigned>(v);
    return true;
}

// A number as libftdi reads the IDs and the index: 0x.. hex, 0.. octal,
// else decimal.
bool cNumber(const std::string& s, unsigned limit, unsigned& out) {
    // The first character must be a digit because strtoul would also accept blanks and a sign, and
    // turn "-1" into a huge number. A VID written 0403 without 0x is octal here and means 259, not
    // 0x0403.
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    // Refuses trailing characters, and numbers too large as well: strtoul returns its maximum on
    // overflow, which is above the limits used here.
    if (*end != '\0' || v > limit) return false;
    out = static_cast<unsigned>(v);
    return true;
}

}  // namespace

// The result can be given back to --port=ftdi:. The serial form is preferred since it survives
// replugging; without a serial, or with one that another adapter shares, only the place singles
// the adapter out.
std::string FtdiDeviceInfo::deviceString() const {
    if (!serial.empty() && !serialShared) return "s:" + hex4(vendor) + ":" + hex4(product) + ":" + serial;
    return busAddress(bus, address);
}

std::string FtdiDeviceInfo::chip() const { return chipName(chipType(bcdDevice, !serial.empty())); }

// Owns a libftdi device list. The pointers from devices() are borrowed from it, so it has to
// outlive their use, and it must be freed before the context that made it.
struct FtdiPort::DeviceList {
    ftdi_device_list* head = nullptr;
    ~DeviceList() {
        if (head) ftdi_list_free(&head);
    }
    std::vector<libusb_device*> devices() const {
        std::vector<libusb_device*> out;
        for (ftdi_device_list* p = head; p; p = p->next) out.push_back(p->dev);
        return out;
    }
};

// Throws when the search itself fails. An adapter that cannot be opened or read is still returned,
// with the reason in its error field.
std::vector<FtdiDeviceInfo> listFtdiDevices() {
    ftdi_context* ctx = ftdi_new();
    if (!ctx) throw std::runtime_error("libftdi cannot start (out of memory)");
    std::vector<FtdiDeviceInfo> devices;
    ftdi_device_list* head = nullptr;
    // With IDs 0 and 0 libftdi looks for its own default IDs, so an adapter given other IDs does
    // not appear in this list.
    const int n = ftdi_usb_find_all(ctx, &head, 0, 0);
    if (n < 0) {
        const std::string why = errorOf(ctx);
        ftdi_free(ctx);
        throw std::runtime_error("cannot look for FTDI adapters: " + why);
    }
    // The list goes before the context, as it holds devices of the context's libusb session. The
    // infos are copies and outlive both.
    for (ftdi_device_list* p = head; p; p = p->next) devices.push_back(describe(p->dev, nullptr));
    if (head) ftdi_list_free(&head);
    ftdi_free(ctx);
    markSharedSerials(devices);
    return devices;
}

// Checks and stores the arguments without looking for an adapter; that waits for connect(). Wrong
// arguments therefore throw std::invalid_argument here, while a missing adapter shows up later
// through status_ or the result of readLockInput().
FtdiPort::FtdiPort(const std::string& device, const PortOptions& options) {
    device_ = device;
    // The interface suffix is cut off first, so the forms below never see it. A bare "@B" leaves
    // device_ empty: the one adapter connected, on interface B.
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
    if (!device_.empty()) {
        // The size test matters: substr(2) throws std::out_of_range on a string of one character,
        // before the message below could be given.
        const std::string rest = device_.size() >= 2 ? device_.substr(2) : std::string();
        const std::string help = " (ravelock ports lists the adapters with their device strings)";
        if (device_.size() < 3 || device_[1] != ':' || (device_[0] != 'd' && device_[0] != 'i' && device_[0] != 's')) {
            throw std::invalid_argument("ftdi device '" + device_ +
                                        "' is none of d:BUS/ADDR, i:VID:PID, i:VID:PID:INDEX, s:VID:PID:SERIAL" + help);
        }
        // Without a device string this line is not reached, and findFirstTime() takes kind 0 as
        // "the one adapter connected".
        spec_.kind = device_[0];
        if (spec_.kind == 'd') {
            const size_t slash = rest.find('/');
            if (slash == std::string::npos || !decimal(rest.substr(0, slash), 255, spec_.bus) ||
                !decimal(rest.substr(slash + 1), 255, spec_.address)) {
                throw std::invalid_argument("ftdi device '" + device_ +
                                            "' is not d:BUS/ADDR, two decimal numbers as in d:001/020" + help);
            }
        } else {
            const size_t c1 = rest.find(':');
            const size_t c2 = c1 == std::string::npos ? std::string::npos : rest.find(':', c1 + 1);
            const std::string vid = rest.substr(0, c1);
            // Without a second colon c2 is npos, the count becomes huge and substr() stops at the
            // end of the string. For "0x0403:0x6001:AB:1" the parts are 0x0403, 0x6001 and "AB:1":
            // colons after the second one stay in the serial.
            const std::string pid = c1 == std::string::npos ? std::string() : rest.substr(c1 + 1, c2 - c1 - 1);
            const std::string last = c2 == std::string::npos ? std::string() : rest.substr(c2 + 1);
            const bool ids = cNumber(vid, 0xFFFF, spec_.vendor) && cNumber(pid, 0xFFFF, spec_.product);
            if (spec_.kind == 'i' &&
                (!ids || (c2 != std::string::npos && !cNumber(last, 0xFFFF, spec_.index)))) {
                throw std::invalid_argument("ftdi device '" + device_ + "' is not i:VID:PID or i:VID:PID:INDEX" + help);
            }
            if (spec_.kind == 's') {
                if (!ids || c2 == std::string::npos) {
                    throw std::invalid_argument("ftdi device '" + device_ + "' is not s:VID:PID:SERIAL" + help);
                }
                // An empty serial would equal that of an adapter that has none, so it could match
                // adapters nobody named.
                if (last.empty()) {
                    throw std::invalid_argument("ftdi device '" + device_ +
                                                "' gives no serial: name an adapter without one by d:BUS/ADDR or "
                                                "i:VID:PID:INDEX" + help);
                }
                spec_.serial = last;
            }
        }
    }
    // Parsed before the lock option, whose check needs the output mask.
    pins_ = parseFtdiPins(options.pins);
    if (options.lock) {
        const std::optional<int> bit = ftdiPinBit(options.lock->pin);
        if (!bit) {
            throw std::invalid_argument("unknown FTDI pin '" + options.lock->pin +
                                        "' for --lock (use D0..D7, or TXD RXD RTS# CTS# DTR# DSR# DCD# RI#)");
        }
        // open() makes the pins in this mask outputs, so reading one would give back the level
        // driven by this program instead of the lock signal.
        if (pins_.outputMask() & (1u << *bit)) {
            throw std::invalid_argument("FTDI pin " + ftdiPinName(*bit) +
                                        " drives a line of the synthesizer; --lock needs another pin");
        }
        lockBit_ = *bit;
    }
    // 0 means that no rate was given, and rate_ keeps its default. Other values are held to the
    // range here, before timingFor() searches a setting for them.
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

// States queued since the last endWord() are still sent, which may even connect first. The order
// matters: disconnect() gives up the context needed for that write.
FtdiPort::~FtdiPort() {
    if (!pending_.empty()) endWord();
    disconnect();
}

// Built from identity_, which open() fills, so it names the adapter properly only once known_ is
// set. It still works after disconnect(), as lost() needs. Without a description it reads like
// "FTDI FT232R adapter".
std::string FtdiPort::who() const {
    std::string w = "FTDI";
    w += identity_.description.empty() ? " " + identity_.chip() + " adapter" : " " + identity_.description;
    if (!identity_.serial.empty()) w += " (" + identity_.serial + ")";
    return w;
}

// Can be called when nothing is open. identity_ and known_ are kept on purpose of the search: the
// next connect() looks for the same adapter through findKnown().
void FtdiPort::disconnect() {
    if (!ctx_) return;
    // The pins keep their last levels: leaving bit-bang mode would move them.
    // A close that fails (-1, -3) finds the adapter gone already: there is
    // nothing more to give back, and ftdi_free releases the rest.
    ftdi_usb_close(ctx_);
    ftdi_free(ctx_);
    ctx_ = nullptr;
}

// Returns a device that list owns, or null with connectError_ set. The IDs narrow the search for
// the i: and s: forms; the others get libftdi's default IDs.
libusb_device* FtdiPort::findFirstTime(ftdi_context* ctx, DeviceList& list) {
    const bool byIds = spec_.kind == 'i' || spec_.kind == 's';
    const int n = ftdi_usb_find_all(ctx, &list.head, byIds ? static_cast<int>(spec_.vendor) : 0,
                                    byIds ? static_cast<int>(spec_.product) : 0);
    if (n < 0) {
        connectError_ = "cannot look for FTDI adapters: " + errorOf(ctx);
        return nullptr;
    }
    const std::vector<libusb_device*> all = list.devices();
    const std::string notFound =
        "no FTDI adapter is connected as " + device_ + ": check the cable (ravelock ports lists the adapters)";
    switch (spec_.kind) {
        case 0: {
            if (all.empty()) {
                connectError_ = "no FTDI adapter is connected: plug one in (ravelock ports lists what is connected)";
                return nullptr;
            }
            if (all.size() == 1) return all.front();
            // With several adapters none is chosen: the wrong one might have other hardware on its
            // pins. They are described only now, since that opens each of them for its names.
            std::vector<FtdiDeviceInfo> infos;
            for (libusb_device* d : all) infos.push_back(describe(d, nullptr));
            markSharedSerials(infos);
            connectError_ = std::to_string(all.size()) +
                            " FTDI adapters are connected: choose one with --port=ftdi:DEVICE, DEVICE one of " +
                            listing(infos);
            return nullptr;
        }
        case 'd':
            for (libusb_device* d : all) {
                if (libusb_get_bus_number(d) == spec_.bus && libusb_get_device_address(d) == spec_.address) return d;
            }
            connectError_ = notFound;
            return nullptr;
        case 'i':
            // The index counts from 0 in the order libftdi lists adapters with these IDs, the same
            // count that ambiguity() prints.
            if (spec_.index < all.size()) return all[spec_.index];
            connectError_ = notFound;
            return nullptr;
        default: {
            std::vector<std::pair<FtdiDeviceInfo, unsigned>> matches;
            std::string unreadable;
            for (size_t i = 0; i < all.size(); ++i) {
                FtdiDeviceInfo info = describe(all[i], nullptr);
                // The first failed read is remembered, as the adapter wanted may be the one that
                // could not be read. It is mentioned only if no serial matches.
                if (!info.error.empty() && unreadable.empty()) unreadable = info.error;
                if (info.error.empty() && info.serial == spec_.serial) matches.emplace_back(info, static_cast<unsigned>(i));
            }
            // The stored number is the place in all, not in matches, so it finds the device again
            // and also serves as INDEX in the ambiguity message.
            if (matches.size() == 1) return all[matches.front().second];
            if (matches.size() > 1) {
                connectError_ = ambiguity(device_, matches);
                return nullptr;
            }
            connectError_ = notFound;
            if (!unreadable.empty()) connectError_ += "; an adapter with those IDs cannot be read: " + unreadable;
            return nullptr;
        }
    }
}

// The adapter reached before, found again by its IDs and serial (or
// description): at the same place if it is still there, else the one that
// matches, else the one in the same socket.
libusb_device* FtdiPort::findKnown(ftdi_context* ctx, DeviceList& list) {
    // Used once an adapter has been open. The original device string no longer steers the search,
    // because a d: address changes on replugging.
    const int n = ftdi_usb_find_all(ctx, &list.head, static_cast<int>(identity_.vendor),
                                    static_cast<int>(identity_.product));
    if (n < 0) {
        connectError_ = "cannot look for FTDI adapters: " + errorOf(ctx);
        return nullptr;
    }
    const std::vector<libusb_device*> all = list.devices();
    std::vector<std::pair<FtdiDeviceInfo, unsigned>> matches;
    std::vector<libusb_device*> devices;
    std::string unreadable;
    for (size_t i = 0; i < all.size(); ++i) {
        FtdiDeviceInfo info = describe(all[i], nullptr);
        if (!info.error.empty() && unreadable.empty()) unreadable = info.error;
        if (info.error.empty() && sameAdapter(info, identity_)) {
            matches.emplace_back(info, static_cast<unsigned>(i));
            devices.push_back(all[i]);
        }
    }
    if (matches.empty()) {
        connectError_ = who() + " is not connected: plug it in again";
        if (spec_.kind == 'd') {
            connectError_ += " (found again by its " +
                             std::string(identity_.serial.empty() ? "description" : "serial") + ": " + device_ +
                             " changes on replugging)";
        }
        if (!unreadable.empty()) connectError_ += "; an adapter with its IDs cannot be read: " + unreadable;
        return nullptr;
    }
    // The same bus and address come first, so an adapter that stayed plugged in wins over others
    // that look just like it.
    for (size_t i = 0; i < matches.size(); ++i) {
        if (matches[i].first.bus == identity_.bus && matches[i].first.address == identity_.address) return devices[i];
    }
    if (matches.size() == 1) return devices.front();
    libusb_device* sameSocket = nullptr;
    int inSocket = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
        // An empty port chain is no evidence: two unknown chains would compare equal. Only a
        // single match in the old socket is accepted; otherwise the user has to choose.
        if (!identity_.ports.empty() && matches[i].first.bus == identity_.bus && matches[i].first.ports == identity_.ports) {
            sameSocket = devices[i];
            ++inSocket;
        }
    }
    if (inSocket == 1) return sameSocket;
    connectError_ = ambiguity(who(), matches);
    return nullptr;
}

// Takes the adapter from closed to bit-bang mode at the right rate. On failure connectError_ is
// set and the adapter is closed again, but the context is left for connect() to free.
bool FtdiPort::open(ftdi_context* ctx, libusb_device* dev) {
    libusb_device_descriptor d{};
    libusb_get_device_descriptor(dev, &d);
    const ftdi_chip_type expected = chipType(d.bcdDevice, d.iSerialNumber != 0);
    // Before the first opening the names are not known yet, so chip and place have to do; on a
    // reconnection who() can name the adapter.
    const std::string where = known_ ? who()
                                     : std::string("the FTDI ") + chipName(expected) + " at " +
                                           busAddress(libusb_get_bus_number(dev), libusb_get_device_address(dev));
    const int interfaces = interfaceCount(expected);
    // Tested from the descriptor, before anything is opened. On an FT232R, @B gives 1 >= 1 and is
    // refused; on an FT2232H it passes and @C (2 >= 2) does not.
    if (interface_ - INTERFACE_A >= interfaces) {
        const std::string has = interfaces == 1 ? "A only" : interfaces == 2 ? "A and B" : "A to D";
        connectError_ = where + " has no interface " + interfaceName_ + " (an " + chipName(expected) + " has " + has +
                        "): leave out the @" + interfaceName_ +
                        (interfaces > 1 ? std::string(" or choose another one") : std::string());
        return false;
    }
    // The steps of opening are told apart by code because each needs a different remedy from the
    // user: replugging, a group membership, or closing another program.
    const int rc = ftdi_usb_open_dev(ctx, dev);
    if (rc == -3) {
        connectError_ = "configuration of " + where + " failed (" + errorOf(ctx) +
                        "): another driver may hold it; unplug it and plug it in again";
        return false;
    }
    if (rc == -4) {
        connectError_ = "cannot open " + where + " (no permission, or it is gone): " + kPermissionHelp;
        return false;
    }
    if (rc == -5) {
        connectError_ = "cannot claim interface " + std::string(1, interfaceName_) + " of " + where +
                        ": another program has it (" + errorOf(ctx) + ")";
        return false;
    }
    if (rc < 0) {
        connectError_ = "cannot open " + where + ": " + errorOf(ctx);
        return false;
    }
    FtdiDeviceInfo info = describe(dev, ctx->usb_dev);
    // If the names cannot be read on a reconnection, the known ones are kept and only the place is
    // updated. Overwriting them would lose the serial by which findKnown() recognises the adapter.
    // The first time there is nothing to keep.
    if (info.error.empty() || !known_) {
        identity_ = info;
        known_ = true;
    } else {
        identity_.bus = info.bus;
        identity_.address = info.address;
        identity_.ports = info.ports;
    }
    if (ctx->type == TYPE_AM) {
        connectError_ = who() + " is an " + chipName(TYPE_AM) +
                        ", which has no bit-bang mode: use an FT232R, FT2232, FT232H or a later chip";
        ftdi_usb_close(ctx);
        return false;
    }
    // Pins in the mask become outputs, the rest inputs, the lock pin among them. This has to come
    // before ftdi_set_baudrate(): libftdi multiplies the argument by 4 only when bit-bang mode is
    // on, and timingFor() counts on that.
    if (ftdi_set_bitmode(ctx, pins_.outputMask(), BITMODE_BITBANG) < 0) {
        connectError_ = "cannot put " + who() + " in bit-bang mode: " + errorOf(ctx);
        ftdi_usb_close(ctx);
        return false;
    }
    const Timing t = timingFor(ctx->type, rate_);
    if (ftdi_set_baudrate(ctx, t.argument) < 0) {
        connectError_ = "cannot set the rate of " + who() + " for --rate=" + std::to_string(rate_) + " (" +
                        errorOf(ctx) + ")";
        ftdi_usb_close(ctx);
        return false;
    }
    // Kept for endWord(), which repeats each state and reckons the time of a word with them. They
    // are worked out anew at each opening, since they depend on the chip.
    repeat_ = t.repeat;
    generator_ = t.generator;
    return true;
}

// Called ahead of each write and each lock read, and cheap when already connected. ctx_ is set
// only after complete success, so a context in ctx_ means an adapter ready for use; after a
// failure the next call tries again from the start.
bool FtdiPort::connect() {
    if (ctx_) return true;
    connectError_.clear();
    ftdi_context* ctx = ftdi_new();
    if (!ctx) {
        connectError_ = "libftdi cannot start (out of memory)";
        return false;
    }
    // libftdi takes the interface only while no device is open, so this comes before the search
    // and open().
    if (ftdi_set_interface(ctx, static_cast<ftdi_interface>(interface_)) < 0) {
        connectError_ = std::string("cannot choose interface ") + interfaceName_ + " of the FTDI adapter: " +
                        errorOf(ctx);
        ftdi_free(ctx);
        return false;
    }
    bool ok = false;
    {
        // The braces end the list's life at the right moment: after open() has used the device,
        // and before ftdi_free() on the failure path.
        DeviceList list;
        libusb_device* dev = known_ ? findKnown(ctx, list) : findFirstTime(ctx, list);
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
    // The reason is read before disconnect(), which frees the context that holds the text.
    const std::string why = rc == -666 ? "the adapter is gone" : errorOf(ctx_);
    disconnect();
    status_.failed(who() + " lost: plug it in again (" + what + " failed: " + why + ")");
}

// Only queues the state; nothing reaches the adapter before endWord(). The address has no meaning
// on this backend and is ignored.
void FtdiPort::writeLines(const LineLevels& lines, uint16_t) { pending_.push_back(pins_.byteOf(lines)); }

// Sends the queued states in one write, so that the chip's generator spaces them rather than
// separate USB transfers. If no adapter can be reached, the word is dropped, not kept for later,
// and the failure goes to status_.
void FtdiPort::endWord() {
    if (pending_.empty()) return;
    if (!connect()) {
        status_.failed(connectError_);
        pending_.clear();
        return;
    }
    out_.clear();
    // With repeat_ 3, the states a b go out as a a a b b b: each level holds three byte times,
    // which gives rates below the generator's slowest.
    for (unsigned char b : pending_) out_.insert(out_.end(), repeat_, b);
    pending_.clear();
    const int size = static_cast<int>(out_.size());
    const int n = ftdi_write_data(ctx_, out_.data(), size);
    // A short count is treated like an error: part of the word is missing, and the connection is
    // given up instead of sending the rest.
    if (n != size) {
        lost("a write of " + std::to_string(size) + " bytes", n);
        return;
    }
    // Reckoned at the slowest multiple the chip puts bytes out at: 4 x the generator.
    const auto now = std::chrono::steady_clock::now();
    // If the earlier bytes are already out, the reckoning starts from now; otherwise this word
    // queues behind them and its time is added to theirs.
    if (outUntil_ < now) outUntil_ = now;
    // For 64 bytes with the generator at 6248 this adds 64 * 1,000,000,000 / 24992 = 2,560,819 ns.
    // The division needs generator_ above 0, which a successful open() provides.
    outUntil_ += std::chrono::nanoseconds(static_cast<long long>(size) * 1'000'000'000LL / (4LL * generator_));
    status_.wrote();
}

// An estimate from the clock, not a query to the chip. It is clamped at zero because outUntil_
// lies in the past once a word is out.
std::chrono::nanoseconds FtdiPort::drainTime() const {
    const auto left = outUntil_ - std::chrono::steady_clock::now();
    return left > std::chrono::nanoseconds::zero() ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
                                                  : std::chrono::nanoseconds::zero();
}

Pacing FtdiPort::pacing() const {
    const long long second = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
    const long long rate = static_cast<long long>(rate_);
    // Rounded up, so that the promised time is never shorter than one period: a rate of 3000 gives
    // 333,334 ns, not 333,333. It uses the rate asked for and so needs no connection; timingFor()
    // keeps the real rate at or below it.
    return {.settlePasses = kSettlePasses, .shortestState = std::chrono::nanoseconds((second + rate - 1) / rate)};
}

// Connects if needed, so the lock can be read before any word is written. A result without a
// reading carries the reason as text.
PinRead FtdiPort::readLockInput() {
    if (lockBit_ < 0) return {false, false, "no --lock pin was given"};
    if (!connect()) return {false, false, connectError_};
    unsigned char pins = 0;
    const int rc = ftdi_read_pins(ctx_, &pins);
    if (rc < 0) {
        // Put together before disconnect(), because errorOf() needs the context. Dropping the
        // connection lets the next call search for the adapter again.
        const std::string why = who() + " lost: plug it in again (reading the lock pin failed: " + errorOf(ctx_) + ")";
        disconnect();
        status_.failed(why);
        return {false, false, why};
    }
    return {true, (pins & (1u << lockBit_)) != 0, {}};
}

// ---- The entry ----------------------------------------------------------------

namespace {

// Errors in the arguments leave here as exceptions from the constructor; the adapter itself is not
// looked for yet.
std::unique_ptr<Port> openFtdi(const std::string& device, const PortOptions& o) {
    return std::make_unique<FtdiPort>(device, o);
}

// The split map is not kept. An empty option is skipped, as it means that no map was given.
void checkPins(const PortOptions& o) {
    if (!o.pins.empty()) splitPinMap(o.pins);
}

// Each adapter with its place, IDs, chip, description and serial.
int listAdapters(std::string& report, const PortPlaces&) {
    // A failed search throws and passes through to the caller; finding no adapter is a normal
    // result and returns 0.
    const std::vector<FtdiDeviceInfo> devices = listFtdiDevices();
    for (const FtdiDeviceInfo& d : devices) {
        char where[48];
        std::snprintf(where, sizeof where, "bus %03d address %03d  %04x:%04x", d.bus, d.address, d.vendor, d.product);
        report += "  " + d.deviceString() + "  " + where + "  " + d.chip();
        // An adapter that cannot be read gets its reason in place of the names, but still counts
        // in the number returned.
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

// A const object at namespace scope would be private to this translation unit; the extern
// declaration gives it external linkage, so other units can refer to it.
extern const PortBackend kFtdiBackend;
// constinit demands initialization at compile time, so the entry is complete before any dynamic
// initializer runs, whatever the order of the units. Without libftdi the three functions do not
// exist, so the entry sets built to false instead of naming them.
constinit const PortBackend kFtdiBackend = {
    .name = "ftdi",
    .argument = "DEVICE",
    .help = "an FTDI USB adapter in bit-bang mode; DEVICE is d:BUS/ADDR,\ni:VID:PID[:INDEX] or s:VID:PID:SERIAL, then "
            "@A..@D for the\ninterface; without it the one adapter connected (group plugdev)",
    .package = "libftdi1-dev",
    .takesPins = true,
    .takesLock = true,
    .takesRate = true,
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
