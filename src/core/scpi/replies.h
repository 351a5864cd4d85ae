// The replies of SCPI queries as IEEE 488.2 (its talking formats) has a
// device write them.
//
// A frequency is NR2 (a decimal with its point, no exponent) in Hz with
// exactly three decimals, rounded to the mHz half to even: "145500000.125",
// and a whole number of Hz "145500000.000". The three decimals stay when
// they are zeros because a query's reply keeps one form (IEEE 488.2
// has each query declare NR1, NR2 or NR3, never a mix depending on the
// value), the reply says its resolution is the mHz, and a client that
// reads it as a float or splits it at the point gets the same kind of text
// every time. NR3 (an exponent) would lose digits at a practical mantissa
// length and "no exponent" rules it out.
// A time is NR2 in seconds to the microsecond, six decimals ("0.100000"),
// for the same reasons; counts, registers and levels are NR1; a boolean
// is 1 or 0; a word its short form in upper case ("SWE").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rl::scpi {

// Frequencies: from mHz, from the exact value of a double in Hz, and from a
// fraction num / den of Hz (den > 0).
std::string frequencyText(std::int64_t milliHz);
// Empty when hz is not finite or not below 2^40 in magnitude.
std::string frequencyTextOfHz(double hz);
// (numerator below 2^118).
std::string frequencyTextOfRatio(unsigned __int128 numerator, unsigned __int128 denominator);
// A time in microseconds as seconds.
std::string secondsText(std::int64_t microseconds);
std::string integerText(std::int64_t v);
std::string booleanText(bool on);
// A word's short form from its long form ("SWEep" -> "SWE").
std::string wordText(std::string_view longForm);

// The replies of one message's queries, in order, joined by ';' as one
// response message (IEEE 488.2); the session ends it with LF. A
// message without queries gets no reply at all: empty.
std::string joinReplies(const std::vector<std::string>& replies);

}  // namespace rl::scpi
