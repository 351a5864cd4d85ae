// The four pages of operating notes shown on F1.
#pragma once

#include <string>

#include "core/key.h"
#include "core/text_console.h"

namespace rl {

inline constexpr int kInfoPageCount = 4;

// The pages as the operator turns them: start() shows page 1; each key turns
// a page or leaves, and leaving clears the screen and sets the scroll region
// to rows 1 to 28.
class InfoPager {
public:
    explicit InfoPager(TextConsole& console) : console_(console) {}
    void start();
    // False once the key has left the pages.
    bool key(Key key);
    int page() const { return page_; }

private:
    TextConsole& console_;
    int page_ = 1;
};

// Clears the screen and writes page 1..4 from its first row down, each line
// from column 1 with the blanks before its text and a line end.
void drawInfoPage(TextConsole& console, int page);

// What a key does on a page: 0 to leave the pages, page + 1 (page 1 after
// the last) to turn, page itself for any other key or no key.
int infoPageAfterKey(int page, Key key);

}  // namespace rl
