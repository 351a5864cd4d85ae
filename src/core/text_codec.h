// Text as the program holds it (code page 437, one byte a character) and as
// terminals and network peers send it (UTF-8): the one table of code page
// 437 glyphs and the one UTF-8 encoder and decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rl {

// The glyph of a code page 437 character (0 is a blank, 1..31 and 127 are
// the usual symbols, 176 is U+2591 light shade).
char32_t cp437ToUnicode(uint8_t ch);
// Appends one character as UTF-8.
void appendUtf8(std::string& out, char32_t u);
// Code page 437 text as UTF-8.
std::string cp437ToUtf8(std::string_view cp437);
// The code page 437 character for a Unicode character, or -1 if it has none.
// Printable ASCII maps to itself, other characters through the glyph table.
int unicodeToCp437(char32_t u);

// The first character of some UTF-8 bytes.
struct Utf8Char {
    enum class Kind {
        Complete,  // value is the character, length its bytes
        Partial,   // the bytes begin a character but end before it does
        Invalid,   // the first byte begins no character here (length 1)
    };
    Kind kind;
    size_t length;
    char32_t value;
};
// Decodes the character that bytes (not empty) begin with. Only the shortest
// form of a character up to U+10FFFF and no surrogate is a character: a
// stray continuation byte, a lead byte followed by anything but its
// continuation, an overlong or out-of-range form is Invalid at its first
// byte.
Utf8Char decodeUtf8(std::string_view bytes);

}  // namespace rl
