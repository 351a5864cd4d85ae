/*
 * Tests numeric line entry from the parser up to a live terminal. Table-driven cases give text and
 * a number type to parseEntryNumber, keys to an EntryEditor, and a start position and length to
 * layoutEntry. The terminal tests then run a real LineEntry in a child process: EntrySession sends
 * it bytes and keys, and the tests read the emulated screen, cursor and bell count. The child
 * reports an accepted value on row 30 and waits for one more key, so a test must check the screen
 * before it calls accepted(), which lets the child exit. A broken-off entry shows up as a
 * different exit status.
 */
#include "tui/line_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/key.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "core/text_console.h"
#include "support/key_wait.h"
#include "support/keys.h"
#include "support/terminal_session.h"

namespace rl {
namespace {

using V = EntryVerdict;
constexpr NumberType I16 = NumberType::Int16;
constexpr NumberType SGL = NumberType::Single;
constexpr NumberType DBL = NumberType::Double;

struct ParseCase {
    const char* line;
    NumberType type;
    V verdict;
    // Held as a double for each of the number types. A Single case therefore expects the
    // single-precision value widened again, such as static_cast<double>(0.1f), which differs from
    // 0.1. Rejected lines expect 0 here.
    double value;
};

std::string typeName(NumberType t) { return t == I16 ? "Int16" : t == SGL ? "Single" : "Double"; }

// Runs each line through the parser and compares verdict and value exactly, without a tolerance,
// because the tables are about correct rounding down to the last bit.
void expectParses(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        // The trace lives until the end of the iteration, so a failed expectation names the line
        // and type of the case and not just this shared loop.
        SCOPED_TRACE(std::string("line \"") + c.line + "\" as " + typeName(c.type));
        const EntryNumber n = parseEntryNumber(c.line, c.type);
        EXPECT_EQ(n.verdict, c.verdict);
        EXPECT_EQ(n.value, c.value);
        // The comparison above can't see the sign of a zero, since -0.0 == 0.0. "-0.4" as Int16
        // rounds to zero from below, so the sign bit needs its own check.
        EXPECT_FALSE(c.type == I16 && n.value == 0 && std::signbit(n.value)) << "a 16-bit result is never a negative zero";
    }
}

// Blanks and tabs around a number are dropped, and a line with nothing else counts as 0. D and E
// are equal as exponent letters in either case, and an exponent is fine for Int16 too: "1e3" gives
// 1000.
TEST(ParseEntryNumber, DecimalFormsAndBlanks) {
    expectParses({
        {"", DBL, V::Accepted, 0},
        {"   ", I16, V::Accepted, 0},
        {"\t \t", SGL, V::Accepted, 0},
        {"1.5", DBL, V::Accepted, 1.5},
        {" 1.5 ", DBL, V::Accepted, 1.5},
        {"\t1.5\t", DBL, V::Accepted, 1.5},
        {"-12.5", DBL, V::Accepted, -12.5},
        {"+7", I16, V::Accepted, 7},
        {"007", I16, V::Accepted, 7},
        {".25", DBL, V::Accepted, 0.25},
        {"5.", DBL, V::Accepted, 5},
        {"1E3", DBL, V::Accepted, 1000},
        {"1e3", I16, V::Accepted, 1000},
        {"1D3", DBL, V::Accepted, 1000},
        {"1d-2", DBL, V::Accepted, 0.01},
        {"1.5E+2", SGL, V::Accepted, 150},
        {"145.5", DBL, V::Accepted, 145.5},
        {"12.8", SGL, V::Accepted, static_cast<double>(12.8f)},
        {"0.1", SGL, V::Accepted, static_cast<double>(0.1f)},
        {"0.1", DBL, V::Accepted, 0.1},
        {"-0.000", DBL, V::Accepted, -0.0},
        // Prefixes without digits read as 0; an exponent letter without
        // digits as exponent 0.
        {".", DBL, V::Accepted, 0},
        {"-", I16, V::Accepted, 0},
        {"+", SGL, V::Accepted, 0},
        {"1E", DBL, V::Accepted, 1},
        {"1E+", I16, V::Accepted, 1},
        {"2D-", SGL, V::Accepted, 2},
    });
}

// One unread character after the longest valid number rejects the whole line with value 0. "&19"
// fails because & without a letter means octal and 9 is no octal digit; "-&H10" fails because a
// sign can't precede &. In "1.5x%" the leftover x decides, so the verdict is Redo, although "1.5%"
// by itself is a type mismatch.
TEST(ParseEntryNumber, LeftoversAreRedo) {
    expectParses({
        {"1,5", DBL, V::Redo, 0},
        {"1.5,2", DBL, V::Redo, 0},
        {"1,", I16, V::Redo, 0},
        {"abc", DBL, V::Redo, 0},
        {"1x", I16, V::Redo, 0},
        {"1 2", DBL, V::Redo, 0},
        {"1.2.3", DBL, V::Redo, 0},
        {"--1", DBL, V::Redo, 0},
        {"E5", DBL, V::Redo, 0},
        {"1E5E5", DBL, V::Redo, 0},
        {"-&H10", I16, V::Redo, 0},
        {"&H1G", I16, V::Redo, 0},
        {"&O8", I16, V::Redo, 0},
        {"&19", I16, V::Redo, 0},
        {"12%%", I16, V::Redo, 0},
        {"12#!", DBL, V::Redo, 0},
        {"12 #", DBL, V::Redo, 0},
        {"%", I16, V::Redo, 0},
        {"1.5x%", DBL, V::Redo, 0},
    });
}

// Ties go to the even neighbour, and the range is checked after rounding. That makes the limits
// uneven: "-32768.5" ties to the even -32768 and is accepted, while "32767.5" ties to 32768 and
// overflows. Huge exponents must yield a verdict as well: "1E999999999999" overflows, and the
// negative counterpart is 0.
TEST(ParseEntryNumber, Int16RoundsHalfToEvenOnTheExactValue) {
    expectParses({
        {"2.5", I16, V::Accepted, 2},
        {"3.5", I16, V::Accepted, 4},
        {"-2.5", I16, V::Accepted, -2},
        {"-3.5", I16, V::Accepted, -4},
        {"0.5", I16, V::Accepted, 0},
        {"-0.4", I16, V::Accepted, 0},
        {"0.6", I16, V::Accepted, 1},
        {"25E-1", I16, V::Accepted, 2},
        {"35E-1", I16, V::Accepted, 4},
        // Exact decimals that a detour through double would turn into ties.
        {"2.50000000000000000001", I16, V::Accepted, 3},
        {"3.49999999999999999999", I16, V::Accepted, 3},
        {"32767", I16, V::Accepted, 32767},
        {"-32768", I16, V::Accepted, -32768},
        {"32767.4", I16, V::Accepted, 32767},
        {"-32768.5", I16, V::Accepted, -32768},
        {"32767.5", I16, V::Overflow, 0},
        {"-32769", I16, V::Overflow, 0},
        {"40000", I16, V::Overflow, 0},
        {"1E5", I16, V::Overflow, 0},
        {"1E999999999999", I16, V::Overflow, 0},
        {"1E-999999999999", I16, V::Accepted, 0},
        {"0.000000000000000000000000000000000000000000000000006", I16, V::Accepted, 0},
    });
}

// The text must be rounded once, straight to the target type. 16777217 is 2^24 + 1, halfway
// between two singles, and goes to the even 16777216. Overflow starts where rounding would leave
// the finite range, so "3.4028235E38" still gives the largest single and "3.4028236E38" doesn't.
// Values too small for the type become 0 and are accepted.
TEST(ParseEntryNumber, SingleAndDoubleAreCorrectlyRoundedFromTheText) {
    expectParses({
        {"16777217", SGL, V::Accepted, 16777216},
        // Just above the midpoint of 1 and the next single: rounding first to
        // double would land on the midpoint and then go down to 1.
        {"1.000000059604644775390625000000001", SGL, V::Accepted, 1.00000011920928955078125},
        {"3.4028235E38", SGL, V::Accepted, static_cast<double>(3.4028235e38f)},
        {"3.4028236E38", SGL, V::Overflow, 0},
        {"-1E39", SGL, V::Overflow, 0},
        {"1E-50", SGL, V::Accepted, 0},
        {"1.7976931348623157D308", DBL, V::Accepted, 1.7976931348623157e308},
        {"1.7976931348623159D308", DBL, V::Overflow, 0},
        {"1E309", DBL, V::Overflow, 0},
        {"-1E999999999999", DBL, V::Overflow, 0},
        {"1E-400", DBL, V::Accepted, 0},
        {"12.8005", DBL, V::Accepted, 12.8005},
        {"1E39", DBL, V::Accepted, 1e39},
    });
}

// The digits are first read as a signed pattern and then converted to the entry's type. So &HFFFF
// is -1 even as Double, &H10000 is 65536 and overflows only for Int16, and &HFFFFFFFF is -1 again
// and fits Int16. As Single, &H7FFFFFFF rounds up from 2147483647 to 2147483648.
TEST(ParseEntryNumber, HexAndOctal) {
    expectParses({
        {"&H378", I16, V::Accepted, 888},
        {"&h378", I16, V::Accepted, 888},
        {" &H378 ", I16, V::Accepted, 888},
        {"&HfF", I16, V::Accepted, 255},
        {"&O1570", I16, V::Accepted, 888},
        {"&o1570", I16, V::Accepted, 888},
        {"&1570", I16, V::Accepted, 888},
        {"&H", I16, V::Accepted, 0},
        {"&", I16, V::Accepted, 0},
        // 16-bit two's-complement pattern up to &HFFFF, in every type.
        {"&H7FFF", I16, V::Accepted, 32767},
        {"&H8000", I16, V::Accepted, -32768},
        {"&HFFFF", I16, V::Accepted, -1},
        {"&O177777", I16, V::Accepted, -1},
        {"&HFFFF", DBL, V::Accepted, -1},
        {"&HFFFF", SGL, V::Accepted, -1},
        // Above it a 32-bit pattern, then Overflow.
        {"&H10000", I16, V::Overflow, 0},
        {"&H10000", DBL, V::Accepted, 65536},
        {"&HFFFFFFFF", I16, V::Accepted, -1},
        {"&H7FFFFFFF", DBL, V::Accepted, 2147483647},
        {"&H7FFFFFFF", SGL, V::Accepted, 2147483648.0},
        {"&H100000000", DBL, V::Overflow, 0},
        {"&HFFFFFFFFFFFFFFFFFFFF", DBL, V::Overflow, 0},
    });
}

// A suffix sets its own range, checked in addition to the entry's type: "32768%" overflows even
// for Double, and "40000&" passes the suffix but not Int16. "&" also widens the hex pattern, so
// "&HFFFF&" is 65535 where plain &HFFFF is -1. The point alone makes "1.%" a type mismatch,
// although no digits follow it.
TEST(ParseEntryNumber, TypeSuffixes) {
    expectParses({
        {"12#", I16, V::Accepted, 12},
        {"12!", I16, V::Accepted, 12},
        {"1.5#", DBL, V::Accepted, 1.5},
        {"1.5!", DBL, V::Accepted, 1.5},
        {"1E3#", DBL, V::Accepted, 1000},
        {"&H378#", I16, V::Accepted, 888},
        {"-12%", I16, V::Accepted, -12},
        {"12%", DBL, V::Accepted, 12},
        {"32767%", I16, V::Accepted, 32767},
        {"-32768%", DBL, V::Accepted, -32768},
        {"&H378%", I16, V::Accepted, 888},
        {"&HFFFF%", DBL, V::Accepted, -1},
        {"12&", I16, V::Accepted, 12},
        {"40000&", DBL, V::Accepted, 40000},
        {"2147483647&", DBL, V::Accepted, 2147483647},
        {"&HFFFF&", DBL, V::Accepted, 65535},
        // "%" and "&" only after a whole number without point or exponent.
        {"1.5%", I16, V::TypeMismatch, 0},
        {"1.%", I16, V::TypeMismatch, 0},
        {"1E3%", I16, V::TypeMismatch, 0},
        {"1.5&", DBL, V::TypeMismatch, 0},
        {"1D2&", DBL, V::TypeMismatch, 0},
        // A whole number beyond the suffix's range.
        {"32768%", DBL, V::Overflow, 0},
        {"-32769%", I16, V::Overflow, 0},
        {"99999999999999999999%", DBL, V::Overflow, 0},
        {"2147483648&", DBL, V::Overflow, 0},
        {"&H10000%", DBL, V::Overflow, 0},
        {"&HFFFF&", I16, V::Overflow, 0},
        {"40000&", I16, V::Overflow, 0},
    });
}

// ---------------------------------------------------------------------------
// Editing state

using A = EntryEditor::Action;

using test::ch;

const Key kEnter = Key::Enter, kEsc = Key::Esc, kBackspace = Key::Backspace, kCtrlC = Key::CtrlC, kTab = Key::Tab;
const Key kLeft = Key::Left, kRight = Key::Right, kHome = Key::Home, kEnd = Key::End, kIns = Key::Ins, kDel = Key::Del;

// A key, or a text that stands for typing each of its characters.
struct Typed {
    // Both constructors are implicit on purpose of use: a braced list such as {"abc", kHome, "x"}
    // can then mix texts and keys.
    Typed(Key k) : key(k) {}
    Typed(const char* t) : text(t) {}
    Key key;
    // Empty text is what marks the element as a key, so an empty string can't stand for "type
    // nothing": run() would apply the key member instead.
    std::string text;
};

// Applies the keys in order.
A run(EntryEditor& e, const std::vector<Typed>& keys) {
    // Only the action of the last key is returned; those of earlier keys are dropped. An empty
    // list gives None.
    A last = A::None;
    for (const Typed& k : keys) {
        if (!k.text.empty()) {
            for (char c : k.text) last = e.apply(ch(c));
        } else {
            last = e.apply(k.key);
        }
    }
    return last;
}

struct EditCase {
    const char* name;
    std::vector<Typed> keys;
    std::string text;
    size_t cursor;
    bool insert;
    // What the final key of the list returned, not a summary of the whole sequence.
    A last;
};

TEST(EntryEditor, EditingKeys) {
    // Changed doesn't imply that the text differs: Left at the start returns it with text and
    // cursor unchanged, whereas Backspace at the start and Del at the end return None. In
    // "overwrite past the end", Left puts the cursor on b, x replaces it, and y and z extend the
    // text to "axyz".
    const std::vector<EditCase> cases = {
        {"typing appends", {"145.5"}, "145.5", 5, false, A::Changed},
        {"overwrite is the start mode", {"abc", kHome, "x"}, "xbc", 1, false, A::Changed},
        {"overwrite past the end appends", {"ab", kLeft, "xyz"}, "axyz", 4, false, A::Changed},
        {"insert mode", {"abc", kHome, kIns, "xy"}, "xyabc", 2, true, A::Changed},
        {"Ins toggles back", {"abc", kHome, kIns, kIns, "x"}, "xbc", 1, false, A::Changed},
        {"Backspace before the cursor", {"abc", kLeft, kBackspace}, "ac", 1, false, A::Changed},
        {"Backspace at the start", {"abc", kHome, kBackspace}, "abc", 0, false, A::None},
        {"Del under the cursor", {"abc", kHome, kDel}, "bc", 0, false, A::Changed},
        {"Del at the end", {"abc", kDel}, "abc", 3, false, A::None},
        {"Esc erases the entry", {"abc", kLeft, kEsc}, "", 0, false, A::Changed},
        {"Esc then typing", {"abc", kEsc, "7"}, "7", 1, false, A::Changed},
        {"Right at the end adds a space", {"1", kRight, kRight, "5"}, "1  5", 4, false, A::Changed},
        {"Right inside moves", {"abc", kHome, kRight, "x"}, "axc", 2, false, A::Changed},
        {"Left at the start stays", {"ab", kHome, kLeft}, "ab", 0, false, A::Changed},
        {"End", {"abc", kHome, kEnd, "d"}, "abcd", 4, false, A::Changed},
        {"Enter accepts", {"12", kEnter}, "12", 2, false, A::Accept},
        {"Enter on an empty entry", {kEnter}, "", 0, false, A::Accept},
        {"Ctrl+C breaks", {"12", kCtrlC}, "12", 2, false, A::Break},
        {"other control characters do nothing", {"1", kTab, ch('\x01'), ch('\n')}, "1", 1,
         false, A::None},
        {"code page 437 characters are typed", {ch('\xe6'), ch('\x7f')}, "\xe6\x7f", 2, false,
         A::Changed},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        EntryEditor e;
        // The keys have to run first, because the expectations below read the state they leave in
        // the editor.
        EXPECT_EQ(run(e, c.keys), c.last);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.cursor, c.cursor);
        EXPECT_EQ(e.insert, c.insert);
    }
}

