/*
 * Turns a chip name and its keys into a family, a listing and a parsed configuration, then hands
 * that configuration back to the family to make a driver, a decoder or the info page text. The
 * choice must be made first, and its error looked at: the makers report none, and put the default
 * chip in place of a choice without a configuration.
 */
#include "app/chip_choice.h"

#include <string_view>

namespace rl {

namespace {

std::string keyError(const std::string& name, const std::string& why) {
    const std::string prefix = "--chip=" + name + ": ";
    // A reason that already starts with "--chip=" passes unchanged, so the prefix is never
    // doubled.
    return why.rfind("--chip=", 0) == 0 ? why : prefix + why;
}

// The default chip with its keys' defaults, when nothing was chosen.
const ChipChoice& defaultChoice() {
    // Made once, at the first use, and kept until the program ends, so references to it stay good.
    static const ChipChoice chip = [] {
        std::string why;
        return chooseChip(std::nullopt, why);
    }();
    return chip;
}

// Tests config, not listing: a choice whose keys were refused still has its family and listing,
// but counts as not chosen here.
const ChipChoice& orDefault(const ChipChoice& chip) { return chip.config != nullptr ? chip : defaultChoice(); }

}  // namespace

ChipChoice chooseChip(const std::optional<ChipArgument>& argument, std::string& error) {
    ChipChoice c;
    error.clear();
    const std::string name = argument ? argument->name : std::string(defaultChip().name);
    c.listing = findChip(name, &c.family);
    if (c.listing == nullptr) {
        error = "unknown chip '" + name + "' (ravelock chips lists them)";
        return c;
    }
    c.keys = argument ? argument->keys : std::vector<ChipKeyValue>{};
    std::string why;
    c.config = c.family->configure(*c.listing, c.keys, why);
    if (c.config == nullptr) error = keyError(name, why);
    return c;
}

std::unique_ptr<ChipDriver> makeChipDriver(const ChipChoice& chip, const ChipParts& parts) {
    const ChipChoice& c = orDefault(chip);
    std::unique_ptr<ChipDriver> driver = c.family->makeDriver(*c.config, parts);
    // The driver's refusals name the chip by this title; without it they say "the chip".
    driver->setChipTitle(c.listing->title);
    return driver;
}

std::unique_ptr<ChipDecoder> makeChipDecoder(const ChipChoice& chip, const DecodeReference& reference) {
    const ChipChoice& c = orDefault(chip);
    return c.family->makeDecoder(*c.config, reference);
}

namespace {

// With the 4 leading blanks a line ends by column 78; an indent narrows the text by as much as it
// moves it.
constexpr size_t kPageWidth = 74;  // from column 5

// text in lines of at most kPageWidth - indent columns, broken at blanks.
void wrapped(std::vector<std::string>& page, std::string_view text, size_t indent) {
    const std::string lead(4 + indent, ' ');
    const size_t width = kPageWidth - indent;
    while (!text.empty()) {
        size_t cut = text.size();
        if (cut > width) {
            // The search includes position width itself, so a piece of exactly width characters
            // still fits. With indent 2 that is 72. A word longer than the width has no blank to
            // break at and is split there.
            cut = text.rfind(' ', width);
            if (cut == std::string_view::npos || cut == 0) cut = width;
        }
        page.push_back(lead + std::string(text.substr(0, cut)));
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
}

}  // namespace

std::vector<std::string> chipInfoPage(const ChipChoice& chip) {
    const ChipChoice& choice = orDefault(chip);
    const std::string wiring = choice.family->wiring(*choice.config);
    // An empty wiring text is what marks a chip without a page.
    if (wiring.empty()) return {};
    const ChipListing& c = *choice.listing;
    std::vector<std::string> page;
    page.push_back("    " + c.title + "   (--chip=" + c.name + ")");
    page.emplace_back();
    wrapped(page, c.kind, 0);
    page.emplace_back();
    for (const std::string& r : c.ranges) wrapped(page, r, 0);
    page.emplace_back();
    std::string keys;
    bool unconfirmed = false;
    for (const ChipKey& k : c.keys) {
        std::string value = k.byDefault;
        // No break at a match: of a key given twice, the page shows the last value.
        for (const ChipKeyValue& given : choice.keys) {
            if (given.name == k.name) value = given.value;
        }
        // Goes by the value, not by who set it: an unconfirmed default typed out by the user keeps
        // its star.
        const bool mark = k.unconfirmed && value == k.byDefault;
        unconfirmed = unconfirmed || mark;
        keys += std::string(keys.empty() ? "" : "  ") + k.name + "=" + value + (mark ? "*" : "");
    }
    page.push_back("    Keys in effect:");
    wrapped(page, keys, 2);
    if (unconfirmed) wrapped(page, "* a default no source confirms: check it on the bench", 2);
    page.emplace_back();
    page.push_back("    Wiring:");
    wrapped(page, wiring, 2);
    return page;
}

}  // namespace rl
