// Putting the terminal back when the program crashes (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT): the handler writes the bytes prepared for it and
// sets the terminal's modes back as they were, then lets the signal take its
// course with the action it had before. Only async-signal-safe calls run in
// the handler; everything it needs is prepared here beforehand.
#pragma once

#include <string_view>

namespace rl {

// Remembers the modes of the terminal fd before the program changes them.
void rememberShellModes(int fd);
// Installs the handlers: on a crash they write resetBytes (up to 512 bytes)
// to fd and set the remembered modes.
void installCrashRestore(int fd, std::string_view resetBytes);
// Puts the previous actions back. Safe to call when nothing is installed.
void removeCrashRestore();

}  // namespace rl
