// The one place the chip in use is chosen: its driver, and the info page
// about it.
#include "app/chip_driver.h"

#include <string_view>

namespace rl {

bool sendChipWords(const ChipParts& parts, const Settings& s, const std::vector<ChipWord>& words,
                   const std::string& warning) {
    for (const ChipWord& w : words) loadWord(w.serial(), parts.lines, parts.port, s.lpt);
    parts.display.showRangeWarning(warning);
    // Asked once, after the last word, so one answer covers the whole sequence; an empty status
    // means success.
    const std::string status = parts.port.status();
    parts.display.showPortStatus(status);
    return status.empty();
}

// With neither family's pointer set, the choice falls to the default chip. The chip descriptions
// are passed by reference and the ADF435x driver keeps that reference, so they must outlive the
// driver.
std::unique_ptr<ChipDriver> makeChipDriver(const ChipChoice& chip, const ChipParts& parts) {
    if (chip.intN != nullptr) return makeIntNDriver(*chip.intN, chip.intNOptions, parts);
    if (chip.adf435x != nullptr) return makeAdf435xDriver(*chip.adf435x, chip.adf435xOptions, parts);
    return makeMb1501Driver(parts);
}

namespace {

// With the 4 leading blanks a line ends at column 78 at most, whatever the indent, because wrapped
// takes the indent off the width.
constexpr size_t kPageWidth = 74;  // from column 5

// text in lines of at most kPageWidth - indent columns, broken at blanks.
void wrapped(std::vector<std::string>& page, std::string_view text, size_t indent) {
    const std::string lead(4 + indent, ' ');
    const size_t width = kPageWidth - indent;
    while (!text.empty()) {
        size_t cut = text.size();
        if (cut > width) {
            // The search includes position width itself: a blank there means exactly width
            // characters fit before it.
            cut = text.rfind(' ', width);
            // A word longer than the line is cut hard. A cut of 0 would remove nothing and the
            // loop would not end.
            if (cut == std::string_view::npos || cut == 0) cut = width;
        }
        page.push_back(lead + std::string(text.substr(0, cut)));
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
}

// Not for the default chip: without adf435x it reads through intN. chipInfoPage returns before
// calling it in that case.
std::string wiringOf(const ChipChoice& chip) {
    if (chip.adf435x != nullptr) {
        return "Data -> DATA, Clock -> CLK, Enable -> LE; Trigg high with R0. --lock: LD (or MUXOUT, "
               "muxout=dld).";
    }
    if (chip.intN->family == IntNFamily::Lmx) {
        return "Data -> DATA, Clock -> CLOCK, Enable -> LE; Trigg high with the N word. --lock: FoLD "
               "(muxout=dld).";
    }
    return "Data -> DATA, Clock -> CLK, Enable -> LE; Trigg high with the N word. --lock: MUXOUT (muxout=dld).";
}

}  // namespace

std::vector<std::string> chipInfoPage(const ChipChoice& chip) {
    if (chip.isDefault()) return {};
    const ChipListing& c = *chip.listing;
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
        // If a key was given more than once, the last value counts.
        for (const ChipKeyValue& given : chip.keys) {
            if (given.name == k.name) value = given.value;
        }
        // The mark goes by the value in effect, so a key given explicitly with its unconfirmed
        // default is starred too.
        const bool mark = k.unconfirmed && value == k.byDefault;
        unconfirmed = unconfirmed || mark;
        keys += std::string(keys.empty() ? "" : "  ") + k.name + "=" + value + (mark ? "*" : "");
    }
    page.push_back("    Keys in effect:");
    wrapped(page, keys, 2);
    if (unconfirmed) wrapped(page, "* a default no source confirms: check it on the bench", 2);
    page.emplace_back();
    page.push_back("    Wiring:");
    wrapped(page, wiringOf(chip), 2);
    return page;
}

}  // namespace rl
