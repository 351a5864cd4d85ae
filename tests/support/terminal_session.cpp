/*
 * Runs a program or a function on a pseudo-terminal and plays the terminal's part for it, with
 * libvterm drawing the screen that the tests look at. Output takes one path: pump() reads the
 * master side and feed() adds the bytes to the transcript and passes them to libvterm, whose
 * callbacks update cursor, screen, bell and palette state. The child's output is taken in just
 * while pump() runs, so the waiting methods are loops around it, and the screen accessors show
 * what the last pump() brought. Whether the program has finished with its input is judged from
 * outside, by unread bytes on the slave side and by its state in /proc.
 */
#include "support/terminal_session.h"

#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace rl::test {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so that 0.3 ms left gives 1 and a poll does not spin with a timeout of 0 just before
// the deadline. A passed deadline gives 0, because poll() takes a negative timeout as no limit.
int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}


// xterm's own 256 colours: 16 basic ones, the 6 x 6 x 6 cube, the grey ramp.
std::vector<Rgb> xtermPalette() {
    // The position in the list is the palette index, so the order of these entries matters.
    std::vector<Rgb> p = {{0, 0, 0},       {205, 0, 0},     {0, 205, 0},     {205, 205, 0},
                          {0, 0, 238},     {205, 0, 205},   {0, 205, 205},   {229, 229, 229},
                          {127, 127, 127}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                          {92, 92, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    static constexpr int cube[6] = {0, 95, 135, 175, 215, 255};
    // Indexes 16 to 231, blue changing fastest. Index 196 is i = 180: 180 / 36 = 5, (180 / 6) % 6
    // = 0 and 180 % 6 = 0, which gives {255, 0, 0}.
    for (int i = 0; i < 216; ++i) p.push_back({cube[i / 36], cube[(i / 6) % 6], cube[i % 6]});
    // Indexes 232 to 255, from grey 8 up to grey 238.
    for (int i = 0; i < 24; ++i) p.push_back({8 + 10 * i, 8 + 10 * i, 8 + 10 * i});
    return p;
}

// One colour component of an X11 "rgb:" colour value (1 to 4 hex digits).
int component(std::string_view hex) {
    // A result of -1 means the text is no valid component; parseColour() checks for it.
    if (hex.empty() || hex.size() > 4) return -1;
    unsigned long v = 0;
    for (const char ch : hex) {
        const char* digits = "0123456789abcdef";
        const char* p = std::strchr(digits, std::tolower(static_cast<unsigned char>(ch)));
        // strchr() also finds the terminating zero of digits, so a zero byte in the text has to be
        // refused by itself.
        if (p == nullptr || ch == '\0') return -1;
        v = v * 16 + static_cast<unsigned long>(p - digits);
    }
    const unsigned long max = (1UL << (4 * hex.size())) - 1;
    // Scales to 0..255, rounded to the nearest, by the number of digits given: "f" is 15 of 15 and
    // gives 255, "8" is 8 of 15 and gives 136, "8000" is 32768 of 65535 and gives 128.
    return static_cast<int>((v * 255 + max / 2) / max);
}

// Takes "rgb:r/g/b" and "#rrggbb". On failure out may already hold -1 components, so a caller must
// use it only after a true result.
bool parseColour(std::string_view text, Rgb& out) {
    if (text.substr(0, 4) == "rgb:") {
        text.remove_prefix(4);
        const size_t a = text.find('/'), b = text.find('/', a == std::string_view::npos ? a : a + 1);
        if (a == std::string_view::npos || b == std::string_view::npos) return false;
        // A third '/' would land in the last component, which then fails as a non-digit.
        out = {component(text.substr(0, a)), component(text.substr(a + 1, b - a - 1)), component(text.substr(b + 1))};
        return out.r >= 0 && out.g >= 0 && out.b >= 0;
    }
    if (text.size() == 7 && text[0] == '#') {
        out = {component(text.substr(1, 2)), component(text.substr(3, 2)), component(text.substr(5, 2))};
        return out.r >= 0 && out.g >= 0 && out.b >= 0;
    }
    return false;
}

// Empty parts are kept and there is at least one part even for empty input, so parts[0] exists for
// the caller. The parts are views into the text behind s and last no longer than it does.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t p = s.find(sep);
        parts.push_back(s.substr(0, p));
        if (p == std::string_view::npos) return parts;
        s.remove_prefix(p + 1);
    }
}

