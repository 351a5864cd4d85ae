#include "platform/terminal.h"
#include "support/key_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "tui/main_screen.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/temp_dir.h"
#include "support/terminal_checks.h"
#include "support/terminal_session.h"

namespace rl {
namespace {

using test::ch;
using test::readKey;
using test::waitForKey;

using namespace std::string_literals;
using test::Key;
using test::Rgb;
using test::SessionOptions;
using test::TerminalSession;

// A pipe on which a child started in the terminal reports what it saw, one
// line at a time, so that the terminal itself stays as the program left it.
class Reports {
public:
    // Both ends stay open in both processes. The test therefore gets no end-of-file when the child
    // dies, and a missing report is noticed by the deadline in next() alone.
    Reports() {
        if (pipe(fds_) != 0) throw std::runtime_error("pipe");
    }
    ~Reports() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // In the child.
    void say(const std::string& line) const {
        // The line goes out in a single write, newline included, because next() splits on
        // newlines: a report that held one itself would be read as two. On failure the child
        // leaves at once with status 98, which the children's own return values do not use.
        const std::string l = line + "\n";
        if (write(fds_[1], l.data(), l.size()) < 0) std::_Exit(98);
    }
    // In the test: the next line, pumping the terminal meanwhile; "<timeout>"
    // when none came.
    std::string next(TerminalSession& session, int timeoutMs = 5000) { return next(&session, timeoutMs); }
    // The session may be null, for a child that has no terminal or whose terminal has been hung
    // up. Otherwise it is pumped on each round that finds no line: a child that draws more than
    // the terminal's buffer holds would block before it got as far as reporting.
    std::string next(TerminalSession* session, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The buffer is looked at before the clock, so a line that has already arrived is
            // returned even when the deadline has passed. One read can bring several lines; those
            // after the first stay in buffer_ for the following calls.
            const size_t eol = buffer_.find('\n');
            if (eol != std::string::npos) {
                std::string line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                return line;
            }
            if (std::chrono::steady_clock::now() >= deadline) return "<timeout>";
            pollfd p{fds_[0], POLLIN, 0};
            // The wait is kept to 10 ms so that the terminal is pumped often while the pipe is
            // silent. It also limits how far the poll can overrun the deadline.
            if (::poll(&p, 1, 10) > 0) {
                char b[256];
                const ssize_t n = read(fds_[0], b, sizeof b);
                if (n > 0) buffer_.append(b, static_cast<size_t>(n));
            }
            if (session != nullptr) session->pump(0);
        }
    }

private:
    // The read end is fds_[0], the write end fds_[1]. The destructor closes both, so a Reports is
    // handed on by reference: a copy would close the same descriptors a second time.
    int fds_[2];
    std::string buffer_;
};

// A key as the child reports it: one character for a key with a character
// code, a zero character and the scan code for one without, nothing for no
// key.
std::string keyBytes(rl::Key key) {
    if (key.isNone()) return {};
    const char code = static_cast<char>(key.code());
    // Character 'a' gives the one byte 61, scan code 72 the two bytes 00 48. The zero is built
    // with a count because a plain "\0" literal converts to an empty string.
    return key.isCharacter() ? std::string(1, code) : std::string(1, '\0') + code;
}

// The cast keeps codes above 127 intact: 133 becomes the byte 85, so F11 is reported as "0085".
std::string scanKey(int code) { return keyBytes(rl::Key::scan(static_cast<unsigned char>(code))); }

// Makes a key printable on one report line, where raw bytes such as a zero or a newline would
// spoil the text. No key at all reads "none", so it differs from a line that is merely empty.
std::string hex(const std::string& key) {
    std::string s;
    char b[4];
    for (const char c : key) {
        // Without the cast a byte such as 0x82 would be negative where char is signed, and would
        // print as ffffff82, cut to "fff" by the four-byte buffer.
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(c));
        s += b;
    }
    return s.empty() ? "none" : s;
}

// Terminal descriptions for the colour strategies: one whose colours can be
// redefined (xterm-256color), one with fixed 256 colours, one with direct
// colour. Compiled once into a private terminfo directory, made fresh for
// the test process and removed when it ends.
const std::string& terminfoDir() {
    static const test::TempDir dir("ravelock-terminfo");
    static const std::string compiled = [] {
        const std::string& d = dir.path();
        const std::string src = d + "/types.src";
        test::writeFile(src, "rl-256|xterm with 256 fixed colours,\n"
                             "\tccc@, initc@, oc@, use=xterm-256color,\n"
                             "rl-direct|xterm with direct colour,\n"
                             "\tcolors#0x1000000, pairs#0x10000, RGB, ccc@, initc@, oc@,\n"
                             "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;"
                             "%p1%{255}%&%d%;m,\n"
                             "\tsetab=\\E[%?%p1%{8}%<%t4%p1%d%e48;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;"
                             "%p1%{255}%&%d%;m,\n"
                             "\tuse=xterm-256color,\n");
        const std::string cmd = "tic -x -o '" + d + "' '" + src + "' 2>&1";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "tic failed: " << cmd;
        return d;
    }();
    return compiled;
}

