// Messages to the user on standard error, each one line that starts with
// the program's name: "ravelock: cannot read the lock pin: ...".
#pragma once

#include <string>

namespace rl {

// Writes "ravelock: " + text + a line end to standard error (up to a NUL
// in text, as printf's %s does).
void printMessage(const std::string& text);

}  // namespace rl
