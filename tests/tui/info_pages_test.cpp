/*
 * Checks the four built-in information pages twice over: first on an in-memory console, where
 * text, columns, colours and cursor are compared with a table of expected rows, then in a
 * pseudo-terminal, where a child process runs the pager and receives typed bytes. The table is
 * shared by the layout and colour tests, and the console tests begin from a screen filled with '#'
 * so that leftovers show. The key rules are tested as a plain page-and-key function before the
 * terminal tests send the same sort of keys through the pager. In the terminal tests the child
 * reports its console state after the pages are left, then stays alive until one more key arrives,
 * so the parent must send that key before waiting for the exit.
 */
#include "tui/info_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "core/text_console.h"
#include "support/files.h"
#include "support/key_wait.h"
#include "support/keys.h"
#include "support/terminal_session.h"

namespace rl {
namespace {

// A row of a page: the column its text begins in and the text; nullptr for
// the lines whose wording is our own (only their place is fixed).
struct Row {
    // Both count from 1, as TextConsole::locate does, so text in column 5 has four blanks before
    // it.
    int row, col;
    const char* text;
};

// The expected layout of one page. A row of the 30 that has no entry must be blank, so a line
// added to a page needs an entry here too.
struct PageCase {
    int page;
    // The cursor must end one row below this one, in column 1.
    int lastRow;  // the row of the page's last line
    std::vector<Row> rows;
};

// Entries stand in page order, because the colour test finds page n at index n - 1. The table is
// static, so references and pointers to its rows stay valid after the call.
const std::vector<PageCase>& pages() {
    static const std::vector<PageCase> p = {
        {1,
         26,
         {
             {3, 5, "****   Remarks on Ravelock         ****"},
             {4, 12, nullptr},
             {6, 5, "This program generates serial codes needed to load the  division"},
             {7, 5, "numbers R, A and N to an IC via a parallel Centronics type I/O-port."},
             {9, 5, "Suits for MB1501, MB1502, LMX1501"},
             {11, 5, "Following datalines are used for pulse outputs:"},
             {13, 5, "Data:        D4   (pin 6)"},
             {14, 5, "Clock:       D3   (pin 5)"},
             {15, 5, "Enable:      D1   (pin 3)"},
             {16, 5, "Trigg:       D0   (pin 2),  for an external oscilloscope etc."},
             {18, 5, "Intermediate frequency is given with a minus sign, when LO-frequency"},
             {19, 5, "is lower than signal frequency and positive in other case."},
             {20, 5, "For TX-case, 0 can be given for the IF."},
             {22, 5, "Use numbers or representative small letters to give input values."},
             {23, 5, "The program updates the frequency after any change."},
             {26, 49, "(esc out  space bar more)"},
         }},
        {2,
         17,
         {
             {3, 5, "Stroke the following keys to input values:"},
             {5, 5, "<1> or <s>   fs   signal frequency / MHz"},
             {6, 5, "<2> or <i>   fi   intermediate frequency / MHz"},
             {7, 5, "<3> or <c>   c    frequency shift / channels"},
             {8, 5, "<4> or <t>   t    time on one frequency in hopping mode"},
             {9, 5, "<5> or <o>   fo   ref.oscillator frequency / MHz"},
             {10, 5, "<6> or <r>   R    reference oscillator division ratio"},
             {11, 5, "<7> or <l>   LPT  address of the parallel port (in decimal)"},
             {17, 50, "(esc out  space bar more)"},
         }},
        {3,
         12,
         {
             {3, 5, "The reference frequency to the phase detector is fo / R."},
             {4, 5, "It is the minimum frequency step available ( c = 1 ). "},
             {6, 5, "VCO frequency fv = Ntot * fo / R"},
             {8, 22, "= ( N * 128 + A ) * fo / R"},
             {12, 42, "(esc out  space bar more)"},
         }},
        {4,
         23,
         {
             {5, 14, "****         A note to the user           ****"},
             {7, 5, nullptr},
             {9, 5, nullptr},
             {10, 5, nullptr},
             {12, 5, nullptr},
             {13, 5, nullptr},
             {14, 5, nullptr},
             {15, 5, nullptr},
             {17, 20, nullptr},
             {18, 20, nullptr},
             {19, 20, nullptr},
             {21, 5, nullptr},
             {23, 41, "(esc. out   spacebar back)"},
         }},
    };
    return p;
}

// Console rows read back at their full 80 columns, so the padding has to go before a comparison
// with a shorter text. Only spaces are removed; an all-blank row becomes "".
std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The main screen's state when the pages open: every row written (so the
// clear shows), scroll region 1 to 28, a colour of the caller.
TextConsole filledConsole(int color) {
    TextConsole c;
    c.setDisplayMode();
    c.setScrollRegion(1, 30);
    for (int row = 1; row <= 30; ++row) {
        c.locate(row, 1);
        // Exactly 80 characters fill the row, so a cell that a page neither clears nor overwrites
        // reads back as '#'.
        c.writeText(std::string(80, '#'));
    }
    c.setScrollRegion(1, 28);
    c.setColor(color);
    return c;
}

TEST(InfoPages, EveryRowAtItsColumn) {
    for (const PageCase& p : pages()) {
        SCOPED_TRACE("page " + std::to_string(p.page));
        TextConsole c = filledConsole(7);
        drawInfoPage(c, p.page);
        std::map<int, const Row*> byRow;
        // The map points into the static table and copies nothing. Two entries for the same row
        // would leave only the later one checked.
        for (const Row& r : p.rows) byRow[r.row] = &r;
        for (int row = 1; row <= 30; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            const std::string text = c.rowText(row);
            // This one is an ASSERT because the checks below index into the row by column, which
            // needs its full width.
            ASSERT_EQ(text.size(), 80u);
            const auto it = byRow.find(row);
            if (it == byRow.end()) {
                EXPECT_EQ(trimRight(text), "") << "blank row";
                continue;
            }
            const Row& r = *it->second;
            // The row must be blank up to the column before its text: column 22 gives 21 spaces.
            const std::string lead(static_cast<size_t>(r.col - 1), ' ');
            EXPECT_EQ(text.substr(0, lead.size()), lead);
            if (r.text != nullptr) {
                // Both sides are trimmed because an expected text can itself end in a blank, as
                // row 4 of page 3 does; trailing blanks cannot be told from padding.
                EXPECT_EQ(trimRight(text), trimRight(lead + r.text));
            } else {
                EXPECT_NE(text[static_cast<size_t>(r.col - 1)], ' ') << "our own line starts in its column";
            }
        }
        // One line per row from the first down: the cursor ends below the last
        // line, and the region never scrolled.
        EXPECT_EQ(c.cursorRow(), p.lastRow + 1);
        EXPECT_EQ(c.cursorCol(), 1);
        EXPECT_EQ(c.regionTop(), 1);
        EXPECT_EQ(c.regionBottom(), 28);
    }
}

// Covers the rows whose text is nullptr in the table: their wording may change, but these key
// words have to stay.
TEST(InfoPages, OurOwnWordingNamesTheProjectAndFits) {
    TextConsole c = filledConsole(7);
    drawInfoPage(c, 1);
    EXPECT_NE(c.rowText(4).find("Ravelock"), std::string::npos);
    EXPECT_NE(c.rowText(4).find("README"), std::string::npos);
    drawInfoPage(c, 4);
    std::string all;
    // The newline between rows keeps a word from being found across the end of one row and the
    // start of the next.
    for (int row = 7; row <= 21; ++row) all += c.rowText(row) + "\n";
    EXPECT_NE(all.find("Ravelock"), std::string::npos);
    EXPECT_NE(all.find("README"), std::string::npos);
    EXPECT_NE(all.find("warranty"), std::string::npos);
    EXPECT_NE(c.rowText(21).find("README"), std::string::npos) << "the download line";
    // Nothing wrapped: every line fitted its row.
    EXPECT_EQ(trimRight(c.rowText(24)), "");
}

// With the web panel, page 2 has its address below the keys: one that fits
// from column 5 on row 14, a longer one (with its token) whole from column 1
// over the rows it needs, so that it can be copied; the rest of the page
// stays where it was.
TEST(InfoPages, PageTwoHasTheWebPanelsWholeAddress) {
    // With 64 characters, the token pushes the address past the 76 columns left from column 5,
    // which forces the layout that starts in column 1.
    const std::string token(64, 'f');
    // The rows follow from the 80-column width. In the second case the part before the token has
    // 25 characters, so 55 of the token fit on row 14 and 9 go to row 15. The third address has
    // 234 characters: 80 + 80 + 74, ending on row 16, the last one above the foot.
    const struct {
        std::string address;
        const char* heading;
        std::vector<std::string> rows;  // from row 14, right blanks trimmed
    } cases[] = {
        {"http://127.0.0.1:8532/", "    The web panel's address:", {"    http://127.0.0.1:8532/"}},
        {"http://bench:8532/?token=" + token,
         "    The web panel's address, its token included:",
         {"http://bench:8532/?token=" + token.substr(0, 55), token.substr(55)}},
        {"http://" + std::string(150, 'h') + ":8532/?token=" + token,
         "    The web panel's address, its token included:",
         {"http://" + std::string(73, 'h'), std::string(77, 'h') + ":85", "32/?token=" + token}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        TextConsole console = filledConsole(7);
        drawInfoPage(console, 2, c.address);
        EXPECT_EQ(trimRight(console.rowText(13)), c.heading);
        std::string joined;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(trimRight(console.rowText(14 + static_cast<int>(i))), c.rows[i]);
            joined += trimRight(console.rowText(14 + static_cast<int>(i)));
        }
        // Joining the rows must give back the address without a gap or an added character. The
        // search for "http" skips the four blanks of the indented form.
        EXPECT_EQ(joined.substr(joined.find("http")), c.address);
        // The keys above, the foot below, as without the address.
        EXPECT_EQ(trimRight(console.rowText(11)), "    <7> or <l>   LPT  address of the parallel port (in decimal)");
        EXPECT_EQ(trimRight(console.rowText(12)), "");
        // Rows between the address and the foot stay blank. A one-row address leaves 15 and 16 to
        // check; a three-row one leaves none, and the loop does not run.
        for (int row = 14 + static_cast<int>(c.rows.size()); row <= 16; ++row) {
            EXPECT_EQ(trimRight(console.rowText(row)), "") << row;
        }
        EXPECT_EQ(trimRight(console.rowText(17)), std::string(49, ' ') + "(esc out  space bar more)");
        EXPECT_EQ(console.cursorRow(), 18);
    }
    // The other pages have none.
    TextConsole console = filledConsole(7);
    // An address passed for a page other than 2 has to be ignored.
    drawInfoPage(console, 3, "http://127.0.0.1:8532/");
    for (int row = 1; row <= 30; ++row) EXPECT_EQ(console.rowText(row).find("http"), std::string::npos) << row;
}

// Colour 14 is set beforehand because it differs from page 4's own 7, so a page that keeps the
// caller's colour can be told from one that sets its own.
TEST(InfoPages, PagesOneToThreeUseTheCurrentColourPageFourSevens) {
    for (int page = 1; page <= 4; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        TextConsole c = filledConsole(14);
        drawInfoPage(c, page);
        const PageCase& p = pages()[static_cast<size_t>(page - 1)];
        // The first expected row has its text in the table on every page, so its cell holds a
        // written character with the page's colour.
        const Row& first = p.rows.front();
        const int want = page == 4 ? 7 : 14;
        EXPECT_EQ(c.cell(first.row, first.col).attr, want);
        // The console's current colour is checked as well as the cell: page 4 leaves 7 set and
        // does not put the caller's 14 back.
        EXPECT_EQ(c.color(), want);
        // The clear left every other cell blank in attribute 0.
        EXPECT_EQ(c.cell(29, 1), (Cell{' ', 0}));
        // Row 30 lies below the scroll region, which ends at 28, and was filled with '#', so this
        // shows that the clear covers the whole screen and not just the region.
        EXPECT_EQ(c.cell(30, 80), (Cell{' ', 0}));
    }
}

// infoPageAfterKey returns the page to show next: 0 means leave, and the page it was given means
// that the key is dropped. Letters are case-sensitive: 'A' leaves and 'Q' turns, while 'a' and 'q'
// do nothing.
TEST(InfoPages, KeysTurnOrLeave) {
    using test::ch;
    struct KeyCase {
        Key key;
        // Pages 1 and 4 are the two ends: turning goes from 1 to 2, but from 4 round to 1.
        int onPage1, onPage4;
    };
    const std::vector<KeyCase> cases = {
        {Key::F7, 0, 0},  // F7 leaves (and does not end the program)
        {ch('A'), 0, 0},
        {Key::Esc, 0, 0},
        {Key::PgDn, 2, 1},
        {ch('Q'), 2, 1},
        {ch(' '), 2, 1},
        {Key(), 1, 4},
        {ch('a'), 1, 4},
        {ch('q'), 1, 4},
        {Key::Enter, 1, 4},
        {Key::F1, 1, 4},
        {Key::Down, 1, 4},
        {ch('x'), 1, 4},
    };
    for (const KeyCase& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.key));
        EXPECT_EQ(infoPageAfterKey(1, k.key), k.onPage1);
        EXPECT_EQ(infoPageAfterKey(4, k.key), k.onPage4);
    }
    // The middle pages, which the table leaves out, simply go on to the next number.
    EXPECT_EQ(infoPageAfterKey(2, Key::Space), 3);
    EXPECT_EQ(infoPageAfterKey(3, Key::Space), 4);
}

