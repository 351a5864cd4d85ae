// The ftdi backend: an FTDI USB adapter (FT232R, FT232H, FT2232, FT4232, ...)
// in asynchronous bit-bang mode, through libftdi1.
//
//   --port=ftdi[:DEVICE][@A..@D]
//
// DEVICE and the interface are read and the adapter found as
// ports/ftdi_devices.h says, and it is opened through ports/ftdi_link.h; its
// rate is set as ports/ftdi_rate.h works it out. The adapter is reached at
// the first word, not before; once lost it is looked for again at each
// word, found again by its IDs and serial (or description).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ports/ftdi_devices.h"
#include "ports/ftdi_link.h"
#include "ports/ftdi_rate.h"
#include "ports/pin_map.h"
#include "ports/port.h"
#include "ports/port_status.h"

namespace rl {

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

private:
    bool connect();
    std::string configure(ftdi_context* ctx, const std::string& name);
    void lost(const std::string& what, int rc);

    FtdiLink link_;
    FtdiPinMap pins_;
    int lockBit_ = -1;
    unsigned long rate_ = kFtdiFastestRate;

    unsigned repeat_ = 1;   // times each state byte is sent
    int generator_ = 0;     // the baud generator's rate
    std::vector<unsigned char> pending_;  // the states of the word being loaded
    std::vector<unsigned char> out_;      // ... as the bytes sent
    std::chrono::steady_clock::time_point outUntil_{};
    PortStatus status_;
};

}  // namespace rl
