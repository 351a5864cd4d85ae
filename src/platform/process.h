// Process facilities: ending the program, redirection, outside signals.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace rl {

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that no
// file the program opens later can become standard input, output or error.
// Call before anything else opens a file. False when /dev/null cannot be
// opened.
bool openMissingStandardDescriptors();
// Whether descriptor fd (0, 1 or 2) was closed when
// openMissingStandardDescriptors() ran.
bool standardDescriptorWasClosed(int fd);

// SIGPIPE ignored: a write to a closed pipe fails with EPIPE where it is
// made, and is reported there.
void ignoreBrokenPipe();

// SIGXFSZ ignored: a write past the file-size limit (ulimit -f) fails with
// EFBIG where it is made, and is reported there. For the one-shot commands;
// the interactive program and serve end on it as on any outside signal.
void ignoreFileSizeSignal();

// True when standard input or standard output is not a terminal.
bool stdioRedirected();

// The outside signals the interactive program takes over: every signal
// whose default action ends the program and that is no crash (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGXFSZ, SIGTRAP, SIGPWR, SIGSTKFLT, SIGSYS, SIGIO and SIGRTMIN
// to SIGRTMAX).
const std::vector<int>& terminatingSignals();
// Installs handlers that only record those signals (g_pendingSignal); the
// event loop hands them on as events. The first signal recorded stays
// until it is taken. A signal that was ignored when the program started
// stays ignored. SIGPIPE is ignored.
void installSignalHandlers();
// The signal recorded and not yet taken, or 0.
extern volatile std::sig_atomic_t g_pendingSignal;
inline int pendingSignal() { return g_pendingSignal; }
// Takes the recorded signal (returns it and clears it).
int takePendingSignal();
// Whether the program saves the settings before it ends on signo: only for
// SIGTERM and SIGHUP (a closed terminal counts as SIGHUP).
bool signalSavesSettings(int signo);
// Whether serve saves the settings before it ends on signo: SIGTERM, SIGHUP
// and SIGINT (with no terminal, SIGINT is an operator's Ctrl+C asking it to
// stop); every other signal ends it without saving.
bool signalSavesServedSettings(int signo);
// The exit status after signal signo: 128 + signo.
inline int exitStatusForSignal(int signo) { return 128 + signo; }

// The signals the event loop lets through while it waits: those recorded
// above and SIGWINCH.
void watchedSignals(sigset_t& set);
// Set from a signal handler (a window size change) to end the event loop's
// current wait without a pending signal; cleared by the loop each turn.
extern volatile std::sig_atomic_t g_wakeRequest;
inline bool wakeRequested() { return g_wakeRequest != 0; }
inline void clearWakeRequest() { g_wakeRequest = 0; }

}  // namespace rl
