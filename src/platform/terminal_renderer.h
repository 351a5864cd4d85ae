// Draws a TextConsole through curses: its grid at the top-left corner, only
// the cells that differ from what the terminal already shows (a shadow of
// the grid is kept), or a notice while the terminal is smaller than
// 80 x 30; then the cursor and the console's beeps.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text_console.h"
#include "platform/terminal_colours.h"
#include "platform/terminal_glyphs.h"

namespace rl {

class TerminalRenderer {
public:
    // The glyphs and colours the terminal can show, once curses is set up.
    void setUp();
    ColourMode colourMode() const { return colours_.mode(); }

    // The console to show; it must outlive the renderer or the next attach.
    void attach(TextConsole& console);
    // After the window's size changed: takes the new size from the terminal
    // fd and draws everything afresh at the next present.
    void resize(int fd);
    // Brings the terminal up to date with the console: palette changes,
    // changed cells, beeps and the cursor; everything after a resize.
    void present(bool resized);

private:
    void putCell(int y, int x, const Cell& cell, bool modeSet);
    void showNotice();
    void drawGrid(const TextConsole& con);

    GlyphTable glyphs_{};
    ColourMapping colours_;

    TextConsole* console_ = nullptr;
    std::vector<Cell> shadow_;  // what the grid part of the screen holds
    int shadowRows_ = 0, shadowCols_ = 0;
    bool shadowModeSet_ = false;
    bool shadowValid_ = false;
    uint64_t shownGeneration_ = 0;
    bool showingNotice_ = false;
    int noticeRows_ = 0, noticeCols_ = 0;
};

}  // namespace rl
