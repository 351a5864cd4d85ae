// What a port is told of the chip it is opened for.
#pragma once

#include "app/chip_choice.h"
#include "ports/port.h"

namespace rl {

// Sets the chip's part of the port options: its name as messages give it,
// the fastest clock of its serial interface and the bus it needs (a latched
// chip: kBusLines, which the lines and SPI carry; an I2C chip: kBusI2c).
// openPort refuses a port that cannot carry that bus.
void setPortChip(PortOptions& options, const ChipChoice& chip);

}  // namespace rl
