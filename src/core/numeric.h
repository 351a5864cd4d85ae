// Stores with the program's numeric rules: every expression is evaluated in
// the 80-bit extended type and rounded once, when it is stored.
#pragma once

#include <cfloat>
#include <cstdint>

static_assert(LDBL_MANT_DIG == 64, "the arithmetic needs the x86 80-bit extended type");

namespace rl {

using ext = long double;

// Rounds an extended value to double; a magnitude beyond the double range is
// the run-time error "Overflow".
double storeDouble(ext value, const char* where);
// Rounds to single precision; beyond its range: "Overflow".
float storeSingle(ext value, const char* where);
// Rounds to the nearest integer, ties to even; outside -32768..32767:
// "Overflow".
int16_t storeInt16(ext value, const char* where);
// 16-bit two's-complement wrap, for sums made only of 16-bit integers.
constexpr int16_t wrap16(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}
// A quotient with the run-time errors of the platform's division:
// x / 0 is "Division by zero", 0 / 0 is "Overflow".
ext divide(ext numerator, ext denominator, const char* where);

}  // namespace rl
