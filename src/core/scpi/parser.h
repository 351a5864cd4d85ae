// The parser of one SCPI program message: a line as a client sends it,
// without its LF or CR LF, read as IEEE 488.2 (its listening formats) and
// SCPI-99 lay it down, against the command table
// (core/scpi/command_table.h).
//
// What it reads:
// - Program message units separated by ';' (white space around it allowed;
//   one ';' at the very end is let pass). An empty message (nothing or only
//   white space) is no command and no error. White space is every byte from
//   0 to 32 but LF (IEEE 488.2's <white space>), so a CR before the LF is white
//   space too.
// - A header: mnemonics joined by ':' (letters, then letters, digits and
//   '_', at most 12), each the long or the short form of a node in any case,
//   optional nodes left out as the notation allows; a common command '*'
//   and its mnemonic; '?' right after the header makes it a query. Numeric
//   suffixes on mnemonics (SOURce1) are not taken: no node here has more
//   than one instance.
// - The path rules: a header starting with ':' is read from the root, any
//   other one from the current path. The current path starts at the root
//   for each message; after a header it is the node of the header's last
//   but one mnemonic (with the optional nodes left out before it), so that
//   after "FREQ:STAR 100MHZ;STOP 200MHZ" STOP is FREQ:STOP, and after
//   "FREQ 1GHZ;POW 2" (one mnemonic) POW is read where FREQ was, from the
//   root. A common command neither uses nor changes the path; ";:" goes
//   back to the root.
// - Parameters, after white space, separated by ',' (white space around it
//   allowed):
//   - decimal numbers: an optional sign, digits with an optional point (at
//     least one digit), an optional exponent E or e with an optional sign
//     (white space allowed before and after the E, as IEEE 488.2
//     lets): "1.5E9", "-4", "+.5", "1 E 3"; at most 255 significant digits
//     (-124) and exponents within +-32000 (-123);
//   - non-decimal numbers #H, #Q, #B (IEEE 488.2), below 2^64, where
//     a number without suffix is taken;
//   - a suffix after a decimal number, with or without white space: HZ,
//     KHZ, MHZ, GHZ for a frequency, S, MS, US for a time, DBM for a level,
//     in any case. IEEE 488.2's suffix multiplier rule reads M as milli and
//     MA as mega, which would make MHZ millihertz and megahertz MAHZ; SCPI
//     instruments read MHZ as megahertz and so does this parser, in any
//     case ("mhz" and "MHz" too): there is no millihertz suffix. MAHZ is
//     megahertz as well. For a time, MS is milliseconds as the rule says.
//     A number without suffix is in Hz, s or dBm.
//   - character data: the words a parameter takes (MINimum, MAXimum,
//     DEFault, UP, DOWN, ON, OFF, LINear, LOGarithmic, ...), long or short
//     form, any case; a boolean is ON, OFF or a number (rounded half to
//     even to a whole number: 0 is OFF, any other ON);
//   - lists: a list parameter repeats, "LIST:FREQ 1e8,2e8,3e8" (up to 4096).
//   Strings ('...' or "..."), blocks (#<digit>...) and expressions (...)
//   are read far enough to tell them, but no command takes one.
//
// The result is the message's commands in order, each with its table entry,
// whether it is a query and its typed parameters, and the first error, if
// any, with its standard number. Reading stops at the first error: the
// commands before it are in the result, complete and checked, and are to be
// executed in order (IEEE 488.2's parser: the units before a command
// error are executed, the rest of the message is discarded), then the
// error is queued. So "FREQ 1GHZ;FREQU 2GHZ;*RST" sets 1 GHz, queues -113
// and does not reset. (A command that parsed but cannot be carried out,
// -222 and the like, is the dispatcher's: it queues that error and goes on
// with the next command.) The error numbers it gives:
//   -101 Invalid character   a byte no syntax element takes (above 126, or
//                            one of !$%&<=>@[\]^`{|}~) outside a string
//   -102 Syntax error        a structure out of place ("::", ";;", a
//                            header starting with a digit, "," with no
//                            value after it, ...)
//   -103 Invalid separator   no ',' or ';' after a parameter ("FREQ 1 2")
//   -104 Data type error     a parameter of a type the command does not
//                            take: a number for a word, a word for a list
//                            value, any string, block or expression (the
//                            standard's finer -128, -148, -158, -168 and
//                            -178 are told as this one)
//   -108 Parameter not allowed  more parameters than the command takes
//   -109 Missing parameter   fewer
//   -111 Header separator error  a header not followed by white space,
//                            ';' or the end ("FREQ,1", "*RST*CLS")
//   -112 Program mnemonic too long  a mnemonic over 12 characters
//   -113 Undefined header    no such command, or a command sent as a query
//                            that has none (or the other way round)
//   -120 Numeric data error  a non-decimal number of 64 bits or more, or
//                            one without digits
//   -121 Invalid character in number  "1.2.3", "1-2", "+", "1E+"
//   -123 Exponent too large  -124 Too many digits (see above)
//   -131 Invalid suffix      a suffix the parser does not know, or one of
//                            another unit ("FREQ 10 S")
//   -134 Suffix too long     a suffix over 12 characters
//   -138 Suffix not allowed  a suffix on a number that takes none
//   -141 Invalid character data  a word the parameter does not take, where
//                            it takes words
//   -144 Character data too long  a word over 12 characters
//   -151 Invalid string data a string without its closing quote
// Each error has a short reason (the header as sent, what the parameter
// takes) for the text after the ';'.
//
// Limits: the parser reads only its input, keeps no state between
// messages, does not recurse, and works in time and memory linear in the
// message's length (a list stops at its limit) on any bytes; the longest
// line a client may send is the server's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scpi/command_table.h"

namespace rl::scpi {

// A number as sent, exactly, in the unit's base (Hz, s, dBm: the suffix's
// multiplier applied): 0.digits x 10^exponent.
struct Number {
    bool negative = false;
    std::string digits;  // significant digits, no leading or trailing zeros; empty for zero
    std::int64_t exponent = 0;
    bool suffixed = false;  // a suffix was sent

    // Rounded to the nearest double, halves to even; nothing beyond the
    // double's range.
    std::optional<double> toDouble() const;
    // The value times 10^places rounded to a whole number, halves to even
    // (places 3 gives a frequency in mHz, 6 a time in microseconds, 0 a
    // count); nothing when it is outside the 64-bit range.
    std::optional<std::int64_t> scaled(int places) const;

    bool operator==(const Number&) const = default;
};

struct Param {
    enum class Kind { Number, Word, Boolean };
    Kind kind = Kind::Number;
    Number number;                 // Kind::Number
    std::uint32_t word = kNoWords; // Kind::Word: one Word bit
    bool on = false;               // Kind::Boolean

    bool operator==(const Param&) const = default;
};

struct Command {
    const CommandEntry* entry = nullptr;
    bool query = false;
    std::vector<Param> params;
    std::string header;  // as sent, with its '?': "freq:star?", "STOP"
};

struct Error {
    int code = 0;
    std::string reason;
    bool operator==(const Error&) const = default;
};

struct Message {
    std::vector<Command> commands;
    std::optional<Error> error;
};

Message parseMessage(std::string_view message);

}  // namespace rl::scpi
