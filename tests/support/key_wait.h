// Waiting for keys in the test programs that drive a Terminal directly: the
// program's own event loop is turned until a key is queued, as the program's
// modes are handed their keys.
#pragma once

#include <chrono>
#include <functional>

#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace rl::test {

// Turns loop until done() holds (true) or the deadline has passed or a
// signal is pending (false).
inline bool turnUntil(EventLoop& loop, const std::function<bool()>& done, EventLoop::Clock::time_point deadline) {
    for (;;) {
        if (done()) return true;
        if (pendingSignal() != 0 || EventLoop::Clock::now() >= deadline) return false;
        clearWakeRequest();
        loop.runOnce(deadline);
    }
}

// Until a key is queued (true), timeoutMs has passed (negative: no limit)
// or a signal is pending; the key stays queued.
inline bool waitForKey(Terminal& t, int timeoutMs) {
    const auto deadline = timeoutMs < 0 ? EventLoop::Clock::time_point::max()
                                        : EventLoop::Clock::now() + std::chrono::milliseconds(timeoutMs);
    return turnUntil(EventLoop::main(), [&t] { return t.hasKey(); }, deadline);
}

// The next key; no key when a signal came first.
inline Key readKey(Terminal& t) { return waitForKey(t, -1) ? t.take() : Key(); }

}  // namespace rl::test
