// The chip --chip names, its keys parsed as its family takes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/chip_profile.h"
#include "core/chips/adf435x.h"
#include "core/chips/chip_table.h"
#include "core/chips/integer_n.h"

namespace rl {

struct ChipChoice {
    const ChipListing* listing = nullptr;
    const IntNChip* intN = nullptr;  // an integer-N chip of chips/integer_n.h
    IntNOptions intNOptions;
    const Adf435xChip* adf435x = nullptr;  // an ADF4350 / ADF4351
    Adf435xOptions adf435xOptions;
    std::vector<ChipKeyValue> keys;  // as given after the name
    bool isDefault() const { return intN == nullptr && adf435x == nullptr; }
};

// The chip of the argument (the default chip without one), or why its name
// or keys are not right (error, starting "--chip=NAME: " for the keys).
ChipChoice chooseChip(const std::optional<ChipArgument>& argument, std::string& error);

}  // namespace rl
