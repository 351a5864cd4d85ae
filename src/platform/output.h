// Standard output of the one-shot commands, checked: a write that does not
// reach it (a full disk, a closed pipe) is remembered with its error number,
// so that the command can say so and fail instead of ending as if all had
// been written.
#pragma once

#include <string>
#include <string_view>

namespace rl {

// Writes text to standard output (buffered).
void writeOut(std::string_view text);
// Hands what is buffered to the system; false once anything has failed.
bool flushOut();
// The error number of the first failed write, 0 while none has failed.
int outError();
// What the first failed write met, as a message says it ("No space left on
// device", "standard output is closed"); empty while none has failed.
std::string outErrorText();
// Standard output was closed when the program started (it is /dev/null
// now, so that no file opened later takes its place): whatever is written
// to it is lost, so every write fails with "standard output is closed".
void markOutputClosed();

}  // namespace rl
