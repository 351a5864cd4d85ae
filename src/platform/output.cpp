/*
 * Buffers through stdio and keeps the first error for good in g_outError; a full disk may show
 * only at flushOut(), so call that before outError().
 */
#include "platform/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rl {

namespace {
int g_outError = 0;
bool g_closed = false;

void note(int err) {
    // An err of 0 becomes EIO, since 0 here means no failure.
    if (g_outError == 0) g_outError = err != 0 ? err : EIO;
}
}  // namespace

void writeOut(std::string_view text) {
    if (text.empty()) return;
    if (g_closed) {
        note(EBADF);
        return;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) note(errno);
}

bool flushOut() {
    errno = 0;
    if (std::fflush(stdout) != 0) note(errno);
    // Catches a failure on stdout that did not pass through writeOut().
    if (std::ferror(stdout) && g_outError == 0) note(EIO);
    return g_outError == 0;
}

int outError() { return g_outError; }

std::string outErrorText() {
    if (g_outError == 0) return {};
    if (g_closed && g_outError == EBADF) return "standard output is closed";
    return std::strerror(g_outError);
}

void markOutputClosed() { g_closed = true; }

}  // namespace rl
