/*
 * Turns the values of a query into reply text. A frequency or time is first a whole count of its
 * smallest unit, and fixedText then places the decimal point by integer arithmetic alone, so
 * rounding is over before any digit is made.
 */
#include "core/scpi/replies.h"

#include <cmath>

#include "core/chips/exact_hz.h"
#include "core/scpi/command_table.h"

namespace rl::scpi {

namespace {

// A count of 10^-places units as a decimal with exactly `places` decimals.
std::string fixedText(i128 units, int places) {
    const bool negative = units < 0;
    // Adding 1 before the negation keeps the most negative i128 from overflowing: -5 becomes 4,
    // then 5 once unsigned.
    u128 magnitude = negative ? static_cast<u128>(-(units + 1)) + 1 : static_cast<u128>(units);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    // Zeros go in front until one digit stands before the point: with 3 places, 5 becomes 0005 and
    // then 0.005.
    if (digits.size() <= static_cast<std::size_t>(places)) {
        digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
    }
    digits.insert(digits.size() - static_cast<std::size_t>(places), 1, '.');
    return negative ? "-" + digits : digits;
}

}  // namespace

std::string frequencyText(std::int64_t milliHz) { return fixedText(milliHz, 3); }

std::string frequencyTextOfHz(double hz) {
    // This comes before roundExact, so a refused value gives an empty text rather than digits.
    if (!usableValue(hz)) return {};
    return fixedText(roundExact(hz, 0, 1000, 1), 3);
}

std::string frequencyTextOfRatio(unsigned __int128 numerator, unsigned __int128 denominator) {
    // num x 1000 / den half to even; num below 2^118 keeps the product exact.
    return fixedText(static_cast<i128>(roundRatio(numerator * 1000, denominator)), 3);
}

std::string secondsText(std::int64_t microseconds) { return fixedText(microseconds, 6); }

std::string integerText(std::int64_t v) { return std::to_string(v); }

std::string booleanText(bool on) { return on ? "1" : "0"; }

std::string wordText(std::string_view longForm) { return shortForm(longForm); }

std::string joinReplies(const std::vector<std::string>& replies) {
    std::string out;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        if (i > 0) out += ';';
        out += replies[i];
    }
    return out;
}

}  // namespace rl::scpi
