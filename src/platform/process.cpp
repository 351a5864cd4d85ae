#include "platform/process.h"

#include <csignal>
#include <unistd.h>

namespace rl {

namespace {
volatile std::sig_atomic_t g_signal = 0;

extern "C" void recordSignal(int signo) { g_signal = signo; }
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

int pendingSignal() { return g_signal; }

int takePendingSignal() {
    const int s = g_signal;
    g_signal = 0;
    return s;
}

void throwIfSignalled() {
    if (g_signal != 0) throw SignalInterrupt{takePendingSignal()};
}

}  // namespace rl