// The escape delay the program takes from ESCDELAY (as its key decoder
// reads it: whole milliseconds up to a minute, else 250).
int escapeDelayOf(const char* text) {
    if (text == nullptr || *text == '\0') return 250;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    // Anything left after the number spoils it: "50" gives 50 and "50x" gives 250. "0" is a valid
    // delay, and "60001" falls back to 250.
    if (*end != '\0' || ms < 0 || ms > 60000) return 250;
    return static_cast<int>(ms);
}

// A wait longer than this has no timer behind it that a test could meet
// (a test runs for minutes at most).
constexpr long long kFarOffSeconds = 600;

// How often waitUntil looks at its condition while the terminal is quiet.
constexpr int kPollMs = 10;

// Decimal palette index, 0 to 255. The limit of three digits keeps the sum far from overflow;
// "007" gives 7 and "256" is refused. index may have been changed even when the result is false.
bool parseIndex(std::string_view s, int& index) {
    if (s.empty() || s.size() > 3) return false;
    index = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        index = index * 10 + (c - '0');
    }
    return index < 256;
}

}  // namespace

// The functions libvterm calls back, static because it takes plain function pointers. The user
// pointer registered with them is the session, and being nested gives them access to its private
// members.
struct TerminalSession::Hooks {
    static TerminalSession& self(void* user) { return *static_cast<TerminalSession*>(user); }

    // An indexed colour is looked up in the session's own palette, where handleOsc() records
    // redefinitions. As this happens when a cell is read, a palette change also shows in cells
    // drawn before it.
    static Rgb resolve(const TerminalSession& s, const VTermColor& c) {
        if (VTERM_COLOR_IS_INDEXED(&c)) return s.palette_[c.indexed.idx];
        return {c.rgb.red, c.rgb.green, c.rgb.blue};
    }

    static int osc(const char* command, size_t length, void* user) {
        self(user).handleOsc(std::string_view(command, length));
        return 1;
    }
    static int termProp(VTermProp prop, VTermValue* value, void* user) {
        TerminalSession& s = self(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) s.cursorVisible_ = value->boolean != 0;
        if (prop == VTERM_PROP_ALTSCREEN) s.altScreen_ = value->boolean != 0;
        return 1;
    }
    static int bell(void* user) {
        ++self(user).bells_;
        return 1;
    }
    // Answers the terminal gives (device status reports and the like).
    static void output(const char* bytes, size_t length, void* user) {
        TerminalSession& s = self(user);
        // The answer goes through write() rather than send(), so it leaves the record of a pending
        // Esc alone. With no master side open there is nobody to answer.
        if (s.master_ >= 0) s.write(std::string_view(bytes, length));
    }

    static const VTermScreenCallbacks* screenCallbacks() {
        // Static because libvterm keeps the pointer, not a copy. Callbacks left null by the zero
        // initialisation are skipped by it.
        static const VTermScreenCallbacks cb = [] {
            VTermScreenCallbacks c{};
            c.settermprop = termProp;
            c.bell = bell;
            return c;
        }();
        return &cb;
    }
    static const VTermParserCallbacks* fallbacks() {
        static const VTermParserCallbacks cb = [] {
            VTermParserCallbacks c{};
            c.osc = osc;
            return c;
        }();
        return &cb;
    }
};

TerminalSession::TerminalSession(const std::vector<std::string>& argv, const SessionOptions& options)
    : rows_(options.rows), cols_(options.cols) {
    if (argv.empty()) throw std::invalid_argument("TerminalSession: no program");
    // The pointers refer into argv, which outlives the fork; the child uses them before the
    // constructor returns.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    start(
        [&args] {
            // Returns only on failure. The message then goes to the child's standard error, which
            // is the pseudo-terminal, so it can be read in the transcript and on the screen.
            execvp(args[0], args.data());
            std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
            _exit(127);
        },
        options);
}

TerminalSession::TerminalSession(const std::function<int()>& child, const SessionOptions& options)
    : rows_(options.rows), cols_(options.cols) {
    start(
        [&child] {
            // The status reported when child() throws instead of returning one.
            int status = 99;
            try {
                status = child();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "child failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "child failed\n");
            }
            // _exit() flushes no stdio buffers, so this is done by hand. It is used in place of
            // exit() so that the exit handlers inherited from the test process do not run in the
            // child.
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(status);
        },
        options);
}

