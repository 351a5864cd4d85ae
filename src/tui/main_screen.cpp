/*
 * Draws the main screen and keeps its values current, each at a fixed row and column.
 * drawMainScreen clears the screen, draws the frame and fixed texts, then the setting fields and
 * zeros for values still to come. After that ScreenDisplay overwrites single places as updates
 * report them, so its positions and pictures must agree with the texts drawn first. Notices on
 * rows 3, 24 and 27 vary in length, so the class remembers how much of each is on screen and
 * blanks the remainder.
 */
#include "tui/main_screen.h"

#include <cinttypes>
#include <cstdio>

#include "core/chip_model.h"
#include "core/chips/adf435x.h"
#include "core/chips/integer_n.h"
#include "core/format.h"

namespace rl {

namespace {

// Ends with a line end, so the cursor is left on another row, and writing on the bottom row of the
// scroll region would scroll it. Callers that need the cursor kept must save it, as showLock does.
void line(TextConsole& c, int row, int col, const std::string& text) {
    c.locate(row, col);
    c.writeText(text);
    c.newLine();
}

}  // namespace

void setupDisplay(TextConsole& console) {
    console.setDisplayMode();
    // Entries 14 and 3 are the colours drawFrame draws with.
    console.setPalette(14, 50, 50, 0);
    console.setPalette(3, 0, 50, 40);
    console.setPalette(0, 0, 0, 45);
}

void drawFrame(TextConsole& c) {
    c.locate(30, 1);
    c.setColor(3);
    c.writeText("    < F1 > info                                        < F7 > exit      ZENKA");
    c.newLine();
    c.setScrollRegion(1, 30);
    c.setColor(14);
    for (int col = 1; col <= 80; ++col) line(c, 29, col, "_");
    // From here on rows 29 and 30 lie outside the region, so later scrolling leaves the underscore
    // row and the status line in place.
    c.setScrollRegion(1, 28);
    for (int col = 1; col <= 80; ++col) line(c, 1, col, std::string(1, static_cast<char>(176)));
    c.setColor(3);
    // Written after the shade bar because it replaces part of that row.
    line(c, 1, 23, " Ravelock  vers 1501  ");
    c.setColor(14);
    line(c, 2, 23, std::string(35, '-'));
    // Colour 7 stays in force for the texts and fields that drawMainScreen writes next.
    c.setColor(7);
}

void drawMainScreen(TextConsole& c, const Settings& s, const std::string& chipLine) {
    c.clearScreen();
    drawFrame(c);
    line(c, 25, 10, "<Up> freq. hopping, <Esc> off ");
    line(c, 26, 10, "<Space>, <Enter> repeat pulses ");
    line(c, 6, 10, chipLine);
    line(c, 8, 10, "Inputs:");
    line(c, 15, 10, "Functions:");

    for (const FieldInfo& f : fieldTable()) line(c, f.row, f.col, formatPicture(f.screenPicture, {f.value(s)}));

    // The zeros hold the places of later values. The number picture begins 28 characters into this
    // text, at column 10 + 28 = 38, where showDf writes; on row 18 it begins 27 characters in, at
    // column 37, where showHopPair writes. Changing the wording before a number means changing
    // those columns too.
    line(c, 17, 10, formatPicture("<- / ->: freq. down / up    #####.### kHz", {asSingle(0)}));
    line(c, 18, 10,
         formatPicture("up:  fs  hopping  between  ######.### kHz and ######.### kHz", {asSingle(0), asSingle(0)}));
    c.locate(19, 10);
    c.writeText("down or esc: stop freq. hopping");
}

void redisplayField(TextConsole& console, const Settings& s, Field f) {
    const FieldInfo& info = fieldInfo(f);
    // A field without an entry picture is not rewritten after an entry.
    if (info.entryPicture == nullptr) return;
    line(console, info.row, info.col, formatPicture(info.entryPicture, {info.value(s)}));
}

void ScreenDisplay::writeAt(int row, int col, const std::string& text) { line(console_, row, col, text); }

// Blanks columns 30 to 58 of row 8, leaving "Inputs:" at column 10 standing.
void ScreenDisplay::clearPrompt() { writeAt(8, 30, std::string(29, ' ')); }
void ScreenDisplay::showFref(double v) { writeAt(15, 50, formatPicture("-> fref =###.### kHz", {asDouble(v)})); }
void ScreenDisplay::showDf(double v) { writeAt(17, 38, formatPicture("#####.###", {asDouble(v)})); }
void ScreenDisplay::showHopPair(double a, double b) {
    writeAt(18, 37, formatPicture("######.### kHz and ######.### kHz", {asDouble(a), asDouble(b)}));
}
void ScreenDisplay::showR(int16_t v) { writeAt(21, 10, formatPicture("R =#####", {asInt16(v)})); }
void ScreenDisplay::showFs(double v) { writeAt(10, 10, formatPicture("1.  fs =####.######", {asDouble(v)})); }
void ScreenDisplay::showFv(double v) { writeAt(9, 50, formatPicture("fv =#####.###### MHz", {asDouble(v)})); }
void ScreenDisplay::showNtot(double v) { writeAt(22, 58, formatPicture("Ntot =######", {asDouble(v)})); }
void ScreenDisplay::showA(int16_t v) { writeAt(22, 10, formatPicture("A =#####", {asInt16(v)})); }
void ScreenDisplay::showN(int16_t v) { writeAt(23, 10, formatPicture("N =#####", {asInt16(v)})); }
void ScreenDisplay::showFsact(double v) { writeAt(10, 10, formatPicture("1.  fs =####.#####", {asDouble(v)})); }

// shownLength belongs to one row and carries the length of its last text between calls. A
// 12-character text after one of 20 gets 8 blanks, and 12 is stored, without the padding. An empty
// text therefore wipes the row once, and further empty ones return at once without moving the
// cursor. The colour is put back, the cursor is not.
void ScreenDisplay::noticeAt(int row, const std::string& text, size_t& shownLength) {
    if (text.empty() && shownLength == 0) return;
    // Columns 10 to 80: longer texts are cut so they never wrap.
    std::string shown = text.substr(0, 71);
    const size_t length = shown.size();
    if (shown.size() < shownLength) shown.append(shownLength - shown.size(), ' ');
    const int colour = console_.color();
    console_.setColor(14);
    writeAt(row, 10, shown);
    console_.setColor(colour);
    shownLength = length;
}

void ScreenDisplay::dividerLoaded(const DividerSet& d) {
    // Row 24 is shared with showRangeWarning and showRefusal. All three pass warningLength_, so
    // each can fully replace what another wrote.
    noticeAt(24, rangeWarning(settings_.R, d.N, d.A), warningLength_);
}

void ScreenDisplay::showPortStatus(const std::string& status) {
    // Runs before portStatus_ changes, so portStatus() still gives the old status inside the
    // callback. A first status that is empty equals the initial value and makes no call.
    if (status != portStatus_ && onPortStatus) onPortStatus(status);
    portStatus_ = status;
    // Done for an unchanged status too, which brings the text back after the screen has been
    // cleared.
    noticeAt(3, status, statusLength_);
}

void ScreenDisplay::showIntNCounters(const IntNChip& chip, const IntNSet& set) {
    // In the default chip's places: R, A, B where it shows R, A, N, and the
    // ratio N where it shows Ntot; the prescaler above it.
    writeAt(21, 10, formatPicture("R =#####", {asDouble(set.R)}));
    // With no prescaler only R and N are written, and the places of P, A and B are left as they
    // are.
    if (chip.prescalerCount > 0) {
        char p[32];
        // Both numbers are padded to two characters, so " 8/9 " fully covers an earlier "32/33".
        std::snprintf(p, sizeof p, "P = %2d/%-2d", set.P, set.P + 1);
        writeAt(21, 58, p);
        writeAt(22, 10, formatPicture("A =#####", {asDouble(set.A)}));
        writeAt(23, 10, formatPicture("B =#####", {asDouble(set.B)}));
    }
    writeAt(22, 58, formatPicture("N =#######", {asDouble(static_cast<double>(set.N))}));
}

namespace {

// A number of mHz as "+12.345".
std::string milliText(int64_t milli, bool sign) {
    // Adding 1 before negating avoids overflow for the lowest int64_t, which has no positive
    // counterpart: -1500 gives 1499 + 1 = 1500. The sign is printed separately, so -5 becomes
    // "-0.005" and keeps its minus although the whole part is 0.
    const uint64_t magnitude = milli < 0 ? static_cast<uint64_t>(-(milli + 1)) + 1 : static_cast<uint64_t>(milli);
    char text[48];
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%03" PRIu64, milli < 0 ? "-" : (sign ? "+" : ""),
                  magnitude / 1000, magnitude % 1000);
    return text;
}

}  // namespace

