#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/crash_restore.h"
#include "platform/deadline_timer.h"
#include "platform/event_loop.h"
#include "platform/key_decoder.h"
#include "platform/process.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_renderer.h"
#include "platform/terminfo.h"
#include "platform/curses_api.h"

namespace rl {

namespace {

// Window size changes.
volatile std::sig_atomic_t g_resized = 0;

extern "C" void onWindowChange(int) {
    g_resized = 1;
    g_wakeRequest = 1;
}

constexpr size_t kMaxPendingKeys = 4096;

const char* const kNoTerminal =
    "the interactive program needs a terminal; for scripts use 'ravelock calc' or 'ravelock load'";

}  // namespace

struct Terminal::Impl {
    std::function<void()> keysArrived;
    // When a turn last brought the terminal up to date.
    std::chrono::steady_clock::time_point lastPollPresent{};
    int fd = -1;
    int watchId = 0, hookId = 0;  // in the event loop
    // Fires when bytes held back by the decoder are due, so that a lone Esc
    // (or a cut sequence) becomes a key from the loop, whoever waits on it.
    std::unique_ptr<DeadlineTimer> heldBytesDue;
    FILE* out = nullptr;
    FILE* in = nullptr;
    SCREEN* screen = nullptr;
    bool open = false;
    struct sigaction previousWinch {};
    bool winchInstalled = false;

    // What the terminal shows.
    TerminalRenderer renderer;

    std::deque<Key> keys;
    // Keys are read from the terminal here, not through curses, so that a
    // slow link never turns an escape sequence into Esc and letters.
    std::unique_ptr<KeyDecoder> decoder;

    ~Impl() {
        close();
        if (screen != nullptr) delscreen(screen);
        if (out != nullptr) std::fclose(out);
        else if (fd >= 0) ::close(fd);
        if (in != nullptr) std::fclose(in);
        if (winchInstalled) sigaction(SIGWINCH, &previousWinch, nullptr);
    }

    void close() {
        if (!open) return;
        open = false;
        EventLoop::main().unwatch(watchId);
        EventLoop::main().unwatch(hookId);
        heldBytesDue.reset();
        removeCrashRestore();
        endwin();
    }

    // The terminal's own key sequences first, then those terminals commonly
    // send besides.
    void setUpKeys() {
        const char* codeset = nl_langinfo(CODESET);
        const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
        decoder = std::make_unique<KeyDecoder>(utf8, KeyDecoder::escapeDelayFromEnvironment());
        addTerminalKeys(*decoder);
    }

    void prepareCrashReset() {
        std::string reset;
        appendCapability(reset, "rmcup");
        appendCapability(reset, "sgr0");
        appendCapability(reset, "op");
        if (renderer.colourMode() == ColourMode::Redefine) appendCapability(reset, "oc");
        appendCapability(reset, "cnorm");
        appendCapability(reset, "rmkx");
        installCrashRestore(fd, reset);
    }

    void present() {
        if (!open) return;
        const bool resized = g_resized != 0;
        if (g_resized != 0) {
            g_resized = 0;
            renderer.resize(fd);
        }
        renderer.present(resized);
    }

    // Reads what the terminal has sent (only while it is readable: the
    // descriptor blocks) and decodes it; held-back bytes whose escape delay
    // has passed are decoded as they stand. False when the terminal has
    // gone (hung up).
    bool readInput() {
        char buf[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 0);
            if (ready <= 0) break;
            if ((p.revents & POLLIN) == 0) return false;  // POLLHUP, POLLERR, POLLNVAL alone
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            decoder->feed(std::string_view(buf, static_cast<size_t>(n)), KeyDecoder::Clock::now(), keys);
            if (static_cast<size_t>(n) < sizeof buf) break;
        }
        decoder->expire(KeyDecoder::Clock::now(), keys);
        while (keys.size() > kMaxPendingKeys) keys.pop_back();
        if (heldBytesDue) {
            if (const auto due = decoder->deadline()) {
                heldBytesDue->arm(*due);
            } else {
                heldBytesDue->disarm();
            }
        }
        return true;
    }

