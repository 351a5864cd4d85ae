// The screens as the console holds them, cell for cell (character and
// attribute), with the palette, the cursor and the current colour, against
// the stored copy in tests/fixtures/screens.txt: the frame and the main
// screen, its notices (port status, range warning, the three lock results)
// and the four info pages. A change to a text, a place or a colour of any of
// them shows here as the rows that differ; the whole dump of a failing run is
// left in screens.actual in the test's folder, to compare or to store.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "core/text_console.h"
#include "support/files.h"
#include "tui/info_pages.h"
#include "tui/main_screen.h"

namespace rl {
namespace {

// A row's characters with what is not printable ASCII as \xHH (the shade
// bar is code page 437's 176), and a backslash as \\.
std::string escaped(const std::string& cp437) {
    std::string out;
    for (unsigned char ch : cp437) {
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch >= 0x20 && ch < 0x7F) {
            out += static_cast<char>(ch);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            out += hex;
        }
    }
    return out;
}

std::string dump(const std::string& name, const TextConsole& c) {
    std::ostringstream s;
    s << "== " << name << "\n";
    s << "mode " << (c.displayModeSet() ? "set" : "unset") << " cursor " << c.cursorRow() << "," << c.cursorCol()
      << " colour " << c.color() << " region " << c.regionTop() << ".." << c.regionBottom() << "\n";
    s << "palette";
    for (int a = 0; a < 16; ++a) {
        const PaletteEntry p = c.palette(a);
        s << " " << int{p.r} << "," << int{p.g} << "," << int{p.b};
    }
    s << "\n";
    for (int row = 1; row <= c.rows(); ++row) {
        char label[16];
        std::snprintf(label, sizeof label, "%02d", row);
        std::string attrs;
        for (int col = 1; col <= c.cols(); ++col) attrs += "0123456789abcdef"[c.cell(row, col).attr & 15];
        s << "text " << label << " |" << escaped(c.rowText(row)) << "|\n";
        s << "attr " << label << " |" << attrs << "|\n";
    }
    return s.str();
}

// The main screen as the program draws it on its display, with the default
// settings.
TextConsole mainScreen() {
    TextConsole c;
    setupDisplay(c);
    drawMainScreen(c, Settings{}, "for Fujitsu MB1501 and MB1502 circuits");
    return c;
}

std::string allScreens() {
    std::string out;
    const Settings settings;
    {
        TextConsole c;
        setupDisplay(c);
        drawFrame(c);
        out += dump("frame", c);
    }
    out += dump("main screen", mainScreen());
    {
        // Notices written while a value entry has the cursor on row 8 in
        // the prompt's colour: each keeps both.
        TextConsole c = mainScreen();
        ScreenDisplay display(c, settings);
        c.setColor(14);
        c.locate(8, 30);
        display.showPortStatus("the port cannot be opened: a status on row 3");
        display.showRangeWarning("a range warning on row 24");
        display.showLock(LockResult::Locked);
        out += dump("notices, locked", c);
        display.showLock(LockResult::NotLocked);
        display.showPortStatus("");
        out += dump("not locked, status cleared", c);
        display.showLock(LockResult::Pending);
        display.showRefusal("a refusal on row 24");
        out += dump("lock unknown, refusal", c);
    }
    for (int page = 1; page <= kInfoPageCount; ++page) {
        TextConsole c = mainScreen();
        drawInfoPage(c, page);
        out += dump("info page " + std::to_string(page), c);
    }
    {
        TextConsole c = mainScreen();
        drawInfoPage(c, 2, "http://127.0.0.1:8532/?token=0123456789abcdef");
        out += dump("info page 2 with the web panel's address", c);
    }
    return out;
}

TEST(Screens, EveryCellPaletteAndCursorAsStored) {
    const std::string stored = test::readFile(RAVELOCK_SOURCE_DIR "/tests/fixtures/screens.txt");
    const std::string now = allScreens();
    if (now == stored) return;
    test::writeFile("screens.actual", now);
    ASSERT_GT(stored.size(), 10000u) << "tests/fixtures/screens.txt is missing or cut short";
    // The first lines that differ, with the screen they belong to.
    std::istringstream a(stored), b(now);
    std::string want, got, screen;
    int shown = 0;
    while (shown < 8) {
        const bool inStored = static_cast<bool>(std::getline(a, want));
        const bool inNow = static_cast<bool>(std::getline(b, got));
        if (!inStored && !inNow) break;
        if (got.rfind("== ", 0) == 0) screen = got;
        if (want != got) {
            ADD_FAILURE() << screen << "\n  stored: " << want << "\n  now:    " << got;
            ++shown;
        }
        want.clear();
        got.clear();
    }
    FAIL() << "the screens differ from tests/fixtures/screens.txt (the whole dump: screens.actual)";
}

}  // namespace
}  // namespace rl
