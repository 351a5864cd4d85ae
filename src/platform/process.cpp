#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace rl {

volatile std::sig_atomic_t g_pendingSignal = 0;
volatile std::sig_atomic_t g_wakeRequest = 0;

namespace {
// The first signal wins: one that comes while another waits to be acted on
// does not replace it (a SIGUSR1 right after a SIGTERM does not cancel the
// save the SIGTERM asked for).
extern "C" void recordSignal(int signo) {
    if (g_pendingSignal == 0) g_pendingSignal = signo;
}
}  // namespace

namespace {
bool g_closedAtStart[3] = {false, false, false};
}  // namespace

bool openMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        g_closedAtStart[fd] = true;
        // The lowest free descriptor is fd itself.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return false;
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return true;
}

void ignoreBrokenPipe() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

bool standardDescriptorWasClosed(int fd) { return fd >= 0 && fd <= 2 && g_closedAtStart[fd]; }

void ignoreFileSizeSignal() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGXFSZ, &sa, nullptr);
}

bool stdioRedirected() { return !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO); }

const std::vector<int>& terminatingSignals() {
    static const std::vector<int> signals = [] {
        std::vector<int> s = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                              SIGPROF, SIGXCPU, SIGXFSZ, SIGTRAP,   SIGPWR,  SIGSYS,  SIGIO};
#ifdef SIGSTKFLT
        s.push_back(SIGSTKFLT);
#endif
        // SIGRTMIN is the first real-time signal the C library leaves to
        // programs (it keeps the ones below for itself).
        for (int r = SIGRTMIN; r <= SIGRTMAX; ++r) s.push_back(r);
        return s;
    }();
    return signals;
}

void installSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = recordSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns to look at the flag
    for (const int s : terminatingSignals()) {
        // A signal ignored by whoever started the program (nohup for
        // SIGHUP, a shell's trap '' XFSZ) stays ignored.
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &sa, nullptr);
    }
    ignoreBrokenPipe();
}

int takePendingSignal() {
    const int s = g_pendingSignal;
    g_pendingSignal = 0;
    return s;
}

bool signalSavesSettings(int signo) { return signo == SIGTERM || signo == SIGHUP; }

bool signalSavesServedSettings(int signo) { return signo == SIGTERM || signo == SIGHUP || signo == SIGINT; }

void watchedSignals(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGWINCH);
    for (const int s : terminatingSignals()) sigaddset(&set, s);
}

}  // namespace rl
