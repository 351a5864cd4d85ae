// The four pages of operating notes shown on F1.
#pragma once

#include "platform/keyboard.h"
#include "platform/text_console.h"

namespace rl {

// Shows page 1 and turns pages until a leave key; then clears the screen and
// sets the scroll region to rows 1 to 28.
void showInfoPages(TextConsole& console, Keyboard& keyboard);

}  // namespace rl
