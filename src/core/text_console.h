// The text console: a grid of code-page-437 cells with a cursor, a current
// colour, a scroll region and a 16-entry palette. The grid is the truth; a
// renderer (platform/terminal.h) shows it in the real terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rl {

struct Cell {
    uint8_t ch = ' ';   // code page 437
    uint8_t attr = 0;   // 0..15
    bool operator==(const Cell&) const = default;
};

struct PaletteEntry {
    uint8_t r = 0, g = 0, b = 0;  // 0..63 each
    bool operator==(const PaletteEntry&) const = default;
};

class TextConsole {
public:
    static constexpr int kModeRows = 30;
    static constexpr int kModeCols = 80;

    // The text display the program starts in: rows x cols cells, default
    // colours, no display mode set yet.
    TextConsole(int rows = kModeRows, int cols = kModeCols);

    // Operations every screen relies on. Rows and columns are 1-based.
    void setDisplayMode();
    void setPalette(int attr, int r, int g, int b);
    void setColor(int attr);
    void clearScreen();
    void locate(int row, int col);
    void setScrollRegion(int top, int bottom);
    void writeText(std::string_view cp437);
    void newLine();
    // Asks the renderer for an audible signal.
    void beep();

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int cursorRow() const { return row_; }
    int cursorCol() const { return col_; }
    int color() const { return color_; }
    int regionTop() const { return top_; }
    int regionBottom() const { return bottom_; }
    // True after setDisplayMode: the 80 x 30 colour display with its palette.
    bool displayModeSet() const { return modeSet_; }
    const Cell& cell(int row, int col) const;
    PaletteEntry palette(int attr) const { return palette_.at(static_cast<size_t>(attr & 15)); }
    // The characters of one row, code page 437, all columns.
    std::string rowText(int row) const;

    // Incremented by every change of cells, palette or mode, so a renderer
    // can tell whether there is anything new to show.
    uint64_t generation() const { return generation_; }
    // Beeps asked for and not yet sounded; the renderer takes them.
    int takeBeeps();

private:
    Cell& at(int row, int col);
    void scrollRegionUp();

    int rows_, cols_;
    std::vector<Cell> cells_;
    std::array<PaletteEntry, 16> palette_{};
    int row_ = 1, col_ = 1;
    int color_ = 7;
    int top_ = 1, bottom_;
    bool modeSet_ = false;
    uint64_t generation_ = 0;
    int beeps_ = 0;
};

// The standard 16-colour VGA palette (levels 0, 21, 42, 63).
std::array<PaletteEntry, 16> standardPalette();

}  // namespace rl
