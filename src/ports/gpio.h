// The gpio backend: four lines of a GPIO chip, through libgpiod (the 1.6
// interface of Debian 12 and Raspberry Pi OS).
//
//   --port=gpio:CHIP --pins=data=P,clock=P,enable=P,trigg=P
//
// CHIP is a name, path, label or number (gpiochip0, /dev/gpiochip0); P is a
// line offset or a line name. The lines are requested with the consumer
// name "ravelock", all four set in one call per write, and released when
// the backend is destroyed (the kernel releases them at any exit too).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ports/backends.h"
#include "ports/port.h"

struct gpiod_chip;
struct gpiod_line;

namespace rl {

inline constexpr const char* kGpioConsumer = "ravelock";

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

    void writeLines(const ChipLines& lines, uint16_t address) override;
    void endWord() override { wordStart_ = true; }
    std::string status() const override { return status_.take(); }
    PinRead readLockInput() override;

private:
    enum class Connect { Ok, Failed, BadPins };
    Connect connect();
    void disconnect();
    bool resolve(const std::string& pin, const char* use, unsigned& offset);

    std::string chipName_;
    std::array<std::string, 4> pinText_;
    std::string lockText_;
    gpiod_chip* chip_ = nullptr;
    std::array<gpiod_line*, 4> lines_{};
    gpiod_line* lockLine_ = nullptr;
    bool wordStart_ = true;
    bool wordFailed_ = false;
    std::string connectError_;
    PortStatus status_;
};

}  // namespace rl
