// The auto backend: the parallel port listed at the address written to,
// through the kernel's ppdev driver.
//
//   --port=auto [--lock=PIN[:low]]
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ports/port.h"
#include "ports/port_status.h"

namespace rl {

// The ppdev device of the port whose listed base address equals the address
// written to. The port stays claimed until the address changes or the
// backend is destroyed. Bytes for an address no port is listed at are never
// written. A word whose byte failed is not continued; the next word tries to
// reach the port again.
class PpdevPort : public Port {
public:
    explicit PpdevPort(std::string procDir = "/proc/sys/dev/parport", std::string devDir = "/dev");
    ~PpdevPort() override;
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    void writeLines(const LineLevels& lines, uint16_t address) override { writeByte(address, parallelPortByte(lines)); }
    void writeByte(uint16_t address, uint8_t value);
    void endWord() override { wordStart_ = true; }
    std::string status() const override { return status_.take(); }
    // The lock-detect input: a status pin, read through the claimed port.
    void setLockInput(const StatusPin& pin) { lock_ = pin; }
    PinRead readLockInput() override;

private:
    void connect(uint16_t address);
    void disconnect();

    std::string procDir_, devDir_;
    int fd_ = -1;
    std::string device_;
    bool addressKnown_ = false;
    uint16_t address_ = 0;
    bool wordStart_ = true;
    bool wordFailed_ = false;
    std::string connectError_;
    std::optional<StatusPin> lock_;
    PortStatus status_;
};

}  // namespace rl
