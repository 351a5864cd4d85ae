// The spidev backend: a hardware SPI controller through the kernel's spidev
// driver, the chip select wired to the chip's LE.
//
//   --port=spidev:/dev/spidevB.C[,speed=HZ][,mode=0..3]
//   [--trigg=gpiochipN:LINE] [--lock=gpiochipN:LINE[:low]]
//
// The words of an update are kept until its end (LineSink::endUpdate) and go
// out in one SPI_IOC_MESSAGE ioctl, one transfer per word: its bits padded
// with leading zeros to whole bytes (wordBytes), the select deselected after
// each word so that it rises as the latch. Mode 0 and 1 MHz unless given; a
// speed above the chip's fastest serial clock is refused when the port is
// opened. The trigger line (high while an update with the frequency word goes
// out) and the lock input are GPIO lines, through libgpiod.
//
// The device is opened at the first update, and again after a failure: a
// missing device, no permission, a busy bus or a controller that refuses the
// mode or the speed is the status of that update, never an exception.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ports/port.h"
#include "ports/port_status.h"

namespace rl {

inline constexpr unsigned long kSpidevDefaultSpeedHz = 1000000;

// The settings after the device in --port=spidev:DEVICE,KEY=VALUE...
struct SpidevSettings {
    std::string device;
    unsigned long speedHz = kSpidevDefaultSpeedHz;
    unsigned mode = 0;
};
// Throws std::invalid_argument for a key, value or speed it refuses (a speed
// above chipMaxClockHz names chipTitle and its limit).
SpidevSettings parseSpidevArgument(const std::string& argument, const PortOptions& options);

class GpioSideLines;

class SpidevPort : public Port {
public:
    // Throws std::invalid_argument as parseSpidevArgument does, and for a
    // --trigg or --lock that is not CHIP:LINE.
    SpidevPort(const std::string& argument, const PortOptions& options);
    ~SpidevPort() override;
    SpidevPort(const SpidevPort&) = delete;
    SpidevPort& operator=(const SpidevPort&) = delete;

    bool takesWords() const override { return true; }
    void writeLines(const LineLevels&, uint16_t) override {}
    void writeWord(const SerialWord& word) override;
    void endUpdate() override;
    std::string status() const override { return status_.take(); }
    PinRead readLockInput() override;
    std::string takeNotice() override;
    // "no trigger line" without --trigg, "lock not checked" without --lock.
    std::string wiringNote() const override;

private:
    bool connect(std::string& why);
    void disconnect();

    SpidevSettings settings_;
    std::string chipTitle_;
    int fd_ = -1;
    struct Word {
        std::vector<uint8_t> bytes;
        bool trig = false;
    };
    std::vector<Word> words_;
    std::unique_ptr<GpioSideLines> side_;
    PortStatus status_;
};

}  // namespace rl
