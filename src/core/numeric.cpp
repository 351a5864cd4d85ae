/*
 * Narrows extended results to their storage types and raises overflow and division errors as
 * exceptions that carry the caller's step name, so that no store returns an infinity or NaN.
 */
#include "core/numeric.h"

#include <cfenv>
#include <cmath>

#include "core/runtime_error.h"

namespace rl {

double storeDouble(ext value, const char* where) {
    if (std::isnan(value)) throw RuntimeError(msg::kOverflow, where);
    const double stored = static_cast<double>(value);
    // Tested after the conversion, since a finite extended value can become infinite in double.
    if (std::isinf(stored)) throw RuntimeError(msg::kOverflow, where);
    return stored;
}

float storeSingle(ext value, const char* where) {
    if (std::isnan(value)) throw RuntimeError(msg::kOverflow, where);
    const float stored = static_cast<float>(value);
    if (std::isinf(stored)) throw RuntimeError(msg::kOverflow, where);
    return stored;
}

int16_t storeInt16(ext value, const char* where) {
    if (std::isnan(value)) throw RuntimeError(msg::kOverflow, where);
    // The default rounding mode is to nearest, ties to even.
    const ext rounded = std::nearbyintl(value);
    // The rounded value is tested, so 32767.5 is refused as 32768, while -32768.5 passes as
    // -32768.
    if (rounded < -32768.0L || rounded > 32767.0L) throw RuntimeError(msg::kOverflow, where);
    return static_cast<int16_t>(rounded);
}

ext divide(ext numerator, ext denominator, const char* where) {
    if (denominator == 0.0L) {
        throw RuntimeError(numerator == 0.0L ? msg::kOverflow : msg::kDivisionByZero, where);
    }
    return numerator / denominator;
}

}  // namespace rl
