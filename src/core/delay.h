// The delay loop that times the dwell in frequency hopping, and its
// calibration against the clock at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/text_console.h"

namespace rl {

// The counting loop: max(1, floor(seconds * rate)) passes. The count is
// formed in extended precision and rounded to single; the counter is wide
// enough to count past 16 777 216. Returns early only when an outside signal
// is pending. Returns the passes made.
uint64_t dwellWait(float seconds, float rate);

// The rate formula: ktd / measured * twait, rounded once to single.
float calibratedRate(float ktd, double measured, float twait);

// A measurement shorter than this cannot give the rate to better than 1 %
// (timer granularity and scheduling jitter on a multitasking system).
inline constexpr double kShortestMeasurement = 0.1;

// Clock readings restart at midnight; a difference across it is put right.
double elapsedSince(double t0, double t1);

// The three report lines for a rate, the measured time of the calibration
// run and the measured time of the one-second check.
std::array<std::string, 3> calibrationReport(float ktd, float measured, float check);

// Measures ktd, writes the report at rows 10, 12 and 14, column 10 of the
// console and pauses about two seconds. Sets twait as the calibration does
// (3, then 1). present is called before each wait so the report shows.
void calibrateDelay(TextConsole& console, float& ktd, float& twait, double (*clock)(),
                    const std::function<void()>& present);

}  // namespace rl
