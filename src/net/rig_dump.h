// The texts of \dump_state and \dump_caps: what a Hamlib client learns of
// this rig (one VFO in FM, no transmitter, the span the chip can tune).
#pragma once

#include <string>

#include "net/rig_protocol.h"

namespace rl::rig {

// \dump_state line for line as rigctld 4.5 lays it out, up to "done".
std::string dumpStateText(const RigTarget& target, const RigIdentity& identity);
// \dump_caps as rigctld 4.5 writes it, up to the line of warnings.
std::string dumpCapsText(const RigTarget& target, const RigIdentity& identity);

}  // namespace rl::rig