    // Before a turn of the loop: at once when the loop is about to wait, so
    // the screen is never behind while the program waits for the operator.
    // Turns that do not wait (hopping makes one per hop, up to many thousand
    // a second) bring the terminal up to date at most once a millisecond, so
    // what it shows lags the chip by no more than about that.
    void beforeTurn() {
        // Not in the last stretch of a dwell: the hop comes first, and the
        // wait after it presents.
        if (EventLoop::main().spinning()) return;
        if (EventLoop::main().willWait()) {
            present();
            lastPollPresent = std::chrono::steady_clock::now();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPollPresent >= std::chrono::milliseconds(1)) {
            present();
            lastPollPresent = now;
        }
    }

    // Reads and decodes what has come; a terminal that has gone counts as
    // SIGHUP. Tells whoever takes the keys when there are some.
    void input(bool gone) {
        if (gone || !readInput()) {
            if (g_pendingSignal == 0) g_pendingSignal = SIGHUP;
            return;
        }
        if (!keys.empty() && keysArrived) keysArrived();
    }

    Key popKey() {
        const Key k = keys.front();
        keys.pop_front();
        return k;
    }
};

Terminal::Terminal() : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m.fd < 0 || !isatty(m.fd)) throw std::runtime_error(kNoTerminal);
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0) {
        throw std::runtime_error(
            "the terminal type is not set (TERM); set TERM to the type of this terminal, "
            "for example TERM=xterm-256color");
    }
    std::setlocale(LC_CTYPE, "");
    rememberShellModes(m.fd);

    const int inFd = fcntl(m.fd, F_DUPFD_CLOEXEC, 0);
    m.out = fdopen(m.fd, "w");
    m.in = inFd >= 0 ? fdopen(inFd, "r") : nullptr;
    if (m.out == nullptr || m.in == nullptr) {
        if (m.in == nullptr && inFd >= 0) ::close(inFd);
        throw std::runtime_error(std::string("cannot use the terminal: ") + std::strerror(errno));
    }

    // Window size changes are taken here (ncurses leaves the signal alone when
    // a handler is already set) so that waits can be woken by them.
    struct sigaction sa {};
    sa.sa_handler = onWindowChange;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGWINCH, &sa, &m.previousWinch);
    m.winchInstalled = true;
    g_resized = 0;

    use_tioctl(TRUE);
    m.screen = newterm(type, m.out, m.in);
    if (m.screen == nullptr) {
        throw std::runtime_error(std::string("the terminal type '") + type +
                                 "' is unknown here; set TERM to a known type, for example TERM=xterm-256color");
    }
    set_term(m.screen);
    m.open = true;
    // The loop reads the keys as they come, whoever waits on it, and brings
    // the terminal up to date before each wait.
    // The keys are read first in every turn of the loop, before any other
    // source is served.
    m.watchId = EventLoop::main().watch(
        m.fd, POLLIN,
        [&m](short revents) {
            m.input((revents & POLLIN) == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0);
        },
        true);
    m.heldBytesDue = std::make_unique<DeadlineTimer>(EventLoop::main(), [&m] { m.input(false); });
    m.hookId = EventLoop::main().beforeWait([&m] { m.beforeTurn(); });
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, FALSE);
    typeahead(-1);  // never hold back screen output because keys are waiting
    m.renderer.setUp();
    m.setUpKeys();
    m.prepareCrashReset();
    curs_set(1);
    wnoutrefresh(stdscr);
    doupdate();
}

Terminal::~Terminal() = default;

int Terminal::rows() const { return LINES; }
int Terminal::cols() const { return COLS; }

void Terminal::attach(TextConsole& console) { impl_->renderer.attach(console); }

void Terminal::present() { impl_->present(); }

void Terminal::restore() { impl_->close(); }

void Terminal::onKeys(std::function<void()> arrived) { impl_->keysArrived = std::move(arrived); }

void Terminal::inject(Key key) {
    if (!impl_->open) return;
    impl_->keys.push_back(key);
    if (impl_->keysArrived) impl_->keysArrived();
}

bool Terminal::hasKey() const { return impl_->open && !impl_->keys.empty(); }

Key Terminal::take() {
    Impl& m = *impl_;
    if (!m.open || m.keys.empty()) return {};
    return m.popKey();
}

void Terminal::discardPending() {
    Impl& m = *impl_;
    if (!m.open) return;
    // What the terminal has sent so far counts as typed.
    if (!m.readInput() && g_pendingSignal == 0) g_pendingSignal = SIGHUP;
    m.keys.clear();
}

}  // namespace rl
