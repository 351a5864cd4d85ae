// ravelock calc: one full update computed from pllset.dat (or the chip's
// defaults) and the NAME=VALUE arguments, and printed; no port is touched.
// For a chip of another family than the default one, its numbers and the
// words of a full update (hexadecimal, in the order they are sent).
#include "app/cli/commands.h"

#include <string>

#include "app/cli/chip_choice.h"
#include "app/cli/chip_update.h"
#include "app/cli/options.h"
#include "app/cli/record.h"
#include "app/cli/update_report.h"
#include "app/cli/values.h"
#include "core/divider.h"
#include "platform/messages.h"

namespace rl {

int runCalc(const Options& o) {
    std::string why;
    const ChipChoice chip = chooseChip(o.chip, why);
    const Settings s = settingsFromArguments(o, chip.listing->defaults);
    if (!chip.isDefault()) {
        const ChipUpdate u = computeChipUpdate(chip, s, false);
        if (!u.refusal.empty()) {
            printMessage(u.refusal);
            return 1;
        }
        RecordOutput(o.json).write(u.record);
        for (const std::string& w : u.warnings) printMessage("warning: " + w);
        return 0;
    }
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
