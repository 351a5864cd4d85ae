// The gpio backend: four lines of a GPIO chip, through libgpiod (the 1.6
// interface of Debian 12 and Raspberry Pi OS).
//
//   --port=gpio:CHIP --pins=data=P,clock=P,enable=P,trigg=P
//
// CHIP is a name, path, label or number (gpiochip0, /dev/gpiochip0); P is a
// line offset or a line name. The lines are requested with the consumer
// name "ravelock", all four set in one call per write, each state held at
// least kGpioShortestState, and released when the backend is destroyed (the
// kernel releases them at any exit too). A released line is no longer
// driven: it goes back to an input, or to its pull.
//
// The lock input is requested with a bias toward "not locked" (pull-down
// when high means locked, pull-up for :low), so that a wire that comes loose
// reads NOT LOCKED; a kernel that refuses the bias gets the request without
// it, and takeNotice() says so once.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "core/line.h"
#include "ports/port.h"
#include "ports/port_status.h"

struct gpiod_chip;
struct gpiod_line;

namespace rl {

inline constexpr const char* kGpioConsumer = "ravelock";

// The shortest time a line state stands before the next one: the 2 us the
// synthesizer needs between edges. One ioctl alone takes about 1 us on a
// Raspberry Pi 4 and less on a Pi 5.
inline constexpr std::chrono::nanoseconds kGpioShortestState{2000};

struct GpioChipInfo {
    std::string name;
    std::string label;
    unsigned lines = 0;
};
// The GPIO chips the system has; empty when there are none. Throws
// std::runtime_error when they cannot be listed for another reason.
std::vector<GpioChipInfo> listGpioChips();

class GpioPort : public Port {
public:
    // Throws std::invalid_argument when --pins is missing or malformed, or,
    // when the chip is there, names a line it does not have; nothing has
    // been requested or written then.
    GpioPort(const std::string& chip, const PortOptions& options);
    ~GpioPort() override;
    GpioPort(const GpioPort&) = delete;
    GpioPort& operator=(const GpioPort&) = delete;

    void writeLines(const LineLevels& lines, uint16_t address) override;
    void endWord() override { wordStart_ = true; }
    std::string status() const override { return status_.take(); }
    PinRead readLockInput() override;
    std::string takeNotice() override;
    // The settle count, and each state held at least kGpioShortestState.
    Pacing pacing() const override { return pacing_; }

private:
    enum class Connect { Ok, Failed, BadPins };
    Connect connect();
    void disconnect();
    bool resolve(const std::string& pin, const char* use, unsigned& offset);
    bool requestLockInput(unsigned offset);
    void holdLastState() const;

    std::string chipName_;
    std::array<std::string, kLineCount> pinText_;  // in Line order
    std::string lockText_;
    bool lowMeansLocked_ = false;
    Pacing pacing_{.settlePasses = kSettlePasses, .shortestState = kGpioShortestState};
    std::chrono::steady_clock::time_point lastSet_{};
    gpiod_chip* chip_ = nullptr;
    std::array<gpiod_line*, kLineCount> lines_{};  // in Line order
    gpiod_line* lockLine_ = nullptr;
    bool wordStart_ = true;
    bool wordFailed_ = false;
    std::string connectError_;
    std::string notice_;
    bool biasNoticed_ = false;
    PortStatus status_;
};

}  // namespace rl
