// ncursesw as the terminal's files use it: with wide characters and without
// its function-like macros (clear(), erase(), ...), which would clash with
// the standard library. Include it after the standard headers.
#pragma once

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
