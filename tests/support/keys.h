// Keys in tests: a character key written as a char, and keys printed
// readably in failure messages.
#pragma once

#include <ostream>

#include "core/key.h"

namespace rl {

// How gtest shows a key: "none", 'c' (code) or scan code.
inline void PrintTo(Key k, std::ostream* os) {
    if (k.isNone()) *os << "none";
    else if (k.isCharacter()) *os << "character " << k.code();
    else *os << "scan code " << k.code();
}

namespace test {

// The key of a character (code page 437).
constexpr Key ch(char c) { return Key::character(static_cast<unsigned char>(c)); }

}  // namespace test
}  // namespace rl
