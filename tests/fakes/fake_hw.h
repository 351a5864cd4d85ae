// Test doubles of the libftdi1 and libgpiod calls the ftdi and gpio ports
// make. They stand in for the adapters these machines lack: each keeps what
// it was asked, can fail a call on command, and can be unplugged and plugged
// in again. The state below is what a test sets up and inspects.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fakehw {

// ---- libftdi1 --------------------------------------------------------------

struct FtdiDevice {
    int bus = 1;
    int address = 7;
    unsigned vendor = 0x0403;
    unsigned product = 0x6001;
    std::string manufacturer = "FTDI";
    std::string description = "FT232R USB UART";
    std::string serial = "A50285BI";
    bool plugged = true;
    bool permitted = true;  // false: opening it fails as for a missing udev rule

    // The levels of the input pins, by the number of the pin read (0, 1, ...).
    std::function<unsigned char(int read)> inputs = [](int) { return static_cast<unsigned char>(0); };

    // What it was asked.
    bool open = false;
    int opens = 0;
    int interface = 0;            // as ftdi_set_interface had it when opened
    int bitmode = -1;
    unsigned char bitmask = 0;
    int baudrate = 0;
    std::vector<std::vector<unsigned char>> writes;  // one per ftdi_write_data call
    int pinReads = 0;
};

// The devices on the bus; stable references.
std::deque<FtdiDevice>& ftdiDevices();
FtdiDevice& addFtdiDevice();
// Gone from the bus: every call on it fails as on a real unplug.
void unplug(FtdiDevice& d);
// Back on the bus, at a new address as after a real replug.
void replug(FtdiDevice& d);
// The next call of the named function (e.g. "ftdi_set_bitmode") returns rc,
// with the error text libftdi would give.
void failNextFtdi(const std::string& function, int rc, const std::string& error);
// Every libftdi call made, by name, in order.
std::vector<std::string>& ftdiCalls();
// ftdi_new minus ftdi_free.
int liveFtdiContexts();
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
};

struct GpioChip {
    std::string name = "gpiochip0";
    std::string label = "pinctrl-bcm2711";
    unsigned lines = 58;
    std::map<unsigned, std::string> lineNames;  // offset -> name
    std::map<unsigned, std::string> usedBy;     // lines another consumer holds
    bool present = true;
    bool permitted = true;
    std::function<int(int read)> input = [](int) { return 0; };  // the lock line's level per read

    // What it was asked.
    int opens = 0;
    int closes = 0;
    std::map<unsigned, std::string> requested;  // offset -> consumer, while requested
    std::map<unsigned, bool> outputs;           // offset -> requested as output
    std::vector<GpioSet> sets;                  // one per gpiod_line_set_value_bulk call
    int reads = 0;
    int releases = 0;  // lines released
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