// ---------------------------------------------------------------------------
// The pages in a real terminal

using test::Key;
using test::TerminalSession;

// The child: the main screen's state (80 x 30 display, region 1 to 28,
// colour 7, something on rows 29 and 30), then the pages; once they are left
// it reports the console's state on row 30 and waits for a key.
int pagesChild() {
    Terminal terminal;
    TextConsole console;
    terminal.attach(console);
    console.setDisplayMode();
    console.setScrollRegion(1, 30);
    console.locate(29, 1);
    console.writeText("main screen row 29");
    console.setScrollRegion(1, 28);
    console.setColor(7);
    console.locate(30, 1);
    console.writeText("main screen row 30");
    InfoPager pager(console);
    pager.start();
    // All the work is in the condition. The loop ends when readKey returns no key or when the
    // pager says the pages are left. The type is written rl::Key because the using-declaration
    // above makes plain Key mean test::Key here.
    for (rl::Key key; !(key = test::readKey(terminal)).isNone() && pager.key(key);) {
    }
    char report[80];
    // The text is formatted before locate moves the cursor, so it reports the position the pager
    // left behind.
    std::snprintf(report, sizeof report, "left: region %d-%d cursor %d,%d", console.regionTop(),
                  console.regionBottom(), console.cursorRow(), console.cursorCol());
    console.locate(30, 1);
    console.writeText(report);
    // Keeps the process and its last screen alive until the test has read the report and sends a
    // key.
    test::readKey(terminal);
    return 0;
}

