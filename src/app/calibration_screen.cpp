#include "app/calibration_screen.h"

#include <array>
#include <string>

namespace rl {

void calibrateDelay(TextConsole& console, float& ktd, float& twait, double (*clock)(),
                    const std::function<void()>& present, const std::function<void(float)>& pause,
                    const volatile std::sig_atomic_t* stop) {
    Calibration c = calibrate(twait, clock, stop);
    ktd = c.ktd;
    const std::array<std::string, 3> first = calibrationReport(c.ktd, c.measured, 0);
    console.locate(10, 10);
    console.writeText(first[0]);
    console.newLine();
    console.locate(12, 10);
    console.writeText(first[1]);
    console.newLine();
    present();

    checkCalibration(c, twait, clock, stop);
    console.locate(14, 10);
    console.writeText(calibrationReport(c.ktd, c.measured, c.check)[2]);
    console.newLine();
    present();

    pause(2.0f);
}

}  // namespace rl
