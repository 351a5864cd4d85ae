#include "platform/event_loop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>

#include "platform/process.h"

namespace rl {

int EventLoop::watch(int fd, short events, Handler handler) {
    const int id = nextId_++;
    watches_.push_back({id, fd, events, std::move(handler)});
    return id;
}

void EventLoop::setEvents(int id, short events) {
    for (Watch& w : watches_) {
        if (w.id == id) w.events = events;
    }
}

void EventLoop::unwatch(int id) {
    // Marked here, removed after the handlers of the turn have run.
    for (Watch& w : watches_) {
        if (w.id == id) w.fd = -1;
    }
    std::erase_if(beforeWait_, [id](const Hook& h) { return h.id == id; });
}

int EventLoop::beforeWait(std::function<void()> hook) {
    const int id = nextId_++;
    beforeWait_.push_back({id, std::move(hook)});
    return id;
}

void EventLoop::runOnce(std::optional<Clock::time_point> deadline) {
    for (size_t i = 0; i < beforeWait_.size(); ++i) {
        auto run = beforeWait_[i].run;
        run();
    }
    std::erase_if(watches_, [](const Watch& w) { return w.fd < 0; });

    std::vector<pollfd> fds;
    std::vector<int> ids;
    fds.reserve(watches_.size());
    for (const Watch& w : watches_) {
        fds.push_back({w.fd, w.events, 0});
        ids.push_back(w.id);
    }

    // The signals are blocked from the check to the wait and let through by
    // ppoll alone, so one that arrives in between still ends the wait.
    sigset_t watched, previous;
    watchedSignals(watched);
    sigprocmask(SIG_BLOCK, &watched, &previous);
    int ready = 0;
    if (pendingSignal() == 0 && !wakeRequested()) {
        timespec limit{};
        timespec* timeout = nullptr;
        if (deadline) {
            const auto left = std::max(*deadline - Clock::now(), Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            limit.tv_sec = static_cast<time_t>(ns / 1000000000);
            limit.tv_nsec = static_cast<long>(ns % 1000000000);
            timeout = &limit;
        }
        ready = ppoll(fds.data(), fds.size(), timeout, &previous);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (ready <= 0) return;

    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        // A handler may have unwatched this one, or others, meanwhile.
        const auto it = std::find_if(watches_.begin(), watches_.end(),
                                     [&](const Watch& w) { return w.id == ids[i] && w.fd >= 0; });
        if (it == watches_.end()) continue;
        Handler handler = it->handler;  // the handler may unwatch, and so erase, its own entry
        handler(fds[i].revents);
    }
}

bool EventLoop::runUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline) {
    for (;;) {
        if (done()) return true;
        if (pendingSignal() != 0) return false;
        if (deadline && Clock::now() >= *deadline) return false;
        clearWakeRequest();
        runOnce(deadline);
    }
}

void EventLoop::runUntilDeadline(Clock::time_point deadline) {
    runUntil([] { return false; }, deadline);
}

EventLoop& EventLoop::main() {
    static EventLoop loop;
    return loop;
}

}  // namespace rl