// The page a terminal shows, told by a line only that page has.
int shownPage(const TerminalSession& t) {
    if (t.trimmedRow(3).find("Remarks on Ravelock") != std::string::npos) return 1;
    if (t.trimmedRow(3).find("Stroke the following keys") != std::string::npos) return 2;
    if (t.trimmedRow(3).find("The reference frequency") != std::string::npos) return 3;
    if (t.trimmedRow(5).find("A note to the user") != std::string::npos) return 4;
    // No page is recognised, for example when the screen has been cleared and the heading has not
    // arrived yet; callers can go on polling.
    return 0;
}

// Waits for the page and for the rest of its output.
bool showsPage(TerminalSession& t, int page) {
    // The heading can arrive before the rest of the page, hence the second wait. Its result is not
    // used: the return value tells only whether the heading appeared.
    const bool shown = t.waitUntil([&] { return shownPage(t) == page; }, 5000);
    t.waitForQuiet(100, 3000);
    return shown;
}

// CPU seconds the process has used (user + system).
double cpuSeconds(pid_t pid) {
    const std::string all = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The second field of the stat line is the program name in parentheses, which may itself
    // contain spaces or ')'. Parsing therefore starts two characters after the last ')', at field
    // 3.
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    // The counter is the field number as proc(5) counts them: 14 is user time and 15 system time,
    // both in clock ticks.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(InfoPagesTerminal, TurnsWithSpaceQAndPgDnOtherKeysDropped) {
    TerminalSession t(pagesChild);
    ASSERT_TRUE(showsPage(t, 1)) << t.screenText();
    EXPECT_EQ(t.trimmedRow(3), "    ****   Remarks on Ravelock         ****");
    EXPECT_EQ(t.trimmedRow(29), "") << "the page clear erases the main screen";
    EXPECT_EQ(t.trimmedRow(30), "");

    // Waiting on a page sleeps instead of spinning on the poll.
    t.waitForQuiet(100, 2000);
    const double before = cpuSeconds(t.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A loop that spun on the poll would use close to a full second of CPU time here; 0.3 leaves
    // room for a slow machine.
    EXPECT_LT(cpuSeconds(t.pid()) - before, 0.3);

    t.send("q");
    t.send("a");
    t.sendKey(Key::F1);
    t.sendKey(Key::Enter);
    t.sendKey(Key::Down);
    // Dropped keys give no output to wait for, so the test lets the terminal fall quiet and then
    // checks that page 1 is still there.
    t.waitForQuiet(150, 3000);
    EXPECT_EQ(shownPage(t), 1) << "keys that are no page keys are dropped";

    t.send(" ");
    EXPECT_TRUE(showsPage(t, 2));
    t.send("Q");
    EXPECT_TRUE(showsPage(t, 3));
    t.sendKey(Key::PgDn);
    EXPECT_TRUE(showsPage(t, 4));
    EXPECT_EQ(t.trimmedRow(23), std::string(40, ' ') + "(esc. out   spacebar back)");
    t.send(" ");
    EXPECT_TRUE(showsPage(t, 1)) << "page 4 leads back to page 1";
    // Row 5 holds page 4's heading but is blank on page 1, so text left over from page 4 would
    // show here.
    EXPECT_EQ(t.trimmedRow(5), "") << "cleared before it is written again";

    t.sendKey(Key::Esc);
    // Cursor 1,1 and region 1-28 are the state in which the pager hands the console back.
    EXPECT_TRUE(t.waitForText(30, "left: region 1-28 cursor 1,1"));
    t.send("x");
    const test::ExitStatus st = t.waitExit();
    EXPECT_TRUE(st.exited && st.code == 0) << "status " << st.code;
}

TEST(InfoPagesTerminal, LeaveKeysFromAnyPage) {
    struct Case {
        const char* name;
        int page;
        // The bytes to type. Esc and F7 do not depend on the cursor-key mode, so false serves for
        // both.
        std::string key;
    };
    const std::vector<Case> cases = {
        {"Esc on page 1", 1, TerminalSession::keySequence(Key::Esc, false)},
        {"F7 on page 2", 2, TerminalSession::keySequence(Key::F7, false)},
        {"A on page 4", 4, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalSession t(pagesChild);
        ASSERT_TRUE(showsPage(t, 1));
        // Turns forward one page at a time, waiting for each before the next key; a case on page 1
        // skips the loop.
        for (int p = 1; p < c.page; ++p) {
            t.send(" ");
            ASSERT_TRUE(showsPage(t, p + 1));
        }
        t.send(c.key);
        ASSERT_TRUE(t.waitForText(30, "left: region 1-28 cursor 1,1")) << t.screenText();
        t.waitForQuiet(100, 3000);
        // Leaving clears the page as well. Row 30 is left out because the child's report stands
        // there.
        for (int row = 1; row <= 29; ++row) EXPECT_EQ(t.trimmedRow(row), "") << "row " << row;
        t.send("x");
        EXPECT_EQ(t.waitExit().code, 0);
    }
}

}  // namespace
}  // namespace rl
