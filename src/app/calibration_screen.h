// The start-up calibration as the operator sees it: the report at rows 10,
// 12 and 14, column 10, and a pause of about two seconds to read it.
#pragma once

#include <csignal>
#include <functional>

#include "core/delay.h"
#include "core/text_console.h"

namespace rl {

// Measures ktd and sets twait as the calibration does (3, then 1), writing
// the report as it goes. present is called before each wait so the report
// shows; pause(seconds) waits the closing pause. stop ends any counting run
// early (an outside signal).
void calibrateDelay(TextConsole& console, float& ktd, float& twait, double (*clock)(),
                    const std::function<void()>& present, const std::function<void(float)>& pause,
                    const volatile std::sig_atomic_t* stop);

}  // namespace rl
