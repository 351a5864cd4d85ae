// The main screen's rows the families with six 32-bit registers (R5 .. R0)
// draw alike: fPFD on row 15, the channel made on row 21 (each family adds
// its own numbers after it), the registers on rows 22 and 23.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/update_display.h"

namespace rl {

// Row 15: "-> fPFD =25000.000 kHz", fPFD being num / den Hz.
ScreenText pfdRow(uint64_t num, uint64_t den);
// The channel made, a whole number of Hz, in MHz to 1 mHz, and its
// difference from fs + fi in mHz: "made 433.920000000 MHz, +0.000 Hz from fs + fi".
std::string madeText(uint64_t madeHz, int64_t differenceMilliHz);
// Rows 22 and 23: "R5 00580005     R4 00BC843C     R3 000004B3", then R2 .. R0.
void addRegisterRows(std::vector<ScreenText>& rows, const std::array<uint32_t, 6>& registers);

}  // namespace rl
