/*
 * Turns a typed line into a number of the field's type, or a verdict on why it is not one. Outer
 * blanks are trimmed, the shared scanner takes the number, at most one type suffix may follow, and
 * anything left over asks for the entry again. Radix values are then folded into a signed 16- or
 * 32-bit pattern, decimal ones are checked against an integer suffix, and both end in convert().
 */
#include "core/number_syntax.h"

#include <cstdint>

#include "core/number_scan.h"

namespace rl {

namespace {

// Inside the number the entry differs from the settings file in two ways: a
// sign belongs to the decimal form only, and a bare "&" starts octal digits.
constexpr NumberScanner::Rules kEntryRules{.signBeforeRadix = false, .bareAmpersandOctal = true};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

constexpr EntryNumber verdict(EntryVerdict v) { return {v, 0.0}; }
constexpr EntryNumber accepted(double value) { return {EntryVerdict::Accepted, value}; }

EntryNumber convert(const ScannedNumber& n, NumberType type) {
    switch (type) {
        case NumberType::Int16:
            if (const auto v = toInt16(n)) return accepted(static_cast<double>(*v));
            break;
        case NumberType::Single:
            if (const auto v = toSingle(n)) return accepted(static_cast<double>(*v));
            break;
        case NumberType::Double:
            if (const auto v = toDouble(n)) return accepted(*v);
            break;
    }
    // The conversions return nothing only for a value out of range, so a missing result is an
    // overflow.
    return verdict(EntryVerdict::Overflow);
}

// Expects 0 to 0xFFFF; the upper half wraps to negative, so 0xFFFE gives -2 while 0x7FFF stays
// 32767.
std::int64_t pattern16(std::int64_t v) { return v >= 0x8000 ? v - 0x10000 : v; }
std::int64_t pattern32(std::int64_t v) { return v >= 0x80000000LL ? v - 0x100000000LL : v; }

}  // namespace

EntryNumber parseEntryNumber(std::string_view line, NumberType type) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    if (line.empty()) return accepted(0.0);

    NumberScanner scanner(kEntryRules);
    std::size_t i = 0;
    while (i < line.size() && scanner.take(line[i])) ++i;
    if (!scanner.started()) return verdict(EntryVerdict::Redo);  // no number at all
    const ScannedNumber number = scanner.number();

    // One type suffix.
    char suffix = 0;
    bool mismatch = false;
    if (i < line.size()) {
        const char c = line[i];
        if (c == '#' || c == '!') {
            suffix = c;
            ++i;
        } else if (c == '%' || c == '&') {
            suffix = c;
            // Only noted here, because leftover text takes precedence: 1.5%x is Redo, 1.5% alone
            // is TypeMismatch.
            mismatch = !scanner.whole();
            ++i;
        }
    }
    if (i < line.size()) return verdict(EntryVerdict::Redo);
    if (mismatch) return verdict(EntryVerdict::TypeMismatch);

    if (number.binary) {
        // The digits' plain value, read as a 16- or 32-bit pattern.
        const std::optional<std::int64_t> plain = wholeValue(number);
        if (suffix == '%') {
            if (!plain || *plain > 0xFFFF) return verdict(EntryVerdict::Overflow);
            return convert(integerNumber(pattern16(*plain)), type);
        }
        if (!plain || *plain > 0xFFFFFFFFLL) return verdict(EntryVerdict::Overflow);
        // The suffix matters only up to 0xFFFF: &H8000& gives 32768, while &H8000 falls through to
        // the 16-bit reading and gives -32768.
        if (suffix == '&' || *plain > 0xFFFF) return convert(integerNumber(pattern32(*plain)), type);
        return convert(integerNumber(pattern16(*plain)), type);
    }
    if (suffix == '%' || suffix == '&') {
        // The suffix's range, for the whole number the syntax left here.
        const std::optional<std::int64_t> v = wholeValue(number);
        // The suffix limits the number whatever the field's type, so 40000% overflows even for a
        // double.
        if (suffix == '%' && (!v || *v < INT16_MIN || *v > INT16_MAX)) return verdict(EntryVerdict::Overflow);
        if (suffix == '&' && (!v || *v < INT32_MIN || *v > INT32_MAX)) return verdict(EntryVerdict::Overflow);
    }
    return convert(number, type);
}

}  // namespace rl
