/*
 * Drives a TextConsole, a grid of character and attribute cells with a cursor, a colour, a scroll
 * region and a palette, and reads the result back. Rows and columns count from 1. Each test builds
 * its own console and calls setDisplayMode, which gives 30 by 80 cells with rows 1 to 29 as the
 * region. From there the order of calls matters, because cursor, colour and region carry over from
 * one call to the next.
 */
#include "core/text_console.h"

#include <gtest/gtest.h>

#include <string>

namespace rl {
namespace {

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The row's text with trailing blanks removed.
std::string trimmed(const TextConsole& con, int row) {
    std::string s = con.rowText(row);
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole string
    // is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST(TextConsole, DisplayModeStartsCleanAndStandard) {
    TextConsole con(40, 100);
    EXPECT_FALSE(con.displayModeSet());
    EXPECT_EQ(con.regionBottom(), 40);
    // Colour, text and palette are disturbed first, and the size starts at 40 by 100, so that the
    // checks below can tell a reset from values that were there anyway.
    con.setColor(5);
    con.writeText("junk");
    con.setPalette(1, 1, 2, 3);
    const uint64_t before = con.generation();
    con.setDisplayMode();
    EXPECT_GT(con.generation(), before);
    EXPECT_TRUE(con.displayModeSet());
    EXPECT_EQ(con.rows(), 30);
    EXPECT_EQ(con.cols(), 80);
    EXPECT_EQ(con.regionTop(), 1);
    EXPECT_EQ(con.regionBottom(), 29);
    EXPECT_EQ(con.cursorRow(), 1);
    EXPECT_EQ(con.cursorCol(), 1);
    for (int r = 1; r <= 30; ++r)
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(con.cell(r, c), (Cell{' ', 0})) << r << "," << c;
    const auto p = standardPalette();
    for (int a = 0; a < 16; ++a) EXPECT_EQ(con.palette(a), p[static_cast<size_t>(a)]) << a;
    // Levels run from 0 to 63. A colour bit adds 42 and the bright half adds 21 to all three
    // levels, so 14 is 42 + 21, 42 + 21, 0 + 21. Entry 6 is the exception, with its green at 21
    // instead of 42.
    EXPECT_EQ(p[1], (PaletteEntry{0, 0, 42}));
    EXPECT_EQ(p[6], (PaletteEntry{42, 21, 0}));
    EXPECT_EQ(p[7], (PaletteEntry{42, 42, 42}));
    EXPECT_EQ(p[8], (PaletteEntry{21, 21, 21}));
    EXPECT_EQ(p[14], (PaletteEntry{63, 63, 21}));
    EXPECT_EQ(p[15], (PaletteEntry{63, 63, 63}));
}

TEST(TextConsole, NewLineRules) {
    TextConsole con;
    con.setDisplayMode();
    // Setting a region also moves the cursor to its top row, hence row 5 without a locate.
    con.setScrollRegion(5, 10);
    EXPECT_EQ(con.cursorRow(), 5);
    // Mark rows 4 (above the region), 5 (its top), 10 (its bottom), 11 (below) and 30.
    for (int row : {4, 5, 6, 10, 11, 30}) {
        // The marks start in column 3, so the expected texts keep two leading blanks.
        con.locate(row, 3);
        con.writeText("r" + std::to_string(row));
    }

    con.locate(7, 20);
    con.newLine();  // inside the region: one row down, column 1
    EXPECT_EQ(con.cursorRow(), 8);
    EXPECT_EQ(con.cursorCol(), 1);
    EXPECT_EQ(trimmed(con, 10), "  r10");  // nothing moved

    con.locate(10, 40);
    con.newLine();  // on the region's bottom row: the region scrolls, the cursor stays
    EXPECT_EQ(con.cursorRow(), 10);
    EXPECT_EQ(con.cursorCol(), 1);
    EXPECT_EQ(trimmed(con, 4), "  r4");
    EXPECT_EQ(trimmed(con, 5), "  r6");  // the top row's content is lost
    EXPECT_EQ(trimmed(con, 9), "  r10");
    EXPECT_EQ(trimmed(con, 10), "");       // bottom row blank in attribute 0
    EXPECT_EQ(con.cell(10, 3).attr, 0);
    EXPECT_EQ(trimmed(con, 11), "  r11");  // rows outside the region stay
    EXPECT_EQ(trimmed(con, 30), "  r30");

    con.locate(30, 50);
    // The scroll before this one left r10 on row 9; this one takes it to row 8.
    con.newLine();  // from the last row: to the region's bottom row, which then scrolls
    EXPECT_EQ(con.cursorRow(), 10);
    EXPECT_EQ(trimmed(con, 8), "  r10");
    EXPECT_EQ(trimmed(con, 30), "  r30");

    // Once the region reaches row 30, a line end there scrolls rows 1 to 30 instead of sending the
    // cursor back up to row 10.
    con.setScrollRegion(1, 30);
    con.locate(30, 1);
    con.newLine();  // the last row is the region's bottom: the whole screen scrolls
    EXPECT_EQ(con.cursorRow(), 30);
    EXPECT_EQ(trimmed(con, 29), "  r30");
    EXPECT_EQ(trimmed(con, 30), "");
}

TEST(TextConsole, WritingWrapsBeforeColumn81AndClearKeepsRegion) {
    TextConsole con;
    con.setDisplayMode();
    con.setScrollRegion(1, 28);
    con.setColor(14);
    con.locate(3, 79);
    con.writeText("ab");  // columns 79 and 80; the cursor waits past the edge
    EXPECT_EQ(con.cursorRow(), 3);
    // The string counts from 0, so index 78 is column 79.
    EXPECT_EQ(con.rowText(3).substr(78), "ab");
    EXPECT_EQ(con.cell(3, 80), (Cell{'b', 14}));
    con.writeText("c");  // would fall on column 81: a line end first
    EXPECT_EQ(con.cursorRow(), 4);
    EXPECT_EQ(con.cursorCol(), 2);
    EXPECT_EQ(con.cell(4, 1), (Cell{'c', 14}));

    con.locate(28, 80);
    // x still fits in column 80 of row 28; the line end before y then carries it up to row 27.
    con.writeText("xy");  // the wrap from the region's bottom row scrolls it
    EXPECT_EQ(con.cursorRow(), 28);
    EXPECT_EQ(con.cell(27, 80).ch, 'x');
    EXPECT_EQ(con.cell(28, 1).ch, 'y');

    con.setScrollRegion(5, 20);
    con.locate(12, 12);
    // The text left by now is on rows 2, 3, 27 and 28, all outside the region 5 to 20, so the
    // blank rows below show that the clear covers the whole screen.
    con.clearScreen();
    EXPECT_EQ(con.cursorRow(), 5);
    EXPECT_EQ(con.cursorCol(), 1);
    EXPECT_EQ(con.regionTop(), 5);
    EXPECT_EQ(con.regionBottom(), 20);
    for (int r = 1; r <= 30; ++r) ASSERT_EQ(trimmed(con, r), "") << r;
}

TEST(TextConsole, OutOfRangeRequestsAreHeldOnTheScreen) {
    TextConsole con;
    con.setDisplayMode();
    con.locate(0, 0);
    EXPECT_EQ(con.cursorRow(), 1);
    EXPECT_EQ(con.cursorCol(), 1);
    con.locate(99, 200);
    EXPECT_EQ(con.cursorRow(), 30);
    EXPECT_EQ(con.cursorCol(), 80);
    con.setScrollRegion(20, 10);  // top below bottom: ignored
    EXPECT_EQ(con.regionTop(), 1);
    EXPECT_EQ(con.regionBottom(), 29);
    // 19 modulo 16 is 3; 99 is cut to 63 and -4 raised to 0.
    con.setPalette(19, 99, -4, 10);  // attribute taken modulo 16, levels limited
    EXPECT_EQ(con.palette(3), (PaletteEntry{63, 0, 10}));
    EXPECT_EQ(con.cell(0, 81), (Cell{}));
    con.beep();
    con.beep();
    // Taking the beeps also sets their count back to 0, so a second call finds none.
    EXPECT_EQ(con.takeBeeps(), 2);
    EXPECT_EQ(con.takeBeeps(), 0);
}

TEST(TextConsole, FrameDrawingGivesTheMainScreenBorders) {
    TextConsole con;
    con.setDisplayMode();
    const std::string status =
        "    < F1 > info                                        < F7 > exit      ZENKA";
    ASSERT_EQ(status.size(), 77u);
    con.locate(30, 1);
    con.setColor(3);
    con.writeText(status);
    // From row 30 this lands on row 29 and scrolls the region, which is still blank; the status
    // row lies outside it and stays.
    con.newLine();
    // The region has to reach row 30 before row 29 is drawn: with 29 as its bottom, the line end
    // after each underscore would scroll the row away.
    con.setScrollRegion(1, 30);
    con.setColor(14);
    for (int col = 1; col <= 80; ++col) {
        con.locate(29, col);
        con.writeText("_");
        // After column 80 the cursor waits past the edge, and the line end must still move it down
        // one row only; a second one would scroll the finished rows up.
        con.newLine();
    }
    // Leaves rows 29 and 30 outside the region, so later scrolling cannot move them.
    con.setScrollRegion(1, 28);
    for (int col = 1; col <= 80; ++col) {
        con.locate(1, col);
        con.writeText("\xB0");
        con.newLine();
    }
    con.setColor(3);
    con.locate(1, 23);
    // 22 characters, which replace columns 23 to 44 of the border and leave 22 shaded cells before
    // them and 36 after.
    con.writeText(" Ravelock  vers 1501  ");
    con.newLine();
    con.setColor(14);
    con.locate(2, 23);
    con.writeText(repeat('-', 35));
    con.newLine();
    con.setColor(7);

    EXPECT_EQ(con.rowText(1), repeat('\xB0', 22) + " Ravelock  vers 1501  " + repeat('\xB0', 36));
    EXPECT_EQ(con.rowText(2), repeat(' ', 22) + repeat('-', 35) + repeat(' ', 23));
    EXPECT_EQ(con.rowText(29), repeat('_', 80));
    EXPECT_EQ(con.rowText(30), status + "   ");
    for (int r = 3; r <= 28; ++r) EXPECT_EQ(trimmed(con, r), "") << r;
    EXPECT_EQ(con.cell(1, 1).attr, 14);
    EXPECT_EQ(con.cell(1, 23).attr, 3);
    EXPECT_EQ(con.cell(1, 44).attr, 3);
    EXPECT_EQ(con.cell(1, 45).attr, 14);
    EXPECT_EQ(con.cell(2, 23).attr, 14);
    EXPECT_EQ(con.cell(29, 80).attr, 14);
    EXPECT_EQ(con.cell(30, 5).attr, 3);
    EXPECT_EQ(con.regionTop(), 1);
    EXPECT_EQ(con.regionBottom(), 28);
    EXPECT_EQ(con.cursorRow(), 3);
    EXPECT_EQ(con.color(), 7);
}

}  // namespace
}  // namespace rl
