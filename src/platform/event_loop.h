// The one place the program waits. Everything that can wake it is a source
// here: file descriptors (the terminal, listening and client sockets, ...),
// timers, and the outside signals that process.h records. Nothing else
// blocks: whoever needs to wait for something (a key, the end of a dwell, a
// lock-detect sample) arms a timer or watches a descriptor and returns, and
// the loop calls it back.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <poll.h>

namespace rl {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    // Called with the poll revents of its descriptor.
    using Handler = std::function<void(short revents)>;
    // The time the loop goes by; a test gives a clock of its own.
    using Now = std::function<Clock::time_point()>;

    // A timer armed with spin is not slept for in its last stretch: the
    // loop turns without waiting from kSpin before its time on (serving
    // every source at each turn), since a wake-up from sleep comes late by
    // up to the scheduler's slack.
    static constexpr Clock::duration kSpin = std::chrono::milliseconds(2);

    explicit EventLoop(Now now = {}) : now_(std::move(now)) {}
    Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

    // Watches fd for events (POLLIN, POLLOUT); handler runs from inside a
    // turn when fd is ready. Returns an id for the calls below. The
    // handlers of a turn run in the order the descriptors were watched,
    // those watched with first (the keyboard) before all others.
    int watch(int fd, short events, Handler handler, bool first = false);
    void setEvents(int id, short events);
    // A watch marked ready has work of its own waiting: every turn runs its
    // handler (with revents 0 when its descriptor has nothing) and does not
    // wait, until the mark is taken off.
    void setReady(int id, bool ready);
    // Stops watching (or removes a hook). Safe from inside any handler, its
    // own included.
    void unwatch(int id);
    // Called at the start of every turn, in the order added, those added
    // with first before the others. Returns an id for unwatch.
    int beforeWait(std::function<void()> hook, bool first = false);
    // Whether the turn under way will wait for a source (false when work is
    // marked ready, a timer is due or spinning, or a signal is pending): a
    // hook that is costly to run on every turn can run only then.
    bool willWait() const;
    // Whether a timer armed with spin, for longer than kSpin ahead, is in its
    // last stretch or due: a hook should then leave out whatever would make
    // it fire late.
    bool spinning() const;

    // Timers: fired runs from a turn once the armed time has passed, once.
    // Due timers fire after the descriptors' handlers of their turn, in the
    // order of their times; one armed from a timer's handler fires at the
    // earliest in the next turn.
    int addTimer(std::function<void()> fired);
    // Arms (or re-arms, replacing an earlier time) the timer.
    void armTimer(int id, Clock::time_point when, bool spin = false);
    void disarmTimer(int id);
    bool timerArmed(int id) const;
    // The earliest time an armed timer is due at (for a test's clock that
    // jumps from one to the next).
    std::optional<Clock::time_point> nextTimer() const;
    void removeTimer(int id);

    // The handler of outside signals: run() hands each pending signal to it
    // at the start of a turn.
    void onSignal(std::function<void(int signo)> handler) { signalHandler_ = std::move(handler); }
    // Turns until stop() is called (from a handler), or, with no signal
    // handler, until a signal is pending (it stays pending).
    void run();
    void stop() { stopped_ = true; }

    // One turn: runs the hooks, waits until a watched descriptor is ready,
    // a timer is due, the deadline has passed or an outside signal arrives,
    // then runs the handlers of the ready descriptors and the due timers.
    // Returns at once when a signal is already pending.
    void runOnce(std::optional<Clock::time_point> deadline);
    // One pass that never waits: the handlers of the descriptors that are
    // ready now, of the watches marked ready and of the due timers, without
    // the hooks. Does nothing while a signal is pending.
    void pollOnce();

    // The loop the program runs on.
    static EventLoop& main();

    // The time point `seconds` after `from`, or the clock's last time point
    // when that lies beyond what the clock can count (any length, however
    // large, converts safely).
    static Clock::time_point deadlineAfter(Clock::time_point from, double seconds);

private:
    struct Watch {
        int id;
        int fd;
        short events;
        Handler handler;
        bool first = false;
        bool ready = false;
    };
    struct Timer {
        int id;
        std::function<void()> fired;
        bool armed = false;
        bool spin = false;
        Clock::time_point when{};
        bool slept = false;  // armed with spin for longer than kSpin ahead
        unsigned long long armedAt = 0;  // the arming's sequence number
    };
    struct Hook {
        int id;
        std::function<void()> run;
        bool first = false;
    };
    // Waits (when mayWait) and runs the handlers.
    void turn(std::optional<Clock::time_point> deadline, bool mayWait);
    void fireDueTimers();
    // The earliest time a timer asks the loop to be awake at (for one with
    // spin, kSpin before its time).
    std::optional<Clock::time_point> nextWake() const;
    Timer* timer(int id);
    const Timer* timer(int id) const;

    Now now_;
    std::vector<Watch> watches_;
    std::vector<Timer> timers_;
    std::vector<Hook> hooks_;
    // Reused from turn to turn.
    std::vector<pollfd> fds_;
    std::vector<int> ids_;
    std::function<void(int)> signalHandler_;
    bool stopped_ = false;
    int nextId_ = 1;
    unsigned long long armings_ = 0;
};

}  // namespace rl
