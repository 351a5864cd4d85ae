#include "platform/event_loop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>

#include "platform/process.h"

namespace rl {

int EventLoop::watch(int fd, short events, Handler handler, bool first) {
    const int id = nextId_++;
    Watch w{id, fd, events, std::move(handler), first, false};
    // The first ones before all others, each group in the order watched.
    const auto at = first ? std::find_if(watches_.begin(), watches_.end(), [](const Watch& x) { return !x.first; })
                          : watches_.end();
    watches_.insert(at, std::move(w));
    return id;
}

void EventLoop::setEvents(int id, short events) {
    for (Watch& w : watches_) {
        if (w.id == id) w.events = events;
    }
}

void EventLoop::setReady(int id, bool ready) {
    for (Watch& w : watches_) {
        if (w.id == id) w.ready = ready;
    }
}

void EventLoop::unwatch(int id) {
    // Marked here, removed after the handlers of the turn have run.
    for (Watch& w : watches_) {
        if (w.id == id) {
            w.fd = -1;
            w.ready = false;
        }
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
    turn(deadline, true);
}

void EventLoop::pollOnce() { turn(std::nullopt, false); }

void EventLoop::turn(std::optional<Clock::time_point> deadline, bool mayWait) {
    std::erase_if(watches_, [](const Watch& w) { return w.fd < 0; });

    // The buffers are taken from the members for this turn and given back
    // at its end, so that a handler that turns the loop again (a nested
    // wait) gets buffers of its own.
    struct Buffers {
        EventLoop& loop;
        std::vector<pollfd> fds;
        std::vector<int> ids;
        explicit Buffers(EventLoop& l) : loop(l) {
            fds.swap(loop.fds_);
            ids.swap(loop.ids_);
            fds.clear();
            ids.clear();
        }
        ~Buffers() {
            loop.fds_.swap(fds);
            loop.ids_.swap(ids);
        }
    } buffers(*this);
    std::vector<pollfd>& fds = buffers.fds;
    const std::vector<int>& ids = buffers.ids;
    bool work = false;  // a watch marked ready: no waiting
    for (const Watch& w : watches_) {
        fds.push_back({w.fd, w.events, 0});
        buffers.ids.push_back(w.id);
        work = work || w.ready;
    }

    int ready = 0;
    if (!mayWait || work) {
        if (pendingSignal() != 0) return;
        ready = ::poll(fds.data(), fds.size(), 0);
    } else {
        // The signals are blocked from the check to the wait and let through
        // by ppoll alone, so one that arrives in between still ends the wait.
        sigset_t watched, previous;
        watchedSignals(watched);
        sigprocmask(SIG_BLOCK, &watched, &previous);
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
    }
    if (ready < 0) ready = 0;
    if (ready == 0 && !work) return;

    for (size_t i = 0; i < fds.size(); ++i) {
        // A handler may have unwatched this one, or others, meanwhile.
        const auto it = std::find_if(watches_.begin(), watches_.end(),
                                     [&](const Watch& w) { return w.id == ids[i] && w.fd >= 0; });
        if (it == watches_.end()) continue;
        if (fds[i].revents == 0 && !it->ready) continue;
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

EventLoop::Clock::time_point EventLoop::deadlineAfter(Clock::time_point from, double seconds) {
    // A century is far inside what the clock counts (its nanoseconds reach
    // about 292 years) and beyond any wait that matters.
    constexpr double kLongest = 100.0 * 365.25 * 86400.0;
    if (!(seconds < kLongest)) return Clock::time_point::max();
    if (!(seconds > 0)) return from;
    const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    return length >= Clock::time_point::max() - from ? Clock::time_point::max() : from + length;
}

EventLoop& EventLoop::main() {
    static EventLoop loop;
    return loop;
}

}  // namespace rl
