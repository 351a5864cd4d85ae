// Numbers as a remote client writes them, and the frequencies in Hz they
// stand for: what the rig protocol and the web panel's JSON read.
#pragma once

#include <optional>
#include <string_view>

namespace rl {

// A frequency in Hz as a client sends it: a decimal number as strtod reads
// it in the C locale, the whole token, and finite. Empty otherwise.
std::optional<double> parseFrequencyHz(std::string_view token);
// A decimal integer as strtol reads it, the whole token, in range. Empty
// otherwise.
std::optional<long> parseDecimalInteger(std::string_view token);
// fs in MHz for a frequency in Hz: the quotient evaluated in extended
// precision and rounded once to double.
double fsOfHz(double hz);
// A frequency in MHz in whole Hz, rounded to nearest (fsact as a rig reports
// its dial); 0 when it is no number or beyond 9e18 Hz.
long long hzOfMHz(double mhz);

}  // namespace rl
