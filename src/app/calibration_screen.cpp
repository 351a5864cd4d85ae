/*
 * Runs the calibration and writes its report on the console: measureDelay comes first, since
 * checkDelay times with the Calibration it returned and adds the last row.
 */
#include "app/calibration_screen.h"

#include <array>
#include <string>

namespace rl {

Calibration measureDelay(TextConsole& console, float& ktd, float& twait, double (*clock)(),
                         const volatile std::sig_atomic_t* stop) {
    Calibration c = calibrate(twait, clock, stop);
    ktd = c.ktd;
    // The check has not run yet, so 0 is passed for it and the third string is left unused.
    const std::array<std::string, 3> first = calibrationReport(c.ktd, c.measured, 0);
    console.locate(10, 10);
    console.writeText(first[0]);
    console.newLine();
    console.locate(12, 10);
    console.writeText(first[1]);
    console.newLine();
    return c;
}

void checkDelay(TextConsole& console, Calibration& c, float twait, double (*clock)(),
                const volatile std::sig_atomic_t* stop) {
    checkCalibration(c, twait, clock, stop);
    console.locate(14, 10);
    console.writeText(calibrationReport(c.ktd, c.measured, c.check)[2]);
    console.newLine();
}

}  // namespace rl
