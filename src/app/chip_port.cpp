/*
 * Copies a chosen chip's title, clock limit and bus into the port options, which stay untouched
 * without a choice.
 */
#include "app/chip_port.h"

namespace rl {

void setPortChip(PortOptions& options, const ChipChoice& chip) {
    if (chip.listing == nullptr || chip.family == nullptr) return;
    options.chipTitle = chip.listing->title;
    options.chipMaxClockHz = chip.listing->maxClockHz;
    options.chipBus = chip.family->bus == ChipBus::I2c ? kBusI2c : kBusLines;
}

}  // namespace rl
