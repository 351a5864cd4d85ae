#include "tui/main_screen.h"

#include <string_view>

#include "core/format.h"
#include "tui/palette.h"

namespace rl {

namespace {

// Ends with a line end, so the cursor is left on another row, and writing on the bottom row of the
// scroll region would scroll it. Callers that need the cursor kept must save it, as showLock does.
void line(TextConsole& c, int row, int col, const std::string& text) {
    c.locate(row, col);
    c.writeText(text);
    c.newLine();
}

// The columns of the screen's blocks: the left one from column 10, the
// settings' right column and the values beside Functions: from 50, the
// counters' right column (P, N, Ntot) from 58.
constexpr int kLeftCol = 10;
constexpr int kMiddleCol = 50;
constexpr int kRightCol = 58;
constexpr int kLastCol = TextConsole::kModeCols;

// Writes text at row, col as the whole of the columns col to lastCol: the
// columns after it are blanked, so nothing of a longer text written there
// before stays, and what goes past lastCol is cut, so that it never runs
// into the next block nor wraps. Every value the main screen shows is
// written through here (fsact only over fs: see showFsact), in the current
// colour.
void span(TextConsole& c, int row, int col, int lastCol, std::string_view text) {
    std::string whole(text.substr(0, static_cast<size_t>(lastCol - col + 1)));
    whole.resize(static_cast<size_t>(lastCol - col + 1), ' ');
    line(c, row, col, whole);
}

}  // namespace

void setupDisplay(TextConsole& console) {
    console.setDisplayMode();
    for (const PaletteLevels& p : kDisplayPalette) console.setPalette(p.attribute, p.r, p.g, p.b);
}

void drawFrame(TextConsole& c) {
    c.locate(30, 1);
    c.setColor(colourOf(Colour::FunctionBar));
    c.writeText("    < F1 > info                                        < F7 > exit      ZENKA");
    c.newLine();
    c.setScrollRegion(1, 30);
    c.setColor(colourOf(Colour::Frame));
    for (int col = 1; col <= 80; ++col) line(c, 29, col, "_");
    c.setScrollRegion(1, 28);
    for (int col = 1; col <= 80; ++col) line(c, 1, col, std::string(1, static_cast<char>(176)));
    c.setColor(colourOf(Colour::Title));
    line(c, 1, 23, " Ravelock  vers 1501  ");
    c.setColor(colourOf(Colour::Frame));
    line(c, 2, 23, std::string(35, '-'));
    c.setColor(colourOf(Colour::Text));
}

void drawMainScreen(TextConsole& c, const Settings& s, const std::string& chipLine) {
    c.clearScreen();
    drawFrame(c);
    line(c, 25, 10, "<Up> freq. hopping, <Esc> off ");
    line(c, 26, 10, "<Space>, <Enter> repeat pulses ");
    span(c, 6, kLeftCol, kLastCol, chipLine);
    line(c, 8, 10, "Inputs:");
    line(c, 15, 10, "Functions:");

    for (const FieldInfo& f : fieldTable()) line(c, f.row, f.col, formatPicture(f.screenPicture, {f.value(s)}));

    line(c, 17, 10, formatPicture("<- / ->: freq. down / up    #####.### kHz", {asSingle(0)}));
    line(c, 18, 10,
         formatPicture("up:  fs  hopping  between  ######.### kHz and ######.### kHz", {asSingle(0), asSingle(0)}));
    c.locate(19, 10);
    c.writeText("down or esc: stop freq. hopping");
}

void redisplayField(TextConsole& console, const Settings& s, Field f) {
    const FieldInfo& info = fieldInfo(f);
    if (info.entryPicture == nullptr) return;
    // The whole field as the screen shows it (t's entry picture is the start
    // of it), up to the next column of fields.
    span(console, info.row, info.col, info.col < kMiddleCol ? kMiddleCol - 1 : kLastCol,
         formatPicture(info.screenPicture, {info.value(s)}));
}

void ScreenDisplay::spanAt(int row, int col, int lastCol, const std::string& text) {
    span(console_, row, col, lastCol, text);
}

// The entry's prompt, columns 30 to 58.
void ScreenDisplay::clearPrompt() { spanAt(8, 30, 58, ""); }
void ScreenDisplay::showFref(double v) {
    spanAt(15, kMiddleCol, kLastCol, formatPicture("-> fref =###.### kHz", {asDouble(v)}));
}
void ScreenDisplay::showDf(double v) { spanAt(17, 38, kLastCol, formatPicture("#####.### kHz", {asDouble(v)})); }
void ScreenDisplay::showHopPair(double a, double b) {
    spanAt(18, 37, kLastCol, formatPicture("######.### kHz and ######.### kHz", {asDouble(a), asDouble(b)}));
}
void ScreenDisplay::showR(int16_t v) { spanAt(21, kLeftCol, kRightCol - 1, formatPicture("R =#####", {asInt16(v)})); }
void ScreenDisplay::showFs(double v) {
    spanAt(10, kLeftCol, kLastCol, formatPicture(fieldInfo(Field::fs).screenPicture, {asDouble(v)}));
}
void ScreenDisplay::showFv(double v) {
    spanAt(9, kMiddleCol, kLastCol, formatPicture("fv =#####.###### MHz", {asDouble(v)}));
}
void ScreenDisplay::showNtot(double v) {
    spanAt(22, kRightCol, kLastCol, formatPicture("Ntot =######", {asDouble(v)}));
}
void ScreenDisplay::showA(int16_t v) { spanAt(22, kLeftCol, kRightCol - 1, formatPicture("A =#####", {asInt16(v)})); }
void ScreenDisplay::showN(int16_t v) { spanAt(23, kLeftCol, kRightCol - 1, formatPicture("N =#####", {asInt16(v)})); }
// Over the start of fs as showFs has just written it, to five decimals: the
// sixth and the unit stay fs's, as the screen has always shown them.
void ScreenDisplay::showFsact(double v) {
    line(console_, 10, kLeftCol, formatPicture("1.  fs =####.#####", {asDouble(v)}));
}

void ScreenDisplay::noticeAt(int row, const std::string& text, bool& shown) {
    if (text.empty() && !shown) return;
    const int colour = console_.color();
    console_.setColor(colourOf(Colour::Notice));
    spanAt(row, kLeftCol, kLastCol, text);
    console_.setColor(colour);
    shown = !text.empty();
}

void ScreenDisplay::showPortStatus(const std::string& status) {
    if (status != portStatus_ && onPortStatus) onPortStatus(status);
    portStatus_ = status;
    noticeAt(3, status, statusShown_);
}

void ScreenDisplay::showTexts(const Texts& texts) {
    for (const ScreenText& t : texts()) spanAt(t.row, t.col, t.lastCol, t.text);
}

void ScreenDisplay::showRangeWarning(const std::string& warning) { noticeAt(24, warning, warningShown_); }

void ScreenDisplay::showRefusal(const std::string& why) { noticeAt(24, why, warningShown_); }

void ScreenDisplay::showWiringNote(const std::string& note) {
    wiringNote_ = note;
    if (note.empty()) return;
    const int row = console_.cursorRow(), col = console_.cursorCol();
    spanAt(27, kLeftCol, kLastCol, note);
    console_.locate(row, col);
}

void ScreenDisplay::showLock(LockResult result, const std::string& said) {
    const int row = console_.cursorRow(), col = console_.cursorCol(), colour = console_.color();
    std::string text = std::string("lock: ") + (result == LockResult::Pending ? "UNKNOWN"
                                                : said.empty()                ? lockResultText(result)
                                                                              : said.c_str());
    if (!wiringNote_.empty()) text += "   " + wiringNote_;
    console_.setColor(colourOf(result == LockResult::Locked ? Colour::Locked : Colour::NotLocked));
    spanAt(27, kLeftCol, kLastCol, text);
    console_.setColor(colour);
    console_.locate(row, col);
}

}  // namespace rl