// Calling this compiles the descriptions in the test process, before the child starts. Only the
// two rl- types are in the private directory; xterm-256color must be installed on the system, also
// for the use= entries.
SessionOptions withTerm(const std::string& term, int rows = 30, int cols = 80) {
    SessionOptions o;
    o.term = term;
    o.rows = rows;
    o.cols = cols;
    o.env.push_back("TERMINFO=" + terminfoDir());
    return o;
}

// 6-bit level as 8 bits, the way the palette's levels are meant.
Rgb levels(int r, int g, int b) { return {(r * 255 + 31) / 63, (g * 255 + 31) / 63, (b * 255 + 31) / 63}; }

::testing::AssertionResult near(const Rgb& got, const Rgb& want, int tolerance) {
    // Each channel is compared by itself, so errors in red, green and blue do not add up.
    const bool ok = std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                    std::abs(got.b - want.b) <= tolerance;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b << "), want ("
                                         << want.r << "," << want.g << "," << want.b << ") +-" << tolerance;
}

// The terminal as the user had it (main screen, cursor shown, the colours
// the child may have redefined back to the terminal's own), with a plain pen.
void expectRestoredWithPlainPen(const TerminalSession& s) {
    test::expectRestored(s);
    EXPECT_TRUE(s.penIsDefault());
}

// ---------------------------------------------------------------------------

TEST(Terminal, WithoutATerminalTheMessageSaysWhatToUse) {
    // Forks directly instead of using a TerminalSession, since the child here must have no
    // terminal at all.
    Reports reports;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();  // a new session has no controlling terminal
        try {
            Terminal t;
            reports.say("opened");
        } catch (const std::runtime_error& e) {
            reports.say(e.what());
        }
        // Leaves without running exit handlers or flushing the output buffers copied from the test
        // process, which would print pending test output twice.
        std::_Exit(0);
    }
    int status = 0;
    // Waiting before reading is possible because the one short line fits in the pipe, so the child
    // does not block on it.
    waitpid(pid, &status, 0);
    // The program's name is put before it where it is printed.
    EXPECT_EQ(reports.next(nullptr),
              "the interactive program needs a terminal; for scripts use 'ravelock calc' or 'ravelock load'");
}

// ---------------------------------------------------------------------------
// Keys

int keyChild(const Reports& reports) {
    // Reports "ready" after a first wait of 100 ms in which no key was typed, then one line of hex
    // per key until "Q". A wait that gives up too soon shows in that first line; the limit of 95
    // ms leaves 5 ms for timer rounding.
    Terminal t;
    TextConsole console(t.rows(), t.cols());
    t.attach(console);
    const auto t0 = std::chrono::steady_clock::now();
    const bool early = waitForKey(t, 100);
    const auto waited = std::chrono::steady_clock::now() - t0;
    reports.say(early ? "key before any was typed"
                      : waited >= std::chrono::milliseconds(95) ? "ready" : "wait returned early");
    // Even rounds wait and then take, odd rounds use readKey(), so a run of keys goes through both
    // ways of reading in turn.
    for (int n = 0;; ++n) {
        rl::Key key;
        if (n % 2 == 0) {
            // Waiting must leave the key for the poll.
            waitForKey(t, -1);
            key = t.take();
        } else {
            key = readKey(t);
        }
        // The report comes before the check for "Q", so the test must read a line for the "Q" too
        // before it waits for the exit.
        reports.say(hex(keyBytes(key)));
        if (key.is(rl::Key::character('Q'))) return 0;
    }
}

