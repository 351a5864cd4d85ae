// ravelock calc: one full update computed from pllset.dat (or the defaults)
// and the NAME=VALUE arguments, and printed; no port is touched.
#include "app/cli/commands.h"

#include "app/cli/options.h"
#include "app/cli/record.h"
#include "app/cli/update_report.h"
#include "app/cli/values.h"
#include "core/divider.h"
#include "platform/messages.h"

namespace rl {

int runCalc(const Options& o) {
    const Settings s = settingsFromArguments(o);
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
