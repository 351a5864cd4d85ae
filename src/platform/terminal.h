// The real terminal: shows a TextConsole in the terminal the program runs in
// (through ncursesw) and reads its keys as Keyboard keys (core/key.h).
//
// The terminal is opened on /dev/tty, so it works with standard input and
// output redirected. The grid is drawn at the top-left corner; a terminal
// smaller than 80 x 30 shows a notice instead until it is enlarged. Only
// cells that differ from what the terminal already shows are sent.
//
// Colours: before the display mode is set every cell is shown in the
// terminal's own default colours. Afterwards each cell is its attribute's
// palette colour on attribute 0's colour, shown exactly where the terminal
// can (redefinable colours with a way to restore them, or direct colour) and
// as the nearest of its 256, 16 or 8 colours otherwise.
//
// Keys (the named keys of core/key.h): raw mode (Ctrl+C is a character, not
// a signal), Enter whether the terminal sends CR, LF or its keypad Enter,
// Backspace also for 127; keys without a character code come as their PC
// scan code (F1..F12, the cursor and editing keys, keypad 5, Shift+Tab,
// Shift+F1..F12, Ctrl with the cursor and editing keys). Characters beyond ASCII are
// given in code page 437; those it lacks are dropped, and so is a byte that
// is no UTF-8 (alone: the keys after it come). Keys typed ahead are kept in
// order. The keys are decoded by KeyDecoder (platform/key_decoder.h), not by
// curses: an escape sequence that arrives in pieces is one key as long as no
// piece comes later than the escape delay (250 ms, or ESCDELAY) after the one
// before; a lone Esc counts once that delay has passed. The keys are read by
// the event loop as they come and queued (at most 4096); before each turn of
// the loop that waits, the console is presented. A hang-up of the terminal
// counts as SIGHUP (a pending signal, platform/process.h).
//
// Restoring: restore() and the destructor put the terminal back as it was
// (main screen, cursor, attributes, modes, the colours it had). A crash
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) resets the terminal as well as
// it can before the signal takes its course. One Terminal at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "core/text_console.h"
#include "core/text_codec.h"  // the code page 437 and UTF-8 codec its users draw with

namespace rl {

class Terminal : public Keyboard {
public:
    // Opens the controlling terminal and takes it over (alternate screen,
    // raw mode, keypad). Throws std::runtime_error with a message for the
    // user (without the program's name) when there is no terminal or its
    // type is unknown.
    Terminal();
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The terminal's size now, in rows and columns.
    int rows() const;
    int cols() const;

    // The console to show; it must outlive the Terminal or the next attach.
    void attach(TextConsole& console);
    // Brings the terminal up to date with the console: a pending resize,
    // palette changes, changed cells, beeps and the cursor.
    void present();
    // Gives the terminal back. Safe to call more than once; afterwards
    // present() does nothing and the keyboard calls report no key.
    void restore();

    Key take() override;
    bool hasKey() const override;
    void discardPending() override;
    void onKeys(std::function<void()> arrived) override;
    void inject(Key key) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rl
