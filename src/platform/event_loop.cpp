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
    std::erase_if(hooks_, [id](const Hook& h) { return h.id == id; });
}

int EventLoop::beforeWait(std::function<void()> hook, bool first) {
    const int id = nextId_++;
    Hook h{id, std::move(hook), first};
    const auto at =
        first ? std::find_if(hooks_.begin(), hooks_.end(), [](const Hook& x) { return !x.first; }) : hooks_.end();
    hooks_.insert(at, std::move(h));
    return id;
}

int EventLoop::addTimer(std::function<void()> fired) {
    const int id = nextId_++;
    timers_.push_back({id, std::move(fired)});
    return id;
}

EventLoop::Timer* EventLoop::timer(int id) {
    for (Timer& t : timers_) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

const EventLoop::Timer* EventLoop::timer(int id) const {
    for (const Timer& t : timers_) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

void EventLoop::armTimer(int id, Clock::time_point when, bool spin) {
    if (Timer* t = timer(id)) {
        t->armed = true;
        t->spin = spin;
        t->when = when;
        const Clock::time_point at = now();
        t->slept = spin && when > at && when - at > kSpin;
        t->armedAt = ++armings_;
    }
}

void EventLoop::disarmTimer(int id) {
    if (Timer* t = timer(id)) t->armed = false;
}

bool EventLoop::timerArmed(int id) const {
    const Timer* t = timer(id);
    return t != nullptr && t->armed;
}

std::optional<EventLoop::Clock::time_point> EventLoop::nextTimer() const {
    std::optional<Clock::time_point> next;
    for (const Timer& t : timers_) {
        if (t.armed && (!next || t.when < *next)) next = t.when;
    }
    return next;
}

void EventLoop::removeTimer(int id) {
    // Safe from a timer's own handler: the firing works on a copy.
    std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
}

std::optional<EventLoop::Clock::time_point> EventLoop::nextWake() const {
    std::optional<Clock::time_point> wake;
    for (const Timer& t : timers_) {
        if (!t.armed) continue;
        Clock::time_point at = t.when;
        if (t.spin && at > Clock::time_point::min() + kSpin) at -= kSpin;
        if (!wake || at < *wake) wake = at;
    }
    return wake;
}

bool EventLoop::willWait() const {
    if (pendingSignal() != 0 || stopped_) return false;  // no wait: the run ends
    for (const Watch& w : watches_) {
        if (w.ready) return false;
    }
    const auto wake = nextWake();
    return !wake || *wake > now();
}

bool EventLoop::spinning() const {
    const Clock::time_point at = now();
    for (const Timer& t : timers_) {
        if (t.armed && t.slept && t.when - kSpin <= at) return true;
    }
    return false;
}

void EventLoop::run() {
    stopped_ = false;
    while (!stopped_) {
        if (pendingSignal() != 0) {
            if (!signalHandler_) break;
            signalHandler_(takePendingSignal());
            continue;
        }
        clearWakeRequest();
        runOnce(std::nullopt);
    }
    stopped_ = false;
}

void EventLoop::runOnce(std::optional<Clock::time_point> deadline) {
    for (size_t i = 0; i < hooks_.size(); ++i) {
        auto run = hooks_[i].run;  // a hook may remove itself
        run();
    }
    // A hook that ended the run (a key it handed on ended the program) ends
    // the turn: nothing more is served.
    if (stopped_) return;
    turn(deadline, true);
}

void EventLoop::pollOnce() { turn(std::nullopt, false); }

void EventLoop::turn(std::optional<Clock::time_point> deadline, bool mayWait) {
    std::erase_if(watches_, [](const Watch& w) { return w.fd < 0; });

    std::vector<pollfd>& fds = fds_;
    std::vector<int>& ids = ids_;
    fds.clear();
    ids.clear();
    bool work = false;  // a watch marked ready: no waiting
    for (const Watch& w : watches_) {
        fds.push_back({w.fd, w.events, 0});
        ids.push_back(w.id);
        work = work || w.ready;
    }
    if (const auto wake = nextWake(); wake && (!deadline || *wake < *deadline)) deadline = wake;

    int ready = 0;
    if (!mayWait || work || (deadline && *deadline <= now())) {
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
                const auto left = std::max(*deadline - now(), Clock::duration::zero());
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

    if (ready > 0 || work) {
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
    fireDueTimers();
}

void EventLoop::fireDueTimers() {
    if (timers_.empty()) return;
    // Only the armings made before this point fire in this turn, so that a
    // timer re-armed for a time already past by its own handler waits for
    // the next turn (and every other source is served in between).
    const unsigned long long before = armings_;
    const Clock::time_point at = now();
    for (;;) {
        if (pendingSignal() != 0) return;
        Timer* due = nullptr;
        for (Timer& t : timers_) {
            if (t.armed && t.armedAt <= before && t.when <= at && (due == nullptr || t.when < due->when)) due = &t;
        }
        if (due == nullptr) return;
        due->armed = false;
        auto fired = due->fired;  // the handler may remove its own timer
        fired();
    }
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