// Needs rows_ and cols_ set. The callbacks get this session's address, so the object must stay
// where it is while vt_ lives.
void TerminalSession::setUpScreen() {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, Hooks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    state_ = vterm_obtain_state(vt_);
    // libvterm has no alternate screen buffer until this is called, and without one the switch
    // would not reach termProp().
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, Hooks::screenCallbacks(), this);
    vterm_screen_set_unrecognised_fallbacks(screen_, Hooks::fallbacks(), this);
    VTermColor fg, bg;
    vterm_color_rgb(&fg, kDefaultFg.r, kDefaultFg.g, kDefaultFg.b);
    vterm_color_rgb(&bg, kDefaultBg.r, kDefaultBg.g, kDefaultBg.b);
    vterm_state_set_default_colors(state_, &fg, &bg);
    vterm_screen_reset(screen_, 1);
    defaultPalette_ = xtermPalette();
    // palette_ follows the program's changes, while defaultPalette_ stays as the value to reset to
    // and compare with.
    palette_ = defaultPalette_;
}

// Sets up the screen, forks on a new pseudo-terminal, prepares the child's environment and
// signals, and runs inChild there. In the parent it returns with the master side ready for pump().
void TerminalSession::start(const std::function<void()>& inChild, const SessionOptions& options) {
    setUpScreen();
    bool localeGiven = false;
    for (const std::string& e : options.env) {
        for (const char* name : {"LANG=", "LC_ALL=", "LC_CTYPE="}) localeGiven |= e.rfind(name, 0) == 0;
    }
    // settledNow() needs the same escape delay as the child will see: the inherited value first,
    // then the entries of options.env in order, so that the last one wins as it does with setenv()
    // below.
    escapeDelayMs_ = escapeDelayOf(std::getenv("ESCDELAY"));
    for (const std::string& e : options.env) {
        if (e.rfind("ESCDELAY=", 0) == 0) escapeDelayMs_ = escapeDelayOf(e.c_str() + 9);
        if (e == "ESCDELAY") escapeDelayMs_ = escapeDelayOf(nullptr);
    }
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    // Text still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    char slave[128] = {};
    // The child gets the slave side as its controlling terminal and as standard input, output and
    // error, already at the size in ws.
    pid_ = forkpty(&master_, slave, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) {
        setenv("TERM", options.term.c_str(), 1);
        // Programs that heed these variables would take their size from them instead of from the
        // terminal.
        unsetenv("LINES");
        unsetenv("COLUMNS");
        if (!localeGiven) setenv("LC_ALL", "C.UTF-8", 1);
        for (const std::string& e : options.env) {
            const size_t eq = e.find('=');
            // An entry without '=' removes the variable: "ESCDELAY" unsets it, "ESCDELAY=" sets it
            // empty.
            if (eq == std::string::npos) unsetenv(e.c_str());
            else setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) {
            std::fprintf(stderr, "cannot enter %s\n", options.workDir.c_str());
            _exit(126);
        }
        // As a shell in a terminal starts a program: no signal blocked or
        // ignored, whatever the test runner left.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s) {
            if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
        }
        inChild();
        // Keeps the child from running on into the parent's code should inChild return.
        _exit(0);
    }
    slave_ = slave;
    // pump() reads until EAGAIN, and write() relies on EAGAIN to notice a full terminal; a
    // blocking descriptor would hang both.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // A copy of the master inherited by another program the test starts would keep the terminal
    // open after hangUp() closes this one.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
}

TerminalSession::~TerminalSession() {
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be caught, so the blocking wait ends, and no zombie is left behind.
        reap(true);
    }
    if (master_ >= 0) ::close(master_);
    if (vt_ != nullptr) vterm_free(vt_);
}

void TerminalSession::send(std::string_view bytes) {
    // A lone Esc last: the program takes it as the key only when no byte
    // follows within its escape delay.
    if (!bytes.empty()) {
        // "\033" and "ab\033" leave an Esc pending; "\033\033" and "\033[A" do not. New bytes also
        // drop the times noted for an earlier Esc, while an empty send leaves everything as it
        // was.
        escPending_ = bytes.back() == '\033' && (bytes.size() < 2 || bytes[bytes.size() - 2] != '\033');
        escDue_.reset();
        switchesAtDue_.reset();
    }
    write(bytes);
}

