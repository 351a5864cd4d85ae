// The four pages of operating notes shown on F1, and a fifth about the chip
// when another chip than the default one is in use.
#pragma once

#include <string>
#include <vector>

#include "core/key.h"
#include "core/text_console.h"

namespace rl {

inline constexpr int kInfoPageCount = 4;

// The pages as the operator turns them: start() shows page 1; each key turns
// a page or leaves, and leaving clears the screen and sets the scroll region
// to rows 1 to 28.
class InfoPager {
public:
    // chipPage: the fifth page's lines, none for four pages; webAddress:
    // the web panel's whole address for page 2, none without the panel.
    explicit InfoPager(TextConsole& console, std::vector<std::string> chipPage = {}, std::string webAddress = {})
        : console_(console), chipPage_(std::move(chipPage)), webAddress_(std::move(webAddress)) {}
    void start();
    // False once the key has left the pages.
    bool key(Key key);
    int page() const { return page_; }

private:
    int count() const { return chipPage_.empty() ? kInfoPageCount : kInfoPageCount + 1; }
    void draw();

    TextConsole& console_;
    std::vector<std::string> chipPage_;
    std::string webAddress_;
    int page_ = 1;
};

// Clears the screen and writes page 1..4 from its first row down, each line
// from column 1 with the blanks before its text and a line end. A web
// address goes on page 2 below the keys (row 13 says what it is, row 14 has
// it: from column 5 when it fits, else whole from column 1 on, over the rows
// it needs, so that it is there to copy).
void drawInfoPage(TextConsole& console, int page, const std::string& webAddress = {});

// The page about the chip: its lines from row 2 down, each from column 1,
// and the way out and on at the foot, as on the other pages.
void drawChipPage(TextConsole& console, const std::vector<std::string>& lines);

// What a key does on a page of count: 0 to leave the pages, page + 1 (page
// 1 after the last) to turn, page itself for any other key or no key.
int infoPageAfterKey(int page, Key key, int count = kInfoPageCount);

}  // namespace rl
