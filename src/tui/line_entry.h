// The one-line number entry: prompt, "? ", typing with echo and editing, and
// "Redo from start" until the line holds an acceptable number.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/number_syntax.h"
#include "platform/keyboard.h"
#include "core/text_console.h"

namespace rl {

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

// Why a number the syntax accepts is still refused (the run-time error its
// use would raise), or nothing when it is acceptable.
using EntryCheck = std::function<std::optional<std::string>(double)>;

// Waits until a line is accepted; returns its number in the requested type,
// widened exactly to double. A number that check refuses is answered like an
// overflow: its error's text, "Redo from start", and the prompt again.
// Ctrl+C ends the program through breakProgram.
double lineEntry(TextConsole& console, Keyboard& keyboard, std::string_view prompt, bool addQuestionMark,
                 bool lineBreakAfter, NumberType type, const EntryCheck& check = {});

// The last wait of a program that is ending: "Hit any key to return to
// system" on a new line and one key, when neither standard input nor output
// is redirected. A signal during the wait only ends it.
void hitAnyKeyStop(TextConsole& console, Keyboard& keyboard);

// Ctrl+C in an entry, or SIGINT: pending keys dropped, "*Break*" at the
// cursor, the "Hit any key to return to system" wait when neither standard
// input nor output is redirected, then the end of the program with status 0
// (throws ProgramExit). The settings file is not written.
[[noreturn]] void breakProgram(TextConsole& console, Keyboard& keyboard);

}  // namespace rl
