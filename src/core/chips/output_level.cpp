/*
 * Converts between a level in dBm and its two-bit code through one table whose index is the code.
 */
#include "core/chips/output_level.h"

namespace rl {

namespace {

constexpr int kLevels[] = {-4, -1, 2, 5};

}  // namespace

std::optional<int> outputLevelCode(int dbm) {
    for (int code = 0; code < 4; ++code)
        if (kLevels[code] == dbm) return code;
    return std::nullopt;
}

// The mask keeps the index in 0..3: code 5 reads entry 1, -1 dBm.
int outputLevelDbm(int code) { return kLevels[code & 3]; }

std::string levelRefusalText(const std::string& chip, int dbm) {
    return chip + ": the output level is -4, -1, 2 or 5 dBm, not " + std::to_string(dbm) + " dBm";
}

std::string outputLevelText(int dbm) { return (dbm > 0 ? "+" : "") + std::to_string(dbm) + " dBm"; }

}  // namespace rl
