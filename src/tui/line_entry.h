// The one-line number entry: prompt, "? ", typing with echo and editing, and
// "Redo from start" until the line holds an acceptable number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "core/text_console.h"

namespace rl {

enum class NumberType { Int16, Single, Double };

// How a typed line reads as a number of the requested type.
enum class EntryVerdict { Accepted, Redo, Overflow, TypeMismatch };
struct EntryNumber {
    EntryVerdict verdict;
    double value;  // the number in the requested type, widened; 0 unless Accepted
};
// Pure: the number syntax of the entry (decimal with sign, point and E / D
// exponent, &H, &O, &, type suffixes) and the conversion to the type.
//
// Readings where the syntax leaves a choice:
// - &H / &O / & values are integer constants: up to &HFFFF (&O177777) they
//   are a 16-bit two's-complement pattern (&HFFFF = -1, &H8000 = -32768),
//   above that up to &HFFFFFFFF a 32-bit pattern (&H10000 = 65536), beyond
//   that Overflow. A "&" suffix asks for the 32-bit reading (&HFFFF& =
//   65535), a "%" suffix for the 16-bit one (&H10000% is Overflow). The
//   value then goes to the requested type like any other number, so &HFFFF
//   is -1 in a single or double field too.
// - A sign belongs to the decimal form only: "-&H10" is Redo.
// - An exponent letter without digits counts as exponent 0 ("1E", "1D+"
//   read as 1); a prefix without digits reads as 0 (".", "-", "+", "&H").
// - "%" after a whole number outside -32768..32767 is Overflow; "&" after a
//   whole number outside the 32-bit range is Overflow.
// - No blanks inside a number or between a number and its suffix.
EntryNumber parseEntryNumber(std::string_view line, NumberType type);

// The longest entry text.
inline constexpr size_t kEntryMax = 255;

// The editing state of one entry, without the screen: the text, the cursor
// within it and the insert mode, changed key by key.
struct EntryEditor {
    enum class Action {
        None,     // nothing to do (ignored key, or a move that went nowhere)
        Changed,  // text, cursor or mode changed: show the entry again
        Beep,     // key refused
        Accept,   // Enter
        Break,    // Ctrl+C
    };
    std::string text;   // code page 437
    size_t cursor = 0;  // 0 .. text.size()
    bool insert = false;

    Action apply(const std::string& key);
};

// Where each character of an entry lands when it is written from (row, col)
// with writeText: positions[i] for i = 0 .. length, the last one being the
// place just after the text (its column may be cols + 1 when the text ends
// in the last column). Rows are those after every scroll the writing causes;
// startRow is the entry's first row after them.
struct EntryLayout {
    struct Place {
        int row, col;
    };
    std::vector<Place> positions;
    int startRow;
};
EntryLayout layoutEntry(int rows, int cols, int regionTop, int regionBottom, int row, int col, size_t length);

// Blocks until a line is accepted; returns its number in the requested type,
// widened exactly to double. Ctrl+C ends the program through breakProgram.
double lineEntry(TextConsole& console, Keyboard& keyboard, std::string_view prompt, bool addQuestionMark,
                 bool lineBreakAfter, NumberType type);

// Ctrl+C in an entry, or SIGINT: pending keys dropped, "*Break*" at the
// cursor, the "Hit any key to return to system" wait when neither standard
// input nor output is redirected, then the end of the program with status 0
// (throws ProgramExit). The settings file is not written.
[[noreturn]] void breakProgram(TextConsole& console, Keyboard& keyboard);

}  // namespace rl