// Writes the bytes to the program's terminal, as input. Whatever cannot be written within five
// seconds, or after another error, is dropped without a report.
void TerminalSession::write(std::string_view bytes) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!bytes.empty() && master_ >= 0) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
            pump(10);  // let the program make room by taking its output
        } else {
            return;
        }
    }
}

// The bytes an xterm-like terminal sends for a key. Just the arrows, Home and End depend on the
// cursor-key mode: Up is "\033[A" normally and "\033OA" in application mode. A key not listed
// gives an empty string, so sendKey() then sends nothing.
std::string TerminalSession::keySequence(Key key, bool applicationCursorKeys) {
    const std::string cursor = applicationCursorKeys ? "\033O" : "\033[";
    switch (key) {
        case Key::F1: return "\033OP";
        case Key::F2: return "\033OQ";
        case Key::F3: return "\033OR";
        case Key::F4: return "\033OS";
        case Key::F5: return "\033[15~";
        case Key::F6: return "\033[17~";
        case Key::F7: return "\033[18~";
        case Key::F8: return "\033[19~";
        case Key::F9: return "\033[20~";
        case Key::F10: return "\033[21~";
        case Key::F11: return "\033[23~";
        case Key::F12: return "\033[24~";
        case Key::Up: return cursor + "A";
        case Key::Down: return cursor + "B";
        case Key::Right: return cursor + "C";
        case Key::Left: return cursor + "D";
        case Key::Home: return cursor + "H";
        case Key::End: return cursor + "F";
        case Key::PgUp: return "\033[5~";
        case Key::PgDn: return "\033[6~";
        case Key::Ins: return "\033[2~";
        case Key::Del: return "\033[3~";
        case Key::Enter: return "\r";
        case Key::Esc: return "\033";
        case Key::Backspace: return "\x7f";
        case Key::Tab: return "\t";
    }
    return {};
}

void TerminalSession::sendKey(Key key) {
    // The cursor-key mode is the one last set by the program (DECCKM).
    const size_t on = transcript_.rfind("\033[?1h"), off = transcript_.rfind("\033[?1l");
    // With neither sequence in the transcript both positions are npos, and the normal mode holds.
    const bool application = on != std::string::npos && (off == std::string::npos || on > off);
    send(keySequence(key, application));
}

// The callbacks in Hooks run inside vterm_input_write(), so the session's state is up to date on
// return.
void TerminalSession::feed(const char* bytes, size_t n) {
    transcript_.append(bytes, n);
    vterm_input_write(vt_, bytes, n);
}

// Waits up to timeoutMs for the first output, then takes in what is there. Returns at once when
// the terminal is closed, so a loop around it must check eof_ or it spins.
void TerminalSession::pump(int timeoutMs) {
    if (master_ < 0 || eof_) return;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return;
    // A program may write one screen update in several pieces; what follows
    // within a few milliseconds is taken as part of the same update, so that
    // the screen is seen between updates rather than in the middle of one.
    const auto limit = Clock::now() + std::chrono::milliseconds(pumpLimitMs_);
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            feed(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The buffer is empty for now: 5 ms without more ends the update, and the limit ends
            // it for a program that keeps writing with shorter gaps.
            if (Clock::now() >= limit || ::poll(&p, 1, 5) <= 0) return;
        } else {
            eof_ = true;  // EIO: the child's side is closed
            return;
        }
    }
}

// The condition is checked at least once, even with a timeout of 0, and after output is taken in,
// so text written just before the program closed its terminal still counts.
bool TerminalSession::waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pump(0);
        if (pred()) return true;
        if (eof_ || Clock::now() >= deadline) return false;
        // Looked at again when output comes, and every kPollMs for what
        // does not show on the terminal (the port's recording, a file, a
        // socket, a page).
        pump(std::min(msLeft(deadline), kPollMs));
    }
}

