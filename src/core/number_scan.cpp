/*
 * Reads a number one character at a time into an exact sign, digits and exponent, and rounds that
 * once into the type the caller wants. The scanner is a state machine: take() routes accepted
 * digits to a decimal or a bit accumulator, and number() folds the written exponent into the
 * decimal scale. Nonzero digits beyond the kept ones survive as a sticky flag, so that a value
 * just above a halfway point is not mistaken for a tie. Conversions to floating point go through a
 * text for the C library, while those to integers work on the digits or bits directly.
 */
#include "core/number_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rl {

namespace {

constexpr std::int64_t kWholeLimit = 1'000'000'000'000'000'000;  // 10^18

std::int64_t clampExponent(std::int64_t e) {
    return std::clamp(e, -ScannedNumber::kExponentLimit, ScannedNumber::kExponentLimit);
}

// The magnitude as a text strtod and strtof read in any locale: integer
// digits and a decimal exponent, or hexadecimal digits and a binary one.
// Both converters round such a text correctly, whatever its length.
std::string magnitudeText(const ScannedNumber& n) {
    char buf[64];
    if (n.binary) {
        std::uint64_t m = n.bits;
        std::int64_t shift = n.shift;
        // One more 1 bit below the kept ones stands for everything dropped and lifts the value off
        // a halfway point. The scanner keeps at most 63 bits, so the doubling fits in 64, and the
        // lower shift preserves the magnitude.
        if (n.bitSticky) {
            m = (m << 1) | 1u;
            --shift;
        }
        std::snprintf(buf, sizeof buf, "0x%llxp%lld", static_cast<unsigned long long>(m),
                      static_cast<long long>(clampExponent(shift)));
        return buf;
    }
    if (n.digits.empty()) return "0";
    std::string s = n.digits;
    if (n.sticky) s += '1';
    // The digits are written as an integer, so the exponent drops by their count, an added sticky
    // digit included: digits 125 with scale 1 become 125e-2, which is 1.25.
    const std::int64_t e = clampExponent(n.scale) - static_cast<std::int64_t>(s.size());
    std::snprintf(buf, sizeof buf, "e%lld", static_cast<long long>(e));
    return s + buf;
}

}  // namespace

ScannedNumber integerNumber(std::int64_t v) {
    ScannedNumber n;
    n.binary = true;
    n.negative = v < 0;
    // Negated in unsigned arithmetic, because the lowest 64-bit value has no positive counterpart
    // in the signed type; it comes out as 2^63.
    n.bits = n.negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    return n;
}

std::optional<double> toDouble(const ScannedNumber& n) {
    const double v = std::strtod(magnitudeText(n).c_str(), nullptr);
    if (std::isinf(v)) return std::nullopt;
    return n.negative ? -v : v;
}

std::optional<float> toSingle(const ScannedNumber& n) {
    // Straight from the text, so that it is rounded once.
    const float v = std::strtof(magnitudeText(n).c_str(), nullptr);
    if (std::isinf(v)) return std::nullopt;
    return n.negative ? -v : v;
}

std::optional<std::int16_t> toInt16(const ScannedNumber& n) {
    std::int64_t magnitude = 0;
    if (n.binary) {
        // bitSticky needs no test, since the scanner sets it only along with a positive shift.
        // 32768 passes here because -32768 is valid; the range check at the end refuses it when
        // positive.
        if (n.shift > 0 || n.bits > 32768) return std::nullopt;
        magnitude = static_cast<std::int64_t>(n.bits);
    } else if (!n.digits.empty()) {
        const std::int64_t e = clampExponent(n.scale);
        // 0.digits x 10^e with a nonzero first digit is at least 10^(e-1).
        if (e > 5) return std::nullopt;
        const auto at = [&](std::int64_t i) {
            return i >= 0 && i < static_cast<std::int64_t>(n.digits.size()) ? n.digits[static_cast<std::size_t>(i)] - '0'
                                                                             : 0;
        };
        // Takes the digits before the decimal point, with zeros past the last kept digit: digits 5
        // with scale 3 give 500. At most five steps run, so nothing overflows.
        for (std::int64_t i = 0; i < e; ++i) magnitude = magnitude * 10 + at(i);
        if (e >= 0) {
            // Below 0.1 (e < 0) the value rounds to 0.
            const int first = at(e);
            bool rest = n.sticky;
            for (std::size_t i = static_cast<std::size_t>(e) + 1; i < n.digits.size() && !rest; ++i) {
                rest = n.digits[i] != '0';
            }
            // Halves go to the even neighbour unless something nonzero follows: 2.5 stays 2, 3.5
            // becomes 4, and 2.501 becomes 3.
            if (first > 5 || (first == 5 && (rest || magnitude % 2 == 1))) ++magnitude;
        }
    }
    const std::int64_t v = n.negative ? -magnitude : magnitude;
    // Checked after rounding, so 32767.5 becomes 32768 and is refused, while -32768.5 rounds to
    // -32768 and is accepted.
    if (v < -32768 || v > 32767) return std::nullopt;
    return static_cast<std::int16_t>(v);
}

