// The none backend: nothing written anywhere. Opened for a chip on I2C it
// takes the chip's words whole (and drops them), as a bus controller does.
//
//   --port=none
#pragma once

#include <cstdint>

#include "ports/port.h"

namespace rl {

class NullPort : public Port {
public:
    explicit NullPort(unsigned bus = kBusLines) : i2c_(bus == kBusI2c) {}
    void writeLines(const LineLevels&, uint16_t) override {}
    bool takesWords() const override { return i2c_; }

private:
    bool i2c_ = false;
};

}  // namespace rl
