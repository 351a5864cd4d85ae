// A program running in a pseudo-terminal, watched through a libvterm screen:
// the terminal every end-to-end test drives.
//
// The child gets a pseudo-terminal of the given size as its controlling
// terminal and standard input, output and error. Everything it writes is fed
// into a libvterm screen (UTF-8, alternate screen enabled), which the test
// reads back by row and cell.
//
// Terminal type: TERM=xterm-256color by default. Its description can redefine
// colours (initc, sent as OSC 4) and restore them (oc, OSC 104); the session
// keeps its own 256-entry palette, starting as xterm's (16 basic colours, the
// 6 x 6 x 6 cube, the grey ramp), applies both to it and resolves every
// indexed cell colour through it, so cell colours read back as the RGB the
// program asked for, and a palette left changed after the program ended
// shows. 24-bit colours (SGR 38;2 / 48;2) read back as sent. The terminal's
// default colours are kDefaultFg / kDefaultBg, distinct from any palette
// colour, and reported by ScreenCell::defaultFg / defaultBg.
//
// Locale: the child gets LC_ALL=C.UTF-8 unless options.env sets LANG, LC_ALL
// or LC_CTYPE.
//
// Every wait has a timeout, and the destructor kills a child still running,
// so a test never hangs on a stuck program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace rl::test {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kDefaultFg{211, 215, 207};
inline constexpr Rgb kDefaultBg{30, 30, 30};

struct ScreenCell {
    std::string text;  // the cell's character as UTF-8; " " for an empty cell
    Rgb fg, bg;        // resolved through the palette
    bool defaultFg = false, defaultBg = false;
    bool bold = false, reverse = false;
};

struct ExitStatus {
    bool exited = false;   // ended by exit(); code holds the status
    int code = -1;
    int signal = 0;        // the signal that ended it, if any
    bool timedOut = false; // still running when the wait gave up
};

// Keys a terminal sends as escape sequences (xterm), plus the plain ones.
enum class Key {
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
    Enter, Esc, Backspace, Tab,
};

struct SessionOptions {
    int rows = 30;
    int cols = 80;
    std::string term = "xterm-256color";
    std::string workDir;           // empty: the test's working directory
    std::vector<std::string> env;  // extra "NAME=value" entries (override)
};

class TerminalSession {
public:
    // Runs argv[0] (searched in PATH) with its arguments.
    explicit TerminalSession(const std::vector<std::string>& argv, const SessionOptions& options = {});
    // Forks and runs child() in the child process; its result is the exit
    // status. An exception escaping it prints on the terminal and exits 99.
    explicit TerminalSession(const std::function<int()>& child, const SessionOptions& options = {});
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Input, as typed at the terminal.
    void send(std::string_view bytes);
    void sendKey(Key key);
    // The bytes xterm sends for a key; cursor and Home/End keys depend on
    // the cursor-key mode the program has set.
    static std::string keySequence(Key key, bool applicationCursorKeys);

    // Reads what the program has written, waiting up to timeoutMs for the
    // first bytes (0: only what is there). What follows within a few
    // milliseconds is read too, for up to the pump limit (200 ms; a test that
    // times the screen against a program that never stops writing lowers it).
    void pump(int timeoutMs = 0);
    void setPumpLimit(int ms) { pumpLimitMs_ = ms; }
    // Pumps until pred() holds or timeoutMs passes; the result of pred().
    bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
    // Waits for text on a row (1-based; 0: on any row).
    bool waitForText(int row, std::string_view text, int timeoutMs = 5000);
    // Pumps until no output has come for quietMs (or timeoutMs passes), or
    // until the program waits still (waitStill below), when none can come.
    bool waitForQuiet(int quietMs = 150, int timeoutMs = 5000);

    // What the program's main thread is doing, as /proc shows it.
    struct LoopState {
        bool known = false;    // /proc could be read (false: nothing below holds)
        bool waiting = false;  // blocked in ppoll, the wait of its event loop
        // The wait has no time limit, or one too far off to come within a
        // test (no timer of the program is due).
        bool noTimer = false;
        unsigned long switches = 0;  // its voluntary context switches so far
    };
    LoopState loopState() const;
    // Pumps until the program has taken every byte typed so far, handled it
    // (a lone Esc: after the program's escape delay has run out) and waits
    // in its event loop again, and everything it wrote is read: the screen
    // is then the one the typed keys lead to. Also true when the program
    // has ended. Where the loop cannot be seen, waits for 100 ms of quiet
    // instead.
    bool waitSettled(int timeoutMs = 20000);
    // waitSettled, and besides the program has no timer armed: nothing
    // happens any more until something comes from outside. False when that
    // did not come within timeoutMs (or the loop cannot be seen).
    bool waitStill(int timeoutMs);

    // The screen. Rows and columns are 1-based.
    std::string rowText(int row) const;     // all columns, UTF-8
    std::string trimmedRow(int row) const;  // without trailing blanks
    std::string screenText() const;         // trimmed rows joined by '\n'
    ScreenCell cell(int row, int col) const;
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int cursorRow() const;
    int cursorCol() const;
    bool cursorVisible() const { return cursorVisible_; }
    bool altScreen() const { return altScreen_; }
    int bells() const { return bells_; }
    Rgb paletteColour(int index) const;
    // Palette entries that differ from the terminal's own colours.
    std::vector<int> changedPaletteEntries() const;
    // Whether the current pen has no attributes and default colours.
    bool penIsDefault() const;

    void resize(int rows, int cols);
    size_t bytesReceived() const { return transcript_.size(); }
    // Everything received so far.
    const std::string& transcript() const { return transcript_; }

    // Closes the terminal, as when its window is closed.
    void hangUp();

    pid_t pid() const { return pid_; }
    bool running();
    void kill(int signo);
    // Waits for the child to end (pumping output meanwhile) and reads what
    // it wrote last.
    ExitStatus waitExit(int timeoutMs = 5000);

private:
    void start(const std::function<void()>& inChild, const SessionOptions& options);
    bool reap(bool block);
    void write(std::string_view bytes);
    // Whether the program is settled (still: with no timer either) now: 1
    // yes or ended, 0 not yet, -1 its loop cannot be seen.
    int settledNow(bool still);
    // Pumps until no output has come for quietMs.
    bool waitQuiet(int quietMs, int timeoutMs);
    void feed(const char* bytes, size_t n);
    void setUpScreen();
    void handleOsc(std::string_view command);
    struct Hooks;  // the libvterm callbacks
    friend struct Hooks;

    int rows_, cols_;
    int master_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    bool eof_ = false;
    ExitStatus status_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    std::vector<Rgb> defaultPalette_, palette_;
    std::string transcript_;
    bool cursorVisible_ = true;
    bool altScreen_ = false;
    int bells_ = 0;
    int pumpLimitMs_ = 200;
    int escapeDelayMs_ = 250;  // the program's, from ESCDELAY in the options
    // When a lone Esc was sent last: the program decides it only after its
    // escape delay from taking it.
    bool escPending_ = false;
    // When the program has surely taken it and its escape delay has run out
    // since, and the voluntary context switches it had made by then.
    std::optional<std::chrono::steady_clock::time_point> escDue_;
    std::optional<unsigned long> switchesAtDue_;
    std::string slave_;      // the terminal's device, to see what the program has not read
};

}  // namespace rl::test
