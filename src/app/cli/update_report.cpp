/*
 * Turns the values of one full update into a record whose order is the output order, and writes it
 * in the form RecordOutput holds. The lock member goes last and is left out when no reading was
 * asked for. Range warnings take another way, through printMessage, so they never enter the
 * record.
 */
#include "app/cli/update_report.h"

#include "app/cli/record.h"
#include "core/chip_model.h"
#include "core/divider.h"
#include "core/lock_detect.h"
#include "platform/messages.h"

namespace rl {

void printUpdate(const RecordOutput& out, const DividerSet& d, const LockReading* lock) {
    Record r;
    r.number("fref", d.fref).number("df", d.df).number("fskhz", d.fskhz).number("fs2khz", d.fs2khz);
    r.integer("rword", d.rword).number("fv", d.fv).number("fvkhz", d.fvkhz).number("Ntot", d.Ntot);
    r.integer("N", d.N).integer("A", d.A).number("fsact", d.fsact);
    addLock(r, lock);
    out.write(r);
}

void addLock(Record& r, const LockReading* lock) {
    if (lock == nullptr) return;
    if (lock->result == LockResult::Pending) {
        r.null("lock", "unknown");
    } else {
        r.text("lock", lockResultText(lock->result));
    }
}

void warnRanges(const Settings& s, const DividerSet& d) {
    // An empty string means that R, N and A are in range, and nothing is printed.
    const std::string w = rangeWarning(s.R, d.N, d.A);
    if (!w.empty()) printMessage("warning: " + w);
}

}  // namespace rl
