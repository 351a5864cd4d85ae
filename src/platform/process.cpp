#include "platform/process.h"

#include <csignal>
#include <unistd.h>

namespace rl {

volatile std::sig_atomic_t g_pendingSignal = 0;
volatile std::sig_atomic_t g_wakeRequest = 0;

namespace {
extern "C" void recordSignal(int signo) { g_pendingSignal = signo; }
}  // namespace

bool stdioRedirected() { return !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO); }

void installSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = recordSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns to look at the flag
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

int takePendingSignal() {
    const int s = g_pendingSignal;
    g_pendingSignal = 0;
    return s;
}

void watchedSignals(sigset_t& set) {
    sigemptyset(&set);
    for (const int s : {SIGWINCH, SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, s);
}

void throwIfSignalled() {
    if (g_pendingSignal != 0) throw SignalInterrupt{takePendingSignal()};
}

}  // namespace rl