void ScreenDisplay::showAdf435x(const Adf435xSet& set) {
    // Converts before dividing to keep the fraction: 10000000 / 3 Hz gives 3333.333 kHz. The
    // denominator must not be 0.
    const double pfdKhz = static_cast<double>(set.pfdNumerator) / static_cast<double>(set.pfdDenominator) / 1000.0;
    writeAt(15, 50, formatPicture("-> fPFD =#####.### kHz", {asDouble(pfdKhz)}));
    char text[128];
    std::snprintf(text, sizeof text, "INT =%6u  FRAC =%5u  MOD =%5u  R =%5d  RF div. =%3d  P %s", set.INT, set.FRAC,
                  set.MOD, set.R, set.rfDivider, set.prescaler89 ? "8/9" : "4/5");
    writeAt(20, 10, text);
    // The channel made is a whole number of Hz: in MHz to 1 mHz.
    std::snprintf(text, sizeof text, "made %" PRIu64 ".%06" PRIu64 "000 MHz, %s Hz from fs + fi   band sel. %3d",
                  set.madeHz / 1000000, set.madeHz % 1000000, milliText(set.differenceMilliHz, true).c_str(),
                  set.bandSelect);
    writeAt(21, 10, text);
    for (int row = 0; row < 2; ++row) {
        std::string words;
        // Row 0 runs i from 5 to 3 and row 1 from 2 to 0, so the six registers appear highest
        // first, three to a row.
        for (int i = 5 - 3 * row; i > 2 - 3 * row; --i) {
            char w[24];
            std::snprintf(w, sizeof w, "R%d %08" PRIX32, i, set.registers[static_cast<size_t>(i)]);
            words += (words.empty() ? "" : "     ") + std::string(w);
        }
        writeAt(22 + row, 10, words);
    }
}

void ScreenDisplay::showRangeWarning(const std::string& warning) { noticeAt(24, warning, warningLength_); }

void ScreenDisplay::showRefusal(const std::string& why) { noticeAt(24, why, warningLength_); }

void ScreenDisplay::showLock(LockResult result) {
    const int row = console_.cursorRow(), col = console_.cursorCol(), colour = console_.color();
    std::string text = std::string("lock: ") + (result == LockResult::Pending ? "UNKNOWN" : lockResultText(result));
    const size_t length = text.size();
    // "lock: LOCKED" after "lock: NOT LOCKED" needs 4 blanks to cover the longer text.
    if (text.size() < lockLength_) text.append(lockLength_ - text.size(), ' ');
    console_.setColor(result == LockResult::Locked ? 10 : 12);
    // Row 27 is just above the region's bottom row 28, so the line end in writeAt does not scroll
    // an entry in progress.
    writeAt(27, 10, text);
    lockLength_ = length;
    console_.setColor(colour);
    console_.locate(row, col);
}

}  // namespace rl
