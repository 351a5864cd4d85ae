// What calc and load print about a full update: the values of the set as
// one record (with load's lock result when --lock asked for it), and the
// warning for numbers outside the chip's ranges.
#pragma once

namespace rl {

struct DividerSet;
struct LockReading;
class Record;
class RecordOutput;
struct Settings;

// fref, df, fskhz, fs2khz, rword, fv, fvkhz, Ntot, N, A, fsact, then lock
// when lock is given ("unknown", JSON null, when the pin could not be read).
void printUpdate(const RecordOutput& out, const DividerSet& d, const LockReading* lock = nullptr);
// The lock result as printUpdate gives it, when lock is given.
void addLock(Record& r, const LockReading* lock);
// "ravelock: warning: ..." for R, N or A outside the chip's ranges.
void warnRanges(const Settings& s, const DividerSet& d);

}  // namespace rl
