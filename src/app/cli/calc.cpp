// ravelock calc: one full update computed from pllset.dat (or the chip's
// defaults) and the NAME=VALUE arguments, and printed; no port is touched.
// What it prints is the chip's driver's record of the update (for chips
// whose words are shown, those of a full update, hexadecimal, in the order
// they are sent), then its warnings.
#include "app/cli/commands.h"

#include <string>

#include "app/chip_choice.h"
#include "app/cli/options.h"
#include "app/cli/record.h"
#include "app/cli/update_report.h"
#include "app/cli/values.h"
#include "core/memory_port.h"
#include "platform/messages.h"

namespace rl {

int runCalc(const Options& o) {
    std::string why;
    const ChipChoice chip = chooseChip(o.chip, why);
    Settings s = settingsFromArguments(o, chip.listing->defaults);
    LineState lines;
    MemoryPort none;
    UpdateDisplay nothing;
    const std::unique_ptr<ChipDriver> driver = makeChipDriver(chip, {s, lines, none, nothing});
    const CheckedPlan checked = driver->check(s, ChipChange::Set);
    if (!checked) {
        printMessage(checked.error);
        return 1;
    }
    Record r = driver->record(*checked.plan, false);
    addSent(r, chip, driver->words(*checked.plan, false));
    RecordOutput(o.json).write(r);
    warnAll(driver->warnings(s, *checked.plan));
    return 0;
}

}  // namespace rl
