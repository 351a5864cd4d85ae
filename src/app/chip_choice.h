// The chip --chip names, its keys parsed as its family takes them, and what
// is made of it: its driver and its info page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chip_driver.h"
#include "app/chip_family.h"
#include "core/chip_profile.h"

namespace rl {

struct ChipChoice {
    const ChipFamily* family = nullptr;
    const ChipListing* listing = nullptr;
    std::shared_ptr<const ChipConfig> config;  // the chip with its keys, as its family parsed them
    std::vector<ChipKeyValue> keys;            // as given after the name
};

// The chip of the argument (the default chip without one), or why its name
// or keys are not right (error, starting "--chip=NAME: " for the keys).
ChipChoice chooseChip(const std::optional<ChipArgument>& argument, std::string& error);

// The driver of the chosen chip (the default chip when none is chosen),
// working on parts.
std::unique_ptr<ChipDriver> makeChipDriver(const ChipChoice& chip, const ChipParts& parts);
// The decoder of the chosen chip for decode.
std::unique_ptr<ChipDecoder> makeChipDecoder(const ChipChoice& chip, const DecodeReference& reference);

// The info page about the chip in use, a line each (at most 24, each at
// most 79 columns): what it is, its ranges, its keys as in effect and its
// wiring. Empty for a chip without a page of its own (the default chip,
// whose four pages are all there is).
std::vector<std::string> chipInfoPage(const ChipChoice& chip);

}  // namespace rl
