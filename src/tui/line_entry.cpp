/*
 * Runs a one-line number entry key by key, keeping the editing, the screen and the number check
 * apart. LineEntry::key passes each key to EntryEditor, which changes only the text, cursor and
 * insert mode and answers with an action. On a change EntryEcho rewrites the text and uses
 * layoutEntry to work out where each character now stands, since long entries wrap and may scroll
 * the region. Enter parses the text; a refused line gets its message and a fresh prompt through
 * start(), which must also be called before the first key.
 */
#include "tui/line_entry.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>


namespace rl {

namespace {

// ---------------------------------------------------------------------------
// Echo of the entry on the console

// The console's newLine rule on a bare row number: returns the new row and
// counts a scroll of the region.
int lineEndRow(int row, int rows, int bottom, int& scrolls) {
    // With 30 rows and region bottom 28, row 30 goes to 28 and scrolls, row 28 stays and scrolls,
    // and row 29 goes to 30 without a scroll. This has to match what the console does, or the
    // computed places drift from the screen.
    if (row == rows) row = bottom;
    if (row == bottom) {
        ++scrolls;
        return row;
    }
    return row + 1;
}

bool inRegion(int row, int top, int bottom) { return row >= top && row <= bottom; }

}  // namespace

// Shows the entry text from the place where typing started and keeps the
// console cursor at the entry cursor.
class EntryEcho {
public:
    EntryEcho(TextConsole& console) : console_(console) {
        // A prompt that ended in the last column leaves the cursor beyond it;
        // the first character would start the next row anyway.
        if (console_.cursorCol() > console_.cols()) console_.newLine();
        row_ = console_.cursorRow();
        col_ = console_.cursorCol();
        // A layout of length 0 still holds one place, so toEnd works when Enter is the first key.
        layout_ = layoutEntry(console_.rows(), console_.cols(), console_.regionTop(), console_.regionBottom(), row_,
                              col_, 0);
    }

    void show(const EntryEditor& e) {
        // Blanks cover what a shorter text leaves behind: 5 characters shown and 3 now gives 2
        // blanks. The comparison keeps the unsigned subtraction from wrapping.
        const size_t blanks = shown_ > e.text.size() ? shown_ - e.text.size() : 0;
        console_.locate(row_, col_);
        console_.writeText(e.text + std::string(blanks, ' '));
        // The blanks count in the length because writing them can wrap and scroll just as the text
        // does.
        layout_ = layoutEntry(console_.rows(), console_.cols(), console_.regionTop(), console_.regionBottom(), row_,
                              col_, e.text.size() + blanks);
        // If the writing scrolled the region, the entry's first row moved up, and the next rewrite
        // must start there.
        row_ = layout_.startRow;
        shown_ = e.text.size();
        placeCursor(e.cursor);
    }

    // Cursor to the end of the text, where the line ends.
    void toEnd(const EntryEditor& e) {
        const EntryLayout::Place p = layout_.positions.at(e.text.size());
        // A text that fills its row has its end place at column cols + 1; the cursor then goes on
        // the last column of the same row.
        console_.locate(p.row, p.col <= console_.cols() ? p.col : console_.cols());
    }

private:
    void placeCursor(size_t index) {
        const EntryLayout::Place p = layout_.positions.at(index);
        if (p.col <= console_.cols()) {
            console_.locate(p.row, p.col);
            return;
        }
        // Just after a text that fills its last row: the cursor goes on to
        // the next row, which may scroll the region.
        console_.locate(p.row, console_.cols());
        console_.newLine();
        // A line end without a scroll moves down a row, so a cursor no lower than before means the
        // region scrolled: from row 28 with bottom 28 it stays at 28, while from row 10 it reaches
        // 11.
        if (console_.cursorRow() <= p.row) scrolled();
    }

    // Moves the remembered places up with the region after a scroll that layoutEntry did not
    // count. Rows outside the region stay, and the top row is the limit.
    void scrolled() {
        const int top = console_.regionTop(), bottom = console_.regionBottom();
        if (inRegion(row_, top, bottom) && row_ > top) --row_;
        for (auto& p : layout_.positions)
            if (inRegion(p.row, top, bottom) && p.row > top) --p.row;
    }