TEST(EntryEditor, MovesAndEnterEndInsertMode) {
    for (const Key k : {kEnter, kEsc, kHome, kEnd, kLeft, kRight}) {
        EntryEditor e;
        // Ins comes after Left, since Left itself would end insert mode. The cursor is then at 2
        // with a character on both sides, so the editing keys in the second loop have something to
        // act on.
        run(e, {"abc", kLeft, kIns});
        ASSERT_TRUE(e.insert);
        e.apply(k);
        EXPECT_FALSE(e.insert) << testing::PrintToString(k);
    }
    // Keys that edit the text leave insert mode on, unlike the movement keys, Enter and Esc above.
    for (const Key k : {kBackspace, kDel, ch('x')}) {
        EntryEditor e;
        run(e, {"abc", kLeft, kIns});
        e.apply(k);
        EXPECT_TRUE(e.insert) << testing::PrintToString(k);
    }
}

TEST(EntryEditor, FunctionKeysDoNothingOtherScanKeysBeep) {
    // The codes are kept as int so that a failure message prints the number; as unsigned char it
    // would be printed as a character.
    for (int code : {59, 60, 63, 65, 68, 133, 134}) {
        EntryEditor e;
        run(e, {"12"});
        EXPECT_EQ(e.apply(Key::scan(static_cast<unsigned char>(code))), A::None) << code;
        EXPECT_EQ(e.text, "12");
    }
    // A beep means the key was refused, so neither text nor cursor may have changed.
    for (const Key k : {Key::Up, Key::Down, Key::PgUp, Key::PgDn, Key::ShiftTab, Key::ShiftF11}) {
        EntryEditor e;
        run(e, {"12"});
        EXPECT_EQ(e.apply(k), A::Beep) << testing::PrintToString(k);
        EXPECT_EQ(e.text, "12");
        EXPECT_EQ(e.cursor, 2u);
    }
}

