// The colours the program gives the rows it writes on the main screen
// itself (beside the screen's own drawing, which tests/tui/screens_test.cpp
// holds cell for cell): the rig's row 4 and the web panel's row 5 in the
// title's colour 3, a value entry's prompt in the frame's colour 14, and the
// value it leaves in the fields' colour 7; in a real terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/program_run.h"

namespace rl::test {
namespace {

// The palette the program sets, as 0..63 levels: the attribute whose colour
// a cell shows, or -1.
int attributeOf(const Rgb& c) {
    static const struct {
        int attr, r, g, b;
    } kColours[] = {{0, 0, 0, 45}, {3, 0, 50, 40}, {7, 42, 42, 42}, {14, 50, 50, 0}};
    for (const auto& k : kColours) {
        const auto near = [](int got, int level) { return std::abs(got - level * 255 / 63) <= 4; };
        if (near(c.r, k.r) && near(c.g, k.g) && near(c.b, k.b)) return k.attr;
    }
    return -1;
}

// The attributes of the written (not blank) cells of a row from column from
// on, as one digit string ("3" for 3, "e" for 14), so that a wrong cell shows
// where it is.
std::string attributesOfRow(TerminalSession& t, int row, int from = 1) {
    std::string out;
    for (int col = from; col <= 80; ++col) {
        const ScreenCell c = t.cell(row, col);
        if (c.text == " ") continue;
        const int a = attributeOf(c.fg);
        out += a < 0 ? '?' : "0123456789abcdef"[a];
    }
    return out;
}

// The number of written cells of a row's text.
size_t writtenCells(const std::string& text) {
    size_t n = 0;
    for (char ch : text) n += ch != ' ';
    return n;
}

TEST(ScreenColoursE2E, NetworkRowsEntryPromptAndTheValueLeft) {
    ProgramRun run(std::string(kDefaultLine), {"--listen=127.0.0.1:0", "--http=127.0.0.1:0"});
    TerminalSession& t = run.term();
    ASSERT_TRUE(run.waitMainScreen()) << t.screenText();
    // Each row whole: the rig's ends in its clients, the panel's address in a slash.
    ASSERT_TRUE(t.waitForText(4, " clients")) << t.screenText();
    ASSERT_TRUE(t.waitUntil([&] {
        const std::string row = t.trimmedRow(5);
        return row.find("web: http://127.0.0.1:") != std::string::npos && row.back() == '/';
    })) << t.screenText();
    const std::string remote = t.trimmedRow(4), web = t.trimmedRow(5);
    EXPECT_EQ(attributesOfRow(t, 4), std::string(writtenCells(remote), '3')) << remote;
    EXPECT_EQ(attributesOfRow(t, 5), std::string(writtenCells(web), '3')) << web;

    t.send("1");
    ASSERT_TRUE(t.waitForText(8, "fs / MHz : ?")) << t.screenText();
    const std::string prompt = t.trimmedRow(8).substr(29);
    EXPECT_EQ(attributesOfRow(t, 8, 30), std::string(writtenCells(prompt), 'e')) << prompt;

    t.send("435\r");
    ASSERT_TRUE(t.waitForText(10, "1.  fs = 435.000010 MHz")) << t.screenText();
    const std::string field = t.trimmedRow(10);
    EXPECT_EQ(attributesOfRow(t, 10), std::string(writtenCells(field), '7')) << field;
    // The rows the network writes keep their colour after the update.
    EXPECT_EQ(attributesOfRow(t, 4)[0], '3');
    EXPECT_EQ(attributesOfRow(t, 5)[0], '3');
}

}  // namespace
}  // namespace rl::test
