// What calc and load print about a full update besides the chip's record:
// load's lock result when --lock asked for it, and the warnings for numbers
// outside the chip's ranges.
#pragma once

#include <string>
#include <vector>

#include "core/serial_load.h"

namespace rl {

struct ChipChoice;
struct LockReading;
class Record;

// "sent" (JSON only): the words in the order they go out, each as its latch
// and its value, [{"latch":"function","word":"0x5F8096"},...], and
// "pause_before_ms" on a word the chip needs a pause before. Each word is
// loaded as the port would receive it and read back by the chip's decoder,
// which names its latch: so every chip has it, a latch sent twice included,
// without code of its own. A register write over I2C is its first register
// and its bytes, {"register":26,"bytes":"00 05 00 0F 66 00 00 02"}.
void addSent(Record& r, const ChipChoice& chip, const std::vector<SerialWord>& words);

// lock=LOCKED or NOT LOCKED ("unknown", JSON null, when the pin could not
// be read), when lock is given.
// said: what a chip that reads its own status said, printed instead.
void addLock(Record& r, const LockReading* lock, const std::string& said = {});
// "ravelock: warning: ..." for each.
void warnAll(const std::vector<std::string>& warnings);

}  // namespace rl
