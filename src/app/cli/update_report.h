// What calc and load print about a full update besides the chip's record:
// load's lock result when --lock asked for it, and the warnings for numbers
// outside the chip's ranges.
#pragma once

#include <string>
#include <vector>

namespace rl {

struct LockReading;
class Record;

// lock=LOCKED or NOT LOCKED ("unknown", JSON null, when the pin could not
// be read), when lock is given.
void addLock(Record& r, const LockReading* lock);
// "ravelock: warning: ..." for each.
void warnAll(const std::vector<std::string>& warnings);

}  // namespace rl
