// The mode driver over a loop of its own with a fake clock and a queue of
// keys: which mode a key goes to and when, what each reaction does to the
// stack, signals before keys, a mode closing from its own timer, and the end
// of the run however it comes.
#include "app/mode.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/deadline_timer.h"
#include "platform/event_loop.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "support/fake_clock.h"
#include "support/keys.h"
#include "support/queue_keyboard.h"

namespace rl {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using Log = std::vector<std::string>;
using test::QueueKeyboard;

struct World;

// A mode that logs every event it is handed and takes its keys as commands:
// an upper-case letter opens the mode of that name (Push), a lower-case one
// puts the mode named by that letter in upper case in its place (Replace),
// '.' closes it (Pop), a digit ends the run with that status and the
// message "bye"; any other key does nothing. A mode whose name is in
// World::closeAfter arms a timer of that length when it enters and closes
// itself (Pop) when the timer fires.
class ScriptMode : public Mode {
public:
    ScriptMode(World& w, std::string name);
    ~ScriptMode() override;
    Reaction enter() override;
    Reaction resume() override;
    void leave() override;
    bool readsKeys() const override { return reads; }
    Reaction key(Key key) override;
    Reaction signal(int signo) override;

    bool reads = true;

private:
    void timerFired();
    World& w_;
    std::string name_;
    DeadlineTimer timer_;
};

struct World {
    FakeClock clock;
    EventLoop loop{clock.now()};
    QueueKeyboard keyboard;
    Log log;
    std::map<std::string, ScriptMode*> open;  // the modes that exist, by name
    std::map<std::string, EventLoop::Clock::duration> closeAfter;
    std::map<std::string, bool> readsAtFirst;  // default: reads keys
    ModeDriver driver{loop, &keyboard};  // last: its modes log as they go

