// The chips the program drives, one line each, as --chip names them and
// `ravelock chips` lists them; and the check of the keys given after a
// chip's name.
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
};

// In the order `ravelock chips` lists them; the first is the default chip.
const std::vector<ChipListing>& chipListings();
inline constexpr const char* kDefaultChip = "mb1501";

// The chip of that name (lower case), or nullptr.
const ChipListing* findChip(const std::string& name);

// Which of these keys (lower case, none given twice) the chip does not
// have, or "" when it has them all: a key no chip has, or a key of other
// chips only; the message names it. The values are the chip's family's to
// check.
std::string checkChipKeys(const ChipListing& chip, const std::vector<ChipKeyValue>& keys);

}  // namespace rl
