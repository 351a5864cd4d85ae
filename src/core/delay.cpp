/*
 * Turns a wanted time into a number of loop passes, and finds the rate in passes per second by
 * timing that same loop with the caller's clock. calibrate comes first: it starts from a guessed
 * rate, times dwellWait and scales the rate by the result. checkCalibration then times the loop
 * again with the new rate. dwellWait and dwellSeconds both take their count from passCount, so the
 * computed length of a dwell rests on the same rounded number as the loop.
 */
#include "core/delay.h"

#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/numeric.h"
#include "core/runtime_error.h"

namespace rl {

namespace {
float passCount(float seconds, float rate) {
    return storeSingle(static_cast<ext>(seconds) * static_cast<ext>(rate), "dwellWait: n = seconds * rate");
}
}  // namespace

uint64_t dwellWait(float seconds, float rate, const volatile std::sig_atomic_t* stop) {
    const double n = passCount(seconds, rate);
    // A double counter counts exactly to 2^53, so it agrees with the
    // single-precision count below 16 777 216 and keeps counting above it.
    volatile double i = 1.0;
    // i is volatile so that the compiler cannot drop the empty loop. With n = 3.7, i runs through
    // 2, 3 and 4 and 3 passes are returned; as the test comes last, n = 0 still costs one pass.
    do {
        i = i + 1.0;
    } while (i <= n && *stop == 0);
    return static_cast<uint64_t>(i - 1.0);
}

double dwellSeconds(float seconds, float rate) {
    const double n = std::max(1.0, std::floor(static_cast<double>(passCount(seconds, rate))));
    return n / static_cast<double>(rate);
}

float calibratedRate(float ktd, double measured, float twait) {
    return storeSingle(divide(ktd, static_cast<ext>(measured), "calibrateDelay: ktd = ktd / (t1 - t0) * twait") *
                           static_cast<ext>(twait),
                       "calibrateDelay: ktd = ktd / (t1 - t0) * twait");
}

double elapsedSince(double t0, double t1) {
    double d = t1 - t0;
    // From 86399.5 to 0.5 the difference is -86399, and one day of 86400 s makes it 1 s.
    if (d < 0) d += 86400.0;
    return d;
}

std::array<std::string, 3> calibrationReport(float ktd, float measured, float check) {
    return {formatPicture("ktd = #########.### ", {asSingle(ktd)}),
            formatPicture("T   = #####.### s", {asSingle(measured)}),
            formatPicture("check 1s :   #####.### s", {asSingle(check)})};
}

Calibration calibrate(float& twait, double (*clock)(), const volatile std::sig_atomic_t* stop) {
    Calibration c;
    c.ktd = 100000.0f;
    twait = 3.0f;
    double measured = 0;
    // A run too short to measure is repeated with ten times the passes; the
    // formula then applies to the passes made.
    for (int attempt = 0;; ++attempt) {
        const double t0 = clock();
        dwellWait(twait, c.ktd, stop);
        const double t1 = clock();
        measured = elapsedSince(t0, t1);
        // The fifth run is accepted however short it was, so the trial rate ends at 1e9 at most.
        if (measured >= kShortestMeasurement || attempt == 4 || *stop) break;
        c.ktd = storeSingle(static_cast<ext>(c.ktd) * 10.0L, "calibrateDelay");
    }
    // If 3 s were asked for at 100000 and 0.5 s passed, the rate becomes 100000 / 0.5 * 3 =
    // 600000.
    c.ktd = calibratedRate(c.ktd, measured, twait);
    c.measured = static_cast<float>(measured);
    twait = 1.0f;
    return c;
}

void checkCalibration(Calibration& c, float twait, double (*clock)(), const volatile std::sig_atomic_t* stop) {
    const double c0 = clock();
    dwellWait(twait, c.ktd, stop);
    const double c1 = clock();
    c.check = static_cast<float>(elapsedSince(c0, c1));
}

}  // namespace rl
