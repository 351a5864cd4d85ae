// Standard output of the one-shot commands, checked: a write that does not
// reach it (a full disk, a closed pipe) is remembered with its error number,
// so that the command can say so and fail instead of ending as if all had
// been written.
#pragma once

#include <string_view>

namespace rl {

// Writes text to standard output (buffered).
void writeOut(std::string_view text);
// Hands what is buffered to the system; false once anything has failed.
bool flushOut();
// The error number of the first failed write, 0 while none has failed.
int outError();

}  // namespace rl
