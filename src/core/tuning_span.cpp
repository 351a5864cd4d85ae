/*
 * Converts MHz to whole Hz; a non-finite result, or one beyond 9.0e18 that could overflow llround,
 * gives 0.
 */
#include "core/tuning_span.h"

#include <cmath>

#include "core/numeric.h"

namespace rl {

long long hzOfMHz(double mhz) {
    const ext hz = static_cast<ext>(mhz) * static_cast<ext>(1000000);
    if (!std::isfinite(hz) || std::fabs(hz) > 9.0e18L) return 0;
    return std::llround(hz);
}

}  // namespace rl
