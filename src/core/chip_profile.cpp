/*
 * Splits the text after --chip= into a lower-case name and KEY=VALUE pairs, and holds the word and
 * message helpers that the chip families share. parseChipArgument checks the form alone. A family
 * then hands its pairs one by one to takeChipKey, which matches them against the chip's own table,
 * and can turn a word value into its position with wordIndex. Failures travel as text for the
 * user, not as exceptions.
 */
#include "core/chip_profile.h"

namespace rl {

namespace {

// Folds ASCII letters by hand, so the result does not depend on the locale.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

ChipArgument parseChipArgument(std::string_view text) {
    ChipArgument out;
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
        const size_t comma = text.find(',', from);
        // Without a further comma the count is npos and substr takes the rest. A trailing comma
        // therefore leaves an empty last part, which the loop below refuses as no KEY=VALUE.
        parts.push_back(trimmed(text.substr(from, comma == std::string_view::npos ? comma : comma - from)));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    out.name = lowered(parts.front());
    if (out.name.empty()) {
        out.error = "--chip needs a chip's name (ravelock chips lists them)";
        return out;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const size_t eq = part.find('=');
        const std::string name = lowered(trimmed(part.substr(0, eq)));
        // The first "=" splits the part, so "a=b=c" gives the value "b=c".
        const std::string value = eq == std::string_view::npos ? std::string() : lowered(trimmed(part.substr(eq + 1)));
        if (name.empty() || value.empty()) {
            out.error = "--chip=" + out.name + ": '" + std::string(part) + "' is no KEY=VALUE";
            return out;
        }
        // Names are compared after lowering, so CP=1,cp=2 counts as a key given twice.
        for (const ChipKeyValue& k : out.keys) {
            if (k.name == name) {
                out.error = "--chip=" + out.name + ": the key '" + name + "' is given twice";
                return out;
            }
        }
        out.keys.push_back({name, value});
    }
    return out;
}

std::string wordHexText(const ChipWord& w) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    // Rounds the width up to whole hex digits: 24 bits start at shift 20 and give six digits, 32
    // bits start at 28 and give eight.
    for (int shift = ((w.bits + 3) / 4 - 1) * 4; shift >= 0; shift -= 4) s += digits[(w.value >> shift) & 0xF];
    return s;
}

SerialWord ChipWord::serial() const {
    SerialWord w;
    w.trig = trigger ? 1 : 0;
    // A float holds whole numbers exactly up to 2^24, so no group may be wider than 16 bits. A
    // 24-bit word goes as 8 bits and then 16.
    const int high = bits > 16 ? bits - 16 : 0;
    if (high > 0) {
        w.groups[0] = {high, static_cast<float>(value >> 16)};
        w.groups[1] = {16, static_cast<float>(value & 0xFFFFu)};
        w.count = 2;
    } else {
        w.groups[0] = {bits, static_cast<float>(value & ((1u << bits) - 1u))};
        w.count = 1;
    }
    return w;
}

std::string keyNotTakenText(std::string_view chip, std::string_view key, bool otherChipsHaveIt,
                            std::span<const ChipKey> keys) {
    std::string own;
    for (const ChipKey& k : keys) own += std::string(own.empty() ? "" : ", ") + k.name;
    const std::string takes = std::string(chip) + (own.empty() ? " takes no keys" : " takes " + own);
    const std::string k = "'" + std::string(key) + "'";
    return (otherChipsHaveIt ? k + " is a key of other chips, not of " + std::string(chip) : "no chip has a key " + k) +
           " (" + takes + ")";
}

std::string outsideRangeText(std::string_view name, long long value, long long low, long long high) {
    return std::string(name) + " = " + std::to_string(value) + " is outside " + std::to_string(low) + ".." +
           std::to_string(high);
}

std::string aboveText(std::string_view name, long long value, std::string_view limitName, long long limit) {
    return std::string(name) + " = " + std::to_string(value) + " is above " + std::string(limitName) + " = " +
           std::to_string(limit);
}

std::string keyTwiceText(std::string_view key) { return "the key '" + std::string(key) + "' is given twice"; }

const ChipKey* takeChipKey(std::string_view chip, std::span<const ChipKey> keys, const ChipKeyValue& kv,
                           KeyOfAnyChip keyOfAnyChip, std::vector<std::string_view>& taken, std::string& error) {
    const ChipKey* key = nullptr;
    // The match is exact, so the names in a chip's table must be in lower case like those from
    // parseChipArgument.
    for (const ChipKey& k : keys)
        if (kv.name == k.name) key = &k;
    if (key == nullptr) {
        error = keyNotTakenText(chip, kv.name, keyOfAnyChip(kv.name), keys);
        return nullptr;
    }
    for (std::string_view name : taken) {
        if (name == key->name) {
            error = keyTwiceText(kv.name);
            return nullptr;
        }
    }
    // Keeps the table's name, not kv's, so the view stays valid after kv is gone.
    taken.push_back(key->name);
    return key;
}

int wordIndex(std::string_view words, std::string_view value) {
    int i = 0;
    for (size_t start = 0;; ++i) {
        const size_t bar = words.find('|', start);
        // After the last bar the count is still larger than what is left, and substr cuts it at
        // the end. "6" in "10|6" gives 1.
        if (words.substr(start, bar - start) == value) return i;
        if (bar == std::string_view::npos) return -1;
        start = bar + 1;
    }
}

std::string valueNotTakenText(std::string_view key, std::string_view value, std::string_view takes) {
    return std::string(key) + "=" + std::string(value) + ": " + std::string(key) + " takes " + std::string(takes);
}

}  // namespace rl