    std::unique_ptr<Mode> make(const std::string& name) {
        auto m = std::make_unique<ScriptMode>(*this, name);
        if (auto it = readsAtFirst.find(name); it != readsAtFirst.end()) m->reads = it->second;
        return m;
    }
    ModeDriver::Ending run(const std::string& first) { return driver.run(make(first)); }
};

ScriptMode::ScriptMode(World& w, std::string name)
    : w_(w), name_(std::move(name)), timer_(w.loop, [this] { timerFired(); }) {
    w_.open[name_] = this;
}

ScriptMode::~ScriptMode() {
    w_.open.erase(name_);
    w_.log.push_back(name_ + " gone");
}

Reaction ScriptMode::enter() {
    w_.log.push_back(name_ + " enter");
    if (auto it = w_.closeAfter.find(name_); it != w_.closeAfter.end()) timer_.arm(w_.loop.now() + it->second);
    return Reaction::stay();
}

Reaction ScriptMode::resume() {
    w_.log.push_back(name_ + " resume");
    return Reaction::stay();
}

void ScriptMode::leave() { w_.log.push_back(name_ + " leave"); }

Reaction ScriptMode::key(Key key) {
    const char c = static_cast<char>(key.code());
    w_.log.push_back(name_ + " key " + c);
    if (!key.isCharacter()) return Reaction::stay();
    if (c >= 'A' && c <= 'Z') return Reaction::push(w_.make(std::string(1, c)));
    if (c >= 'a' && c <= 'z') return Reaction::replace(w_.make(std::string(1, static_cast<char>(c - 'a' + 'A'))));
    if (c == '.') return Reaction::pop();
    if (c >= '0' && c <= '9') return Reaction::end(c - '0', "bye");
    return Reaction::stay();
}

Reaction ScriptMode::signal(int signo) {
    w_.log.push_back(name_ + " signal " + std::to_string(signo));
    return Reaction::stay();
}

void ScriptMode::timerFired() {
    w_.log.push_back(name_ + " timer");
    driver().react(Reaction::pop());
    // Still here: a mode that closed is destroyed only after the event.
    w_.log.push_back(name_ + " after its reaction");
}

// The logged events without the destructions, for the tests where their
// moment does not matter.
Log withoutGone(const Log& log) {
    Log out;
    for (const std::string& l : log) {
        if (!l.ends_with(" gone")) out.push_back(l);
    }
    return out;
}

// Runs one step of a test in each turn of the loop, from a watch marked
// ready (so the loop never waits); once the steps have run out it stops the
// loop and says so, which bounds a run that does not end by itself.
class Steps {
public:
    Steps(EventLoop& loop, std::vector<std::function<void()>> steps) : loop_(loop), steps_(std::move(steps)) {
        if (pipe(fds_) != 0) ADD_FAILURE() << "no pipe";
        id_ = loop_.watch(fds_[0], 0, [this](short) {
            if (next_ < steps_.size()) {
                steps_[next_++]();
            } else {
                ranOut = true;
                loop_.stop();
            }
        });
        loop_.setReady(id_, true);
    }
    ~Steps() {
        loop_.unwatch(id_);
        close(fds_[0]);
        close(fds_[1]);
    }
    bool ranOut = false;

private:
    EventLoop& loop_;
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
    int fds_[2] = {-1, -1};
    int id_ = 0;
};

// g_pendingSignal stands for a signal recorded by the handlers; it is left
// clear whatever the test did.
struct PendingSignalCleared {
    ~PendingSignalCleared() { g_pendingSignal = 0; }
};

TEST(ModeDriver, EachReactionChangesTheStackAsItSays) {
    const struct {
        const char* name;
        const char* keys;
        Log log;
        int status;
        const char* left;  // keys still queued at the end
        size_t depth;      // modes open at the end
    } cases[] = {
        {"push, replace, pop and end",
         "B+c.D.7+",
         {"A enter", "A key B", "B enter", "B key +", "B key c", "B leave", "C enter", "C key .", "C leave",
          "A resume", "A key D", "D enter", "D key .", "D leave", "A resume", "A key 7"},
         7,
         "+",
         1},
        {"closing the last mode ends the run with status 0",
         "B..+",
         {"A enter", "A key B", "B enter", "B key .", "B leave", "A resume", "A key .", "A leave"},
         0,
         "+",
         0},
        {"an end from a mode on top leaves the stack as it is",
         "BC3",
         {"A enter", "A key B", "B enter", "B key C", "C enter", "C key 3"},
         3,
         "",
         3},
    };
    for (const auto& c : cases) {
        World w;
        w.keyboard.queue(c.keys);
        const ModeDriver::Ending end = w.run("A");
        EXPECT_EQ(withoutGone(w.log), c.log) << c.name;
        EXPECT_EQ(end.status, c.status) << c.name;
        EXPECT_EQ(end.message, c.status == 0 ? "" : "bye") << c.name;
        EXPECT_EQ(w.keyboard.queued(), c.left) << c.name;
        EXPECT_EQ(w.driver.depth(), c.depth) << c.name;
    }
}

TEST(ModeDriver, KeysGoToTheTopModeOnlyWhileItReadsThemAndWaitInOrder) {
    World w;
    w.readsAtFirst["B"] = false;
    w.keyboard.queue("B+-.*");
    Steps steps(w.loop, {
                            [&] {
                                // B takes no keys: they all wait, none goes to A below it.
                                EXPECT_EQ(withoutGone(w.log), (Log{"A enter", "A key B", "B enter"}));
                                EXPECT_EQ(w.keyboard.queued(), "+-.*");
                                w.open.at("B")->reads = true;
                                w.keyboard.type("/");
                            },
                            [&] { w.keyboard.type("4"); },
                        });
    const ModeDriver::Ending end = w.run("A");
    EXPECT_FALSE(steps.ranOut);
    EXPECT_EQ(end.status, 4);
    EXPECT_EQ(withoutGone(w.log), (Log{"A enter", "A key B", "B enter", "B key +", "B key -", "B key .", "B leave",
                                       "A resume", "A key *", "A key /", "A key 4"}));
    EXPECT_EQ(w.keyboard.queued(), "");
}

TEST(ModeDriver, APendingSignalGoesToTheTopModeBeforeTheQueuedKeys) {
    PendingSignalCleared cleared;
    World w;
    Steps steps(w.loop, {
                            [&] { w.keyboard.type("B"); },
                            [&] {
                                g_pendingSignal = SIGUSR1;
                                w.keyboard.type("+-");
                                EXPECT_EQ(w.keyboard.queued(), "+-") << "keys handed over while a signal was pending";
                            },
                            [&] { w.keyboard.type("5"); },
                        });
    const ModeDriver::Ending end = w.run("A");
    EXPECT_FALSE(steps.ranOut);
    EXPECT_EQ(end.status, 5);
    EXPECT_EQ(g_pendingSignal, 0) << "the signal was not taken";
    EXPECT_EQ(withoutGone(w.log), (Log{"A enter", "A key B", "B enter", "B signal " + std::to_string(SIGUSR1),
                                       "B key +", "B key -", "B key 5"}));
}

TEST(ModeDriver, AModeClosingFromItsOwnTimerIsDestroyedOnlyAfterThatEvent) {
    World w;
    w.closeAfter["T"] = 10ms;
    w.keyboard.queue("T");
    Steps steps(w.loop, {
                            [&] { w.clock.advance(9ms); },
                            [&] {
                                EXPECT_EQ(w.driver.depth(), 2u) << "closed before its time";
                                w.clock.advance(1ms);
                            },
                            [&] {
                                EXPECT_EQ(w.driver.depth(), 1u);
                                w.keyboard.type("6");
                            },
                        });
    const ModeDriver::Ending end = w.run("A");
    EXPECT_FALSE(steps.ranOut);
    EXPECT_EQ(end.status, 6);
    // Its timer's handler goes on after the Pop it caused; the mode is
    // destroyed at the start of the next turn.
    EXPECT_EQ(w.log, (Log{"A enter", "A key T", "T enter", "T timer", "T leave", "A resume", "T after its reaction",
                          "T gone", "A key 6"}));
}

TEST(ModeDriver, AnEndFromAKeyHandedOverAtTheStartOfATurnEndsTheRunInThatTurn) {
    // The key waits until A reads keys, which a timer of the test turns on
    // without telling the driver: the key is handed over by the driver's
    // hook at the start of the next turn, and the end it brings must stop
    // the loop there, serving nothing more.
    World w;
    w.readsAtFirst["A"] = false;
    w.keyboard.queue("9");
    bool lateFired = false;
    DeadlineTimer late(w.loop, [&] { lateFired = true; });
    DeadlineTimer opens(w.loop, [&] {
        w.open.at("A")->reads = true;
        late.arm(w.clock.t);  // due in the next turn
    });
    opens.arm(w.clock.t);
    int served = 0;  // turns whose sources were served
    Steps steps(w.loop, {[&] { ++served; }, [&] { ++served; }, [&] { ++served; }});
    const ModeDriver::Ending end = w.run("A");
    EXPECT_FALSE(steps.ranOut);
    EXPECT_EQ(end.status, 9);
    EXPECT_EQ(served, 1) << "sources served after the end";
    EXPECT_FALSE(lateFired) << "a timer fired after the end";
    EXPECT_EQ(withoutGone(w.log), (Log{"A enter", "A key 9"}));
}

}  // namespace
}  // namespace rl
