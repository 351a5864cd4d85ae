// The interactive program's own modes: the start-up (calibration and the
// settings read) and the main screen with its command keys and hopping.
#pragma once

#include <memory>

namespace rl {

class Mode;
struct Program;

// The first mode: the calibration of the delay loop (or the rate given with
// --ktd), then the settings read, then the main screen.
std::unique_ptr<Mode> startUpMode(Program& p);
// The main screen itself, for serve (p.served), whose start-up is its own.
std::unique_ptr<Mode> mainScreenMode(Program& p);

}  // namespace rl
