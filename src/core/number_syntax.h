// The number syntax of a typed entry, and its conversion to the type of
// the field it is for.
#pragma once

#include <string_view>

namespace rl {

enum class NumberType { Int16, Single, Double };

// How a typed line reads as a number of the requested type.
enum class EntryVerdict { Accepted, Redo, Overflow, TypeMismatch };
struct EntryNumber {
    EntryVerdict verdict;
    double value;  // the number in the requested type, widened; 0 unless Accepted
};
// Pure: the number syntax of the entry (decimal with sign, point and E / D
// exponent, &H, &O, &, type suffixes) and the conversion to the type.
//
// Readings where the syntax leaves a choice:
// - &H / &O / & values are integer constants: up to &HFFFF (&O177777) they
//   are a 16-bit two's-complement pattern (&HFFFF = -1, &H8000 = -32768),
//   above that up to &HFFFFFFFF a 32-bit pattern (&H10000 = 65536), beyond
//   that Overflow. A "&" suffix asks for the 32-bit reading (&HFFFF& =
//   65535), a "%" suffix for the 16-bit one (&H10000% is Overflow). The
//   value then goes to the requested type like any other number, so &HFFFF
//   is -1 in a single or double field too.
// - A sign belongs to the decimal form only: "-&H10" is Redo.
// - An exponent letter without digits counts as exponent 0 ("1E", "1D+"
//   read as 1); a prefix without digits reads as 0 (".", "-", "+", "&H").
// - "%" after a whole number outside -32768..32767 is Overflow; "&" after a
//   whole number outside the 32-bit range is Overflow.
// - No blanks inside a number or between a number and its suffix.
EntryNumber parseEntryNumber(std::string_view line, NumberType type);

}  // namespace rl
