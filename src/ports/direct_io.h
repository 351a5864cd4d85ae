// The io backend: direct access to the data register.
//
//   --port=io
#pragma once

#include <cstdint>
#include <string>

#include "ports/port.h"
#include "ports/port_status.h"

namespace rl {

// outb at the address, after ioperm, only where the system lists a parallel
// port or at one of the standard addresses 0x3BC, 0x378, 0x278.
class DirectIoPort : public Port {
public:
    explicit DirectIoPort(std::string procDir = "/proc/sys/dev/parport");
    ~DirectIoPort() override;
    DirectIoPort(const DirectIoPort&) = delete;
    DirectIoPort& operator=(const DirectIoPort&) = delete;

    void writeLines(const LineLevels& lines, uint16_t address) override { writeByte(address, parallelPortByte(lines)); }
    void writeByte(uint16_t address, uint8_t value);
    std::string status() const override { return status_.take(); }

private:
    void select(uint16_t address);

    std::string procDir_;
    bool addressKnown_ = false;
    uint16_t address_ = 0;
    bool granted_ = false;
    std::string selectError_;
    PortStatus status_;
};

}  // namespace rl
