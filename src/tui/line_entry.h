// The one-line number entry: prompt, "? ", typing with echo and editing, and
// "Redo from start" until the line holds an acceptable number.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/number_syntax.h"
#include "core/key.h"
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

    Action apply(Key key);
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

class EntryEcho;

// One number entry on the console, key by key: the prompt, typing with echo
// and editing, and on Enter the number in the requested type (widened
// exactly to double). A line that is no acceptable number, or whose number
// check refuses (answered like an overflow: its error's text), is answered
// with "Redo from start" and the prompt again.
class LineEntry {
public:
    enum class Outcome { Typing, Accepted, Break };
    LineEntry(TextConsole& console, std::string_view prompt, bool addQuestionMark, bool lineBreakAfter,
              NumberType type, EntryCheck check = {});
    ~LineEntry();
    LineEntry(const LineEntry&) = delete;
    LineEntry& operator=(const LineEntry&) = delete;

    // Writes the prompt where the cursor is.
    void start();
    // One key: Accepted once a number is accepted (value() has it), Break
    // on Ctrl+C (the console as it was, nothing written).
    Outcome key(Key key);
    double value() const { return value_; }

private:
    TextConsole& console_;
    std::string prompt_;
    bool addQuestionMark_, lineBreakAfter_;
    NumberType type_;
    EntryCheck check_;
    EntryEditor editor_;
    std::unique_ptr<EntryEcho> echo_;
    double value_ = 0;
};

}  // namespace rl
