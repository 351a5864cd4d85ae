// ravelock calc: one full update computed from pllset.dat (or the chip's
// defaults) and the NAME=VALUE arguments, and printed; no port is touched.
// For a chip of another family than the default one, its numbers and the
// words of a full update (hexadecimal, in the order they are sent).
#include "app/cli/commands.h"

#include <cstdio>
#include <string>

#include "app/cli/chip_choice.h"
#include "app/cli/options.h"
#include "app/cli/record.h"
#include "app/cli/update_report.h"
#include "app/cli/values.h"
#include "core/divider.h"
#include "core/runtime_error.h"
#include "platform/messages.h"

namespace rl {

namespace {

std::string hexWord(const ChipWord& w) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", (w.bits + 3) / 4, static_cast<unsigned>(w.value));
    return text;
}

void addWords(Record& r, const std::vector<ChipWord>& words) {
    for (const ChipWord& w : words) r.text(std::string("word_") + w.latch, hexWord(w));
}

int calcIntN(const RecordOutput& out, const ChipChoice& c, const Settings& s) {
    IntNSet set;
    try {
        set = computeIntNSet(*c.intN, c.intNOptions, s);
    } catch (const RuntimeError& e) {
        printMessage(e.what());
        return 1;
    }
    Record r;
    r.text("chip", c.intN->name);
    r.number("fref", set.fref).number("df", set.df).number("fskhz", set.fskhz).number("fs2khz", set.fs2khz);
    r.integer("R", set.R).number("fv", set.fv).number("fvkhz", set.fvkhz).number("Ntot", set.Ntot);
    if (set.P != 0) r.integer("P", set.P).integer("B", set.B).integer("A", set.A);
    r.integer("N", set.N).number("fsact", set.fsact);
    addWords(r, intNFullUpdate(*c.intN, c.intNOptions, set));
    out.write(r);
    for (const std::string& w : set.warnings) printMessage("warning: " + w);
    return 0;
}

int calcAdf435x(const RecordOutput& out, const ChipChoice& c, const Settings& s) {
    const Adf435xResult result = computeAdf435x(*c.adf435x, s, c.adf435xOptions);
    if (!result) {
        printMessage(result.error);
        return 1;
    }
    const Adf435xSet& set = *result.set;
    Record r;
    r.text("chip", c.adf435x->name);
    r.integer("fo_hz", static_cast<long long>(set.foHz)).integer("made_hz", static_cast<long long>(set.madeHz));
    r.number("difference_hz", static_cast<double>(set.differenceMilliHz) / 1000.0);
    r.integer("vco_hz", static_cast<long long>(set.vcoHz)).integer("rf_divider", set.rfDivider);
    r.text("prescaler", set.prescaler89 ? "8/9" : "4/5");
    r.number("fpfd_hz", static_cast<double>(set.pfdNumerator) / static_cast<double>(set.pfdDenominator));
    r.integer("R", set.R).integer("INT", set.INT).integer("FRAC", set.FRAC).integer("MOD", set.MOD);
    r.integer("band_select", set.bandSelect);
    addWords(r, adf435xFullLoad(set.registers));
    out.write(r);
    return 0;
}

}  // namespace

int runCalc(const Options& o) {
    std::string why;
    const ChipChoice chip = chooseChip(o.chip, why);
    const Settings s = settingsFromArguments(o, chip.listing->defaults);
    if (chip.intN != nullptr) return calcIntN(RecordOutput(o.json), chip, s);
    if (chip.adf435x != nullptr) return calcAdf435x(RecordOutput(o.json), chip, s);
    const CheckedSet checked = checkDividerSet(s);
    if (!checked) {
        printMessage(checked.error);
        return 1;
    }
    printUpdate(RecordOutput(o.json), *checked.set);
    warnRanges(s, *checked.set);
    return 0;
}

}  // namespace rl
