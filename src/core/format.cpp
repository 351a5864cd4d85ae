#include "core/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rl {

namespace {

// A double's exact decimal expansion has at most 767 significant digits, so
// printing 780 of them never rounds: the digits after those are all zeros.
constexpr int kQuickDigits = 48;
constexpr int kExactDigits = 780;

// Removes trailing zeros; an all-zero string becomes empty (the value zero).
void stripZeros(DecimalDigits& d) {
    const auto last = d.digits.find_last_not_of('0');
    if (last == std::string::npos) {
        d.digits.clear();
        d.exponent = 0;
    } else {
        d.digits.resize(last + 1);
    }
}

// The digit standing at index i of d (weight 10^(exponent-1-i)), zero
// outside the significant digits.
char digitAt(const DecimalDigits& d, long i) {
    if (i < 0 || i >= static_cast<long>(d.digits.size())) return '0';
    return d.digits[static_cast<std::size_t>(i)];
}

struct Field {
    int W = 0;             // integer positions
    int F = 0;             // decimal positions
    bool point = false;    // the field has a decimal point
};

std::string exponentText(int exponent, char letter) {
    // Two digits as a rule; an exponent of 100 or more is written with all
    // its digits ("D+100", "D+306"), which only doubles beyond 10^100 reach.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%c%02d", letter, exponent < 0 ? '-' : '+', std::abs(exponent));
    return buf;
}

// The "%" exponent form: a blank or "-", W-1 digits, the point and F digits,
// the letter and the exponent. A one-position field without decimals would
// have no digit at all; it gets one digit in the place of the sign blank's
// neighbour so that the number still shows.
std::string exponentForm(const DecimalDigits& form, const Field& f, char letter) {
    int count = f.W - 1 + f.F;
    int intDigits = f.W - 1;
    if (count < 1) {
        count = 1;
        intDigits = 1;
    }
    DecimalDigits r = form;
    roundDigits(r, count);
    std::string out = "%";
    out += r.negative ? '-' : ' ';
    for (int i = 0; i < intDigits; ++i) out += digitAt(r, i);
    if (f.point) {
        out += '.';
        for (int i = 0; i < f.F; ++i) out += digitAt(r, intDigits + i);
    }
    out += exponentText(r.exponent - intDigits, letter);
    return out;
}

std::string formatField(const PictureValue& v, const Field& f) {
    const bool isInt = v.kind == PictureValue::Kind::Int16;
    if (!std::isfinite(v.value)) {
        // Stored values are always finite (a store beyond the range is the
        // run-time error "Overflow"); show anything else as an overflow.
        return std::string("%") + (std::isnan(v.value) ? "NaN" : (v.value < 0 ? "-Inf" : "Inf"));
    }
    const DecimalDigits form = decimalDigits(v.value, isInt ? 17 : 16);

    DecimalDigits r = form;
    if (!r.digits.empty()) roundDigits(r, r.exponent + f.F);
    const int D = r.digits.empty() ? 0 : std::max(r.exponent, 0);
    const int N = D + (r.negative ? 1 : 0);

    std::string out;
    if (N > f.W + 4 && !isInt) {
        // A 16-bit integer never needs the exponent form in the program's
        // fields; should a one-position field get one, it shows as "%digits".
        return exponentForm(form, f, v.kind == PictureValue::Kind::Double ? 'D' : 'E');
    }
    if (N <= f.W) {
        int blanks = f.W - N;
        const bool leadZero = D == 0 && N < f.W;
        if (leadZero) --blanks;
        out.append(static_cast<std::size_t>(blanks), ' ');
        if (r.negative) out += '-';
        if (leadZero) out += '0';
    } else {
        out += '%';
        if (r.negative) out += '-';
    }
    for (int i = 0; i < D; ++i) out += digitAt(r, i);
    if (f.point) {
        out += '.';
        for (int j = 1; j <= f.F; ++j) out += digitAt(r, static_cast<long>(r.exponent) - 1 + j);
    }
    return out;
}

}  // namespace

