/*
 * Gathers the listings of three sources into one table: a literal entry for the default chip, then
 * one converted from each row of the integer-N and the ADF435x tables. The table is built on the
 * first call of chipListings and shared from then on. findChip returns pointers into it, and
 * checkChipKeys searches it again to tell a key of some other chip from one nobody has. Key values
 * are not examined here, just names.
 */
#include "core/chips/chip_table.h"

#include <cstdio>

#include "core/chip_model.h"
#include "core/chips/adf435x.h"
#include "core/chips/integer_n.h"

namespace rl {

namespace {

std::string rangeText(const char* what, int low, int high) {
    return std::string(what) + " " + std::to_string(low) + ".." + std::to_string(high);
}

}  // namespace

namespace {

// Changes ASCII a..z alone, whatever the locale, so digits pass through: "adf4113" gives
// "ADF4113".
std::string upper(const char* name) {
    std::string out = name;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// %g prints up to six significant digits without trailing zeros: 4000.0 gives "4000 MHz".
std::string mhzText(double mhz) {
    char text[32];
    std::snprintf(text, sizeof text, "%g MHz", mhz);
    return text;
}

ChipListing intNListing(const IntNChip& c) {
    std::string prescalers;
    for (int i = 0; i < c.prescalerCount; ++i) {
        // A modulus P is shown as the pair P/P+1, so 8 and 16 give "8/9, 16/17".
        prescalers += (i > 0 ? ", " : "") + std::to_string(c.prescalers[static_cast<size_t>(i)]) + "/" +
                      std::to_string(c.prescalers[static_cast<size_t>(i)] + 1);
    }
    const char* kind = c.family == IntNFamily::Adf ? "integer-N, 24-bit latches (R, N, function, initialization)"
                                                   : "integer-N, 21-bit registers (R, N, function)";
    std::vector<std::string> ranges;
    // A count of 0 marks a chip with a single N counter, whose range is held in bMin and bMax.
    if (c.prescalerCount > 0) {
        ranges.push_back("prescaler " + prescalers + "; " + rangeText("R", c.rMin, c.rMax) + ", " +
                         rangeText("B", c.bMin, c.bMax) + ", " + rangeText("A", 0, c.aMax) + ", A <= B");
    } else {
        ranges.push_back("no prescaler; " + rangeText("R", c.rMin, c.rMax) + ", " + rangeText("N", c.bMin, c.bMax));
    }
    ranges.push_back("fv up to " + mhzText(c.rfMaxMHz));
    return {c.name, upper(c.name), kind, ranges, c.keys, c.defaults};
}

ChipListing adf435xListing(const Adf435xChip& c) {
    std::vector<std::string> ranges;
    ranges.push_back("RF out " + mhzText(static_cast<double>(c.rfMinHz) / 1e6) + " to " +
                     mhzText(static_cast<double>(c.rfMaxHz) / 1e6) + " (VCO 2200 to 4400 MHz, RF divider 1.." +
                     std::to_string(c.rfDividerMax) + ")");
    ranges.push_back("R 1..1023, fPFD up to 32 MHz, MOD 2..4095; prescaler 4/5 up to a VCO of " +
                     mhzText(static_cast<double>(c.prescaler45MaxHz) / 1e6) + ", 8/9 above");
    return {c.name, upper(c.name), "fractional-N with an integrated VCO, six 32-bit registers R0..R5", ranges, c.keys,
            c.defaults};
}

}  // namespace

const std::vector<ChipListing>& chipListings() {
    // A function-local static is initialized once, even with several threads, and is const
    // afterwards, so pointers into it stay valid. The default chip must stay the first entry, as
    // the header promises.
    static const std::vector<ChipListing> table = [] {
        std::vector<ChipListing> t = {
            {kDefaultChip, "MB1501 / MB1502 / LMX1501",
             "integer-N with a 128/129 prescaler; a 16-bit reference word and a 19-bit divider word",
             {rangeText("R", kChipRMin, kChipRMax) + ", " + rangeText("N", kChipNMin, kChipNMax) + ", " +
              rangeText("A", kChipAMin, kChipAMax)},
             {},
             Settings{}},
        };
        for (const IntNChip& c : intNChips()) t.push_back(intNListing(c));
        for (const Adf435xChip& c : adf435xChips()) t.push_back(adf435xListing(c));
        return t;
    }();
    return table;
}

const ChipListing* findChip(const std::string& name) {
    for (const ChipListing& c : chipListings()) {
        // Compares the text, case included: "ADF4113" is not found.
        if (name == c.name) return &c;
    }
    return nullptr;
}

std::string checkChipKeys(const ChipListing& chip, const std::vector<ChipKeyValue>& keys) {
    const std::string prefix = std::string("--chip=") + chip.name + ": ";
    for (const ChipKeyValue& k : keys) {
        const ChipKey* own = nullptr;
        for (const ChipKey& c : chip.keys) {
            if (k.name == c.name) own = &c;
        }
        if (own == nullptr) {
            bool elsewhere = false;
            // The result changes the wording of the refusal, not the refusal itself. The chip's
            // own keys are scanned again, which cannot match here because own is null.
            for (const ChipListing& other : chipListings()) {
                for (const ChipKey& c : other.keys) elsewhere = elsewhere || k.name == c.name;
            }
            return prefix + keyNotTakenText(chip.name, k.name, elsewhere, chip.keys);
        }
    }
    return {};
}

}  // namespace rl
