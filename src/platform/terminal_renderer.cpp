/*
 * Keeps the screen equal to a console while redrawing only what changed. present is the entry: it
 * either shows the size notice, or applies the palette, lets drawGrid copy changed cells to stdscr
 * through putCell, and sends the result out with one doupdate. shadow_ records what drawGrid last
 * put on stdscr, so code that erases or overwrites stdscr must also clear shadowValid_;
 * showingNotice_ tells which of the two pictures is there. setUp comes before the first present
 * that draws a grid, and resize before a present that is told of the resize.
 */
#include "platform/terminal_renderer.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/curses_api.h"

namespace rl {

namespace {

// Text broken into lines of at most width columns at its spaces.
std::vector<std::string> wrap(const std::string& text, int width) {
    // Words are added greedily; one longer than width is not split and gets a line of its own. At
    // width 10, "aaaa bbbb cccc" gives "aaaa bbbb" (9 columns) and "cccc".
    std::vector<std::string> lines;
    std::string line;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

void TerminalRenderer::setUp() {
    glyphs_ = glyphsForLocale();
    colours_.setUp();
}

void TerminalRenderer::attach(TextConsole& console) {
    console_ = &console;
    // Another console may have the same generation number; without this, present could take it as
    // already shown.
    shadowValid_ = false;
}

void TerminalRenderer::putCell(int y, int x, const Cell& cell, bool modeSet) {
    const short pair = colours_.pairFor(cell.attr, modeSet);
    const Glyph& g = glyphs_[cell.ch];
    if (g.wide) {
        const wchar_t text[2] = {g.wc, L'\0'};
        cchar_t cc;
        setcchar(&cc, text, A_NORMAL, pair, nullptr);
        mvwadd_wch(stdscr, y, x, &cc);
    } else {
        mvwaddch(stdscr, y, x, g.narrow | static_cast<chtype>(COLOR_PAIR(pair)));
    }
}

void TerminalRenderer::resize(int fd) {
    winsize ws{};
    // On a failed call or a zero size curses keeps its old size, but the full repaint below is
    // still requested.
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resizeterm(ws.ws_row, ws.ws_col);
    // Makes the next doupdate repaint the whole terminal, since a resize may leave its contents
    // different from what curses believes.
    clearok(curscr, TRUE);
    werase(stdscr);
    shadowValid_ = false;
    showingNotice_ = false;
}

void TerminalRenderer::showNotice() {
    if (showingNotice_ && noticeRows_ == LINES && noticeCols_ == COLS) return;
    const std::string first = "Ravelock needs a terminal of at least " + std::to_string(TextConsole::kModeCols) +
                              " columns and " + std::to_string(TextConsole::kModeRows) + " rows;";
    const std::string second =
        "this one has " + std::to_string(COLS) + " columns and " + std::to_string(LINES) + " rows.";
    std::vector<std::string> lines;
    if (static_cast<int>(first.size() + 1 + second.size()) <= COLS) {
        lines.push_back(first + " " + second);
    } else {
        lines = wrap(first, COLS);
        for (std::string& l : wrap(second, COLS)) lines.push_back(std::move(l));
    }
    werase(stdscr);
    for (size_t i = 0; i < lines.size() && static_cast<int>(i) < LINES; ++i) {
        mvwaddnstr(stdscr, static_cast<int>(i), 0, lines[i].c_str(), COLS);
    }
    curs_set(0);
    showingNotice_ = true;
    noticeRows_ = LINES;
    noticeCols_ = COLS;
    shadowValid_ = false;
}

void TerminalRenderer::drawGrid(const TextConsole& con) {
    // The display mode counts as layout because it changes the colour pair putCell picks, which
    // comparing cells alone would not reveal.
    const bool layoutChanged = !shadowValid_ || con.rows() != shadowRows_ || con.cols() != shadowCols_ ||
                               con.displayModeSet() != shadowModeSet_;
    if (layoutChanged) {
        werase(stdscr);
        shadowRows_ = con.rows();
        shadowCols_ = con.cols();
        shadowModeSet_ = con.displayModeSet();
        // A cell no console can hold, so that every cell is drawn.
        shadow_.assign(static_cast<size_t>(shadowRows_) * static_cast<size_t>(shadowCols_), Cell{0, 0xFF});
        shadowValid_ = true;
    }
    const int rows = std::min(con.rows(), LINES), cols = std::min(con.cols(), COLS);
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            const Cell& cell = con.cell(r, c);
            // Row-major with the console's full width, not the clipped cols: at 80 columns, row 2,
            // column 3 is index 82.
            Cell& shown = shadow_[static_cast<size_t>(r - 1) * static_cast<size_t>(shadowCols_) + static_cast<size_t>(c - 1)];
            if (cell == shown) continue;
            putCell(r - 1, c - 1, cell, shadowModeSet_);
            shown = cell;
        }
    }
}

void TerminalRenderer::present(bool resized) {
    // Taken before the cases part, so beeps sound even while only the notice shows.
    int beeps = console_ != nullptr ? console_->takeBeeps() : 0;
    if (console_ == nullptr) {
        if (resized) doupdate();
    } else if (LINES < TextConsole::kModeRows || COLS < TextConsole::kModeCols) {
        if (!showingNotice_ || resized) {
            showNotice();
            wnoutrefresh(stdscr);
            doupdate();
        }
    } else {
        const TextConsole& con = *console_;
        const bool changed = resized || showingNotice_ || !shadowValid_ || con.generation() != shownGeneration_;
        if (changed) {
            if (showingNotice_) {
                werase(stdscr);
                showingNotice_ = false;
                shadowValid_ = false;
            }
            // Before drawGrid, so that the pairs its cells use are defined with the current
            // palette.
            colours_.apply(con);
            drawGrid(con);
            // The console counts rows and columns from 1 and curses from 0; the clamp keeps the
            // cursor on the visible part of the grid.
            const int row = std::clamp(con.cursorRow(), 1, std::min(con.rows(), LINES));
            const int col = std::clamp(con.cursorCol(), 1, std::min(con.cols(), COLS));
            wmove(stdscr, row - 1, col - 1);
            curs_set(1);
            wnoutrefresh(stdscr);
            doupdate();
            shownGeneration_ = con.generation();
        }
    }
    // A count of 5 sounds three times; the rest is not kept for a later call.
    for (beeps = std::min(beeps, 3); beeps > 0; --beeps) beep();
}

}  // namespace rl
