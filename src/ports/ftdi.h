// The ftdi backend: an FTDI USB adapter (FT232R, FT232H, FT2232, FT4232, ...)
// in asynchronous bit-bang mode, through libftdi1.
//
//   --port=ftdi[:DEVICE][@A..@D]
//
// DEVICE is libftdi's own device string (d:BUS/ADDR, i:VID:PID,
// i:VID:PID:INDEX, s:VID:PID:SERIAL); without it, the one adapter connected.
// The interface of a multi-channel chip follows as @A .. @D (default A).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ports/backends.h"
#include "ports/port.h"

struct ftdi_context;
struct libusb_device;

namespace rl {

// The fastest write rate: 4 us for each line state, twice the 2 us the
// synthesizer needs, as a margin for the adapter's rate generator.
inline constexpr unsigned long kFtdiFastestRate = 250'000;
inline constexpr unsigned long kFtdiSlowestRate = 50;

// An adapter as the USB bus shows it.
struct FtdiDeviceInfo {
    int bus = 0;
    int address = 0;
    unsigned vendor = 0;
    unsigned product = 0;
    std::string manufacturer;
    std::string description;
    std::string serial;
    std::string error;  // why its names could not be read (then they are empty)
    // The DEVICE string that names it: s:VID:PID:SERIAL when it has a serial,
    // else d:BUS/ADDR.
    std::string deviceString() const;
};

// The adapters connected. Throws std::runtime_error when libftdi cannot look.
std::vector<FtdiDeviceInfo> listFtdiDevices();

class FtdiPort : public Port {
public:
    // Throws std::invalid_argument for a bad interface suffix, pin map, lock
    // pin or rate. Does not reach for the adapter yet: the first word does.
    FtdiPort(const std::string& device, const PortOptions& options);
    ~FtdiPort() override;
    FtdiPort(const FtdiPort&) = delete;
    FtdiPort& operator=(const FtdiPort&) = delete;

    void writeLines(const ChipLines& lines, uint16_t address) override;
    void endWord() override;
    std::string status() const override { return status_.take(); }
    PinRead readLockInput() override;
    std::chrono::nanoseconds drainTime() const override;

    // The bytes a line state becomes on this adapter.
    const FtdiPinMap& pinMap() const { return pins_; }
    unsigned long rate() const { return rate_; }

private:
    bool connect();
    bool openFirstTime(ftdi_context* ctx);
    bool reopenKnown(ftdi_context* ctx);
    bool finishOpen(ftdi_context* ctx, int rc);
    void disconnect();
    void lost(const std::string& what, int rc);
    std::string who() const;

    std::string device_;    // as given, without the @ suffix
    int interface_ = 1;     // INTERFACE_A
    char interfaceName_ = 'A';
    FtdiPinMap pins_;
    int lockBit_ = -1;
    unsigned long rate_ = kFtdiFastestRate;

    ftdi_context* ctx_ = nullptr;
    bool known_ = false;    // the adapter was reached once: found again by these
    FtdiDeviceInfo identity_;
    std::string connectError_;
    std::vector<unsigned char> pending_;  // the bytes of the word being loaded
    std::chrono::steady_clock::time_point outUntil_{};
    PortStatus status_;
};

}  // namespace rl