TEST(EntryEditor, HoldsAtMost255Characters) {
    EntryEditor e;
    // ASSERT stops at the first refused character; the checks further down need an entry that is
    // exactly full.
    for (size_t i = 0; i < kEntryMax; ++i) ASSERT_EQ(e.apply(ch('9')), A::Changed) << i;
    EXPECT_EQ(e.apply(ch('9')), A::Beep);
    // Right at the end appends a space, so in a full entry it is refused just like a typed
    // character.
    EXPECT_EQ(e.apply(kRight), A::Beep);
    EXPECT_EQ(e.text, std::string(kEntryMax, '9'));
    // Overwriting inside a full entry is still allowed; inserting is not.
    e.apply(kHome);
    EXPECT_EQ(e.apply(ch('1')), A::Changed);
    e.apply(kIns);
    EXPECT_EQ(e.apply(ch('2')), A::Beep);
    EXPECT_EQ(e.text, "1" + std::string(kEntryMax - 1, '9'));
    // The overwrite moved the cursor from 0 to 1, and the refused insert must not move it on.
    EXPECT_EQ(e.cursor, 1u);
}

// ---------------------------------------------------------------------------
// Where the echo lands

struct LayoutCase {
    const char* name;
    int row, col;
    size_t length;
    // The row on which the entry begins once scrolling is done. It is smaller than row when the
    // region had to scroll: five characters from row 28, column 78 end up starting on row 27.
    int startRow;
    // Places of the first character, of the last one, and of the cursor behind the text. For an
    // empty entry, first and after are the same place.
    EntryLayout::Place first, last, after;
};

