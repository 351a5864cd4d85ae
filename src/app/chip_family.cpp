// The registry of chip families: the one list a family is added to (its
// entry is at the end of its file in app/chips/).
#include "app/chip_family.h"

#include <charconv>

namespace rl {

// A const at namespace scope is private to its file unless declared extern, so each definition
// needs extern as well, or these names would not link.
extern const ChipFamily kMb1501Family;
extern const ChipFamily kIntegerNFamily;
extern const ChipFamily kAdf435xFamily;
extern const ChipFamily kMax287xFamily;
extern const ChipFamily kSi5351Family;

namespace {

// Order counts: table() walks this list from the top, so the first chip of the first family
// becomes defaultChip().
const ChipFamily* const kFamilies[] = {
    &kMb1501Family,
    &kIntegerNFamily,
    &kAdf435xFamily,
    &kMax287xFamily,
    &kSi5351Family,
};

}  // namespace

std::span<const ChipFamily* const> chipFamilies() { return kFamilies; }

namespace {

// Every chip, and the family of each.
struct Table {
    // chips[i] belongs to families[i]: the two are filled in pairs and never reordered.
    std::vector<ChipListing> chips;
    std::vector<const ChipFamily*> families;
};

const Table& table() {
    // Built once, on the first call, and const from then on, so the references and pointers handed
    // out by the functions below stay valid.
    static const Table all = [] {
        Table t;
        for (const ChipFamily* f : chipFamilies()) {
            for (const ChipListing& c : f->chips()) {
                t.chips.push_back(c);
                t.families.push_back(f);
            }
        }
        return t;
    }();
    return all;
}

}  // namespace

const std::vector<ChipListing>& chipListings() { return table().chips; }

const ChipListing& defaultChip() { return chipListings().front(); }

const ChipListing* findChip(std::string_view name, const ChipFamily** family) {
    const Table& t = table();
    for (size_t i = 0; i < t.chips.size(); ++i) {
        if (name != t.chips[i].name) continue;
        // When no chip matches, family is left as the caller had it, not set to nullptr.
        if (family != nullptr) *family = t.families[i];
        return &t.chips[i];
    }
    return nullptr;
}

bool keyOfAnyChip(std::string_view key) {
    for (const ChipListing& c : chipListings()) {
        for (const ChipKey& k : c.keys) {
            if (key == k.name) return true;
        }
    }
    return false;
}

std::string checkChipKeys(const ChipListing& chip, const std::vector<ChipKeyValue>& keys) {
    const std::string prefix = std::string("--chip=") + chip.name + ": ";
    for (const ChipKeyValue& k : keys) {
        bool own = false;
        for (const ChipKey& c : chip.keys) own = own || k.name == c.name;
        if (!own) return prefix + keyNotTakenText(chip.name, k.name, keyOfAnyChip(k.name), chip.keys);
    }
    return {};
}

std::string shortestText(double v) {
    char text[40];
    // to_chars writes no terminator, hence the end taken from r.ptr; the shortest form of a double
    // has at most 24 characters, so 40 leave no failure to handle.
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

std::string jsonMemberName(std::string_view field) {
    std::string out;
    for (const char c : field) out += c == ' ' || c == '-' ? '_' : c;
    return out;
}

}  // namespace rl
