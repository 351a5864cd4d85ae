// The delay loop that times the dwell in frequency hopping, and its
// calibration against the clock at start-up.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <string>

namespace rl {

// The counting loop: max(1, floor(seconds * rate)) passes. The count is
// formed in extended precision and rounded to single; the counter is wide
// enough to count past 16 777 216. Returns early only when *stop becomes
// non-zero (an outside signal). Returns the passes made.
uint64_t dwellWait(float seconds, float rate, const volatile std::sig_atomic_t* stop);

// How long a dwell of that loop lasts: its passes at the calibrated rate,
// max(1, floor(seconds * rate)) / rate seconds.
double dwellSeconds(float seconds, float rate);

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

// The calibration of ktd, in steps so that whoever shows it can report
// between them: run() measures ktd (twait 3 s, then 1 s as specified),
// check() times one second with it.
struct Calibration {
    float ktd = 0;
    float measured = 0;  // the calibration run, s
    float check = 0;     // the one-second check, s
};
// Measures ktd with a run of twait = 3 s and sets twait to 1 as the
// calibration does. clock reads seconds since midnight.
Calibration calibrate(float& twait, double (*clock)(), const volatile std::sig_atomic_t* stop);
// Times twait (1 s) with the calibrated rate.
void checkCalibration(Calibration& c, float twait, double (*clock)(), const volatile std::sig_atomic_t* stop);

}  // namespace rl
