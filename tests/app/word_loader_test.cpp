// An update whose words pause, on a real event loop with a fake clock: the
// words before each pause go out at once, the rest once a timer of the loop
// has counted the pause, byte for byte as the words sent in one go; a port
// failure stops the update at the run it failed in. Then the program around
// it: while such an update is under way the operations are loading, every
// front-end's request is answered busy, a hop that falls due waits for the
// last word, and a request of the rig or the web that finds the power-up
// sequence due sends it again and is answered busy. The loader is given
// the test's words; the program around it drives the MAX2871, whose
// power-up sequence pauses (R5; 20 ms; R4 .. R0; 20 ms; R5 .. R0).
#include "app/chip_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chip_choice.h"
#include "app/lock_monitor.h"
#include "app/operations.h"
#include "app/requests.h"
#include "core/memory_port.h"
#include "ports/port.h"
#include "platform/event_loop.h"
#include "support/fake_clock.h"

namespace rl {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A word of 12 bits that tells which one it is, and its pause.
SerialWord word(int i, milliseconds pause = milliseconds(0)) {
    SerialWord w;
    w.groups[0] = {12, static_cast<float>(0x5A0 + i)};
    w.count = 1;
    w.pauseBefore = pause;
    return w;
}

// An in-memory recorder as a port (its lock input reads high), whose
// status says the chip is not reached once failAfter words have been
// written (each failure told once, as the port backends tell theirs).
class FailingPort : public Port {
public:
    void writeLines(const LineLevels& lines, uint16_t address) override {
        lastAddress = address;
        bytes.push_back(byteOfLines(lines));
    }
    void endWord() override { wordEnds.push_back(bytes.size()); }
    PinRead readLockInput() override { return {true, true, {}}; }
    std::vector<uint8_t> bytes;
    std::vector<size_t> wordEnds;
    uint16_t lastAddress = 0;

    std::string status() const override {
        if (failAfter && wordEnds.size() >= *failAfter && !told) {
            told = true;
            return "the adapter is gone";
        }
        return {};
    }
    std::optional<size_t> failAfter;
    mutable bool told = false;
};

// What the update shows: the warning and the port's status, each with the
// number of words on the port at that moment.
class Shown : public UpdateDisplay {
public:
    explicit Shown(const FailingPort& port) : port_(port) {}
    void showRangeWarning(const std::string& w) override { warnings.push_back({w, port_.wordEnds.size()}); }
    void showPortStatus(const std::string& s) override { statuses.push_back({s, port_.wordEnds.size()}); }
    void showRefusal(const std::string& why) override { refusals.push_back(why); }
    struct Line {
        std::string text;
        size_t words;
        bool operator==(const Line&) const = default;
    };
    std::vector<Line> warnings, statuses;
    std::vector<std::string> refusals;

private:
    const FailingPort& port_;
};

// The bytes of the words sent in one go, with no loader.
std::vector<uint8_t> bytesInOneGo(const std::vector<SerialWord>& words, int16_t lpt) {
    Settings s;
    s.lpt = lpt;
    LineState lines;
    MemoryPort port;
    UpdateDisplay none;
    sendChipWords({s, lines, port, none}, s, words, {});
    return port.bytes;
}

struct LoaderBench {
    test::FakeClock clock;
    EventLoop loop{clock.now()};
    WordLoader loader{loop};
    Settings settings;
    LineState lines;
    FailingPort port;
    Shown shown{port};
    ChipParts parts{settings, lines, port, shown, &loader};
    std::vector<bool> done;  // each call of the update's done

