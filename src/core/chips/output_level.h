// The output levels of the chips that set one in two bits (the ADF435x's and
// the MAX287x's R4 DB4:3 and DB7:6): -4, -1, +2 and +5 dBm.
#pragma once

#include <optional>
#include <string>

namespace rl {

// The two bits of a level in dBm, or none for another level.
std::optional<int> outputLevelCode(int dbm);
// The level of the two bits.
int outputLevelDbm(int code);
// Why a chip does not take the level: "adf4351: the output level is -4,
// -1, 2 or 5 dBm, not 3 dBm".
std::string levelRefusalText(const std::string& chip, int dbm);
// A level as the screen shows it: "+5 dBm", "-4 dBm".
std::string outputLevelText(int dbm);

}  // namespace rl
