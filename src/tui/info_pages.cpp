/*
 * Shows pages of operating notes on a text console and turns them by key. The fixed text sits in
 * constant tables gathered in kPages, and drawInfoPage writes one table from its first row down,
 * putting the web address into page 2 in place of blank lines. InfoPager holds the current page
 * number: key() gets the next one from infoPageAfterKey and redraws only when it differs. Chip
 * lines given to the pager add a fifth page, written by drawChipPage. start() has to come first,
 * since key() draws nothing until a page turns.
 */
#include "tui/info_pages.h"

#include <string>

#include "tui/palette.h"

namespace rl {

namespace {

// One line of a page: the column where its text begins (the positions before
// it are written as blanks) and the text; col 0 for a blank line.
struct PageLine {
    int col;
    const char* text;
};

// A view of one table: lines points into a constant array and count is its length, so nothing is
// owned or copied.
struct Page {
    int firstRow;
    const PageLine* lines;
    int count;
};

// Column 0 is also what drawInfoPage looks for when it drops lines to make room, so a line with
// text needs a column of at least 1.
constexpr PageLine kBlank{0, ""};

constexpr PageLine kPage1[] = {
    {5, "****   Remarks on Ravelock         ****"},
    {12, "Ravelock 1.0, 2026; see README.md for the full manual"},
    kBlank,
    {5, "This program generates serial codes needed to load the  division"},
    {5, "numbers R, A and N to an IC via a parallel Centronics type I/O-port."},
    kBlank,
    {5, "Suits for MB1501, MB1502, LMX1501"},
    kBlank,
    {5, "Following datalines are used for pulse outputs:"},
    kBlank,
    {5, "Data:        D4   (pin 6)"},
    {5, "Clock:       D3   (pin 5)"},
    {5, "Enable:      D1   (pin 3)"},
    {5, "Trigg:       D0   (pin 2),  for an external oscilloscope etc."},
    kBlank,
    {5, "Intermediate frequency is given with a minus sign, when LO-frequency"},
    {5, "is lower than signal frequency and positive in other case."},
    {5, "For TX-case, 0 can be given for the IF."},
    kBlank,
    {5, "Use numbers or representative small letters to give input values."},
    {5, "The program updates the frequency after any change."},
    kBlank,
    kBlank,
    {49, "(esc out  space bar more)"},
};

// kWebLine is a zero-based index into this table: entry 11 is the second of the five blanks after
// the keys. Adding or removing a line above it means changing kWebLine too.
constexpr PageLine kPage2[] = {
    kBlank,
    {5, "Stroke the following keys to input values:"},
    kBlank,
    {5, "<1> or <s>   fs   signal frequency / MHz"},
    {5, "<2> or <i>   fi   intermediate frequency / MHz"},
    {5, "<3> or <c>   c    frequency shift / channels"},
    {5, "<4> or <t>   t    time on one frequency in hopping mode"},
    {5, "<5> or <o>   fo   ref.oscillator frequency / MHz"},
    {5, "<6> or <r>   R    reference oscillator division ratio"},
    {5, "<7> or <l>   LPT  address of the parallel port (in decimal)"},
    kBlank,
    kBlank,
    kBlank,
    kBlank,
    kBlank,
    {50, "(esc out  space bar more)"},
};

constexpr PageLine kPage3[] = {
    kBlank,
    {5, "The reference frequency to the phase detector is fo / R."},
    {5, "It is the minimum frequency step available ( c = 1 ). "},
    kBlank,
    {5, "VCO frequency fv = Ntot * fo / R"},
    kBlank,
    {22, "= ( N * 128 + A ) * fo / R"},
    kBlank,
    kBlank,
    kBlank,
    {42, "(esc out  space bar more)"},
};

constexpr PageLine kPage4[] = {
    {14, "****         A note to the user           ****"},
    kBlank,
    {5, "Ravelock is free software: you may use it without charge,"},
    kBlank,
    {5, "copy it, give it away and change it, as long as this note"},
    {5, "goes with every copy, changed or not."},
    kBlank,
    {5, "It comes with no warranty of any kind. Check the port output and"},
    {5, "the loaded frequency with a counter or an oscilloscope before you"},
    {5, "connect the synthesizer to a transmitter or a receiver; you alone"},
    {5, "are responsible for the signals it produces."},
    kBlank,
    {20, "Ravelock project"},
    {20, "Bug reports and questions: see README.md"},
    {20, "in the Ravelock source directory"},
    kBlank,
    {5, "Source and updates: see the project repository named in README.md"},
    kBlank,
    {41, "(esc. out   spacebar back)"},
};

// N is deduced from the array, so the count follows the table when lines are added or removed.
template <int N>
constexpr Page page(int firstRow, const PageLine (&lines)[N]) {
    return {firstRow, lines, N};
}

// The order is the page order, and drawInfoPage relies on page 2 standing at index 1.
constexpr Page kPages[kInfoPageCount] = {page(3, kPage1), page(2, kPage2), page(2, kPage3), page(5, kPage4)};

}  // namespace

void drawInfoPage(TextConsole& console, int number, const std::string& webAddress) {
    // Numbers 1 to 4 give indexes 0 to 3; number must be at least 1, as 0 would give -1.
    const int index = (number - 1) % kInfoPageCount;
    const Page& p = kPages[index];
    console.clearScreen();
    console.locate(p.firstRow, 1);
    if (number == 4) console.setColor(colourOf(Colour::Text));
    // Page 2's blank lines after the keys' from the second one on take the
    // web address.
    constexpr int kWebLine = 11, kWebBlanks = 4;
    int skip = 0;
    for (int i = 0; i < p.count; ++i) {
        if (index == 1 && i == kWebLine && !webAddress.empty()) {
            const std::string heading = webAddress.find("?token=") != std::string::npos
                                            ? "The web panel's address, its token included:"
                                            : "The web panel's address:";
            console.writeText("    " + heading);
            console.newLine();
            const bool fits = webAddress.size() <= static_cast<size_t>(console.cols() - 4);
            console.writeText((fits ? "    " : "") + webAddress);
            console.newLine();
            // The heading's row plus the address length divided by the width, rounded up. At 80
            // columns, 30 characters fit with their indent: 1 + (30 + 4 + 79) / 80 = 2 rows. 100
            // characters do not fit: 1 + (100 + 79) / 80 = 3 rows.
            const int rows = 1 + (static_cast<int>(webAddress.size()) + (fits ? 4 : 0) + console.cols() - 1) /
                                     console.cols();
            // Dropping as many blanks as rows were written keeps the foot line in its row. Beyond
            // four rows there are no more blanks to give up, and the foot line moves down.
            skip = rows < kWebBlanks ? rows : kWebBlanks;
        }
        if (skip > 0 && p.lines[i].col == 0) {
            --skip;
            continue;
        }
        const PageLine& line = p.lines[i];
        if (line.col > 1) console.writeText(std::string(static_cast<size_t>(line.col - 1), ' '));
        console.writeText(line.text);
        console.newLine();
    }
}

void drawChipPage(TextConsole& console, const std::vector<std::string>& lines) {
    console.clearScreen();
    console.locate(2, 1);
    for (const std::string& line : lines) {
        console.writeText(line);
        console.newLine();
    }
    // The foot line follows the text instead of having a fixed row: ten one-row lines fill rows 2
    // to 11 and put it in row 13.
    console.newLine();
    console.writeText(std::string(40, ' ') + "(esc. out   spacebar back)");
    console.newLine();
}

int infoPageAfterKey(int page, Key key, int count) {
    if (key.codeIs(Key::F7) || key.codeIs(Key::Esc)) return 0;
    // The remainder is taken before adding 1, so the last page wraps: with five pages, 4 gives 5
    // and 5 gives 1. The result is never 0, which is kept for leaving.
    if (key.codeIs(Key::PgDn) || key.is(Key::Space)) return page % count + 1;
    return page;
}

void InfoPager::draw() {
    // Reached only with chip lines present, because count() is otherwise 4 and the page number
    // wraps before 5.
    if (page_ > kInfoPageCount) {
        drawChipPage(console_, chipPage_);
    } else {
        drawInfoPage(console_, page_, webAddress_);
    }
}

void InfoPager::start() {
    page_ = 1;
    draw();
}

bool InfoPager::key(Key key) {
    const int next = infoPageAfterKey(page_, key, count());
    if (next == 0) {
        console_.clearScreen();
        console_.setScrollRegion(1, 28);
        return false;
    }
    // An equal number means the key was not one that turns pages, so the screen is left as it is.
    if (next != page_) {
        page_ = next;
        draw();
    }
    return true;
}

}  // namespace rl
