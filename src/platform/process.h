// Process facilities: ending the program, redirection, outside signals.
#pragma once

#include <csignal>
#include <string>

namespace rl {

// Thrown to end the program: unwinds to main, which restores the terminal,
// prints message (if any) on standard error and exits with status.
struct ProgramExit {
    int status;
    std::string message;
};

// Thrown by keyboard calls when an outside signal (SIGTERM, SIGHUP, SIGINT)
// has arrived.
struct SignalInterrupt {
    int signo;
};

// True when standard input or standard output is not a terminal.
bool stdioRedirected();

// Installs handlers that record SIGTERM, SIGHUP and SIGINT.
void installSignalHandlers();
// The signal recorded and not yet taken, or 0.
extern volatile std::sig_atomic_t g_pendingSignal;
inline int pendingSignal() { return g_pendingSignal; }
// Takes the recorded signal (returns it and clears it).
int takePendingSignal();
// Throws SignalInterrupt when a signal is pending.
void throwIfSignalled();

// The signals the event loop lets through while it waits: those recorded
// above and SIGWINCH.
void watchedSignals(sigset_t& set);
// Set from a signal handler (a window size change) to end the event loop's
// current wait without a pending signal; cleared by the loop each turn.
extern volatile std::sig_atomic_t g_wakeRequest;
inline bool wakeRequested() { return g_wakeRequest != 0; }
inline void clearWakeRequest() { g_wakeRequest = 0; }

}  // namespace rl
