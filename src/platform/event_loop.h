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

namespace rl {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    // Called with the poll revents of its descriptor.
    using Handler = std::function<void(short revents)>;

    // Watches fd for events (POLLIN, POLLOUT); handler runs from inside
    // runOnce / runUntil when fd is ready. Returns an id for the calls below.
    int watch(int fd, short events, Handler handler);
    void setEvents(int id, short events);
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
    // Turns until done() is true (checked before every turn), the deadline
    // has passed or a signal is pending. True when done() became true.
    bool runUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline = {});
    // Turns until the deadline has passed or a signal is pending.
    void runUntilDeadline(Clock::time_point deadline);

    // The loop the interactive program (or the server) runs on.
    static EventLoop& main();

private:
    struct Watch {
        int id;
        int fd;
        short events;
        Handler handler;
    };
    std::vector<Watch> watches_;
    struct Hook {
        int id;
        std::function<void()> run;
    };
    std::vector<Hook> beforeWait_;
    int nextId_ = 1;
};

}  // namespace rl
