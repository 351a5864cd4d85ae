#include "tui/main_screen.h"

#include <stdexcept>

#include "core/format.h"
#include "core/chip_model.h"

namespace rl {

namespace {

const FieldInfo kFields[] = {
    {Field::fs, "fs / MHz : ", NumberType::Double, 0, 0, nullptr},
    {Field::fi, "fi / MHz : ", NumberType::Double, 11, 10, "2.  fi =####.###### MHz"},
    {Field::c, "c : ", NumberType::Int16, 12, 10, "3.  c  =####  ; shift / channels"},
    {Field::t, "t / s : ", NumberType::Single, 13, 10, "4.  t  =####.# s"},
    {Field::fo, "fo / MHz : ", NumberType::Double, 11, 50, "5.  fo =####.### MHz"},
    {Field::R, "R : ", NumberType::Int16, 12, 50, "6.  Ref.d.r. R =#### "},
    {Field::lpt, "LPT-addr. : ", NumberType::Int16, 13, 50, "7.  LPT addr.  =#### "},
};

void line(TextConsole& c, int row, int col, const std::string& text) {
    c.locate(row, col);
    c.writeText(text);
    c.newLine();
}

PictureValue fieldValue(const Settings& s, Field f) {
    switch (f) {
        case Field::fs: return asDouble(s.fs);
        case Field::fi: return asDouble(s.fi);
        case Field::c: return asInt16(s.c);
        case Field::t: return asSingle(s.t);
        case Field::fo: return asDouble(s.fo);
        case Field::R: return asInt16(s.R);
        case Field::lpt: return asInt16(s.lpt);
    }
    return asDouble(0);
}

}  // namespace

const FieldInfo& fieldInfo(Field f) {
    for (const FieldInfo& info : kFields)
        if (info.field == f) return info;
    throw std::logic_error("unknown field");
}

void setupDisplay(TextConsole& console) {
    console.setDisplayMode();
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
    c.setScrollRegion(1, 28);
    for (int col = 1; col <= 80; ++col) line(c, 1, col, std::string(1, static_cast<char>(176)));
    c.setColor(3);
    line(c, 1, 23, " Ravelock  vers 1501  ");
    c.setColor(14);
    line(c, 2, 23, std::string(35, '-'));
    c.setColor(7);
}

void drawMainScreen(TextConsole& c, const Settings& s) {
    c.clearScreen();
    drawFrame(c);
    line(c, 25, 10, "<Up> freq. hopping, <Esc> off ");
    line(c, 26, 10, "<Space>, <Enter> repeat pulses ");
    line(c, 6, 10, "for Fujitsu MB1501 and MB1502 circuits");
    line(c, 8, 10, "Inputs:");
    line(c, 15, 10, "Functions:");

    line(c, 10, 10, formatPicture("1.  fs =####.###### MHz", {asDouble(s.fs)}));
    line(c, 11, 10, formatPicture("2.  fi =####.###### MHz", {asDouble(s.fi)}));
    line(c, 12, 10, formatPicture("3.  c  =####  ; shift / channels", {asInt16(s.c)}));
    line(c, 13, 10, formatPicture("4.  t  =####.# s ; time on freq. ", {asSingle(s.t)}));
    line(c, 11, 50, formatPicture("5.  fo =####.### MHz", {asDouble(s.fo)}));
    line(c, 12, 50, formatPicture("6.  Ref.d.r. R =#### ", {asInt16(s.R)}));
    line(c, 13, 50, formatPicture("7.  LPT addr.  =#### ", {asInt16(s.lpt)}));

    line(c, 17, 10, formatPicture("<- / ->: freq. down / up    #####.### kHz", {asSingle(0)}));
    line(c, 18, 10,
         formatPicture("up:  fs  hopping  between  ######.### kHz and ######.### kHz", {asSingle(0), asSingle(0)}));
    c.locate(19, 10);
    c.writeText("down or esc: stop freq. hopping");
}

void redisplayField(TextConsole& console, const Settings& s, Field f) {
    const FieldInfo& info = fieldInfo(f);
    if (info.picture == nullptr) return;
    line(console, info.row, info.col, formatPicture(info.picture, {fieldValue(s, f)}));
}

void ScreenDisplay::writeAt(int row, int col, const std::string& text) { line(console_, row, col, text); }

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
    noticeAt(24, rangeWarning(settings_.R, d.N, d.A), warningLength_);
}

void ScreenDisplay::showPortStatus(const std::string& status) { noticeAt(3, status, statusLength_); }

}  // namespace rl
