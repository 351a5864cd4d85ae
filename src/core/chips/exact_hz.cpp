#include "core/chips/exact_hz.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rl {

namespace {

// Exact rounding of a sum of two doubles. A finite double is m x 2^e with
// whole m and e >= -1074, so 2 (a + b) k is held exactly in two's complement
// fixed point with 1088 fraction bits: what the rounding needs is its floor
// and whether anything is left below the point.
class ExactSum {
public:
    // Adds d x factor (|d| < 2^40, factor < 2^32).
    void add(double d, uint64_t factor) {
        if (d == 0) return;
        int ex = 0;
        const double f = std::frexp(std::fabs(d), &ex);
        uint64_t m = static_cast<uint64_t>(std::ldexp(f, 53));
        int e = ex - 53;
        while ((m & 1u) == 0) {
            m >>= 1;
            ++e;
        }
        const u128 v = static_cast<u128>(m) * factor;
        const int p = e + kFracBits;
        const int q = p / 64, r = p % 64;
        const uint64_t lo = static_cast<uint64_t>(v), hi = static_cast<uint64_t>(v >> 64);
        const uint64_t t[3] = {lo << r, r ? (hi << r) | (lo >> (64 - r)) : hi, r ? hi >> (64 - r) : 0};
        uint64_t carry = 0;
        for (int i = q; i < kLimbs; ++i) {
            const uint64_t x = i - q < 3 ? t[i - q] : 0;
            if (d > 0) {
                const u128 s = static_cast<u128>(limb_[i]) + x + carry;
                limb_[i] = static_cast<uint64_t>(s);
                carry = static_cast<uint64_t>(s >> 64);
            } else {
                const u128 need = static_cast<u128>(x) + carry;
                carry = need > limb_[i] ? 1 : 0;
                limb_[i] = static_cast<uint64_t>(limb_[i] - static_cast<uint64_t>(need));
            }
            if (i - q >= 2 && carry == 0) break;
        }
    }
    i128 floor() const {
        return static_cast<i128>((static_cast<u128>(limb_[kFracLimbs + 1]) << 64) | limb_[kFracLimbs]);
    }
    bool fractional() const {
        return std::any_of(limb_.begin(), limb_.begin() + kFracLimbs, [](uint64_t x) { return x != 0; });
    }

private:
    static constexpr int kLimbs = 20, kFracLimbs = 17, kFracBits = kFracLimbs * 64;
    std::array<uint64_t, kLimbs> limb_{};
};

}  // namespace

i128 floorDiv(i128 a, i128 b) {
    i128 q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

// (a + b) x scale / divisor rounded to a whole number, half to even, from
// the exact values of the doubles (|a|, |b| < 2^40, scale < 2^31).
i128 roundExact(double a, double b, uint64_t scale, uint64_t divisor) {
    ExactSum sum;
    sum.add(a, 2 * scale);
    sum.add(b, 2 * scale);
    const i128 twice = sum.floor();  // floor(2 x), x = (a + b) scale
    const i128 whole = floorDiv(twice, 2);
    const i128 half = twice - 2 * whole;  // x - floor(x) is at least 1/2
    const i128 d = static_cast<i128>(divisor);
    i128 q = floorDiv(whole, d);
    const i128 twiceRest = 2 * (whole - q * d) + half;  // 2 (x - q d), whole part
    if (twiceRest > d || (twiceRest == d && (sum.fractional() || (q & 1) != 0))) ++q;
    return q;
}

// num / den rounded half to even.
u128 roundRatio(u128 num, u128 den) {
    u128 q = num / den;
    const u128 twiceRest = 2 * (num % den);
    if (twiceRest > den || (twiceRest == den && (q & 1) != 0)) ++q;
    return q;
}

bool usableValue(double v) { return std::isfinite(v) && std::fabs(v) < 1099511627776.0; }  // 2^40

std::string wholeText(i128 v) {
    if (v < 0) return "-" + wholeText(-v);
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return s;
}

// A count of 10^-places units as a decimal without trailing zeros: "137.5", "4400".
std::string decimalText(i128 v, int places) {
    const bool negative = v < 0;
    if (negative) v = -v;
    i128 unit = 1;
    for (int i = 0; i < places; ++i) unit *= 10;
    std::string s = wholeText(v / unit);
    std::string frac = wholeText(v % unit + unit).substr(1);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (!frac.empty()) s += "." + frac;
    return negative ? "-" + s : s;
}

std::string hzAsMhz(i128 hz) { return decimalText(hz, 6) + " MHz"; }
std::string ratioMhzText(uint64_t num, uint64_t den) {
    return decimalText(static_cast<i128>(roundRatio(static_cast<u128>(num) * 1000, den)), 9) + " MHz";
}

uint32_t bitsOf(uint32_t word, int hi, int lo) { return (word >> lo) & ((2u << (hi - lo)) - 1u); }

int log2Of(int v) {
    int k = 0;
    while ((1 << k) < v) ++k;
    return k;
}


std::string hexText(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int i = 28; i >= 0; i -= 4) s += digits[(v >> i) & 0xF];
    return s;
}

std::string hexBytesText(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (const uint8_t b : bytes) {
        if (!s.empty()) s += ' ';
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    return s;
}

std::optional<uint64_t> parseHz(std::string_view text) {
    uint64_t mult = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) mult = 1000;
    if (!text.empty() && (text.back() == 'm' || text.back() == 'M')) mult = 1000000;
    if (mult != 1) text.remove_suffix(1);
    const size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view frac = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() && frac.empty()) return std::nullopt;
    if (point != std::string_view::npos && frac.empty()) return std::nullopt;
    while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
    auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(whole) || !digits(frac) || frac.size() > 6) return std::nullopt;
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    if (whole.size() > 12) return std::nullopt;
    uint64_t value = 0;
    for (char c : whole) value = value * 10 + static_cast<uint64_t>(c - '0');
    uint64_t scale = 1;
    for (char c : frac) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        scale *= 10;
    }
    value *= mult;
    if (value % scale != 0) return std::nullopt;  // not a whole number of Hz
    return value / scale;
}

}  // namespace rl
