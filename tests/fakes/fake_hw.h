// Test doubles of the libftdi1 and libgpiod calls the ftdi and gpio ports
// make. They stand in for the adapters these machines lack: each keeps what
// it was asked, can fail a call on command, and can be unplugged and plugged
// in again. The state below is what a test sets up and inspects.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fakehw {

// ---- libftdi1 and the libusb calls made on its devices ---------------------

// The MPSSE of an adapter in BITMODE_MPSSE: the commands of its writes
// decoded one by one into the levels of ADBUS0..7 over time, and what a
// chip wired as SPI mode 0 (ADBUS0 SCK to CLK, ADBUS1 MOSI to DATA, ADBUS3
// CS to LE) latched from them: the bits it took on each rising clock while
// CS was low, latched when CS rose. A pin set as an input floats high.
struct MpsseLevels {
    double ns = 0;      // since the MPSSE started, at its clock
    uint8_t pins = 0;   // ADBUS0..7 as the chip sees them
};
struct MpsseWord {
    uint64_t value = 0;  // the last 64 bits taken, the last one lowest
    int bits = 0;
};
struct Mpsse {
    bool hChip = true;  // FT232H, FT2232H, FT4232H; false: the FT2232D, without 0x8A..0x8D, 0x96, 0x97
    // Its settings; the H chips start with the divide-by-5 on (12 MHz, as the FT2232D).
    bool divideBy5 = true;
    bool threePhase = false;
    bool adaptive = false;
    bool loopback = false;
    int divisor = -1;  // -1: never set
    uint8_t low = 0, lowDirections = 0;   // the 0x80 command's value and directions
    uint8_t high = 0, highDirections = 0; // 0x82, ACBUS
    // What it was sent and did.
    std::vector<std::string> commands;  // each command in hex, "86 1d 00"
    std::vector<MpsseLevels> levels;    // every change of the pins
    std::vector<MpsseWord> words;       // latched
    std::vector<std::string> errors;    // what the real chip would refuse or do otherwise
    std::vector<unsigned char> partial; // a command cut short at the end of a write, finished by the next
    size_t writes = 0;
    // The clock SCK runs at (0 before a divisor is set).
    double clockHz() const;
    // The levels now, as the chip sees them.
    uint8_t pins() const;
    // Internal: the chip's shift register.
    uint64_t shift = 0;
    int shiftBits = 0;
    double ns = 0;
};
// Feeds one write's bytes to the MPSSE.
void feedMpsse(Mpsse& m, const std::vector<unsigned char>& bytes);
// The MPSSE after the given writes, from its power-up state.
Mpsse decodeMpsse(const std::vector<std::vector<unsigned char>>& writes, bool hChip);

struct FtdiDevice {
    int bus = 1;
    int address = 7;
    std::vector<uint8_t> ports = {2};  // the hub ports to it, as libusb_get_port_numbers gives them
    unsigned vendor = 0x0403;
    unsigned product = 0x6001;
    unsigned bcdDevice = 0x0600;  // the chip, as libftdi reads it: 0x600 FT232R, 0x700 FT2232H, ...
    // The strings of the EEPROM; an empty one is absent (its descriptor
    // index is 0), as on a blank EEPROM or a clone without a serial.
    std::string manufacturer = "FTDI";
    std::string description = "FT232R USB UART";
    std::string serial = "A50285BI";
    bool plugged = true;
    bool permitted = true;  // false: libusb_open fails as for a missing udev rule
    bool busy = false;      // another program has claimed its interfaces

    // The levels of the pins that are inputs, by the number of the read (0,
    // 1, ...). An FTDI input that nothing drives floats high.
    std::function<unsigned char(int read)> inputs = [](int) { return static_cast<unsigned char>(0xFF); };

