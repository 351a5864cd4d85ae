// The frequencies a chip's numbers can make with the present settings, in
// whole Hz, as a rig reports them: each chip's driver gives its span.
#pragma once

#include "core/frequency_text.h"

namespace rl {

// From lowHz to highHz in steps of stepHz.
struct TuningSpan {
    double lowHz = 0;
    double highHz = 0;
    double stepHz = 0;
};

}  // namespace rl