    TextConsole& console_;
    int row_, col_;
    size_t shown_ = 0;  // characters of the entry now on the screen
    EntryLayout layout_;
};

EntryEditor::Action EntryEditor::apply(Key key) {
    if (key.isCharacter()) {
        if (key.is(Key::Enter)) {
            insert = false;
            return Action::Accept;
        }
        if (key.is(Key::CtrlC)) return Action::Break;
        if (key.is(Key::Backspace)) {
            if (cursor == 0) return Action::None;
            text.erase(--cursor, 1);
            return Action::Changed;
        }
        if (key.is(Key::Esc)) {
            text.clear();
            cursor = 0;
            insert = false;
            return Action::Changed;
        }
        const int c = key.code();
        // Has to follow the tests for Enter, Ctrl+C, Backspace and Esc, which are control
        // characters too.
        if (c < Key::Space.code()) return Action::None;  // other control characters do nothing
        // With "145" and the cursor at 1, typing 9 gives "1945" in insert mode and "195"
        // otherwise. The length limit applies only where the text grows, so a full entry can still
        // be overtyped.
        if (insert || cursor == text.size()) {
            if (text.size() >= kEntryMax) return Action::Beep;
            text.insert(cursor, 1, static_cast<char>(c));
        } else {
            text[cursor] = static_cast<char>(c);
        }
        ++cursor;
        return Action::Changed;
    }
    if (!key.isScan()) return Action::None;
    if (key.is(Key::Left)) {
        insert = false;
        if (cursor > 0) --cursor;
        return Action::Changed;
    }
    if (key.is(Key::Right)) {
        insert = false;
        // Right at the end of the text appends a space to move onto, so it can lengthen the entry
        // and meets the same limit as typing.
        if (cursor == text.size()) {
            if (text.size() >= kEntryMax) return Action::Beep;
            text += ' ';
        }
        ++cursor;
        return Action::Changed;
    }
    if (key.is(Key::Home)) {
        insert = false;
        cursor = 0;
        return Action::Changed;
    }
    if (key.is(Key::End)) {
        insert = false;
        cursor = text.size();
        return Action::Changed;
    }
    if (key.is(Key::Ins)) {
        insert = !insert;
        return Action::Changed;
    }
    if (key.is(Key::Del)) {
        if (cursor == text.size()) return Action::None;
        text.erase(cursor, 1);
        return Action::Changed;
    }
    return key.isFunctionKey() ? Action::None : Action::Beep;
}

// Works in two passes: first it records each place with the number of scrolls so far, then it
// moves rows up by the scrolls that came later. With 80 columns, region 1 to 28, start at row 28,
// column 79 and length 4, the first two characters are recorded on row 28 before the one scroll
// and settle on row 27; the other two stay on row 28, and startRow is 27.
EntryLayout layoutEntry(int rows, int cols, int regionTop, int regionBottom, int row, int col, size_t length) {
    struct Written {
        int row, col, scrollsBefore;
    };
    std::vector<Written> placed;
    placed.reserve(length + 1);
    int scrolls = 0;
    for (size_t i = 0; i < length; ++i) {
        // Wraps only when another character follows, which is why the end place may stand at
        // column cols + 1.
        if (col > cols) {
            row = lineEndRow(row, rows, regionBottom, scrolls);
            col = 1;
        }
        placed.push_back({row, col, scrolls});
        ++col;
    }
    placed.push_back({row, col, scrolls});  // just after the text

    // Rows inside the region moved up by every scroll after their writing.
    auto settle = [&](int r, int before) {
        if (!inRegion(r, regionTop, regionBottom)) return r;
        const int moved = r - (scrolls - before);
        return moved < regionTop ? regionTop : moved;
    };
    EntryLayout out;
    out.positions.reserve(placed.size());
    for (const Written& w : placed) out.positions.push_back({settle(w.row, w.scrollsBefore), w.col});
    out.startRow = out.positions.front().row;
    return out;
}

LineEntry::LineEntry(TextConsole& console, std::string_view prompt, bool addQuestionMark, bool lineBreakAfter,
                     NumberType type, EntryCheck check)
    : console_(console),
      prompt_(prompt),
      addQuestionMark_(addQuestionMark),
      lineBreakAfter_(lineBreakAfter),
      type_(type),
      check_(std::move(check)) {}

// Defined here, where EntryEcho is a complete type; unique_ptr needs that to delete it.
LineEntry::~LineEntry() = default;

void LineEntry::start() {
    console_.writeText(prompt_);
    if (addQuestionMark_) console_.writeText("? ");
    editor_ = EntryEditor{};
    // Made after the prompt is written, because the echo takes the cursor's place at that moment
    // as the start of the entry.
    echo_ = std::make_unique<EntryEcho>(console_);
}

LineEntry::Outcome LineEntry::key(Key key) {
    switch (editor_.apply(key)) {
        case EntryEditor::Action::None:
            return Outcome::Typing;
        case EntryEditor::Action::Changed:
            echo_->show(editor_);
            return Outcome::Typing;
        case EntryEditor::Action::Beep:
            console_.beep();
            return Outcome::Typing;
        case EntryEditor::Action::Break:
            return Outcome::Break;
        case EntryEditor::Action::Accept:
            break;
    }
    // Enter may come with the cursor inside the text; without this move, later output would start
    // in the middle of it.
    echo_->toEnd(editor_);
    if (lineBreakAfter_) console_.newLine();
    const EntryNumber number = parseEntryNumber(editor_.text, type_);
    std::optional<std::string> refused;
    if (number.verdict == EntryVerdict::Accepted) {
        // An empty std::function throws when called, so a missing check counts as no objection.
        if (!check_) refused = std::nullopt;
        else refused = check_(number.value);
        if (!refused) {
            value_ = number.value;
            return Outcome::Accepted;
        }
    }
    console_.newLine();
    if (refused) {
        console_.writeText(*refused);
        console_.newLine();
    } else if (number.verdict == EntryVerdict::Overflow || number.verdict == EntryVerdict::TypeMismatch) {
        console_.writeText(number.verdict == EntryVerdict::Overflow ? "Overflow" : "Type mismatch");
        console_.newLine();
    }
    console_.writeText("Redo from start");
    console_.newLine();
    // Starts over with an empty text and a new echo at the present cursor, and the caller simply
    // goes on feeding keys. value_ is untouched by a refused line.
    start();
    return Outcome::Typing;
}

}  // namespace rl
