/*
 * Computes one update of an integer-N or ADF435x chip and packs it as a record, the words to send
 * and any warnings. computeChipUpdate picks the family by which chip pointer is set; each family's
 * function computes its set, derives the words from it, then builds the record from both. A
 * channel that cannot be made ends early with only the refusal filled, so callers look at that
 * first.
 */
#include "app/cli/chip_update.h"

#include <cstdio>

#include "core/runtime_error.h"

namespace rl {

namespace {

std::string hexWord(const ChipWord& w) {
    // The digit count is the width divided by four, rounded up: 21 bits give (21 + 3) / 4 = 6
    // digits, and 24 bits also give 6. Leading zeros are kept.
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", (w.bits + 3) / 4, static_cast<unsigned>(w.value));
    return text;
}

// Fields are added in sending order, each named after its latch.
void addWords(Record& r, const std::vector<ChipWord>& words) {
    for (const ChipWord& w : words) r.text(std::string("word_") + w.latch, hexWord(w));
}

ChipUpdate intNUpdate(const ChipChoice& c, const Settings& s, bool firstLoad) {
    ChipUpdate u;
    IntNSet set;
    try {
        set = computeIntNSet(*c.intN, c.intNOptions, s);
    } catch (const RuntimeError& e) {
        // The exception becomes a refusal here, so that both families report failure to the caller
        // in the same way.
        u.refusal = e.what();
        return u;
    }
    u.words = firstLoad ? intNFirstLoad(*c.intN, c.intNOptions, set) : intNFullUpdate(*c.intN, c.intNOptions, set);
    u.record = intNRecord(*c.intN, set, u.words);
    u.warnings = set.warnings;
    return u;
}

ChipUpdate adf435xUpdate(const ChipChoice& c, const Settings& s) {
    ChipUpdate u;
    const Adf435xResult result = computeAdf435x(*c.adf435x, s, c.adf435xOptions);
    if (!result) {
        u.refusal = result.error;
        return u;
    }
    const Adf435xSet& set = *result.set;
    // The first load and a full update alike: R5 down to R0.
    u.words = adf435xFullLoad(set.registers);
    u.record = adf435xRecord(*c.adf435x, set, u.words);
    return u;
}

}  // namespace

Record intNRecord(const IntNChip& chip, const IntNSet& set, const std::vector<ChipWord>& words) {
    Record r;
    r.text("chip", chip.name);
    r.number("fref", set.fref).number("df", set.df).number("fskhz", set.fskhz).number("fs2khz", set.fs2khz);
    r.integer("R", set.R).number("fv", set.fv).number("fvkhz", set.fvkhz).number("Ntot", set.Ntot);
    // P, B and A are left out for a chip without a prescaler, which P = 0 marks.
    if (set.P != 0) r.integer("P", set.P).integer("B", set.B).integer("A", set.A);
    r.integer("N", set.N).number("fsact", set.fsact);
    addWords(r, words);
    return r;
}

Record adf435xRecord(const Adf435xChip& chip, const Adf435xSet& set, const std::vector<ChipWord>& words) {
    Record r;
    r.text("chip", chip.name);
    r.integer("fo_hz", static_cast<long long>(set.foHz)).integer("made_hz", static_cast<long long>(set.madeHz));
    // Held in thousandths of a hertz, so 1500 is recorded as 1.5.
    r.number("difference_hz", static_cast<double>(set.differenceMilliHz) / 1000.0);
    r.integer("vco_hz", static_cast<long long>(set.vcoHz)).integer("rf_divider", set.rfDivider);
    r.text("prescaler", set.prescaler89 ? "8/9" : "4/5");
    // The set keeps this frequency as a fraction; it is divided only here, for the record.
    r.number("fpfd_hz", static_cast<double>(set.pfdNumerator) / static_cast<double>(set.pfdDenominator));
    r.integer("R", set.R).integer("INT", set.INT).integer("FRAC", set.FRAC).integer("MOD", set.MOD);
    r.integer("band_select", set.bandSelect);
    addWords(r, words);
    return r;
}

ChipUpdate computeChipUpdate(const ChipChoice& chip, const Settings& s, bool firstLoad) {
    // The chip must not be of the default family: both pointers are null then, and the second
    // branch would dereference one. Callers test isDefault() beforehand.
    return chip.intN != nullptr ? intNUpdate(chip, s, firstLoad) : adf435xUpdate(chip, s);
}

}  // namespace rl