    // What it was asked.
    std::set<int> claimed;        // the interfaces (0 = A) a libftdi context has claimed
    bool open() const { return !claimed.empty(); }
    int opens = 0;
    int interface = 0;            // INTERFACE_A .. INTERFACE_D of the last open
    int bitmode = -1;
    unsigned char bitmask = 0;
    int baudrate = 0;             // as libftdi programmed it: in bit-bang mode 4 x what it was given
    int generatorRate = 0;        // the baud generator's rate that libftdi's divisor gives
    std::vector<std::vector<unsigned char>> writes;  // one per ftdi_write_data call
    int pinReads = 0;
    // In BITMODE_MPSSE the writes also go to its MPSSE; entering the mode
    // starts it afresh (its settings, not its record). A benchmark that
    // times the program alone turns the model off.
    Mpsse mpsse;
    bool modelMpsse = true;
};

// The interfaces of the chip libftdi 1.5 finds from bcdDevice (2 on the
// FT2232C/D and FT2232H, 4 on the FT4232H, else 1).
int ftdiInterfaces(const FtdiDevice& d);

// The devices on the bus; stable references.
std::deque<FtdiDevice>& ftdiDevices();
FtdiDevice& addFtdiDevice();
// Gone from the bus: every call on it fails as on a real unplug.
void unplug(FtdiDevice& d);
// Back on the bus, at a new address as after a real replug; in another
// socket when ports are given.
void replug(FtdiDevice& d, std::vector<uint8_t> ports = {});
// The next call of the named function (e.g. "ftdi_set_bitmode") returns rc,
// with the error text libftdi would give.
void failNextFtdi(const std::string& function, int rc, const std::string& error);
// Every libftdi and libusb call made, by name, in order.
std::vector<std::string>& ftdiCalls();
// ftdi_new minus ftdi_free.
int liveFtdiContexts();
// libusb device handles open (libftdi's own included).
int liveUsbHandles();
// Forgets every device, command and record.
void resetFtdi();
// Runs at the start of every libftdi call (the preloaded double syncs its
// devices with the test's control files here).
void setFtdiCallHook(std::function<void()> hook);
// Runs after every write call that reached a device.
void setFtdiWriteHook(std::function<void(const FtdiDevice&, const std::vector<unsigned char>&)> hook);

// ---- libgpiod ----------------------------------------------------------------

struct GpioSet {
    std::vector<unsigned> offsets;
    std::vector<int> values;
    std::chrono::steady_clock::time_point at;  // when the call was made
};

// What the lock line's wire gives at a read: a level, or nothing.
inline constexpr int kUndriven = -1;

struct GpioChip {
    std::string name = "gpiochip0";
    std::string label = "pinctrl-bcm2711";
    unsigned lines = 58;
    std::map<unsigned, std::string> lineNames;  // offset -> name
    std::map<unsigned, std::string> usedBy;     // lines another consumer holds
    bool present = true;
    bool permitted = true;
    bool biasSupported = true;  // false: a request with a bias fails with EINVAL, as before Linux 5.5
    // The level of a line nobody drives and that was requested without a
    // bias: its pull (gpio-sim's default is down; a Pi's GPIO0..8 are up).
    std::map<unsigned, int> pulls;
    // The lock line's wire, per read; kUndriven: it reads its bias or pull.
    std::function<int(int read)> input = [](int) { return kUndriven; };

    // What it was asked.
    int opens = 0;
    int closes = 0;
    std::map<unsigned, std::string> requested;  // offset -> consumer, while requested
    std::map<unsigned, bool> outputs;           // offset -> requested as output
    std::map<unsigned, int> driven;             // offset -> level of an output, while requested
    std::map<unsigned, int> flags;              // offset -> the request flags, while requested
    std::vector<GpioSet> sets;                  // one per gpiod_line_set_value_bulk call
    int reads = 0;
    int releases = 0;  // lines released

    // The level on the line now: what it is driven to while requested as an
    // output; else its requested bias, else its pull. A released line goes
    // back to its pull.
    int level(unsigned offset) const;
};

std::deque<GpioChip>& gpioChips();
GpioChip& addGpioChip();
// The next call of the named function fails with errno e.
void failNextGpio(const std::string& function, int e);
std::vector<std::string>& gpioCalls();
int liveGpioChips();  // opened minus closed handles
void resetGpio();
// Runs with the name of every libgpiod call, as it is made.
void setGpioCallHook(std::function<void(const char*)> hook);

}  // namespace fakehw
