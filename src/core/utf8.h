// Whether bytes are well-formed UTF-8, for what comes from the network.
#pragma once

#include <string_view>

namespace rl {

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool validUtf8(std::string_view text);

}  // namespace rl
