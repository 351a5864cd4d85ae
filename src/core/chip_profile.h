// What every chip profile has in common: the words it sends, the keys it
// takes after its name in --chip=NAME,KEY=VALUE,..., and the wording of the
// messages about them. Each family has its files (chips/... here, its driver
// in app/chips/) with one line per chip in the table of chips.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/serial_load.h"
#include "core/settings.h"

namespace rl {

// One word as it goes on the wire: its bits most significant first, an
// Enable pulse after it; trigger marks the word that sets the frequency
// (the divider word of the default family), as the Trigg line shows it.
struct ChipWord {
    uint32_t value = 0;
    int bits = 0;              // 16 .. 32
    const char* latch = "";    // "R", "N", "function", "init", "R0" .. "R5"
    bool trigger = false;
    // The word as the serial load sends it (bit groups of at most 16 bits,
    // each exact in single precision).
    SerialWord serial() const;
};
// The word as calc and load print it: 0x and one hex digit per 4 bits
// ("0x400093" for 24 bits, "0x004510B0" for 32).
std::string wordHexText(const ChipWord& w);

// A key a chip takes. values says what it may be: "a|b|c" (one of the
// words, case-insensitive), "N..M" (an integer in that range), or "HZ" (a
// frequency in Hz with an optional k or M suffix, as 10k or 1.5M).
struct ChipKey {
    const char* name;
    const char* values;
    const char* byDefault;
    const char* meaning;
    bool unconfirmed = false;  // the default is not confirmed by any source: check it on the bench
};

// A key and the value given for it (or its default), as text in the form
// values allows, in lower case (a frequency's M suffix reads as m).
struct ChipKeyValue {
    std::string name;
    std::string value;
};

// What --chip=NAME[,KEY=VALUE...] gives: the chip's name and its keys, in
// lower case and in the order given, or why the text cannot be one ("" when
// it can). A key given twice, a key without "=" or a value, an empty name
// are errors; whether the chip has a key is its family's to say.
struct ChipArgument {
    std::string name;
    std::vector<ChipKeyValue> keys;
    std::string error;
};
ChipArgument parseChipArgument(std::string_view text);

// Whether some chip (of any family) takes a key of this name: the registry
// of chip families answers it, so that a family's keys parse names a key of
// other chips as such without a list of them.
using KeyOfAnyChip = bool (*)(std::string_view key);

// The texts every family gives for a key it does not take (one no chip has,
// or one of other chips only), listing the chip's own keys, and for a key
// given twice or a value a key does not take (takes: what it takes, as
// "0..7" or "a frequency in Hz (as 300M or 250k)"). They follow
// "--chip=NAME: ".
std::string keyNotTakenText(std::string_view chip, std::string_view key, bool otherChipsHaveIt,
                            std::span<const ChipKey> keys);
std::string keyTwiceText(std::string_view key);
// The chip's key that kv names, or nullptr and why not in error (a key the
// chip does not take, or one given twice: taken holds the keys taken
// before it, and gets this one).
const ChipKey* takeChipKey(std::string_view chip, std::span<const ChipKey> keys, const ChipKeyValue& kv,
                           KeyOfAnyChip keyOfAnyChip, std::vector<std::string_view>& taken, std::string& error);
// The position of value in a key's words "a|b|c", or -1.
int wordIndex(std::string_view words, std::string_view value);

// A counter outside its range, as every family words it, in a warning of
// calc or load and in decode alike: "B = 2 is outside 3..8191".
std::string outsideRangeText(std::string_view name, long long value, long long low, long long high);
// A counter above the one it may not pass: "A = 4 is above B = 2".
std::string aboveText(std::string_view name, long long value, std::string_view limitName, long long limit);
std::string valueNotTakenText(std::string_view key, std::string_view value, std::string_view takes);

}  // namespace rl
