#include "net/rig_protocol.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/chip_model.h"
#include "core/divider.h"
#include "core/numeric.h"
#include "core/runtime_error.h"

namespace rl {

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------


std::optional<TuningSpan> tuningSpan(const Settings& s) {
    if (s.R < kChipRMin || s.R > kChipRMax) return std::nullopt;
    try {
        const double fref = computeFref(s.fo, s.R);  // kHz
        const double low = computeFsact(kChipNMin, kChipAMin, s.R, s.fo, s.fi);
        const double high = computeFsact(kChipNMax, kChipAMax, s.R, s.fo, s.fi);
        if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(fref) || fref <= 0) return std::nullopt;
        TuningSpan span;
        span.lowHz = static_cast<double>(hzOfMHz(std::min(low, high)));
        span.highHz = static_cast<double>(hzOfMHz(std::max(low, high)));
        span.stepHz = static_cast<double>(static_cast<ext>(fref) * 1000);
        return span;
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

}  // namespace rl
