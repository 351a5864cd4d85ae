// The program's modes as states of the one event loop. A mode (the main
// screen, a value entry, the info pages, a notice, a key wait, the
// calibration, serving) is handed each event while it is the current one:
// a key, a signal, or its own timer; it answers with a Reaction that says
// what happens next. Modes stack: an entry or the info pages open on top of
// the main screen and, when they close, the main screen resumes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/key.h"

namespace rl {

class EventLoop;
class Keyboard;
class Mode;

struct Reaction {
    enum class Kind {
        Stay,     // nothing changes
        Push,     // mode opens on top of the current one
        Pop,      // the current mode closes; the one below resumes
        Replace,  // the current mode closes and mode takes its place
        End,      // the program ends with status (and message for standard error)
    };
    Kind kind = Kind::Stay;
    std::unique_ptr<Mode> mode;
    int status = 0;
    std::string message;

    static Reaction stay() { return {}; }
    static Reaction push(std::unique_ptr<Mode> m) { return make(Kind::Push, std::move(m)); }
    static Reaction pop() { return make(Kind::Pop, nullptr); }
    static Reaction replace(std::unique_ptr<Mode> m) { return make(Kind::Replace, std::move(m)); }
    static Reaction end(int status, std::string message = {}) {
        Reaction r = make(Kind::End, nullptr);
        r.status = status;
        r.message = std::move(message);
        return r;
    }

private:
    static Reaction make(Kind kind, std::unique_ptr<Mode> m) {
        Reaction r;
        r.kind = kind;
        r.mode = std::move(m);
        return r;
    }
};

class ModeDriver;

class Mode {
public:
    virtual ~Mode() = default;
    // It has become the current mode (opened, or in another's place).
    virtual Reaction enter() { return Reaction::stay(); }
    // The mode it opened has closed.
    virtual Reaction resume() { return Reaction::stay(); }
    // It closes (before the mode below resumes).
    virtual void leave() {}
    // Whether it takes a key now; keys it does not take stay queued, in order.
    virtual bool readsKeys() const { return true; }
    virtual Reaction key(Key key) = 0;
    // An outside signal (SIGHUP also for a terminal that has gone).
    virtual Reaction signal(int signo) = 0;

protected:
    // The driver that runs it, for reactions to its own timers.
    ModeDriver& driver() { return *driver_; }

private:
    friend class ModeDriver;
    ModeDriver* driver_ = nullptr;
};

class ModeDriver {
public:
    // keyboard may be nullptr (no one at a keyboard).
    ModeDriver(EventLoop& loop, Keyboard* keyboard);
    ~ModeDriver();
    ModeDriver(const ModeDriver&) = delete;
    ModeDriver& operator=(const ModeDriver&) = delete;

    struct Ending {
        int status = 0;
        std::string message;
    };
    // Makes first the current mode and runs the loop until a mode ends the
    // program.
    Ending run(std::unique_ptr<Mode> first);
    // A reaction to an event the mode took itself (a timer, a socket).
    void react(Reaction r);
    // How many modes are open.
    size_t depth() const { return modes_.size(); }

private:
    // Hands the queued keys to the current mode while it takes them.
    void deliverKeys();

    EventLoop& loop_;
    Keyboard* keyboard_;
    std::vector<std::unique_ptr<Mode>> modes_;
    std::vector<std::unique_ptr<Mode>> closed_;  // destroyed once the event that closed them is over
    int hook_ = 0;
    bool delivering_ = false;
    bool ended_ = false;
    Ending ending_;
};

}  // namespace rl
