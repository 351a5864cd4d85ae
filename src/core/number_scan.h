// The number syntax that the typed entry and the settings reader share, and
// the exact conversions of what it reads to the three number types.
//
// A number is scanned character by character: an optional sign, then digits
// with an optional decimal point and an optional "E" or "D" exponent with an
// optional sign, or "&H" hexadecimal / "&O" octal digits. Each reader adds
// its own rules around that: what may follow, what a radix number means, how
// blanks are treated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rl {

// A number as scanned, exact up to what rounding can notice.
struct ScannedNumber {
    // Significant digits kept of a decimal number. Every value halfway
    // between two adjacent doubles has at most 768 significant digits, so
    // keeping 800 and one sticky flag for whatever nonzero digits follow
    // rounds as the whole text would.
    static constexpr std::size_t kMaxDigits = 800;
    // Decimal exponents saturate here: far outside every range, so a
    // saturated value still converts as the exact one.
    static constexpr std::int64_t kExponentLimit = 1'000'000'000;

    bool negative = false;
    // Held as bits: a number written with &H or &O, or made by integerNumber.
    bool binary = false;

    // Decimal: 0.digits x 10^scale.
    std::string digits;  // no leading zeros; empty for zero
    bool sticky = false;  // nonzero digits after the kept ones
    std::int64_t scale = 0;

    // Binary: bits x 2^shift. Up to 63 significant bits are kept; further
    // ones count in shift, and in bitSticky when nonzero.
    std::uint64_t bits = 0;
    std::int64_t shift = 0;
    bool bitSticky = false;
};

// A whole number as a ScannedNumber.
ScannedNumber integerNumber(std::int64_t v);

// Correctly rounded (to nearest, ties to even); nothing when the magnitude
// rounds beyond the type's range.
std::optional<double> toDouble(const ScannedNumber& n);
std::optional<float> toSingle(const ScannedNumber& n);
// Rounded to the nearest integer, halves to the even one, on the exact
// value; nothing outside -32768 .. 32767.
std::optional<std::int16_t> toInt16(const ScannedNumber& n);
// The value when it is a whole number of magnitude below 10^18.
std::optional<std::int64_t> wholeValue(const ScannedNumber& n);

// Feeds the characters of a number one by one. The first character that
// cannot continue the number is refused and ends the scan: it and every
// later one are refused.
class NumberScanner {
public:
    // Where the two readers differ inside the number itself.
    struct Rules {
        bool signBeforeRadix;   // "-&H10" is -16 (else the scan ends at "&")
        bool bareAmpersandOctal;  // "&17" is octal 15 (else the scan ends at "1")
    };

    explicit NumberScanner(Rules rules) : rules_(rules) {}

    // True when ch continues the number and was taken.
    bool take(char ch);

    bool started() const { return started_; }  // took at least one character
    bool whole() const { return whole_; }      // no decimal point and no exponent letter
    // What has been taken so far; no number at all is 0 (with its sign).
    ScannedNumber number() const;

private:
    enum class State {
        Start,
        AfterSign,
        Ampersand,
        Hex,
        Octal,
        Integer,
        Fraction,
        ExponentStart,
        ExponentSign,
        ExponentDigits,
        Done
    };

    bool refuse() {
        state_ = State::Done;
        return false;
    }
    void integerDigit(char ch);
    void fractionDigit(char ch);
    void keepDigit(char ch);
    void pushBits(unsigned value, int bits);

    Rules rules_;
    State state_ = State::Start;
    bool started_ = false;
    bool whole_ = true;
    ScannedNumber n_;
    std::int64_t pointPosition_ = 0;  // 0.digits x 10^pointPosition_ before the exponent
    std::int64_t exponent_ = 0;
    bool exponentNegative_ = false;
};

}  // namespace rl
