/*
 * Keeps a screen of character cells in memory and applies text, colour, cursor and scrolling
 * operations to it. Cells lie row after row in one vector, reached through 1-based coordinates.
 * Text goes in at the cursor in the current colour and wraps through newLine(), which scrolls only
 * the rows of the region. Beeps are counted apart from the generation counter until they are
 * taken.
 */
#include "core/text_console.h"

#include <algorithm>

namespace rl {

namespace {

const Cell kBlank{};  // a blank in attribute 0

}  // namespace

std::array<PaletteEntry, 16> standardPalette() {
    // Attribute bits: 1 blue, 2 green, 4 red, 8 bright. Dark colours use level
    // 42, the bright ones add 21 to every channel; brown (6) halves its green.
    std::array<PaletteEntry, 16> p{};
    // Attribute 12 (8 + 4) has base 21, so red is 63 while green and blue are 21.
    for (int a = 0; a < 16; ++a) {
        const uint8_t base = (a & 8) ? 21 : 0;
        auto level = [&](int bit) { return static_cast<uint8_t>(base + ((a & bit) ? 42 : 0)); };
        p[static_cast<size_t>(a)] = {level(4), level(2), level(1)};
    }
    p[6].g = 21;
    return p;
}

TextConsole::TextConsole(int rows, int cols)
    : rows_(std::max(1, rows)),
      cols_(std::max(1, cols)),
      cells_(static_cast<size_t>(rows_) * static_cast<size_t>(cols_)),
      palette_(standardPalette()),
      bottom_(rows_) {}

// Has no range check: the clamps on row_ and the wrap before each write keep the cursor inside the
// grid.
Cell& TextConsole::at(int row, int col) {
    return cells_[static_cast<size_t>(row - 1) * static_cast<size_t>(cols_) + static_cast<size_t>(col - 1)];
}

const Cell& TextConsole::cell(int row, int col) const {
    if (row < 1 || row > rows_ || col < 1 || col > cols_) return kBlank;
    return cells_[static_cast<size_t>(row - 1) * static_cast<size_t>(cols_) + static_cast<size_t>(col - 1)];
}

std::string TextConsole::rowText(int row) const {
    std::string s;
    if (row < 1 || row > rows_) return s;
    s.reserve(static_cast<size_t>(cols_));
    for (int c = 1; c <= cols_; ++c) s.push_back(static_cast<char>(cell(row, c).ch));
    return s;
}

void TextConsole::setDisplayMode() {
    rows_ = kModeRows;
    cols_ = kModeCols;
    cells_.assign(static_cast<size_t>(rows_) * static_cast<size_t>(cols_), Cell{});
    palette_ = standardPalette();
    top_ = 1;
    // The last row stays outside the region, so scrolling leaves it alone.
    bottom_ = rows_ - 1;
    row_ = 1;
    col_ = 1;
    modeSet_ = true;
    ++generation_;
}

void TextConsole::setPalette(int attr, int r, int g, int b) {
    auto level = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 63)); };
    palette_[static_cast<size_t>(attr & 15)] = {level(r), level(g), level(b)};
    ++generation_;
}

void TextConsole::setColor(int attr) { color_ = attr & 15; }

void TextConsole::clearScreen() {
    // Rows outside the region are blanked too, though the cursor goes to the region's top.
    std::fill(cells_.begin(), cells_.end(), Cell{});
    row_ = top_;
    col_ = 1;
    ++generation_;
}

void TextConsole::locate(int row, int col) {
    // Callers keep to the region and the last row; anything else is held on
    // the screen rather than refused.
    row_ = std::clamp(row, 1, rows_);
    col_ = std::clamp(col, 1, cols_);
    ++generation_;
}

void TextConsole::setScrollRegion(int top, int bottom) {
    top = std::clamp(top, 1, rows_);
    bottom = std::clamp(bottom, 1, rows_);
    if (top > bottom) return;
    top_ = top;
    bottom_ = bottom;
    row_ = top_;
    col_ = 1;
    ++generation_;
}

void TextConsole::writeText(std::string_view cp437) {
    for (const char ch : cp437) {
        // Wrapping waits for the next character: text ending in the last column leaves col_ at
        // cols_ + 1 and scrolls nothing yet.
        if (col_ > cols_) newLine();
        at(row_, col_) = Cell{static_cast<uint8_t>(ch), static_cast<uint8_t>(color_)};
        ++col_;
    }
    ++generation_;
}

void TextConsole::scrollRegionUp() {
    const auto width = static_cast<std::ptrdiff_t>(cols_);
    auto rowBegin = [&](int row) { return cells_.begin() + static_cast<std::ptrdiff_t>(row - 1) * width; };
    // The destination lies before the source, so a forward copy is right. A one-row region copies
    // nothing and is just blanked.
    std::copy(rowBegin(top_ + 1), rowBegin(bottom_ + 1), rowBegin(top_));
    std::fill(rowBegin(bottom_), rowBegin(bottom_ + 1), Cell{});
}

void TextConsole::newLine() {
    col_ = 1;
    // With region 1 to 29 on 30 rows, a line break on row 30 moves to row 29 and scrolls the
    // region once.
    if (row_ == rows_) row_ = bottom_;
    if (row_ == bottom_) {
        scrollRegionUp();
    } else if (row_ < rows_) {
        ++row_;
    }
    ++generation_;
}

void TextConsole::beep() { ++beeps_; }

int TextConsole::takeBeeps() {
    const int n = beeps_;
    beeps_ = 0;
    return n;
}

}  // namespace rl
