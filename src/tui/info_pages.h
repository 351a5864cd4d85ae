// The four pages of operating notes shown on F1.
#pragma once

#include <string>

#include "platform/keyboard.h"
#include "core/text_console.h"

namespace rl {

inline constexpr int kInfoPageCount = 4;

// Shows page 1 and turns pages until a leave key; then clears the screen and
// sets the scroll region to rows 1 to 28.
void showInfoPages(TextConsole& console, Keyboard& keyboard);

// Clears the screen and writes page 1..4 from its first row down, each line
// from column 1 with the blanks before its text and a line end.
void drawInfoPage(TextConsole& console, int page);

// What a key does on a page: 0 to leave the pages, page + 1 (page 1 after
// the last) to turn, page itself for any other key or no key.
int infoPageAfterKey(int page, const std::string& key);

}  // namespace rl
