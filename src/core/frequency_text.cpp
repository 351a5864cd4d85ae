/*
 * Turns clients' number text into values, refusing a token unless all of it is consumed, and
 * converts between Hz and MHz.
 */
#include "core/frequency_text.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "core/numeric.h"

namespace rl {

std::optional<double> parseFrequencyHz(std::string_view token) {
    if (token.empty() || token.size() > 400) return std::nullopt;
    // The C locale whatever the program's own is: a client always writes a
    // decimal point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string text(token);
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    // Trailing text, as in "14.0x", or an embedded NUL leaves end short of the size.
    if (end != text.c_str() + text.size()) return std::nullopt;
    // strtod also accepts "inf" and "nan", and returns infinity for an overflow such as 1e999.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long> parseDecimalInteger(std::string_view token) {
    if (token.empty() || token.size() > 20) return std::nullopt;
    const std::string text(token);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Out of range, strtol returns LONG_MAX or LONG_MIN, which errno tells from a real value.
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

double fsOfHz(double hz) { return static_cast<double>(static_cast<ext>(hz) / static_cast<ext>(1000000)); }

long long hzOfMHz(double mhz) {
    const ext hz = static_cast<ext>(mhz) * static_cast<ext>(1000000);
    // The limit stays below 2^63, about 9.22e18, past which llround's result is unspecified.
    if (!std::isfinite(hz) || std::fabs(hz) > 9.0e18L) return 0;
    return std::llround(hz);
}

}  // namespace rl
