// Exact arithmetic on frequencies, shared by the fractional-N families:
// sums of doubles rounded to whole units from their exact binary values,
// ratios rounded half to even, frequencies in whole Hz written as decimals,
// register fields and a key's value in Hz ("10k", "12.5k", "30M").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rl {

using i128 = __int128;
using u128 = unsigned __int128;

i128 floorDiv(i128 a, i128 b);
// (a + b) x scale / divisor rounded to a whole number, half to even, from
// the exact values of the doubles (|a|, |b| < 2^40, scale < 2^31).
i128 roundExact(double a, double b, uint64_t scale, uint64_t divisor);
// num / den rounded half to even.
u128 roundRatio(u128 num, u128 den);
// Whether v is finite and small enough (|v| < 2^40) for roundExact.
bool usableValue(double v);

std::string wholeText(i128 v);
// A count of 10^-places units as a decimal without trailing zeros: "137.5", "4400".
std::string decimalText(i128 v, int places);
// Whole Hz as MHz ("433.92 MHz"), and num / den kHz as MHz to the mHz.
std::string hzAsMhz(i128 hz);
std::string ratioMhzText(uint64_t num, uint64_t den);
// A 32-bit word as 0x and eight upper-case hex digits.
std::string hexText(uint32_t v);
// Bytes as pairs of upper-case hex digits, a space between them: "00 4F 80".
std::string hexBytesText(const std::vector<uint8_t>& bytes);

// Bits hi..lo of a word, and the least k with 2^k >= v.
uint32_t bitsOf(uint32_t word, int hi, int lo);
int log2Of(int v);

// A key's frequency in whole Hz with an optional k or M (either case)
// suffix: "10000", "10k", "12.5k", "1.5M"; none when it is not a whole
// number of Hz. Nothing else: no sign, no exponent.
std::optional<uint64_t> parseHz(std::string_view text);

}  // namespace rl
