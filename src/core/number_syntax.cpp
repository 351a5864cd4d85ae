#include "core/number_syntax.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace rl {

namespace {

// ---------------------------------------------------------------------------
// Number syntax

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int digitValue(char c) {
    c = lower(c);
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 99;
}

constexpr EntryNumber verdict(EntryVerdict v) { return {v, 0.0}; }
constexpr EntryNumber accepted(double value) { return {EntryVerdict::Accepted, value}; }

// A decimal number as written: sign, significant digits and the power of ten
// that scales them (value = digits x 10^exponent).
struct Decimal {
    bool negative = false;
    std::string digits;  // no leading zeros; empty for zero
    long exponent = 0;
};

// The integer value of a whole decimal of at most maxDigits significant
// digits, or false when it has more.
bool smallWhole(const Decimal& d, size_t maxDigits, int64_t& out) {
    if (d.digits.empty()) {
        out = 0;
        return true;
    }
    if (d.digits.size() + static_cast<size_t>(d.exponent) > maxDigits) return false;
    int64_t v = 0;
    for (char c : d.digits) v = v * 10 + (c - '0');
    for (long i = 0; i < d.exponent; ++i) v *= 10;
    out = d.negative ? -v : v;
    return true;
}

// Rounds the exact decimal value to the nearest integer, halves to the even
// neighbour; false when the result lies outside -32768..32767.
bool roundToInt16(const Decimal& d, int16_t& out) {
    if (d.digits.empty()) {
        out = 0;
        return true;
    }
    const long len = static_cast<long>(d.digits.size());
    const long intLen = len + d.exponent;  // digits before the point
    if (intLen > 6) return false;          // 10^6 and more
    int64_t whole = 0;
    for (long i = 0; i < intLen; ++i) whole = whole * 10 + (i < len ? d.digits[static_cast<size_t>(i)] - '0' : 0);
    // The dropped part: digits from position intLen on (leading zeros when
    // intLen is negative do not matter for the comparison with one half
    // except that they make it smaller).
    bool up = false;
    if (intLen >= 0 && intLen < len) {
        const char first = d.digits[static_cast<size_t>(intLen)];
        bool restNonZero = false;
        for (long i = intLen + 1; i < len; ++i) restNonZero |= d.digits[static_cast<size_t>(i)] != '0';
        up = first > '5' || (first == '5' && (restNonZero || (whole & 1) != 0));
    }
    if (up) ++whole;
    const int64_t v = d.negative ? -whole : whole;
    if (v < -32768 || v > 32767) return false;
    out = static_cast<int16_t>(v);
    return true;
}

EntryNumber decimalTo(const Decimal& d, NumberType type) {
    if (type == NumberType::Int16) {
        int16_t v;
        if (!roundToInt16(d, v)) return verdict(EntryVerdict::Overflow);
        return accepted(static_cast<double>(v));
    }
    // The converters of the C library round the decimal text correctly.
    std::string text = d.negative ? "-" : "";
    text += d.digits.empty() ? "0" : d.digits;
    text += 'e';
    text += std::to_string(d.exponent);
    if (type == NumberType::Single) {
        const float v = std::strtof(text.c_str(), nullptr);
        if (std::isinf(v)) return verdict(EntryVerdict::Overflow);
        return accepted(static_cast<double>(v));
    }
    const double v = std::strtod(text.c_str(), nullptr);
    if (std::isinf(v)) return verdict(EntryVerdict::Overflow);
    return accepted(v);
}

EntryNumber integerTo(int64_t v, NumberType type) {
    switch (type) {
        case NumberType::Int16:
            if (v < -32768 || v > 32767) return verdict(EntryVerdict::Overflow);
            return accepted(static_cast<double>(v));
        case NumberType::Single:
            return accepted(static_cast<double>(static_cast<float>(v)));
        case NumberType::Double:
            break;
    }
    return accepted(static_cast<double>(v));
}

int64_t pattern16(uint64_t v) { return v >= 0x8000 ? static_cast<int64_t>(v) - 0x10000 : static_cast<int64_t>(v); }
int64_t pattern32(uint64_t v) {
    return v >= 0x80000000u ? static_cast<int64_t>(v) - 0x100000000LL : static_cast<int64_t>(v);
}

}  // namespace