// Each sequence is sent alone and its report awaited before the next one goes out. That matters
// for the lone Esc in the table: bytes sent right behind it would be read as the rest of an escape
// sequence.
TEST(Terminal, KeysArriveAsKeyStrings) {
    struct Case {
        const char* sent;
        std::string key;
    };
    // Several sequences may stand for one key: Up comes as ESC O A and as ESC [ A, and both must
    // give scan code 72, reported as "0048". Carriage return, newline and the keypad's Enter all
    // give "\r". A character outside ASCII becomes a single code page byte, so the two UTF-8 bytes
    // of é are reported as "82".
    const Case cases[] = {
        {"\033OP", scanKey(59)},   {"\033OQ", scanKey(60)},   {"\033OR", scanKey(61)},   {"\033OS", scanKey(62)},
        {"\033[15~", scanKey(63)}, {"\033[17~", scanKey(64)}, {"\033[18~", scanKey(65)}, {"\033[19~", scanKey(66)},
        {"\033[20~", scanKey(67)}, {"\033[21~", scanKey(68)}, {"\033[23~", scanKey(133)}, {"\033[24~", scanKey(134)},
        {"\033[11~", scanKey(59)}, {"\033[14~", scanKey(62)},  // vt220-style F1, F4
        {"\033OA", scanKey(72)},   {"\033[A", scanKey(72)},   {"\033OB", scanKey(80)},   {"\033[B", scanKey(80)},
        {"\033OD", scanKey(75)},   {"\033[D", scanKey(75)},   {"\033OC", scanKey(77)},   {"\033[C", scanKey(77)},
        {"\033OH", scanKey(71)},   {"\033[H", scanKey(71)},   {"\033[1~", scanKey(71)},
        {"\033OF", scanKey(79)},   {"\033[F", scanKey(79)},   {"\033[4~", scanKey(79)},
        {"\033[5~", scanKey(73)},  {"\033[6~", scanKey(81)},  {"\033[2~", scanKey(82)},  {"\033[3~", scanKey(83)},
        {"\033Ow", scanKey(71)},   {"\033Oy", scanKey(73)},   {"\033Ou", scanKey(76)},   // keypad 7, 9, 5
        {"\033Oq", scanKey(79)},   {"\033Os", scanKey(81)},                              // keypad 1, 3
        {"\033[Z", scanKey(15)},   {"\033[1;2P", scanKey(84)}, {"\033[1;5D", scanKey(115)},
        {"\r", "\r"},              {"\n", "\r"},              {"\033OM", "\r"},          {"\033", "\x1b"},
        {"\x7f", "\b"},            {"\b", "\b"},              {"\t", "\t"},              {"\x03", "\x03"},
        {"a", "a"},                {"A", "A"},                {";", ";"},                {" ", " "},
        {"\xC3\xA9", "\x82"},      {"\xE2\x96\x91", "\xB0"},  // é and the light shade in code page 437
    };
    Reports reports;
    TerminalSession s([&] { return keyChild(reports); });
    ASSERT_EQ(reports.next(s), "ready");
    for (const Case& c : cases) {
        s.send(c.sent);
        // A lost key shows as "<timeout>" and the loop stays in step, whereas an invented key
        // shifts the reports that follow it by one.
        EXPECT_EQ(reports.next(s), hex(c.key)) << "sent " << hex(c.sent);
    }

    // The named keys as the session sends them, in the cursor-key mode the
    // terminal was put in.
    const std::pair<Key, std::string> named[] = {
        {Key::F1, scanKey(59)},  {Key::F2, scanKey(60)},   {Key::F3, scanKey(61)},   {Key::F4, scanKey(62)},
        {Key::F5, scanKey(63)},  {Key::F6, scanKey(64)},   {Key::F7, scanKey(65)},   {Key::F8, scanKey(66)},
        {Key::F9, scanKey(67)},  {Key::F10, scanKey(68)},  {Key::F11, scanKey(133)}, {Key::F12, scanKey(134)},
        {Key::Up, scanKey(72)},  {Key::Down, scanKey(80)}, {Key::Left, scanKey(75)}, {Key::Right, scanKey(77)},
        {Key::Home, scanKey(71)}, {Key::End, scanKey(79)}, {Key::PgUp, scanKey(73)}, {Key::PgDn, scanKey(81)},
        {Key::Ins, scanKey(82)}, {Key::Del, scanKey(83)},  {Key::Enter, "\r"},       {Key::Esc, "\x1b"},
        {Key::Backspace, "\b"},  {Key::Tab, "\t"},
    };
    for (const auto& [key, expected] : named) {
        s.sendKey(key);
        EXPECT_EQ(reports.next(s), hex(expected)) << "key " << static_cast<int>(key);
    }

    // Typed ahead in one burst: every key, in order.
    s.send("xy\033OA\033[6~z");
    // The expected lines are 78, 79, 0048, 0051 and 7a. Both escape sequences must end exactly
    // where they do, or the "z" would be swallowed or the "y" joined to them.
    for (const std::string& k : {std::string("x"), std::string("y"), scanKey(72), scanKey(81), std::string("z")}) {
        EXPECT_EQ(reports.next(s), hex(k));
    }
    s.send("Q");
    EXPECT_EQ(reports.next(s), hex("Q"));
    const auto end = s.waitExit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    expectRestoredWithPlainPen(s);
}

