// The frequencies a chip's numbers can make with the present settings, in
// whole Hz, as a rig reports them: each chip's driver gives its span.
#pragma once

namespace rl {

// A frequency in MHz in whole Hz, rounded to nearest (fsact as a rig reports
// its dial); 0 when it is not finite or too large for a long long.
long long hzOfMHz(double mhz);

// From lowHz to highHz in steps of stepHz.
struct TuningSpan {
    double lowHz = 0;
    double highHz = 0;
    double stepHz = 0;
};

}  // namespace rl