std::optional<std::int64_t> wholeValue(const ScannedNumber& n) {
    std::int64_t magnitude = 0;
    if (n.binary) {
        if (n.shift > 0 || n.bitSticky || n.bits >= static_cast<std::uint64_t>(kWholeLimit)) return std::nullopt;
        magnitude = static_cast<std::int64_t>(n.bits);
    } else if (!n.digits.empty()) {
        // A sticky digit lies beyond 800 kept ones: a fraction, or far above 10^18.
        if (n.sticky || n.scale < 0 || n.scale > 18) return std::nullopt;
        for (std::size_t i = 0; i < n.digits.size(); ++i) {
            // Digits from position scale on are the fraction and must be zeros: 2.0 is held as 20
            // with scale 1 and gives 2, while 2.5 is refused.
            if (static_cast<std::int64_t>(i) >= n.scale) {
                if (n.digits[i] != '0') return std::nullopt;
            } else {
                magnitude = magnitude * 10 + (n.digits[i] - '0');
            }
        }
        // Puts back zeros that only the exponent supplied: 12E3 is held as 12 with scale 5 and
        // gives 12000.
        for (auto i = static_cast<std::int64_t>(n.digits.size()); i < n.scale; ++i) magnitude *= 10;
        if (magnitude >= kWholeLimit) return std::nullopt;
    }
    return n.negative ? -magnitude : magnitude;
}

// ---------------------------------------------------------------------------
// Scanning

bool NumberScanner::take(char ch) {
    const bool digit = ch >= '0' && ch <= '9';
    const bool exponentLetter = ch == 'E' || ch == 'e' || ch == 'D' || ch == 'd';
    switch (state_) {
        case State::Start:
            if (ch == '+' || ch == '-') {
                n_.negative = ch == '-';
                state_ = State::AfterSign;
                break;
            }
            if (ch == '&') {
                n_.binary = true;
                state_ = State::Ampersand;
                break;
            }
            [[fallthrough]];
        case State::AfterSign:
            if (ch == '&' && rules_.signBeforeRadix) {
                n_.binary = true;
                state_ = State::Ampersand;
            } else if (digit) {
                state_ = State::Integer;
                integerDigit(ch);
            } else if (ch == '.') {
                whole_ = false;
                state_ = State::Fraction;
            } else {
                return refuse();
            }
            break;
        case State::Ampersand:
            if (ch == 'H' || ch == 'h') {
                state_ = State::Hex;
            } else if (ch == 'O' || ch == 'o') {
                state_ = State::Octal;
            } else if (rules_.bareAmpersandOctal && ch >= '0' && ch <= '7') {
                state_ = State::Octal;
                // With no radix letter this character is itself the first octal digit, so it is
                // pushed at once.
                pushBits(static_cast<unsigned>(ch - '0'), 3);
            } else {
                return refuse();
            }
            break;
        case State::Hex: {
            int v = -1;
            if (digit) v = ch - '0';
            if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
            if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
            if (v < 0) return refuse();
            pushBits(static_cast<unsigned>(v), 4);
            break;
        }
        case State::Octal:
            if (ch < '0' || ch > '7') return refuse();
            pushBits(static_cast<unsigned>(ch - '0'), 3);
            break;
        case State::Integer:
            if (digit) {
                integerDigit(ch);
            } else if (ch == '.') {
                whole_ = false;
                state_ = State::Fraction;
            } else if (exponentLetter) {
                whole_ = false;
                state_ = State::ExponentStart;
            } else {
                return refuse();
            }
            break;
        case State::Fraction:
            if (digit) {
                fractionDigit(ch);
            } else if (exponentLetter) {
                whole_ = false;
                state_ = State::ExponentStart;
            } else {
                return refuse();
            }
            break;
        case State::ExponentStart:
            if (ch == '+' || ch == '-') {
                exponentNegative_ = ch == '-';
                state_ = State::ExponentSign;
                break;
            }
            [[fallthrough]];
        case State::ExponentSign:
        case State::ExponentDigits:
            if (!digit) return refuse();
            state_ = State::ExponentDigits;
            // Saturating at each digit keeps the product far inside 64 bits, however many exponent
            // digits are typed.
            exponent_ = std::min<std::int64_t>(exponent_ * 10 + (ch - '0'), ScannedNumber::kExponentLimit);
            break;
        case State::Done:
            return false;
    }
    started_ = true;
    return true;
}

ScannedNumber NumberScanner::number() const {
    ScannedNumber n = n_;
    // Moves the point by the written exponent: 0.0025E1 has digits 25 and point position -2, so
    // scale -1, which is 0.025. Only the copy changes, so scanning can go on afterwards.
    n.scale = clampExponent(pointPosition_ + (exponentNegative_ ? -exponent_ : exponent_));
    return n;
}

void NumberScanner::integerDigit(char ch) {
    if (n_.digits.empty() && ch == '0') return;  // a leading zero
    keepDigit(ch);
    // Counted even when the digit was beyond the kept ones, so that a very long integer keeps its
    // magnitude.
    ++pointPosition_;
}

void NumberScanner::fractionDigit(char ch) {
    if (n_.digits.empty() && ch == '0') {
        --pointPosition_;  // a zero between the point and the first digit
        return;
    }
    keepDigit(ch);
}

void NumberScanner::keepDigit(char ch) {
    if (n_.digits.size() < ScannedNumber::kMaxDigits) {
        n_.digits += ch;
    } else if (ch != '0') {
        n_.sticky = true;
    }
}

// Binary digits of a hexadecimal or octal number, most significant first:
// up to 63 significant bits are kept, further ones only count as a shift
// and a sticky bit, which still rounds right to 53 or 24 bits.
void NumberScanner::pushBits(unsigned value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
        const unsigned bit = (value >> b) & 1u;
        if (n_.bits == 0 && bit == 0) continue;
        // Below 2^62 a doubling plus one stays under 2^63. Once that limit is reached bits no
        // longer changes, and each later digit goes to the shift.
        if (n_.bits < (std::uint64_t{1} << 62)) {
            n_.bits = n_.bits * 2 + bit;
        } else {
            ++n_.shift;
            n_.bitSticky = n_.bitSticky || bit != 0;
        }
    }
}

}  // namespace rl