    bool send(const std::vector<SerialWord>& words, const std::string& warning = "outside") {
        return sendChipWords(parts, settings, words, warning, [this](bool reached) { done.push_back(reached); });
    }
    // Moves the clock by d and gives the loop a turn.
    void pass(nanoseconds d) {
        clock.advance(d);
        loop.pollOnce();
    }
    std::optional<nanoseconds> timerIn() const {
        const auto next = loop.nextTimer();
        if (!next) return std::nullopt;
        return *next - clock.t;
    }
};

TEST(WordLoader, EachRunGoesOutWhenThePauseBeforeItIsOverAndTheWholeIsTheWordsInOneGo) {
    const milliseconds p20(20), p5(5);
    const struct Case {
        const char* name;
        std::vector<SerialWord> words;
        // The words on the port after the send, and after each pause.
        std::vector<size_t> runs;
        std::vector<milliseconds> pauses;
    } cases[] = {
        {"no pause", {word(0), word(1), word(2)}, {3}, {}},
        {"one pause", {word(0), word(1, p20), word(2), word(3)}, {1, 4}, {p20}},
        {"two pauses (a power-up sequence)",
         {word(5), word(4, p20), word(3), word(2), word(1), word(0), word(5, p20), word(4), word(3), word(2), word(1),
          word(0)},
         {1, 6, 12},
         {p20, p20}},
        {"pauses of their own lengths", {word(0), word(1, p5), word(2, p20)}, {1, 2, 3}, {p5, p20}},
        {"a pause before the first word", {word(0, p5), word(1)}, {0, 2}, {p5}},
        {"a pause before the last word", {word(0), word(1), word(2, p20)}, {2, 3}, {p20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderBench b;
        b.settings.lpt = 0x278;
        EXPECT_TRUE(b.send(c.words));
        EXPECT_EQ(b.port.wordEnds.size(), c.runs[0]);
        for (size_t i = 0; i < c.pauses.size(); ++i) {
            // Under way: nothing shown or done yet, the next run's timer armed
            // for the pause before it.
            EXPECT_TRUE(b.loader.loading());
            EXPECT_TRUE(b.done.empty());
            EXPECT_TRUE(b.shown.statuses.empty());
            EXPECT_EQ(b.timerIn(), std::optional<nanoseconds>(c.pauses[i]));
            b.pass(c.pauses[i] - nanoseconds(1));
            EXPECT_EQ(b.port.wordEnds.size(), c.runs[i]) << "a nanosecond early";
            b.pass(nanoseconds(1));
            EXPECT_EQ(b.port.wordEnds.size(), c.runs[i + 1]) << "after pause " << i + 1;
        }
        EXPECT_FALSE(b.loader.loading());
        EXPECT_EQ(b.timerIn(), std::nullopt);
        EXPECT_TRUE(b.loader.reached());
        EXPECT_EQ(b.done, std::vector<bool>{true});
        // The warning and the status once, after the last word.
        const size_t all = c.words.size();
        EXPECT_EQ(b.shown.warnings, (std::vector<Shown::Line>{{"outside", all}}));
        EXPECT_EQ(b.shown.statuses, (std::vector<Shown::Line>{{"", all}}));
        EXPECT_EQ(b.port.bytes, bytesInOneGo(c.words, 0x278));
        EXPECT_EQ(b.port.lastAddress, 0x278);
    }
}

TEST(WordLoader, APortFailureStopsTheUpdateAtTheRunItFailedIn) {
    const milliseconds p20(20);
    const std::vector<SerialWord> words{word(0), word(1), word(2, p20), word(3), word(4, p20), word(5)};
    const struct Case {
        const char* name;
        size_t failAfter;
        bool sendSays;     // what the send returns
        size_t pausesRun;  // pauses counted before the failure shows
        size_t sent;       // words on the port in the end
    } cases[] = {
        {"in the first run", 1, false, 0, 2},
        {"in the second run", 3, true, 1, 4},
        {"in the last run", 6, true, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderBench b;
        b.port.failAfter = c.failAfter;
        EXPECT_EQ(b.send(words), c.sendSays);
        for (size_t i = 0; i < c.pausesRun; ++i) b.pass(p20);
        EXPECT_FALSE(b.loader.loading());
        EXPECT_EQ(b.timerIn(), std::nullopt) << "no run is due after the failure";
        b.pass(std::chrono::seconds(1));
        EXPECT_EQ(b.port.wordEnds.size(), c.sent);
        EXPECT_FALSE(b.loader.reached());
        EXPECT_EQ(b.done, std::vector<bool>{false});
        EXPECT_EQ(b.shown.statuses, (std::vector<Shown::Line>{{"the adapter is gone", c.sent}}));
        EXPECT_EQ(b.shown.warnings, (std::vector<Shown::Line>{{"outside", c.sent}}));
    }
}

TEST(WordLoader, OnLoadedTellsTheEndOfAnUpdateThatPausedOnly) {
    LoaderBench b;
    int loaded = 0;
    b.loader.onLoaded = [&] { ++loaded; };
    EXPECT_TRUE(b.send({word(0), word(1)}));
    EXPECT_EQ(loaded, 0) << "an update without pauses is over within the send, as before";
    EXPECT_TRUE(b.send({word(0), word(1, milliseconds(20))}));
    EXPECT_EQ(loaded, 0);
    b.pass(milliseconds(20));
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(b.done, (std::vector<bool>{true, true}));
}

ChipChoice max2871() {
    std::string why;
    ChipChoice choice = chooseChip(ChipArgument{"max2871", {}, ""}, why);
    EXPECT_EQ(why, "");
    return choice;
}

// The words on the port after each run of the MAX2871's power-up sequence.
constexpr size_t kFirstRun = 1, kSecondRun = 6, kSequence = 12;

// The program's parts around the MAX2871's real driver, on the bench's
// port and loop, from the chip's defaults at 435 MHz.
struct ProgramBench : LoaderBench {
    ChipChoice choice = max2871();
    std::unique_ptr<ChipDriver> chip = makeChipDriver(choice, parts);
    float ktd = 1e8f;
    Operations ops{*chip, settings, ktd, loop};
    std::vector<std::string> log;
    Requests requests{ops, [this] { return shown.statuses.empty() ? "" : shown.statuses.back().text; },
                      [this](const std::string& line) { log.push_back(line); }};
    int loaded = 0;

    ProgramBench() {
        settings = choice.listing->defaults;
        settings.fs = 435;
        ops.setLoader(&loader);
        ops.onLoaded = [this] { ++loaded; };
    }
    // Every front-end's set of 436 MHz, and what each was answered.
    std::vector<Answer> askAll() {
        std::vector<Answer> answers;
        for (Asker who : {Asker::Keys, Asker::Rig, Asker::Web, Asker::Page}) answers.push_back(requests.setFs(who, 436));
        return answers;
    }
    bool lastLogIs(const std::string& start, const std::string& end) const {
        return !log.empty() && log.back().starts_with(start) && log.back().ends_with(end);
    }
};

TEST(WordLoader, EveryFrontEndIsAnsweredBusyWhileAnUpdateThatPausesIsUnderWay) {
    ProgramBench b;
    EXPECT_EQ(b.requests.reload(Asker::Keys).kind, Answer::Kind::Done);
    EXPECT_TRUE(b.ops.loading());
    EXPECT_EQ(b.port.wordEnds.size(), kFirstRun);
    for (const Answer& a : b.askAll()) {
        EXPECT_EQ(a.kind, Answer::Kind::Busy);
        EXPECT_NE(a.why.find("a load is under way"), std::string::npos) << a.why;
    }
    // Every other request alike; none sends a word or changes fs.
    for (Asker who : {Asker::Rig, Asker::Web, Asker::Page}) {
        EXPECT_EQ(b.requests.step(who, +1).kind, Answer::Kind::Busy);
        EXPECT_EQ(b.requests.reload(who).kind, Answer::Kind::Busy);
        EXPECT_EQ(b.requests.hop(who, true).kind, Answer::Kind::Busy);
        EXPECT_EQ(b.requests.setTyped(who, "437").kind, Answer::Kind::Busy);
    }
    EXPECT_EQ(b.port.wordEnds.size(), kFirstRun);
    EXPECT_EQ(b.settings.fs, 435);
    b.pass(milliseconds(20));
    EXPECT_EQ(b.port.wordEnds.size(), kSecondRun);
    EXPECT_EQ(b.loaded, 0);
    b.pass(milliseconds(20));
    EXPECT_EQ(b.port.wordEnds.size(), kSequence);
    EXPECT_FALSE(b.ops.loading());
    EXPECT_EQ(b.loaded, 1);
    // Once it is over, the rig's set is carried out: the registers that
    // change, no pause (the chip has its power-up sequence).
    EXPECT_EQ(b.requests.setFs(Asker::Rig, 436).kind, Answer::Kind::Done);
    EXPECT_GT(b.port.wordEnds.size(), kSequence);
    EXPECT_FALSE(b.ops.loading());
    EXPECT_EQ(b.settings.fs, 436);
    EXPECT_TRUE(b.lastLogIs("rig: set fs = 436 MHz: ", ", 436000000 Hz made")) << b.log.back();
}

TEST(WordLoader, TheRigAndTheWebStartADuePowerUpSequenceAndAreAnsweredBusy) {
    // Nothing has reached the chip: its next full update is the power-up
    // sequence, which pauses. The rig's set is not carried out; it starts
    // the sequence with the settings as they are, and is answered busy.
    ProgramBench b;
    const Answer a = b.requests.setFs(Asker::Rig, 436);
    EXPECT_EQ(a.kind, Answer::Kind::Busy);
    EXPECT_NE(a.why.find("power-up sequence, which pauses between words, is being sent again"), std::string::npos)
        << a.why;
    EXPECT_EQ(b.settings.fs, 435);
    EXPECT_TRUE(b.ops.loading());
    EXPECT_EQ(b.port.wordEnds.size(), kFirstRun);
    EXPECT_TRUE(b.lastLogIs("rig: power-up sequence sent again: fs = 435 MHz: ", ", 435000000 Hz made"))
        << (b.log.empty() ? "no log line" : b.log.back());
    // Under way: every outside request is busy, nothing more is sent.
    for (Asker who : {Asker::Rig, Asker::Web}) {
        EXPECT_EQ(b.requests.setFs(who, 436).kind, Answer::Kind::Busy);
        EXPECT_EQ(b.requests.reload(who).kind, Answer::Kind::Busy);
        EXPECT_EQ(b.requests.step(who, -1).kind, Answer::Kind::Busy);
        EXPECT_EQ(b.requests.hop(who, true).kind, Answer::Kind::Busy);
    }
    EXPECT_EQ(b.port.wordEnds.size(), kFirstRun);
    b.pass(milliseconds(20));
    b.pass(milliseconds(20));
    EXPECT_FALSE(b.ops.loading());
    EXPECT_EQ(b.port.wordEnds.size(), kSequence);
    // Asked again, the set is carried out: the registers that change.
    EXPECT_EQ(b.requests.setFs(Asker::Web, 436).kind, Answer::Kind::Done);
    EXPECT_FALSE(b.ops.loading());
    EXPECT_GT(b.port.wordEnds.size(), kSequence);
    EXPECT_EQ(b.settings.fs, 436);
    // A failed load makes the sequence due again; while the port still
    // fails, the request that starts it is told so.
    b.port.failAfter = b.port.wordEnds.size() + 1;
    EXPECT_EQ(b.requests.setFs(Asker::Rig, 437).kind, Answer::Kind::PortFailed);
    const size_t failed = b.port.wordEnds.size();
    b.port.told = false;  // and fails again
    EXPECT_EQ(b.requests.setFs(Asker::Rig, 438).kind, Answer::Kind::PortFailed);
    EXPECT_EQ(b.port.wordEnds.size(), failed + kFirstRun) << "the sequence's first run, which did not reach the chip";
    EXPECT_FALSE(b.ops.loading());
    EXPECT_EQ(b.settings.fs, 437);
    // The port well again: the next request starts the sequence.
    b.port.failAfter.reset();
    EXPECT_EQ(b.requests.hop(Asker::Web, true).kind, Answer::Kind::Busy);
    EXPECT_FALSE(b.ops.hopping());
    EXPECT_TRUE(b.ops.loading());
    b.pass(milliseconds(40));
    b.pass(milliseconds(20));
    EXPECT_FALSE(b.ops.loading());
    EXPECT_EQ(b.port.wordEnds.size(), failed + kFirstRun + kSequence);
    // A page key starts an update that pauses, as the terminal's keys do.
    b.port.told = false;
    b.port.failAfter = b.port.wordEnds.size() + 1;
    EXPECT_EQ(b.requests.setFs(Asker::Page, 439).kind, Answer::Kind::PortFailed);
    b.port.failAfter.reset();
    EXPECT_EQ(b.requests.setFs(Asker::Page, 440).kind, Answer::Kind::Done);
    EXPECT_TRUE(b.ops.loading());
    EXPECT_EQ(b.settings.fs, 440);
}

TEST(WordLoader, AHopDueDuringAnUpdateThatPausesFollowsItsLastWord) {
    ProgramBench b;
    b.settings.twait = 0.005f;  // a dwell of 5 ms, inside the first pause
    EXPECT_EQ(b.requests.hop(Asker::Keys, true).kind, Answer::Kind::Done);
    EXPECT_TRUE(b.ops.hopping());
    EXPECT_EQ(b.port.wordEnds.size(), kFirstRun);
    // The dwell ends within the pauses: no hop until the last word.
    for (int i = 0; i < 39; ++i) b.pass(milliseconds(1));
    EXPECT_EQ(b.port.wordEnds.size(), kSecondRun);
    EXPECT_EQ(b.settings.fs, 435) << "fs moves only with the hop's words";
    b.pass(milliseconds(1));
    EXPECT_GT(b.port.wordEnds.size(), kSequence) << "the sequence's last word, then at once the hop";
    EXPECT_NEAR(b.settings.fs, 435.01, 1e-9);  // one 10 kHz channel up
    EXPECT_FALSE(b.ops.loading());
    // Then hopping goes on, a dwell between hops.
    const size_t hopped = b.port.wordEnds.size();
    b.pass(milliseconds(5));
    EXPECT_GT(b.port.wordEnds.size(), hopped);
    EXPECT_EQ(b.settings.fs, 435);
}

TEST(WordLoader, TheLockIsCheckedFromTheLastWordOfAnUpdateThatPausesOn) {
    ProgramBench b;
    LockMonitor lock(b.port, false, b.loop, [](LockResult, const std::string&) {});
    b.ops.setLockMonitor(&lock);
    EXPECT_EQ(b.requests.reload(Asker::Keys).kind, Answer::Kind::Done);
    EXPECT_FALSE(lock.checking()) << "sampled before the chip has its words";
    b.pass(milliseconds(20));
    EXPECT_FALSE(lock.checking());
    b.pass(milliseconds(20));
    EXPECT_TRUE(lock.checking());
    // An update without pauses starts it at once, as it always has.
    lock.cancel();
    EXPECT_EQ(b.requests.setFs(Asker::Keys, 436).kind, Answer::Kind::Done);
    EXPECT_TRUE(lock.checking());
}

// A family whose power-up sequence pauses (the MAX2871): a port failure
// seen after a pause makes its next full update the sequence again.
TEST(WordLoader, AFailureAfterAPauseMakesTheNextLoadTheSequenceAgain) {
    std::string why;
    const ChipChoice max2871 = chooseChip(ChipArgument{"max2871", {}, ""}, why);
    ASSERT_EQ(why, "");
    LoaderBench b;
    b.settings = max2871.listing->defaults;
    const std::unique_ptr<ChipDriver> chip = makeChipDriver(max2871, b.parts);
    const CheckedPlan plan = chip->check(b.settings, ChipChange::Set);
    ASSERT_TRUE(plan) << plan.error;
    const std::vector<SerialWord> sequence = chip->words(*plan.plan, true);
    ASSERT_TRUE(hasPause(sequence));
    b.port.failAfter = 3;  // told after the run that follows the first pause
    EXPECT_TRUE(chip->fullUpdate(b.settings, plan.plan.get()));
    b.pass(milliseconds(20));
    EXPECT_FALSE(b.loader.loading());
    EXPECT_EQ(b.port.wordEnds.size(), 6u) << "R5, then R4 .. R0; not the second half";
    // The same settings again, the port well: the whole sequence, pauses and all.
    b.port.failAfter.reset();
    const size_t from = b.port.bytes.size();
    EXPECT_TRUE(chip->fullUpdate(b.settings, plan.plan.get()));
    EXPECT_TRUE(b.loader.loading()) << "the sequence's first pause";
    b.pass(milliseconds(20));
    b.pass(milliseconds(20));
    EXPECT_FALSE(b.loader.loading());
    EXPECT_EQ(std::vector<uint8_t>(b.port.bytes.begin() + static_cast<long>(from), b.port.bytes.end()),
              bytesInOneGo(sequence, b.settings.lpt));
}

}  // namespace
}  // namespace rl
