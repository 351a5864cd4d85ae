// The one-line number entry: prompt, "? ", typing with echo and editing, and
// "Redo from start" until the line holds an acceptable number.
#pragma once

#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/text_console.h"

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
EntryNumber parseEntryNumber(std::string_view line, NumberType type);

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
