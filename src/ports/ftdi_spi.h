// The ftdi-spi backend: the MPSSE of an FT232H, FT2232H, FT4232H (interfaces
// A and B) or FT2232D clocking the chip's words out as SPI, through
// libftdi1's MPSSE mode.
//
//   --port=ftdi-spi[:DEVICE][@A|@B][,speed=HZ]
//
// DEVICE names the adapter as for the ftdi port (ports/ftdi_devices.h), and
// it is reached the same way (ports/ftdi_link.h): at the first update, and
// again after a replug. The wiring is the MPSSE's own: ADBUS0 (SCK) to the
// chip's CLK, ADBUS1 (MOSI) to DATA, ADBUS3 (CS) to LE; the trigger on one
// of GPIOL0..3 (ADBUS4..7, default GPIOL0: --pins=trigg=GPIOLn) and the
// lock-detect input on another (--lock=GPIOLn). SPI mode 0: the clock idles
// low, the data changes on its falling edge and the chip takes it on the
// rising one. Each word is clocked in with CS low, and CS rises after it:
// the chip's LE, which latches the word on its rising edge. The trigger
// line is high with a word whose trigger flag is set, at its start and from
// the LE edge on, as on the latched lines.
//
// The port takes whole words (takesWords): the words of an update are kept
// until endUpdate and go out in one ftdi_write_data call, with the chip
// select edges and the trigger levels between them (the MPSSE's set-pins
// command); the first update after the adapter is reached carries the
// clock setup in front of its words.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ports/ftdi_devices.h"
#include "ports/ftdi_link.h"
#include "ports/port.h"
#include "ports/port_status.h"

namespace rl {

// The MPSSE's clock: an H chip runs it from 60 MHz (its divide-by-5 off),
// the FT2232D from 12 MHz, and SCK is that / (2 x (1 + divisor)), the
// divisor 16 bits. The clock for a speed is the fastest that is not above
// it; nullopt when the divisor cannot reach that low.
struct MpsseClock {
    unsigned divisor = 0;
    unsigned long hz = 0;
};
std::optional<MpsseClock> mpsseClockFor(bool hChip, unsigned long speed);
inline constexpr unsigned long kMpsseFastestHz = 30'000'000;      // an H chip, divisor 0
inline constexpr unsigned long kMpsseFastestHzFt2232d = 6'000'000;
inline constexpr unsigned long kMpsseDefaultHz = 1'000'000;

// The MPSSE's pins on the low byte (ADBUS).
inline constexpr uint8_t kMpsseSck = 1u << 0;
inline constexpr uint8_t kMpsseMosi = 1u << 1;
inline constexpr uint8_t kMpsseCs = 1u << 3;

// A GPIOL pin of --pins=trigg=PIN and --lock: GPIOL0..GPIOL3, or as ADBUS4..7
// (AD4..AD7, or D4..D7 as the ftdi port names them). Its bit on ADBUS, or
// nullopt.
std::optional<int> mpssePinBit(const std::string& name);
// "GPIOL1 (AD5)".
std::string mpssePinName(int bit);
// The trigger's bit from --pins (empty: GPIOL0). The form is trigg=PIN;
// data, clock and enable may be given too, at their fixed pins (AD1, AD0,
// AD3). Throws std::invalid_argument saying what to change.
int parseMpssePins(const std::string& text);

// What --port=ftdi-spi's argument names: the adapter, and the speed of
// speed=HZ (0 when not given). Throws std::invalid_argument.
struct FtdiSpiArgument {
    FtdiDeviceArgument device;
    unsigned long speed = 0;
};
FtdiSpiArgument parseFtdiSpiArgument(const std::string& argument);
// The bit of --lock's pin; -1 without one. Throws std::invalid_argument
// for a pin that is none of GPIOL0..3 or is the trigger's.
int mpsseLockBit(const PortOptions& options, int triggerBit);

class FtdiSpiPort : public Port {
public:
    // Throws std::invalid_argument for a bad argument, interface, speed
    // (above what the chip takes: PortOptions::chipMaxClockHz), trigger or
    // lock pin. Does not reach for the adapter yet: the first update does.
    FtdiSpiPort(const std::string& argument, const PortOptions& options);
    ~FtdiSpiPort() override;
    FtdiSpiPort(const FtdiSpiPort&) = delete;
    FtdiSpiPort& operator=(const FtdiSpiPort&) = delete;

    bool takesWords() const override { return true; }
    void writeWord(const SerialWord& word) override;
    void endUpdate() override;
    // Line levels are not what this port carries: a caller that hands them
    // over is told so in the status.
    void writeLines(const LineLevels& lines, uint16_t address) override;
    std::string status() const override { return status_.take(); }
    PinRead readLockInput() override;
    std::chrono::nanoseconds drainTime() const override;

    // The SPI clock asked for (speed=HZ or the default).
    unsigned long speed() const { return speed_; }

private:
    FtdiSpiPort(const FtdiSpiArgument& argument, const PortOptions& options);
    bool connect();
    std::string configure(ftdi_context* ctx, const std::string& name);
    void lost(const std::string& what, int rc);

    FtdiLink link_;
    unsigned long speed_ = kMpsseDefaultHz;
    uint8_t triggerBit_ = 1u << 4;   // GPIOL0
    int lockBit_ = -1;

    unsigned long clockHz_ = 0;      // the clock the divisor gives, once reached
    std::vector<unsigned char> setup_;    // to go out before the next words: the clock setup after a connect
    std::vector<unsigned char> pending_;  // the commands of the words of the update
    uint64_t pendingBits_ = 0;            // the bits they clock
    size_t pendingWords_ = 0;
    uint8_t mosi_ = 0;                    // the data line's level after the last bit
    std::chrono::steady_clock::time_point outUntil_{};
    PortStatus status_;
};

}  // namespace rl
