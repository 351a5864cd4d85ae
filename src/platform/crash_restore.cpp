#include "platform/crash_restore.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>

namespace rl {

namespace {

// What the crash handler needs, prepared while the terminal is set up: the
// bytes that put the terminal back and the modes it had.
int g_crashFd = -1;
char g_resetBytes[512];
size_t g_resetLength = 0;
termios g_shellModes{};
bool g_haveShellModes = false;
constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::array<struct sigaction, 5> g_previousCrashActions{};
bool g_crashHandlersInstalled = false;

extern "C" void onCrash(int signo) {
    if (g_crashFd >= 0) {
        if (write(g_crashFd, g_resetBytes, g_resetLength) < 0) {
        }
        if (g_haveShellModes) tcsetattr(g_crashFd, TCSANOW, &g_shellModes);
    }
    for (size_t i = 0; i < kCrashSignals.size(); ++i) {
        if (kCrashSignals[i] == signo) sigaction(signo, &g_previousCrashActions[i], nullptr);
    }
    // Delivered with the previous action once this handler returns.
    raise(signo);
}

void installHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onCrash;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &sa, &g_previousCrashActions[i]);
    g_crashHandlersInstalled = true;
}

}  // namespace

void rememberShellModes(int fd) { g_haveShellModes = tcgetattr(fd, &g_shellModes) == 0; }

void installCrashRestore(int fd, std::string_view resetBytes) {
    g_resetLength = std::min(resetBytes.size(), sizeof g_resetBytes);
    std::memcpy(g_resetBytes, resetBytes.data(), g_resetLength);
    g_crashFd = fd;
    installHandlers();
}

void removeCrashRestore() {
    if (!g_crashHandlersInstalled) return;
    for (size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &g_previousCrashActions[i], nullptr);
    g_crashHandlersInstalled = false;
    g_crashFd = -1;
}

}  // namespace rl
