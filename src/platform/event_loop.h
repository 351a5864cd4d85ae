// The one place the program waits. Everything that can wake it is a source
// here: file descriptors (the terminal, listening and client sockets, ...),
// a deadline, and the outside signals that process.h records. A caller that
// needs to wait for something (a key, the end of a dwell) turns the loop
// until that has happened, so every other source is served meanwhile.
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

    // Watches fd for events (POLLIN, POLLOUT); handler runs from inside
    // runOnce / runUntil when fd is ready. Returns an id for the calls below.
    // The handlers of a turn run in the order the descriptors were watched,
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
    // Called before every wait (the terminal presents its console here).
    // Returns an id for unwatch.
    int beforeWait(std::function<void()> hook);

    // One turn: runs the before-wait hooks, waits until a watched descriptor
    // is ready, the deadline has passed or an outside signal arrives, then
    // runs the handlers of the ready descriptors. Returns at once when a
    // signal is already pending.
    void runOnce(std::optional<Clock::time_point> deadline);
    // One pass that never waits: the handlers of the descriptors that are
    // ready now and of the watches marked ready, without the before-wait
    // hooks. Does nothing while a signal is pending.
    void pollOnce();
    // Turns until done() is true (checked before every turn), the deadline
    // has passed or a signal is pending. True when done() became true.
    bool runUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline = {});
    // Turns until the deadline has passed or a signal is pending.
    void runUntilDeadline(Clock::time_point deadline);

    // The loop the interactive program (or the server) runs on.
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
    // Waits (when mayWait) and runs the handlers.
    void turn(std::optional<Clock::time_point> deadline, bool mayWait);
    std::vector<Watch> watches_;
    // Reused from turn to turn.
    std::vector<pollfd> fds_;
    std::vector<int> ids_;
    struct Hook {
        int id;
        std::function<void()> run;
    };
    std::vector<Hook> beforeWait_;
    int nextId_ = 1;
};

}  // namespace rl