// Over a slow link an escape sequence can arrive in pieces, and a burst of
// input can hold a byte that is no UTF-8: neither loses or invents keys.
TEST(Terminal, SplitEscapeSequencesAndInvalidBytes) {
    Reports reports;
    TerminalSession s([&] { return keyChild(reports); });
    ASSERT_EQ(reports.next(s), "ready");
    // Esc, then (as a slow link delivers it) the rest of Up 150 ms later:
    // Up, not Esc followed by "O" and "A" (which acts as F7).
    s.send("\033");
    // The condition is never true, so this is a pause of 150 ms.
    s.waitUntil([] { return false; }, 150);
    s.send("OA");
    EXPECT_EQ(reports.next(s), hex(scanKey(72)));
    s.send("\033");
    s.waitUntil([] { return false; }, 100);
    s.send("[1");
    // The number 18 is itself cut in two here, and some 200 ms pass between the Esc and the last
    // byte. The whole is still one F7, scan code 65.
    s.waitUntil([] { return false; }, 100);
    s.send("8~");
    EXPECT_EQ(reports.next(s), hex(scanKey(65)));
    // One burst with bytes that cannot be UTF-8 among characters.
    s.send("\xff" "ab" "\xe2(" "\x80" "\xc3\xa9" "c");
    // The bytes ff and 80 cannot begin a character and give no key. The byte e2 announces a longer
    // character, but "(" does not continue it, so e2 is dropped and "(" is kept. The pair c3 a9 is
    // é, byte 82. The sent literal is written in pieces because a hex escape would otherwise take
    // the letters "ab" as further digits.
    for (const std::string& k : {"a"s, "b"s, "("s, "\x82"s, "c"s}) EXPECT_EQ(reports.next(s), hex(k));
    // A lone Esc still comes, on its own.
    s.send("\033");
    // Nothing is sent after this Esc, so the child has to decide by itself that no more is coming.
    EXPECT_EQ(reports.next(s), hex("\x1b"));
    s.send("Q");
    EXPECT_EQ(reports.next(s), hex("Q"));
    EXPECT_EQ(s.waitExit().code, 0);
}

// ---------------------------------------------------------------------------
// Drawing

// Draws a small console before and after the display mode is set, with the
// program's palette, and leaves on "q".
int drawingChild(const Reports& reports) {
    // Goes in two steps: "plain" is reported while the terminal's own colours are in force, and
    // after "n" the display mode is set and "drawn" reported. A different key at that point ends
    // the child with status 1, and the test then misses its report.
    Terminal t;
    TextConsole console(t.rows(), t.cols());
    t.attach(console);
    console.locate(1, 1);
    console.writeText("plain");
    t.present();
    reports.say("plain");
    if (readKey(t) != ch('n')) return 1;

    console.setDisplayMode();
    // Attributes 14, 3 and 0 get new levels, each from 0 to 63, while 7 keeps its own; the test
    // expects 42, 42, 42 for it.
    console.setPalette(14, 50, 50, 0);
    console.setPalette(3, 0, 50, 40);
    console.setPalette(0, 0, 0, 45);
    console.setColor(14);
    console.locate(1, 1);
    console.writeText("\xB0\xB0");
    console.setColor(3);
    console.writeText("AB");
    console.setColor(7);
    console.writeText("cd");
    // Attribute 0 is also the background, so this "e" cannot be seen, yet the test still expects
    // its character in the cell.
    console.setColor(0);
    console.writeText("e");
    console.setColor(7);
    console.locate(3, 1);
    // The s suffix keeps the zero byte and the bar behind it; as a plain C string the text would
    // end at the zero. The test expects the zero as a blank between the two bars.
    console.writeText("\x01\x82\xCD\xDB\xE0\xFB|\0|"s);
    console.locate(30, 75);
    console.writeText("end");
    // This last locate() decides where the test must find the cursor: row 5, column 10.
    console.locate(5, 10);
    t.present();
    reports.say("drawn");
    while (readKey(t) != ch('q')) {
    }
    return 0;
}

// A terminal type, and how far (0..255 per channel) its colours may lie from
// the palette's.
struct ColourCase {
    const char* term;
    int tolerance;
};

void PrintTo(const ColourCase& k, std::ostream* os) { *os << k.term << " within " << k.tolerance; }

class TerminalColours : public ::testing::TestWithParam<ColourCase> {};

