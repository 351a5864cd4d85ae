// A chip's line in the table of chips, as `ravelock chips` prints it and
// --chip names it; each family gives the lines of its chips, and the family
// registry (app/chip_family.h) lists them all.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/chip_profile.h"
#include "core/settings.h"

namespace rl {

struct ChipListing {
    const char* name;     // as --chip takes it, lower case: "mb1501"
    std::string title;    // "MB1501 / MB1502 / LMX1501", "ADF4113"
    std::string kind;     // one line on what it is and its words
    std::vector<std::string> ranges;  // the counters' and frequencies' ranges, a line each
    std::span<const ChipKey> keys;
    Settings defaults;    // when there is no pllset.dat
    // The fastest clock its serial interface takes, Hz (0: not given): a
    // bus controller's speed above it is refused.
    unsigned long maxClockHz = 0;
};

// The texts the lines are made of: "R 8..16383", "550 MHz" (%g), and a name
// in upper case ("ADF4113").
std::string rangeText(const char* what, int low, int high);
std::string mhzText(double mhz);
std::string upperName(const char* name);

}  // namespace rl