namespace {
// True when the exact decimal expansion of a (finite, positive) has fewer
// than kQuickDigits - 2 significant digits, so the quick printf is exact.
bool expansionFitsQuickDigits(double a) {
    int e = 0;
    const double f = std::frexp(a, &e);
    long long m = static_cast<long long>(std::ldexp(f, 53));
    int ex = e - 53;
    while (m != 0 && m % 2 == 0) {
        m /= 2;
        ++ex;
    }
    // m * 2^ex with m odd: an integer of about log10(a) + 1 digits, or for a
    // negative ex the digits of m * 5^-ex.
    if (ex >= 0) return a < 1e45;
    return std::log10(static_cast<double>(m)) + (-ex) * 0.69897000433601886 + 1 < kQuickDigits - 3;
}
}  // namespace

DecimalDigits decimalDigits(double v, int significant) {
    DecimalDigits d;
    if (v == 0.0 || !std::isfinite(v)) return d;
    d.negative = v < 0;
    // "d.ddd...e+XX"; the point may be another character in some locales,
    // so take the digits up to the exponent letter whatever stands between.
    const auto scan = [&d](const char* p) {
        d.digits.clear();
        for (; *p && *p != 'e'; ++p) {
            if (*p >= '0' && *p <= '9') d.digits += *p;
        }
        d.exponent = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
    };
    // Quick path: printf rounds correctly to kQuickDigits digits. Unless the
    // digits after the first dropped one all come out 0 (an exact tie, or a
    // carry from printf's own rounding), the first dropped digit is the exact
    // one, and rounding on it gives what the exact expansion gives.
    if (significant >= 0 && significant + 24 <= kQuickDigits) {
        char quick[kQuickDigits + 32];
        std::snprintf(quick, sizeof quick, "%.*e", kQuickDigits - 1, std::fabs(v));
        scan(quick);
        const std::size_t firstDropped = static_cast<std::size_t>(significant);
        if (d.digits.find_first_not_of('0', firstDropped + 1) != std::string::npos ||
            expansionFitsQuickDigits(std::fabs(v))) {
            roundDigits(d, significant);
            return d;
        }
    }
    char buf[kExactDigits + 32];
    std::snprintf(buf, sizeof buf, "%.*e", kExactDigits - 1, std::fabs(v));
    scan(buf);
    roundDigits(d, significant);
    return d;
}

void roundDigits(DecimalDigits& d, int keep) {
    if (d.digits.empty()) return;
    if (keep < 0) {
        d.digits.clear();
        d.exponent = 0;
        return;
    }
    if (static_cast<int>(d.digits.size()) > keep) {
        const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
        d.digits.resize(static_cast<std::size_t>(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
                d.digits[static_cast<std::size_t>(i)] = '0';
                --i;
            }
            if (i >= 0) {
                ++d.digits[static_cast<std::size_t>(i)];
            } else {
                // The carry ran out of the first digit: one more place.
                d.digits.insert(d.digits.begin(), '1');
                d.digits.resize(static_cast<std::size_t>(std::max(keep, 1)));
                ++d.exponent;
            }
        }
    }
    const bool negative = d.negative;
    stripZeros(d);
    d.negative = negative;
}

// A field is a run of "#", optionally followed by "." and a further run of
// "#". Any other character, a "." not followed by "#" included, is literal.
// The program passes as many values as the picture has fields; a field with
// no value left ends the text there, and values beyond the fields are unused.
std::string formatPicture(std::string_view picture, std::initializer_list<PictureValue> values) {
    std::string out;
    auto next = values.begin();
    std::size_t i = 0;
    while (i < picture.size()) {
        if (picture[i] != '#') {
            out += picture[i++];
            continue;
        }
        if (next == values.end()) break;
        Field f;
        while (i < picture.size() && picture[i] == '#') {
            ++f.W;
            ++i;
        }
        if (i + 1 < picture.size() && picture[i] == '.' && picture[i + 1] == '#') {
            f.point = true;
            ++i;
            while (i < picture.size() && picture[i] == '#') {
                ++f.F;
                ++i;
            }
        }
        out += formatField(*next++, f);
    }
    return out;
}

}  // namespace rl