// From column 43 the first row holds 38 characters, so 255 leave 217, which fill two rows of 80
// and 57 columns of a third. Starting on row 8 that ends at row 11; starting on row 28 the region
// scrolls three times and the entry begins on row 25. Text that ends in column 80 leaves the
// cursor at column 81, because the wrap waits for another character.
TEST(LayoutEntry, WrapsAndScrollsAsWriteTextDoes) {
    // 30 x 80 console, region rows 1 to 28.
    const std::vector<LayoutCase> cases = {
        {"value entry on row 8", 8, 43, 5, 8, {8, 43}, {8, 47}, {8, 48}},
        {"empty entry", 8, 43, 0, 8, {8, 43}, {8, 43}, {8, 43}},
        {"wraps to the next row", 8, 78, 5, 8, {8, 78}, {9, 2}, {9, 3}},
        {"ends in the last column", 8, 76, 5, 8, {8, 76}, {8, 80}, {8, 81}},
        {"wrapping on the bottom row scrolls", 28, 78, 5, 27, {27, 78}, {28, 2}, {28, 3}},
        {"255 characters from the bottom row", 28, 43, 255, 25, {25, 43}, {28, 57}, {28, 58}},
        {"255 characters from row 8", 8, 43, 255, 8, {8, 43}, {11, 57}, {11, 58}},
        {"row 30 wraps into the region's bottom row", 30, 1, 85, 30, {30, 1}, {28, 5}, {28, 6}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const EntryLayout l = layoutEntry(30, 80, 1, 28, c.row, c.col, c.length);
        // One position per character plus one for the cursor behind them. This is an ASSERT
        // because the indexing below relies on the size.
        ASSERT_EQ(l.positions.size(), c.length + 1);
        EXPECT_EQ(l.startRow, c.startRow);
        auto expectPlace = [](EntryLayout::Place got, EntryLayout::Place want, const char* what) {
            EXPECT_EQ(got.row, want.row) << what;
            EXPECT_EQ(got.col, want.col) << what;
        };
        expectPlace(l.positions.front(), c.first, "first");
        // With length 0 there is no last character, and length - 1 would wrap around to a huge
        // index.
        if (c.length > 0) expectPlace(l.positions[c.length - 1], c.last, "last");
        expectPlace(l.positions.back(), c.after, "after");
    }
}

// ---------------------------------------------------------------------------
// The entry in a real terminal

using test::Key;
using test::TerminalSession;

struct EntrySetup {
    const char* prompt;
    // Whether accepting the line moves the cursor to column 1 of the next row; if not, it stays
    // right behind the typed text.
    bool lineBreakAfter;
    NumberType type;
    int row, col;
    bool stdoutRedirected = false;
};

constexpr int kAcceptedStatus = 10;
constexpr int kBreakStatus = 11;  // Ctrl+C: the entry ends with nothing accepted

// The child: an entry on the 80 x 30 display in colour 14, as the value
// entries make it. An accepted line shows "value=V at ROW,COL" (the console
// cursor after the entry) on row 30 and waits for a key so that the screen
// can be read; Ctrl+C ends it with kBreakStatus.
int entryChild(const EntrySetup& setup) {
    // Done before the Terminal is constructed, so that it already finds standard output pointing
    // at /dev/null.
    if (setup.stdoutRedirected) {
        const int fd = ::open("/dev/null", O_WRONLY);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    Terminal terminal;
    TextConsole console;
    terminal.attach(console);
    console.setDisplayMode();
    // Rows 29 and 30 stay outside the region, so scrolling by a long entry can't move the report
    // on row 30.
    console.setScrollRegion(1, 28);
    console.setColor(14);
    console.locate(setup.row, setup.col);
    LineEntry entry(console, setup.prompt, true, setup.lineBreakAfter, setup.type);
    entry.start();
    LineEntry::Outcome outcome = LineEntry::Outcome::Typing;
    while (outcome == LineEntry::Outcome::Typing && pendingSignal() == 0) outcome = entry.key(test::readKey(terminal));
    // Also reached when a pending signal ended the loop while the outcome was still Typing, so
    // both ways of breaking off give the same exit status.
    if (outcome != LineEntry::Outcome::Accepted) return kBreakStatus;
    char report[80];
    // 17 significant digits identify a double uniquely, which lets the tests see the rounding of a
    // Single. The cursor is read here because the locate() below moves it.
    std::snprintf(report, sizeof report, "value=%.17g at %d,%d", entry.value(), console.cursorRow(),
                  console.cursorCol());
    console.locate(30, 1);
    console.setColor(7);
    console.writeText(report);
    test::readKey(terminal);
    return kAcceptedStatus;
}

class EntrySession {
public:
    // The setup is captured by value, since the constructor's parameter is gone once construction
    // ends.
    explicit EntrySession(EntrySetup setup) : t_([setup] { return entryChild(setup); }) {}

    // Sends the text as raw input bytes, so "\r" in it acts as Enter and "\x03" as Ctrl+C.
    void type(std::string_view text) { t_.send(text); }
    void key(Key k) { t_.sendKey(k); }
    // Waits until the screen has settled after the keys sent.
    void settle() { t_.waitForQuiet(100, 3000); }
    // Waits for the cursor to get there and for the rest of the output.
    bool cursorAt(int row, int col) {
        // The cursor may reach its place before the rest of a redraw has arrived. The quiet period
        // afterwards lets callers read the screen contents right away.
        const bool there = t_.waitUntil([&] { return t_.cursorRow() == row && t_.cursorCol() == col; }, 3000);
        t_.waitForQuiet(50, 3000);
        return there;
    }
    // The accepted value's report, and the end of the child.
    std::string accepted() {
        const bool shown = t_.waitForText(30, "value=", 5000);
        // Read before the "x" is sent: that key releases the child from its final wait and it
        // exits.
        const std::string report = t_.trimmedRow(30);
        t_.send("x");
        const test::ExitStatus st = t_.waitExit(5000);
        EXPECT_TRUE(shown) << t_.screenText();
        EXPECT_TRUE(st.exited && st.code == kAcceptedStatus) << "status " << st.code;
        return report;
    }
    TerminalSession& terminal() { return t_; }

private:
    TerminalSession t_;
};

// The prompt is followed by "? ", which fixes where typing starts: 30 + 11 + 2 = column 43 here,
// and 30 + 4 + 2 = column 36 for kC.
const EntrySetup kFs{"fs / MHz : ", true, DBL, 8, 30};
const EntrySetup kC{"c : ", true, I16, 8, 30};

// The row's text from the 1-based column on, without trailing blanks. The row must reach at least
// column col - 1, because substr throws when the start lies beyond the end.
std::string at(const TerminalSession& t, int row, int col) { return t.trimmedRow(row).substr(static_cast<size_t>(col - 1)); }

TEST(LineEntryTerminal, PromptEchoAndEditing) {
    EntrySession s(kFs);
    ASSERT_TRUE(s.terminal().waitForText(8, "fs / MHz : ? "));
    EXPECT_TRUE(s.cursorAt(8, 43)) << "typing starts in column 43";
    s.type("145.55");
    EXPECT_TRUE(s.cursorAt(8, 49));
    EXPECT_EQ(at(s.terminal(), 8, 30), "fs / MHz : ? 145.55");
    s.key(Key::Backspace);
    EXPECT_TRUE(s.cursorAt(8, 48));
    EXPECT_EQ(at(s.terminal(), 8, 30), "fs / MHz : ? 145.5") << "a blank over the removed character";
    s.key(Key::Home);
    s.key(Key::Ins);
    s.type("-");
    EXPECT_TRUE(s.cursorAt(8, 44));
    EXPECT_EQ(at(s.terminal(), 8, 30), "fs / MHz : ? -145.5");
    s.key(Key::Right);  // also ends insert mode: the next character overwrites
    s.type("2");
    // The text is "-125.5" at this point. End goes behind it to column 49, Left goes back onto the
    // last 5, and Del removes it, which leaves "-125." with the cursor in column 48.
    s.key(Key::End);
    s.key(Key::Left);
    s.key(Key::Del);
    s.settle();
    EXPECT_TRUE(s.cursorAt(8, 48));
    EXPECT_EQ(at(s.terminal(), 8, 30), "fs / MHz : ? -125.");
    // The echo is in the entry's colour, like the prompt.
    EXPECT_EQ(s.terminal().cell(8, 43).fg, s.terminal().cell(8, 30).fg);
    s.key(Key::Enter);
    EXPECT_EQ(s.accepted(), "value=-125 at 9,1");
}

TEST(LineEntryTerminal, RejectedLineAsksAgainBelow) {
    EntrySession s(kFs);
    ASSERT_TRUE(s.terminal().waitForText(8, "fs / MHz : ? "));
    s.type("1,5\r");
    // The new prompt starts in column 1, not in the original column 30, so its 13 characters put
    // the cursor in column 14.
    ASSERT_TRUE(s.terminal().waitForText(11, "fs / MHz : ? "));
    s.settle();
    EXPECT_EQ(s.terminal().trimmedRow(10), "Redo from start");
    EXPECT_EQ(s.terminal().trimmedRow(11), "fs / MHz : ?");
    EXPECT_TRUE(s.cursorAt(11, 14)) << "a fresh entry from column 1";
    EXPECT_EQ(at(s.terminal(), 8, 30), "fs / MHz : ? 1,5") << "the rejected line stays";
    s.type(" 1.5 \r");
    EXPECT_EQ(s.accepted(), "value=1.5 at 12,1");
}

TEST(LineEntryTerminal, OverflowAndTypeMismatchAreNamed) {
    struct Case {
        const char* line;
        const char* message;
    };
    for (const Case& c : {Case{"40000\r", "Overflow"}, Case{"32767.5\r", "Overflow"}, Case{"1.5%\r", "Type mismatch"}}) {
        SCOPED_TRACE(c.line);
        EntrySession s(kC);
        ASSERT_TRUE(s.terminal().waitForText(8, "c : ? "));
        s.type(c.line);
        // The named error takes a row of its own above "Redo from start", so the new prompt is one
        // row lower than after a plain Redo.
        ASSERT_TRUE(s.terminal().waitForText(12, "c : ? "));
        s.settle();
        EXPECT_EQ(s.terminal().trimmedRow(10), c.message);
        EXPECT_EQ(s.terminal().trimmedRow(11), "Redo from start");
        s.type("&H378\r");
        EXPECT_EQ(s.accepted(), "value=888 at 13,1");
    }
}

TEST(LineEntryTerminal, EscEmptiesEnterGivesZero) {
    EntrySession s(kC);
    ASSERT_TRUE(s.terminal().waitForText(8, "c : ? "));
    s.type("2.5");
    ASSERT_TRUE(s.cursorAt(8, 39));
    s.key(Key::Esc);
    // Column 36 is where typing began: Esc moves the cursor back and blanks the three characters.
    EXPECT_TRUE(s.cursorAt(8, 36));
    EXPECT_EQ(at(s.terminal(), 8, 30), "c : ?");
    s.settle();  // an Esc followed at once by more bytes would read as one sequence
    s.key(Key::Enter);
    EXPECT_EQ(s.accepted(), "value=0 at 9,1");
}

TEST(LineEntryTerminal, UpAndDownBeepFunctionKeysDoNothing) {
    EntrySession s(kC);
    ASSERT_TRUE(s.terminal().waitForText(8, "c : ? "));
    s.type("3.5");
    s.settle();
    const int before = s.terminal().bells();
    s.key(Key::F1);
    s.key(Key::F12);
    // Gives a wrong beep time to arrive; comparing the count at once could miss it.
    s.settle();
    EXPECT_EQ(s.terminal().bells(), before);
    s.key(Key::Up);
    s.key(Key::Down);
    EXPECT_TRUE(s.terminal().waitUntil([&] { return s.terminal().bells() == before + 2; }, 3000))
        << s.terminal().bells() - before << " beeps";
    EXPECT_EQ(at(s.terminal(), 8, 30), "c : ? 3.5");
    s.key(Key::Enter);
    // The entry is still "3.5", and as Int16 the tie goes to the even 4.
    EXPECT_EQ(s.accepted(), "value=4 at 9,1");
}

TEST(LineEntryTerminal, WithoutLineBreakTheCursorStaysOnTheRow) {
    EntrySession s({"<Enter> to continue", false, SGL, 20, 1});
    ASSERT_TRUE(s.terminal().waitForText(20, "<Enter> to continue? "));
    s.type("0.1\r");
    // The prompt and "? " take 21 columns, so the three typed characters end in column 24 and the
    // cursor stays in column 25. The digits are those of 0.1 rounded to single precision.
    EXPECT_EQ(s.accepted(), "value=0.10000000149011612 at 20,25");
}

TEST(LineEntryTerminal, LongEntryWrapsAndScrollsTheRegion) {
    // An entry on the region's bottom row: the wrap scrolls rows 1 to 28 up.
    EntrySession s({"fs / MHz : ", true, DBL, 28, 30});
    ASSERT_TRUE(s.terminal().waitForText(28, "fs / MHz : ? "));
    // 37 characters fill columns 43 to 79, leaving one free column, so nothing has wrapped or
    // scrolled yet.
    s.type(std::string(37, '1'));
    ASSERT_TRUE(s.cursorAt(28, 80));
    // Inserting at the start pushes the text over the row's end.
    s.key(Key::Home);
    s.key(Key::Ins);
    s.type("22");
    // 39 characters need a second row. The region scrolls by one and the start of the entry moves
    // up to row 27, where 38 of them fit.
    ASSERT_TRUE(s.cursorAt(27, 45));
    EXPECT_EQ(at(s.terminal(), 27, 30), "fs / MHz : ? 22" + std::string(36, '1'));
    EXPECT_EQ(s.terminal().trimmedRow(28), "1");
    s.key(Key::End);
    s.type(std::string(21, '1'));
    ASSERT_TRUE(s.cursorAt(28, 23)) << "38 characters on the first row, 22 on the next";
    EXPECT_EQ(s.terminal().trimmedRow(28), std::string(22, '1'));
    s.key(Key::Home);
    EXPECT_TRUE(s.cursorAt(27, 43));
    s.type("3");  // Home ended insert mode: this overwrites the first "2"
    // 60 characters less 30 leave the 3 and 29 ones: the deletions take the remaining 2 and 29
    // ones. The entry now fits on one row again but stays on row 27, as the scroll isn't undone.
    for (int i = 0; i < 30; ++i) s.key(Key::Del);
    s.settle();
    EXPECT_TRUE(s.cursorAt(27, 44));
    EXPECT_EQ(at(s.terminal(), 27, 30), "fs / MHz : ? 3" + std::string(29, '1'));
    EXPECT_EQ(s.terminal().trimmedRow(28), "") << "blanks over the removed characters";
    s.key(Key::End);
    EXPECT_TRUE(s.cursorAt(27, 73));
    s.type(std::string(8, '3'));  // up to column 80: the cursor goes on to the next row
    EXPECT_TRUE(s.cursorAt(28, 1));
    EXPECT_EQ(s.terminal().trimmedRow(26), "") << "no further scroll";
    s.type("\r");
    // The entry ended on row 27; its line end goes to row 28.
    EXPECT_EQ(s.accepted(), "value=3.1111111111111112e+37 at 28,1");
}

TEST(LineEntryTerminal, FullEntryBeeps) {
    EntrySession s(kFs);
    ASSERT_TRUE(s.terminal().waitForText(8, "fs / MHz : ? "));
    s.type(std::string(255, '0'));
    ASSERT_TRUE(s.cursorAt(11, 58)) << "255 characters from column 43";
    s.settle();
    const int before = s.terminal().bells();
    s.type("7");
    EXPECT_TRUE(s.terminal().waitUntil([&] { return s.terminal().bells() == before + 1; }, 3000));
    // The refused character must leave the cursor where the 255th put it.
    EXPECT_TRUE(s.cursorAt(11, 58));
    s.type("\r");
    EXPECT_EQ(s.accepted(), "value=0 at 12,1");
}

TEST(LineEntryTerminal, CtrlCEndsTheEntryAsItStands) {
    EntrySession s(kFs);
    ASSERT_TRUE(s.terminal().waitForText(8, "fs / MHz : ? "));
    s.type("12\x03");
    // accepted() doesn't fit here: after a break the child shows no report and waits for no key,
    // it just exits.
    const test::ExitStatus st = s.terminal().waitExit(5000);
    EXPECT_TRUE(st.exited);
    EXPECT_EQ(st.code, kBreakStatus);
}

}  // namespace
}  // namespace rl