EntryNumber parseEntryNumber(std::string_view line, NumberType type) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    if (line.empty()) return accepted(0.0);

    const size_t n = line.size();
    size_t i = 0;
    bool radix = false, whole = true;
    uint64_t radixValue = 0;
    bool radixTooBig = false;
    Decimal dec;

    if (line[0] == '&') {
        // &H hexadecimal, &O or a bare & octal.
        radix = true;
        int base = 8;
        i = 1;
        if (i < n && lower(line[i]) == 'h') {
            base = 16;
            ++i;
        } else if (i < n && lower(line[i]) == 'o') {
            ++i;
        }
        for (; i < n && digitValue(line[i]) < base; ++i) {
            radixValue = radixValue * static_cast<uint64_t>(base) + static_cast<uint64_t>(digitValue(line[i]));
            if (radixValue > 0xFFFFFFFFu) {
                radixTooBig = true;
                radixValue = 0xFFFFFFFFu + 1;  // keeps it from wrapping
            }
        }
    } else {
        if (line[i] == '+' || line[i] == '-') dec.negative = line[i++] == '-';
        const size_t mantissaStart = i;
        std::string digits;
        for (; i < n && isDigit(line[i]); ++i) digits += line[i];
        long fraction = 0;
        if (i < n && line[i] == '.') {
            whole = false;
            for (++i; i < n && isDigit(line[i]); ++i, ++fraction) digits += line[i];
        }
        const bool mantissa = i > mantissaStart;
        long exponent = 0;
        if (mantissa && i < n && (lower(line[i]) == 'e' || lower(line[i]) == 'd')) {
            whole = false;
            ++i;
            bool expNegative = false;
            if (i < n && (line[i] == '+' || line[i] == '-')) expNegative = line[i++] == '-';
            for (; i < n && isDigit(line[i]); ++i)
                if (exponent < 1000000) exponent = exponent * 10 + (line[i] - '0');
            if (expNegative) exponent = -exponent;
        }
        if (!mantissa && i == 0) return verdict(EntryVerdict::Redo);  // no number at all
        const size_t firstNonZero = digits.find_first_not_of('0');
        if (firstNonZero == std::string::npos) {
            dec.digits.clear();
        } else {
            dec.digits = digits.substr(firstNonZero);
            // Trailing zeros become part of the exponent.
            const size_t lastNonZero = dec.digits.find_last_not_of('0');
            const long trailing = static_cast<long>(dec.digits.size() - 1 - lastNonZero);
            dec.digits.resize(lastNonZero + 1);
            dec.exponent = exponent - fraction + trailing;
        }
    }

    // One type suffix.
    char suffix = 0;
    bool mismatch = false;
    if (i < n) {
        const char c = line[i];
        if (c == '#' || c == '!') {
            suffix = c;
            ++i;
        } else if (c == '%' || c == '&') {
            suffix = c;
            mismatch = !whole;
            ++i;
        }
    }
    if (i < n) return verdict(EntryVerdict::Redo);
    if (mismatch) return verdict(EntryVerdict::TypeMismatch);

    if (radix) {
        if (suffix == '%') {
            if (radixValue > 0xFFFF) return verdict(EntryVerdict::Overflow);
            return integerTo(pattern16(radixValue), type);
        }
        if (radixTooBig) return verdict(EntryVerdict::Overflow);
        if (suffix == '&' || radixValue > 0xFFFF) return integerTo(pattern32(radixValue), type);
        return integerTo(pattern16(radixValue), type);
    }
    if (suffix == '%' || suffix == '&') {
        int64_t v;
        const bool fits = smallWhole(dec, 10, v);
        if (suffix == '%' && (!fits || v < -32768 || v > 32767)) return verdict(EntryVerdict::Overflow);
        if (suffix == '&' && (!fits || v < INT32_MIN || v > INT32_MAX)) return verdict(EntryVerdict::Overflow);
    }
    return decimalTo(dec, type);
}

}  // namespace rl
