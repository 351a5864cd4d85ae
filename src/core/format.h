// Numeric field formatting: numbers written through pictures of literal text
// with "#" fields, as every number on the screen is.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace rl {

// One value for a picture field, tagged with its kind. A single-precision
// value is widened exactly to double.
struct PictureValue {
    enum class Kind { Int16, Single, Double };
    Kind kind;
    double value;
};
inline PictureValue asInt16(int16_t v) { return {PictureValue::Kind::Int16, static_cast<double>(v)}; }
inline PictureValue asSingle(float v) { return {PictureValue::Kind::Single, static_cast<double>(v)}; }
inline PictureValue asDouble(double v) { return {PictureValue::Kind::Double, v}; }

// The picture with its one or two fields filled in from values, in order.
std::string formatPicture(std::string_view picture, std::initializer_list<PictureValue> values);

// A decimal magnitude: 0.digits times 10 to the power exponent, with no
// leading or trailing zeros in digits; digits is empty for zero.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// The exact binary value of v rounded half away from zero to `significant`
// significant digits (zero, also a negative zero, is not negative).
DecimalDigits decimalDigits(double v, int significant);

// Rounds d half away from zero to `keep` significant digits; keep = 0 leaves
// zero or one unit of the last kept place, keep < 0 leaves zero.
void roundDigits(DecimalDigits& d, int keep);

}  // namespace rl