// The same drawing must come out alike whichever way the terminal type offers colour; only the
// tolerance differs.
TEST_P(TerminalColours, PaletteAndGlyphsShow) {
    const auto [term, tolerance] = GetParam();
    Reports reports;
    TerminalSession s([&] { return drawingChild(reports); }, withTerm(term));
    ASSERT_EQ(reports.next(s), "plain");
    ASSERT_TRUE(s.waitForText(1, "plain"));
    EXPECT_TRUE(s.altScreen());
    // Before the display mode: the terminal's own colours.
    const auto plain = s.cell(1, 1);
    EXPECT_TRUE(plain.defaultFg);
    EXPECT_TRUE(plain.defaultBg);

    s.send("n");
    ASSERT_EQ(reports.next(s), "drawn");
    ASSERT_TRUE(s.waitForText(1, "\u2591\u2591ABcde"));
    EXPECT_EQ(s.trimmedRow(1), "\u2591\u2591ABcde");
    EXPECT_EQ(s.trimmedRow(3), "\u263A\u00E9\u2550\u2588\u03B1\u221A| |");
    EXPECT_EQ(s.trimmedRow(30), std::string(74, ' ') + "end");

    // Levels become bytes by rounding: 45 gives 182, 50 gives 202, 40 gives 162 and 42 gives 170.
    const Rgb background = levels(0, 0, 45), shade = levels(50, 50, 0), status = levels(0, 50, 40),
              text = levels(42, 42, 42);
    struct Expect {
        int col;
        Rgb fg;
    };
    // The columns follow the child's writes: 1 and 2 in attribute 14, 3 and 4 in attribute 3, 5
    // and 6 in attribute 7, and 7 in attribute 0, where text and background are equal.
    for (const Expect& e : {Expect{1, shade}, Expect{2, shade}, Expect{3, status}, Expect{4, status},
                            Expect{5, text}, Expect{6, text}, Expect{7, background}}) {
        const auto c = s.cell(1, e.col);
        EXPECT_FALSE(c.defaultFg) << "column " << e.col;
        EXPECT_TRUE(near(c.fg, e.fg, tolerance)) << "column " << e.col;
        EXPECT_TRUE(near(c.bg, background, tolerance)) << "column " << e.col;
    }
    // Blank cells of the grid are attribute 0 too.
    EXPECT_TRUE(near(s.cell(20, 40).bg, background, tolerance));
    EXPECT_EQ(s.cursorRow(), 5);
    EXPECT_EQ(s.cursorCol(), 10);
    EXPECT_TRUE(s.cursorVisible());

    // Redefined colours are the terminal's until it is given back.
    if (std::string(term) == "xterm-256color") {
        // Shows that the palette really was changed. Without this the check after the exit, that
        // the colours are back, would also pass if nothing had been redefined.
        EXPECT_FALSE(s.changedPaletteEntries().empty());
    }

    s.send("q");
    const auto end = s.waitExit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    expectRestoredWithPlainPen(s);
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalColours,
                         ::testing::Values(ColourCase{"xterm-256color", 1},  // redefined colours
                                           ColourCase{"rl-direct", 1},       // 24-bit colour
                                           ColourCase{"rl-256", 20}),        // nearest fixed colour
                         [](const auto& info) {
                             std::string n = info.param.term;
                             for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

// A console the size of the display mode, marked at its corners, in a
// terminal that starts too small.
int cornersChild(const Reports& reports) {
    Terminal t;
    // The console gets at least 30 rows and 80 columns even when the terminal has 24, so the text
    // at row 30 is kept until there is room to show it.
    TextConsole console(std::max(t.rows(), 30), std::max(t.cols(), 80));
    t.attach(console);
    console.setDisplayMode();
    console.locate(1, 1);
    console.writeText("top-left");
    console.locate(30, 70);
    console.writeText("bottom");
    console.locate(2, 1);
    t.present();
    reports.say("drawn");
    // The child draws nothing itself after its report. What the test sees after a resize is drawn
    // from within readKey(), which is why the child must sit in it.
    while (readKey(t) != ch('q')) {
    }
    return 0;
}

// Takes one child through too small, exact, too small again and larger. The console is not written
// to in between, so the grid that returns comes from what the console still holds.
TEST(Terminal, TooSmallTerminalShowsNoticeUntilEnlarged) {
    Reports reports;
    TerminalSession s([&] { return cornersChild(reports); }, withTerm("xterm-256color", 24, 80));
    ASSERT_EQ(reports.next(s), "drawn");
    // The notice is wrapped to the width. Its parts are 61 and 36 characters, which with a space
    // make 98, too many for 80 columns. With "100 columns" in it the total is 99, which fits in
    // one row of 100.
    ASSERT_TRUE(s.waitForText(2, "this one has 80 columns and 24 rows."));
    EXPECT_EQ(s.trimmedRow(1), "Ravelock needs a terminal of at least 80 columns and 30 rows;");
    EXPECT_EQ(s.trimmedRow(2), "this one has 80 columns and 24 rows.");
    EXPECT_EQ(s.screenText().find("top-left"), std::string::npos);

    s.resize(30, 80);
    ASSERT_TRUE(s.waitForText(30, "bottom"));
    EXPECT_EQ(s.trimmedRow(1), "top-left");
    // An empty second row shows that the notice was wiped and not just overwritten by the shorter
    // grid text.
    EXPECT_EQ(s.trimmedRow(2), "");
    EXPECT_EQ(s.cursorRow(), 2);

    s.resize(25, 100);
    ASSERT_TRUE(s.waitForText(1, "this one has 100 columns and 25 rows."));
    EXPECT_EQ(s.trimmedRow(1),
              "Ravelock needs a terminal of at least 80 columns and 30 rows; this one has 100 columns and 25 rows.");

    // Larger than the grid: the grid at the top-left corner.
    s.resize(40, 120);
    ASSERT_TRUE(s.waitForText(30, "bottom"));
    EXPECT_EQ(s.trimmedRow(1), "top-left");
    // The position counts from 0, so column 70 is found at 69.
    EXPECT_EQ(s.rowText(30).find("bottom"), 69u);
    for (int r = 31; r <= 40; ++r) EXPECT_EQ(s.trimmedRow(r), "") << r;
    // Outside the grid the terminal's own background stays, although the display mode colours the
    // blank cells inside it.
    EXPECT_TRUE(s.cell(35, 100).defaultBg);

    s.send("q");
    EXPECT_EQ(s.waitExit().code, 0);
}

// The main screen; "u" changes one digit of a field, "f" three digits of
// another, as an update of the divider values does.
int fieldChild(const Reports& reports) {
    Terminal t;
    TextConsole console(t.rows(), t.cols());
    t.attach(console);
    setupDisplay(console);
    drawMainScreen(console, Settings{}, "for Fujitsu MB1501 and MB1502 circuits");
    console.locate(22, 58);
    console.writeText("Ntot = 40000");
    console.locate(10, 10);
    console.writeText("1.  fs = 500.000000");
    console.newLine();
    t.present();
    reports.say("drawn");
    for (;;) {
        const rl::Key k = readKey(t);
        if (k == ch('q')) return 0;
        if (k == ch('u')) {
            console.locate(22, 58);
            console.writeText("Ntot = 40001");
            console.newLine();
        }
        if (k == ch('f')) {
            console.locate(10, 10);
            console.writeText("1.  fs = 500.125010");
            console.newLine();
        }
    }
}

TEST(Terminal, OnlyChangedCellsAreSent) {
    Reports reports;
    TerminalSession s([&] { return fieldChild(reports); });
    ASSERT_EQ(reports.next(s), "drawn");
    ASSERT_TRUE(s.waitForText(22, "Ntot = 40000"));
    // The counter is read after output has stopped; otherwise the tail of the first screen would
    // be charged to the first update.
    ASSERT_TRUE(s.waitForQuiet());
    const size_t fullScreen = s.bytesReceived();

    for (const auto& [key, row, text] : {std::tuple{"u", 22, "Ntot = 40001"}, std::tuple{"f", 10, "1.  fs = 500.125010"}}) {
        const size_t before = s.bytesReceived();
        s.send(key);
        ASSERT_TRUE(s.waitForText(row, text)) << key;
        ASSERT_TRUE(s.waitForQuiet());
        const size_t cost = s.bytesReceived() - before;
        // The limit lies at the width of the screen: sending one full row of 80 characters again
        // would already reach it, before any cursor movement.
        EXPECT_LT(cost, 80u) << "key " << key << ": " << cost << " bytes, the first screen took " << fullScreen;
    }
    EXPECT_GT(fullScreen, 1500u);  // so the comparison above means something
    s.send("q");
    EXPECT_EQ(s.waitExit().code, 0);
}

TEST(Terminal, WorksWithStandardInputAndOutputRedirectedAndBeeps) {
    Reports reports;
    // Both descriptors are redirected before the Terminal is made, so it has to reach the screen
    // and the keyboard by another way than descriptors 0 and 1.
    TerminalSession s([&] {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        Terminal t;
        TextConsole console;
        t.attach(console);
        console.writeText("shown anyway");
        console.beep();
        t.present();
        reports.say("drawn");
        // The test sends no key, so this keeps the program on the screen while the text and the
        // bell are checked.
        readKey(t);
        return 0;
    });
    ASSERT_EQ(reports.next(s), "drawn");
    EXPECT_TRUE(s.waitForText(1, "shown anyway"));
    EXPECT_TRUE(s.waitUntil([&] { return s.bells() == 1; }));
}

// Console work of every kind in a seeded random order, shown at random
// moments, in a terminal larger than the grid; then reports what the console
// holds: per row its text (UTF-8) and its attributes (hex digits), and the
// palette.
int fidelityChild(const Reports& reports) {
    // The console starts at the terminal's own size and takes the display mode at step 300, so the
    // earlier steps exercise the plain mode as well. The test reads 30 rows of 80 columns, which
    // must be the size of the grid at the end.
    Terminal t;
    TextConsole con(t.rows(), t.cols());
    t.attach(con);
    // The fixed seed repeats the same steps on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(1501);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 4000; ++step) {
        if (step == 300) {
            con.setDisplayMode();
            con.setPalette(14, 50, 50, 0);
            con.setPalette(3, 0, 50, 40);
            con.setPalette(0, 0, 0, 45);
        }
        switch (pick(0, 9)) {
            case 0: con.locate(pick(con.regionTop(), con.regionBottom()), pick(1, con.cols())); break;
            case 1: con.locate(con.rows(), pick(1, con.cols())); break;
            case 2: con.newLine(); break;
            case 3: con.setColor(pick(0, 15)); break;
            case 4: case 5: case 6: {
                std::string text(static_cast<size_t>(pick(1, 120)), ' ');
                // All 256 byte values can turn up, control codes among them.
                for (char& c : text) c = static_cast<char>(pick(0, 255));
                con.writeText(text);
                break;
            }
            // Two draws make clearing rare: one step in ten times one in 31, about 13 times in
            // 4000 steps. If it came more often, little would be on the screen to compare.
            case 7: if (pick(0, 30) == 0) con.clearScreen(); break;
            case 8: if (pick(0, 10) == 0) {
                // The bottom is drawn from the top downwards, so the region has at least one row.
                const int top = pick(1, con.rows()), bottom = pick(top, con.rows());
                con.setScrollRegion(top, bottom);
            } break;
            case 9: if (con.displayModeSet() && pick(0, 20) == 0) {
                con.setPalette(pick(0, 15), pick(0, 63), pick(0, 63), pick(0, 63));
            } break;
        }
        // Changes from about 26 steps on average pile up between two showings, so scrolling,
        // clearing and colour changes have to be combined correctly into one update.
        if (pick(0, 25) == 0) t.present();
    }
    // The final showing must come before the reports, or the screen would lag behind the contents
    // reported.
    t.present();
    for (int r = 1; r <= con.rows(); ++r) {
        std::string attrs;
        for (int c = 1; c <= con.cols(); ++c) attrs += "0123456789abcdef"[con.cell(r, c).attr & 15];
        // The test reads in this same order: text and attributes for each row, then sixteen
        // palette lines. A change here needs the same change there.
        reports.say(cp437ToUtf8(con.rowText(r)));
        reports.say(attrs);
    }
    for (int a = 0; a < 16; ++a) {
        const PaletteEntry p = con.palette(a);
        reports.say(std::to_string(p.r) + " " + std::to_string(p.g) + " " + std::to_string(p.b));
    }
    readKey(t);
    return 0;
}

// The terminal is 34 by 90, four rows and ten columns larger than the grid, so that drawing
// outside the grid would show as well.
TEST(Terminal, ShowsExactlyWhatTheConsoleHolds) {
    Reports reports;
    TerminalSession s([&] { return fidelityChild(reports); }, withTerm("xterm-256color", 34, 90));
    std::vector<std::string> text, attrs;
    for (int r = 1; r <= 30; ++r) {
        text.push_back(reports.next(s));
        attrs.push_back(reports.next(s));
    }
    std::array<Rgb, 16> palette{};
    for (Rgb& p : palette) {
        int r = 0, g = 0, b = 0;
        // A "<timeout>" line yields no numbers, so the test stops here instead of comparing with a
        // palette of zeros.
        ASSERT_EQ(std::sscanf(reports.next(s).c_str(), "%d %d %d", &r, &g, &b), 3);
        p = levels(r, g, b);
    }
    // All reports may be in while the last drawing is still on its way through the terminal.
    ASSERT_TRUE(s.waitForQuiet());
    for (int r = 1; r <= 30; ++r) {
        std::string shown;
        for (int c = 1; c <= 80; ++c) shown += s.cell(r, c).text;
        EXPECT_EQ(shown, text[static_cast<size_t>(r - 1)]) << "row " << r;
        for (int c = 1; c <= 80; ++c) {
            // One hex digit stands for one cell: "e" is attribute 14.
            const int attr = std::stoi(attrs[static_cast<size_t>(r - 1)].substr(static_cast<size_t>(c - 1), 1), nullptr, 16);
            const auto cell = s.cell(r, c);
            ASSERT_EQ(cell.fg, palette[static_cast<size_t>(attr)]) << "row " << r << " column " << c;
            ASSERT_EQ(cell.bg, palette[0]) << "row " << r << " column " << c;
        }
        // The cut is made at the byte length of the shown text and not at 80, because characters
        // outside ASCII take several bytes each. What is left is columns 81 to 90.
        EXPECT_EQ(s.rowText(r).substr(shown.size()), std::string(10, ' ')) << "beyond the grid, row " << r;
    }
    for (int r = 31; r <= 34; ++r) EXPECT_EQ(s.trimmedRow(r), "") << r;
}

// ---------------------------------------------------------------------------
// Restoring

// Draws in colour, then waits for keys until a signal ends the wait; reports
// the signal and, after the Terminal is gone, the terminal modes.
int signalChild(const Reports& reports) {
    // The handlers are in place before the Terminal exists and before "ready" is reported, so the
    // test's signal is recorded and does not kill the child.
    installSignalHandlers();
    {
        Terminal t;
        TextConsole console;
        t.attach(console);
        console.setDisplayMode();
        console.setPalette(0, 0, 0, 45);
        console.setColor(14);
        console.writeText("waiting");
        t.present();
        reports.say("ready");
        while (waitForKey(t, -1)) t.take();
        reports.say("signal " + std::to_string(takePendingSignal()));
    }
    // The block above has ended, so the Terminal is destroyed and these are the modes it left
    // behind. They are printed to the terminal itself, which also shows that ordinary output works
    // again.
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    std::printf("modes icanon=%d echo=%d isig=%d\n", (modes.c_lflag & ICANON) != 0, (modes.c_lflag & ECHO) != 0,
                (modes.c_lflag & ISIG) != 0);
    std::fflush(stdout);
    return 0;
}

class TerminalSignals : public ::testing::TestWithParam<int> {};

// The child must end normally with status 0: the signal interrupts its wait, and the program then
// leaves in its own way.
TEST_P(TerminalSignals, SignalEndsTheWaitAndTheTerminalIsRestored) {
    const int signo = GetParam();
    Reports reports;
    TerminalSession s([&] { return signalChild(reports); });
    ASSERT_EQ(reports.next(s), "ready");
    ASSERT_TRUE(s.waitForText(1, "waiting"));
    EXPECT_TRUE(s.altScreen());
    s.kill(signo);
    EXPECT_EQ(reports.next(s), "signal " + std::to_string(signo));
    const auto end = s.waitExit();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    EXPECT_TRUE(s.waitForText(0, "modes icanon=1 echo=1 isig=1"));
    expectRestoredWithPlainPen(s);
}

// The names come out as TERM, HUP and INT, which are valid in a test name.
INSTANTIATE_TEST_SUITE_P(Outside, TerminalSignals, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(Terminal, HangUpEndsTheWaitAsSighup) {
    Reports reports;
    TerminalSession s([&] {
        std::signal(SIGHUP, SIG_IGN);  // so that only the closed terminal tells
        Terminal t;
        TextConsole console;
        t.attach(console);
        t.present();
        reports.say("ready");
        // The wait must be over before the pending signal is looked at, which the order of the two
        // conditions ensures. Both a false result and a recorded signal are required.
        if (waitForKey(t, -1) || pendingSignal() == 0) {
            reports.say("wait returned");
        } else {
            reports.say("signal " + std::to_string(takePendingSignal()));
        }
        return 0;
    });
    ASSERT_EQ(reports.next(s), "ready");
    s.hangUp();
    // The terminal is gone by now, so the pipe is read without pumping the session.
    EXPECT_EQ(reports.next(nullptr), "signal " + std::to_string(SIGHUP));
    EXPECT_EQ(s.waitExit().code, 0);
}

TEST(Terminal, CrashStillRestoresTheTerminal) {
    Reports reports;
    TerminalSession s([&] {
        Terminal t;
        TextConsole console;
        t.attach(console);
        console.setDisplayMode();
        console.setPalette(0, 0, 0, 45);
        console.writeText("about to fail");
        t.present();
        reports.say("ready");
        readKey(t);
        // An abort runs no destructors, so the Terminal's own cannot do the restoring here. The
        // return after it only gives the lambda the result type int.
        std::abort();
        return 0;
    });
    ASSERT_EQ(reports.next(s), "ready");
    ASSERT_TRUE(s.waitForText(1, "about to fail"));
    s.send("x");
    const auto end = s.waitExit();
    // Restoring must not hide the crash: the child still has to die of SIGABRT.
    EXPECT_EQ(end.signal, SIGABRT);
    expectRestoredWithPlainPen(s);
}

TEST(Terminal, RestoreIsIdempotentAndEndsTheTerminal) {
    Reports reports;
    TerminalSession s([&] {
        Terminal t;
        TextConsole console;
        t.attach(console);
        console.writeText("x");
        t.present();
        t.restore();
        t.restore();
        console.writeText("y");
        t.present();  // nothing more is drawn
        // After restore() the Terminal gives no key and a wait for one fails, so a loop on
        // waitForKey() ends.
        reports.say(t.take().isNone() && !waitForKey(t, 10) ? "closed" : "still open");
        std::printf("after restore\n");
        std::fflush(stdout);
        return 0;
    });
    EXPECT_EQ(reports.next(s), "closed");
    EXPECT_EQ(s.waitExit().code, 0);
    EXPECT_TRUE(s.waitForText(0, "after restore"));
    // The "y" was written right behind the "x", so a present() that still drew would have put "xy"
    // on the screen.
    EXPECT_EQ(s.screenText().find("xy"), std::string::npos);
    expectRestoredWithPlainPen(s);
}

}  // namespace
}  // namespace rl
