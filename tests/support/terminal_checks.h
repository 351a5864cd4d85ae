// What the user's terminal must look like once the program is gone.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "support/terminal_session.h"

namespace rl::test {

// The terminal as the user had it: main screen, cursor shown, the colours the
// program may have redefined back to the terminal's own.
inline void expectRestored(const TerminalSession& t) {
    EXPECT_FALSE(t.altScreen());
    EXPECT_TRUE(t.cursorVisible());
    EXPECT_EQ(t.changedPaletteEntries(), std::vector<int>{});
}

}  // namespace rl::test
