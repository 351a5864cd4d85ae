// One update of a chip of another family than the default one, as calc and
// load print it: its numbers and words as a record, the words in the order
// they are sent, and the warnings for numbers outside the chip's ranges (or
// why the chip cannot make the channel).
#pragma once

#include <string>
#include <vector>

#include "app/cli/chip_choice.h"
#include "app/cli/record.h"
#include "core/chip_profile.h"
#include "core/settings.h"

namespace rl {

struct ChipUpdate {
    std::string refusal;  // the run-time error or the reason the channel cannot be made; nothing else then
    Record record;
    std::vector<ChipWord> words;
    std::vector<std::string> warnings;
};

// What the update sends: the words of a full update, or (firstLoad) those
// of the first load after power-up, which load makes.
ChipUpdate computeChipUpdate(const ChipChoice& chip, const Settings& s, bool firstLoad);

// The records of one update's numbers and words, as calc prints them.
Record intNRecord(const IntNChip& chip, const IntNSet& set, const std::vector<ChipWord>& words);
Record adf435xRecord(const Adf435xChip& chip, const Adf435xSet& set, const std::vector<ChipWord>& words);

}  // namespace rl
