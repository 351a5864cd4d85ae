// The start-up calibration as the operator sees it: the report at rows 10,
// 12 and 14, column 10, then a pause of about two seconds to read it. The
// two measuring runs are the program's one busy inner loop; they end early
// when *stop becomes non-zero (an outside signal).
#pragma once

#include <csignal>

#include "core/delay.h"
#include "core/text_console.h"

namespace rl {

// The pause after the report, in seconds of the calibrated delay loop.
inline constexpr float kCalibrationPause = 2.0f;

// Measures ktd and sets twait as the calibration does (3, then 1), and
// writes the report's first two rows. Raises what the measurement raises.
Calibration measureDelay(TextConsole& console, float& ktd, float& twait, double (*clock)(),
                         const volatile std::sig_atomic_t* stop);
// Times one second with the measured rate and writes the report's last row.
void checkDelay(TextConsole& console, Calibration& c, float twait, double (*clock)(),
                const volatile std::sig_atomic_t* stop);

}  // namespace rl