// Row 0 or below means any row. The text has to lie within one row, as rows are searched one by
// one.
bool TerminalSession::waitForText(int row, std::string_view text, int timeoutMs) {
    return waitUntil(
        [&] {
            if (row > 0) return rowText(row).find(text) != std::string::npos;
            for (int r = 1; r <= rows_; ++r) {
                if (rowText(r).find(text) != std::string::npos) return true;
            }
            return false;
        },
        timeoutMs);
}

// True once quietMs pass without output. Output makes pump() return early and the silence is
// measured afresh. A closed terminal counts as quiet at once.
bool TerminalSession::waitQuiet(int quietMs, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        const size_t before = transcript_.size();
        // At least 1 ms, because a wait of 0 at the very end of the time would pass for silence.
        pump(std::min(quietMs, std::max(msLeft(deadline), 1)));
        if (transcript_.size() == before) return true;
    }
    return false;
}

bool TerminalSession::waitForQuiet(int quietMs, int timeoutMs) {
    // No output comes while the program waits for its terminal with no timer
    // armed: that ends the wait at once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto quietSince = Clock::now();
    for (;;) {
        const size_t before = transcript_.size();
        // When the state cannot be read (-1) or the program is busy (0), the length of the silence
        // below decides.
        if (settledNow(true) > 0) return true;
        const auto now = Clock::now();
        if (transcript_.size() != before) quietSince = now;
        if (now - quietSince >= std::chrono::milliseconds(quietMs)) return true;
        if (now >= deadline) return false;
        pump(std::min({msLeft(deadline), 5}));
    }
}

// A snapshot of what the child is doing, taken from /proc. known stays unset when that cannot be
// read; waiting means blocked in ppoll, and noTimer that no near time limit ends that wait.
// switches counts its voluntary context switches, which go up when it goes to sleep again.
TerminalSession::LoopState TerminalSession::loopState() const {
    LoopState st;
    if (pid_ <= 0 || ended_) return st;
    const std::string proc = "/proc/" + std::to_string(pid_);
    // "NR arg1 ... arg6 sp pc" while blocked in a system call, "running"
    // while on a processor (or about to be).
    std::ifstream sys(proc + "/syscall");
    std::string first;
    if (!(sys >> first)) return st;
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) st.switches = std::stoul(line.substr(24));
    }
    st.known = true;
    if (first == "running" || first.empty() || first[0] < '0' || first[0] > '9') return st;
    // Blocked in some other call, such as a write to a full terminal, is known but not waiting for
    // input.
    if (std::stol(first) != SYS_ppoll) return st;
    unsigned long long args[3] = {};
    for (unsigned long long& a : args) {
        // The third argument of ppoll is the address of its time limit, in the child's memory, and
        // null stands for no limit.
        std::string hex;
        if (!(sys >> hex)) return st;
        a = std::stoull(hex, nullptr, 16);
    }
    st.waiting = true;
    if (args[2] == 0) {
        st.noTimer = true;  // no time limit
    } else {
        // The limit the wait began with (the kernel writes what is left
        // back only when it returns).
        timespec limit{};
        iovec local{&limit, sizeof limit};
        iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(args[2])), sizeof limit};
        if (process_vm_readv(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof limit)) {
            // A limit of 30 s counts as a timer, one of 3600 s does not. If the memory cannot be
            // read, the wait is not marked as free of timers.
            st.noTimer = limit.tv_sec >= kFarOffSeconds;
        }
    }
    return st;
}

namespace {

// Whether the program has bytes typed at its terminal that it has not read
// (poll on the terminal's own side first moves what is still on its way
// into the buffer the program reads from).
bool unread(const std::string& slave) {
    // O_NOCTTY keeps the test process from taking this as its controlling terminal. A terminal
    // that cannot be opened counts as having nothing unread.
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    const bool pending = ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
    ::close(fd);
    return pending;
}

}  // namespace

