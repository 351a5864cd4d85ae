#include "app/cli/update_report.h"

#include "core/lock_detect.h"
#include "core/record.h"
#include "platform/messages.h"

namespace rl {

void addLock(Record& r, const LockReading* lock) {
    if (lock == nullptr) return;
    if (lock->result == LockResult::Pending) {
        r.null("lock", "unknown");
    } else {
        r.text("lock", lockResultText(lock->result));
    }
}

void warnAll(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) printMessage("warning: " + w);
}

}  // namespace rl
