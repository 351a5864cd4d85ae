// The ftdi backend: an FTDI USB adapter (FT232R, FT232H, FT2232, FT4232, ...)
// in asynchronous bit-bang mode, through libftdi1.
//
//   --port=ftdi[:DEVICE][@A..@D]
//
// DEVICE names one adapter as libftdi's device strings do: d:BUS/ADDR (two
// decimal numbers), i:VID:PID, i:VID:PID:INDEX (the INDEX-th adapter with
// those IDs, from 0), s:VID:PID:SERIAL. Without it, the one adapter
// connected. The interface of a multi-channel chip follows as @A .. @D
// (default A). The adapter is found by listing the adapters and opened
// with ftdi_usb_open_dev; its names are read with libusb, since libftdi
// 1.5's ftdi_usb_get_strings2 closes the handle of an adapter without a
// serial.
//
// Line states. --rate=R is the most line states a second. Once bit-bang
// mode is on, libftdi multiplies the rate it is given by 4 and programs the
// nearest divisor of the chip's baud generator; FTDI's documents have the
// chip put out bit-bang writes at up to 16 times the generator's rate on the
// FT232R, FT2232D and FT-X (the BM, with the same generator, is taken as
// they are), 5 times on the FT2232H, FT4232H and FT232H, and sustained
// streams run at about 4 times. So the generator is
// set so that the fastest multiple gives no more than R states a second,
// each state byte repeated k times where the generator cannot go slower; a
// state then lasts from 1/R to about 4/R on FT232R-class chips and to 1.25/R
// on the H chips. H chips are kept on their 120 MHz clock (libftdi switches
// to the 48 MHz one for 4 x rates below 733). The time the bytes take to
// leave is reckoned at the slowest multiple, 4.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ports/port.h"
#include "ports/port_status.h"

struct ftdi_context;
struct libusb_device;

namespace rl {

// How libftdi 1.5 programs the baud generator, as the rate is worked out
// from it (checked against the library itself by a test). The generator's
// rate for a rate baud asked of it (in bit-bang mode the argument of
// ftdi_set_baudrate times 4), for a chip of libftdi's ftdi_chip_type:
// ftdi_convert_baudrate.
int ftdiGeneratorRate(int chipType, int baud);
// Whether libftdi takes that rate: it refuses one its divisor misses by
// more than about 5 %.
bool ftdiTakesRate(int baud, int actual);

}  // namespace rl

namespace rl {

// The most line states a second --rate takes and its default: no state
// shorter than 4 us, twice the 2 us the synthesizer needs.
inline constexpr unsigned long kFtdiFastestRate = 250'000;
inline constexpr unsigned long kFtdiSlowestRate = 50;
inline constexpr std::chrono::nanoseconds kFtdiShortestState{2000};
static_assert(std::chrono::nanoseconds(std::chrono::seconds(1)).count() / kFtdiFastestRate >=
                  static_cast<unsigned long>(kFtdiShortestState.count()),
              "the fastest rate keeps every state at least the 2 us the chip needs");

// An adapter as the USB bus shows it.
struct FtdiDeviceInfo {
    int bus = 0;
    int address = 0;
    std::vector<uint8_t> ports;  // the hub ports to it: the socket it is plugged into
    unsigned vendor = 0;
    unsigned product = 0;
    unsigned bcdDevice = 0;      // tells the chip
    std::string manufacturer;
    std::string description;
    std::string serial;          // empty: it has none
    bool serialShared = false;   // another adapter listed with it has the same IDs and serial
    std::string error;           // why its names could not be read (then they are empty)
    // The DEVICE string that names it: s:VID:PID:SERIAL when it has a serial
    // of its own, else d:BUS/ADDR.
    std::string deviceString() const;
    // The chip, as libftdi tells it from bcdDevice: "FT232R", "FT2232H", ...
    std::string chip() const;
};

// The adapters connected with FTDI's own IDs, as libftdi lists them.
// Throws std::runtime_error when libftdi cannot look.
std::vector<FtdiDeviceInfo> listFtdiDevices();

class FtdiPort : public Port {
public:
    // Throws std::invalid_argument for a bad device string, interface suffix,
    // pin map, lock pin or rate. Does not reach for the adapter yet: the
    // first word does.
    FtdiPort(const std::string& device, const PortOptions& options);
    ~FtdiPort() override;
    FtdiPort(const FtdiPort&) = delete;
    FtdiPort& operator=(const FtdiPort&) = delete;

    void writeLines(const LineLevels& lines, uint16_t address) override;
    void endWord() override;
    std::string status() const override { return status_.take(); }
    PinRead readLockInput() override;
    std::chrono::nanoseconds drainTime() const override;
    // The settle count, and no state shorter than 1/--rate: the adapter's
    // baud generator times the states.
    Pacing pacing() const override;

    // The bytes a line state becomes on this adapter.
    const FtdiPinMap& pinMap() const { return pins_; }

private:
    // What DEVICE names.
    struct Device {
        char kind = 0;  // 0: the one adapter; 'd', 'i' or 's'
        unsigned bus = 0, address = 0;
        unsigned vendor = 0, product = 0, index = 0;
        std::string serial;
    };
    struct DeviceList;
    bool connect();
    libusb_device* findFirstTime(ftdi_context* ctx, DeviceList& list);
    libusb_device* findKnown(ftdi_context* ctx, DeviceList& list);
    bool open(ftdi_context* ctx, libusb_device* dev);
    void disconnect();
    void lost(const std::string& what, int rc);
    std::string who() const;

    std::string device_;    // as given, without the @ suffix
    Device spec_;
    int interface_ = 1;     // INTERFACE_A
    char interfaceName_ = 'A';
    FtdiPinMap pins_;
    int lockBit_ = -1;
    unsigned long rate_ = kFtdiFastestRate;

    ftdi_context* ctx_ = nullptr;
    bool known_ = false;    // the adapter was reached once: found again by these
    FtdiDeviceInfo identity_;
    unsigned repeat_ = 1;   // times each state byte is sent
    int generator_ = 0;     // the baud generator's rate
    std::string connectError_;
    std::vector<unsigned char> pending_;  // the states of the word being loaded
    std::vector<unsigned char> out_;      // ... as the bytes sent
    std::chrono::steady_clock::time_point outUntil_{};
    PortStatus status_;
};

}  // namespace rl