// One look at whether the program is done with its input: 1 when it is, 0 when not yet, -1 when
// its state cannot be read. With still set it must also have no timer running. An ended program or
// a closed terminal counts as done.
int TerminalSession::settledNow(bool still) {
    pump(0);
    if (!running() || eof_) return 1;
    // Input is checked before the state. The other way round, the program could be seen waiting,
    // then wake and read the bytes, and look settled while still working on them.
    const bool pending = unread(slave_);
    const LoopState st = loopState();
    if (!st.known) return -1;
    // The delay counts from the first look that finds the Esc read, not from when it was sent.
    if (!pending && escPending_ && !escDue_) escDue_ = Clock::now() + std::chrono::milliseconds(escapeDelayMs_);
    // Noted once, at the first look after the delay. With a delay of 250 ms and 40 switches noted,
    // the Esc is decided at 41 switches, or 300 ms after it was found read if the count stays at
    // 40.
    if (escDue_ && !switchesAtDue_ && Clock::now() >= *escDue_) switchesAtDue_ = st.switches;
    bool done = !pending && st.waiting && (st.noTimer || !still);
    // The Esc is decided once the program waits with no timer at all, or
    // has gone to wait again after its delay ran out, or waits well past
    // that point (its wait for the delay would have ended by then: a timer
    // of the kernel, which wakes it to the millisecond).
    if (done && escPending_ && !st.noTimer) {
        done = switchesAtDue_ &&
               (st.switches > *switchesAtDue_ || Clock::now() >= *escDue_ + std::chrono::milliseconds(50));
    }
    if (!done) return 0;
    pump(0);  // what it wrote before it went to wait
    // The Esc is dealt with, so later looks need not wait for it again.
    escPending_ = false;
    escDue_.reset();
    switchesAtDue_.reset();
    return 1;
}

// Waits until the program has read its input and waits for more; timers may still be running,
// which is where waitStill() differs.
bool TerminalSession::waitSettled(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int now = settledNow(false);
        // Without a readable state, 100 ms of silence stands in for it, looked for during at most
        // two seconds.
        if (now < 0) return waitQuiet(100, std::min(std::max(msLeft(deadline), 1), 2000));
        if (now > 0) break;
        if (Clock::now() >= deadline) return false;
        pump(1);
    }
    if (!running() || eof_) {
        while (!eof_ && master_ >= 0 && Clock::now() < deadline) pump(20);  // what it wrote last
    }
    return true;
}

// Has no fallback to silence: an unreadable state gives false at once.
bool TerminalSession::waitStill(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int now = settledNow(true);
        if (now != 0) return now > 0;
        if (Clock::now() >= deadline) return false;
        pump(1);
    }
}

// Rows and columns count from 1, libvterm's from 0. A position off the screen reads as a blank
// cell.
ScreenCell TerminalSession::cell(int row, int col) const {
    ScreenCell out;
    VTermScreenCell c{};
    if (row < 1 || row > rows_ || col < 1 || col > cols_ || !vterm_screen_get_cell(screen_, {row - 1, col - 1}, &c)) {
        out.text = " ";
        return out;
    }
    // The value 0xFFFFFFFF marks the right half of a double-width character. That cell becomes a
    // space, so rowText() shows such a character followed by a blank.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0 && c.chars[i] != 0xFFFFFFFFu; ++i) rl::appendUtf8(out.text, static_cast<char32_t>(c.chars[i]));
    if (out.text.empty()) out.text = " ";
    // Kept apart from the resolved colours, since a program may set a colour that equals the
    // default by value.
    out.defaultFg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
    out.defaultBg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
    out.fg = Hooks::resolve(*this, c.fg);
    out.bg = Hooks::resolve(*this, c.bg);
    out.bold = c.attrs.bold != 0;
    out.reverse = c.attrs.reverse != 0;
    return out;
}

// One cell after another, so a position in the string is a byte offset and equals the column just
// as long as the cells before it are single-byte.
std::string TerminalSession::rowText(int row) const {
    std::string s;
    for (int c = 1; c <= cols_; ++c) s += cell(row, c).text;
    return s;
}

std::string TerminalSession::trimmedRow(int row) const {
    std::string s = rowText(row);
    // For a blank row nothing is found, and npos + 1 wraps to 0, which erases the whole string.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string TerminalSession::screenText() const {
    std::string s;
    for (int r = 1; r <= rows_; ++r) {
        if (r > 1) s += '\n';
        s += trimmedRow(r);
    }
    return s;
}

int TerminalSession::cursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return pos.row + 1;
}

int TerminalSession::cursorCol() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return pos.col + 1;
}

// at() throws for an index outside the palette; a negative one turns into a huge size_t and throws
// too.
Rgb TerminalSession::paletteColour(int index) const { return palette_.at(static_cast<size_t>(index)); }



