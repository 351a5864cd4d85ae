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

// Whether value is one the key takes: one of the words of "a|b|c", an
// integer in "N..M", or for "HZ" a positive frequency in Hz, with an
// optional k or m (M) suffix.
bool keyValueFits(const ChipKey& key, const std::string& value);

// Why these keys (lower case, none given twice) do not suit the chip, or ""
// when they do: a key no chip has, a key of other chips only, or a value
// the key does not take; each message names the key.
std::string checkChipKeys(const ChipListing& chip, const std::vector<ChipKeyValue>& keys);

}  // namespace rl
