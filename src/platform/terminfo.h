// The strings of the terminal's description (terminfo), for the terminal
// curses is set up for.
#pragma once

#include <string>

namespace rl {

// The string capability name, or nullptr when the terminal has none.
const char* terminfoString(const char* name);
// Whether the terminal has the string capability name.
bool hasCapability(const char* name);
// Appends a terminfo string without its padding delays ($<...>).
void appendCapability(std::string& out, const char* name);

}  // namespace rl