std::vector<int> TerminalSession::changedPaletteEntries() const {
    std::vector<int> changed;
    for (int i = 0; i < 256; ++i) {
        if (!(paletteColour(i) == defaultPalette_[static_cast<size_t>(i)])) changed.push_back(i);
    }
    return changed;
}

// Whether text written now would have plain attributes and the terminal's default colours. A
// colour set explicitly is not default, even with the same RGB value.
bool TerminalSession::penIsDefault() const {
    VTermValue v;
    for (const VTermAttr a : {VTERM_ATTR_BOLD, VTERM_ATTR_UNDERLINE, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK,
                              VTERM_ATTR_REVERSE, VTERM_ATTR_STRIKE}) {
        // The on/off attributes and the underline style share the storage of the union, so number
        // serves to test both.
        if (vterm_state_get_penattr(state_, a, &v) && v.number != 0) return false;
    }
    vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &v);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&v.color)) return false;
    vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &v);
    return VTERM_COLOR_IS_DEFAULT_BG(&v.color);
}

void TerminalSession::handleOsc(std::string_view command) {
    // OSC 4 ; index ; colour [; index ; colour ...] sets palette entries,
    // OSC 104 [; index ...] resets them (all when none is named).
    const std::vector<std::string_view> parts = split(command, ';');
    if (parts[0] == "4") {
        // An index without a colour after it is ignored, and so is a pair that does not parse; the
        // pairs after it are still applied. "4;1;rgb:ff/00/00" makes entry 1 {255, 0, 0}.
        for (size_t i = 1; i + 1 < parts.size(); i += 2) {
            int index;
            Rgb rgb;
            if (parseIndex(parts[i], index) && parseColour(parts[i + 1], rgb)) palette_[static_cast<size_t>(index)] = rgb;
        }
    } else if (parts[0] == "104") {
        auto reset = [&](int index) { palette_[static_cast<size_t>(index)] = defaultPalette_[static_cast<size_t>(index)]; };
        // "104" splits into one part and "104;" into two with the second empty; both reset the
        // whole palette.
        if (parts.size() == 1 || (parts.size() == 2 && parts[1].empty())) {
            for (int i = 0; i < 256; ++i) reset(i);
        } else {
            for (size_t i = 1; i < parts.size(); ++i) {
                int index;
                if (parseIndex(parts[i], index)) reset(index);
            }
        }
    }
}

void TerminalSession::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    // The screen changes size before the child is told, so its redraw is drawn at the new size.
    vterm_set_size(vt_, rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);  // the child gets SIGWINCH
}

// Collects the child's exit status once and returns whether it has ended. Later calls return
// early, because the process number may then belong to another process.
bool TerminalSession::reap(bool block) {
    if (ended_ || pid_ <= 0) return ended_;
    int st = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // 0 means that the child is still running.
    if (r != pid_) return false;
    ended_ = true;
    status_ = ExitStatus{};
    if (WIFEXITED(st)) {
        status_.exited = true;
        status_.code = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        status_.signal = WTERMSIG(st);
    }
    return true;
}

// Closes the terminal under the program, as when a user closes the window; the kernel then sends
// SIGHUP to the child as session leader. The child is not reaped here, so waitExit() can still
// follow.
void TerminalSession::hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    eof_ = true;
}

// Collects the status as a side effect when the child has ended.
bool TerminalSession::running() { return !reap(false); }

void TerminalSession::kill(int signo) {
    // After reaping, the number could name an unrelated process.
    if (pid_ > 0 && !ended_) ::kill(pid_, signo);
}

// Keeps taking output while it waits, because a program blocked on a full terminal could not end.
// On a timeout the child goes on running, and the call can be repeated.
ExitStatus TerminalSession::waitExit(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reap(false)) {
        if (Clock::now() >= deadline) {
            ExitStatus s;
            s.timedOut = true;
            return s;
        }
        pump(std::min(msLeft(deadline), 20));
        // pump() returns at once from here on, so without the short sleep this loop would spin.
        if (eof_) {
            // The terminal is closed; the child is about to be gone.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // What it wrote last.
    const auto drainEnd = Clock::now() + std::chrono::seconds(1);
    while (!eof_ && Clock::now() < drainEnd) pump(20);
    // The drain above is limited to a second because another process that still has the terminal
    // open would hold back its end.
    return status_;
}

}  // namespace rl::test
