// The two ways a key string is tested: the whole string against a
// one-character text, and the code of its last character against a number
// (which a scan-code key and the character with the same code both pass).
#pragma once

#include <string>

namespace rl {

// True when key is exactly s; a two-character (scan-code) key never equals a
// one-character text, and case matters.
inline bool keyIs(const std::string& key, const char* s) { return key == s; }

// True when the last character of key has the given code (0..255); an empty
// key never passes.
inline bool lastCharIs(const std::string& key, int code) {
    return !key.empty() && static_cast<unsigned char>(key.back()) == code;
}

}  // namespace rl
