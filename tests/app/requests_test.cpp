// The requests every front-end makes, in process over the real operations:
// one table of cases asked by each front-end in turn, with the answer each
// gets (busy before the chip's refusal), what it logs under its own prefix,
// that a refusal changes nothing, and the rig's codes for the answers.
#include "app/requests.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/network.h"
#include "net/memory_rig.h"
#include "ports/record_vcd.h"

namespace rl {
namespace {

using Kind = Answer::Kind;

// One request's bench, with a fresh rig, log and Requests. The order of the fields matters:
// requests is built from rig.ops, and both lambdas capture this, so a copied or moved Asked would
// still point at the old object. Fields are destroyed from the last to the first, so owned lets go
// of the keyboard while rig.ops still exists.
struct Asked {
    explicit Asked(LineSink* sink = nullptr) : rig(sink) {}
    test::Rig rig;
    std::vector<std::string> log;
    // The port's status is read from the display at the moment it is asked for, not when Requests
    // is built. Lines reach the log with the asker's prefix already on them.
    Requests requests{rig.ops, [this] { return rig.display.portStatus; },
                      [this](const std::string& line) { log.push_back(line); }};
    // Null unless a case's prepare or the test fills it; while it is held, requests answer Busy,
    // and resetting it lets the next one through.
    std::unique_ptr<Operations::KeyboardOwnership> owned;  // a value entry or page open
};

// Compared whole with the answer's reason, so a change to the wording has to be made here too.
constexpr const char* kBusy = "the keyboard has the program: a value entry or page is open";
// N x 128 + A = 271 x 128 + 112 = 34800, times 12.8 / 1024 MHz is 435 MHz. The extra 6 Hz come
// from 12.8 held in single precision, a little above 12.8.
constexpr const char* kAt435 = "fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made";

// Each case is asked once by each front-end on its own new Asked, so no pair sees what another
// left behind and cases can be added or reordered freely.
TEST(Requests, EveryFrontEndInOneOrder) {
    struct Expect {
        Kind kind;
        const char* why;  // the reason or the port's status ("" for none)
        const char* line;  // what is logged after the prefix; nullptr: nothing
    };
    // The lambdas capture nothing, which lets them be plain function pointers; a case reaches the
    // bench only through its arguments. In the step past 16-bit N, 52428.75 MHz is 4194300
    // channels of 0.0125 MHz, or N = 32767, A = 124. A step adds 0.125 MHz, 10 channels, giving
    // 4194310 = 32768 x 128 + 6, and N passes 32767, the largest signed 16-bit value.
    struct Case {
        const char* name;
        // Runs before the state is noted, so whatever it changes counts as the starting point and
        // not as the request's doing.
        void (*prepare)(Asked&);
        Answer (*ask)(Requests&, Asker);
        Expect keys;     // the terminal's keys and a page's
        Expect outside;  // the rig and the web
        // A flag and not part of prepare, because the sink is handed to Asked's constructor and
        // prepare gets an Asked already built.
        bool fullPort = false;
    } cases[] = {
        {"a set the chip takes", [](Asked&) {}, [](Requests& r, Asker a) { return r.setFs(a, 435); },
         {Kind::Done, "", "set fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made"},
         {Kind::Done, "", "set fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made"}},
        {"a set in Hz", [](Asked&) {}, [](Requests& r, Asker a) { return r.setHz(a, 440000000); },
         {Kind::Done, "", "set fs = 440 MHz: R = 1024, N = 275, A = 0, 440000007 Hz made"},
         {Kind::Done, "", "set fs = 440 MHz: R = 1024, N = 275, A = 0, 440000007 Hz made"}},
        {"a set as typed", [](Asked&) {}, [](Requests& r, Asker a) { return r.setTyped(a, "&H1B3"); },
         {Kind::Done, "", "set fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made"},
         {Kind::Done, "", "set fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made"}},
        {"typed text that is no number", [](Asked&) {}, [](Requests& r, Asker a) { return r.setTyped(a, "4x5"); },
         {Kind::Refused, "'4x5' is not a number", nullptr}, {Kind::Refused, "'4x5' is not a number", nullptr}},
        {"typed text beyond a number", [](Asked&) {}, [](Requests& r, Asker a) { return r.setTyped(a, "1e400"); },
         {Kind::Refused, "Overflow", nullptr}, {Kind::Refused, "Overflow", nullptr}},
        {"typed text whose update would raise", [](Asked&) {},
         [](Requests& r, Asker a) { return r.setTyped(a, "1e40"); },
         {Kind::Refused, "Overflow", "set fs = 1e+40 MHz refused: Overflow"},
         {Kind::Refused, "Overflow", "set fs = 1e+40 MHz refused: Overflow"}},
        // The keys load numbers outside the chip's ranges (the screen
        // warns); the outside is refused.
        {"a set outside the chip's ranges", [](Asked&) {}, [](Requests& r, Asker a) { return r.setFs(a, 145.5); },
         {Kind::Done, "", "set fs = 145.5 MHz: R = 1024, N = 90, A = 120, 145500002 Hz made"},
         {Kind::Refused, "A = 120 is above N = 90", "set fs = 145.5 MHz refused: A = 120 is above N = 90"}},
        {"a set that would raise", [](Asked&) {}, [](Requests& r, Asker a) { return r.setFs(a, 1e294); },
         {Kind::Refused, "Overflow", "set fs = 1e+294 MHz refused: Overflow"},
         {Kind::Refused, "Overflow", "set fs = 1e+294 MHz refused: Overflow"}},
        // Busy comes first: before the chip's refusal, and for every request.
        {"busy before the chip's refusal", [](Asked& a) { a.owned = std::make_unique<Operations::KeyboardOwnership>(a.rig.ops); },
         [](Requests& r, Asker a) { return r.setFs(a, 145.5); }, {Kind::Busy, kBusy, nullptr},
         {Kind::Busy, kBusy, nullptr}},
        {"busy for a set the chip takes", [](Asked& a) { a.owned = std::make_unique<Operations::KeyboardOwnership>(a.rig.ops); },
         [](Requests& r, Asker a) { return r.setHz(a, 435000000); }, {Kind::Busy, kBusy, nullptr},
         {Kind::Busy, kBusy, nullptr}},
        {"busy before a typed text's refusal", [](Asked& a) { a.owned = std::make_unique<Operations::KeyboardOwnership>(a.rig.ops); },
         [](Requests& r, Asker a) { return r.setTyped(a, "4x5"); }, {Kind::Busy, kBusy, nullptr},
         {Kind::Busy, kBusy, nullptr}},
        {"busy for a step", [](Asked& a) { a.owned = std::make_unique<Operations::KeyboardOwnership>(a.rig.ops); },
         [](Requests& r, Asker a) { return r.step(a, +1); }, {Kind::Busy, kBusy, nullptr},
         {Kind::Busy, kBusy, nullptr}},
        {"busy for a reload", [](Asked& a) { a.owned = std::make_unique<Operations::KeyboardOwnership>(a.rig.ops); },
         [](Requests& r, Asker a) { return r.reload(a); }, {Kind::Busy, kBusy, nullptr},
         {Kind::Busy, kBusy, nullptr}},
        {"busy for hopping", [](Asked& a) { a.owned = std::make_unique<Operations::KeyboardOwnership>(a.rig.ops); },
         [](Requests& r, Asker a) { return r.hop(a, true); }, {Kind::Busy, kBusy, nullptr},
         {Kind::Busy, kBusy, nullptr}},
        {"a step down", [](Asked&) {}, [](Requests& r, Asker a) { return r.step(a, -1); },
         {Kind::Done, "", "set fs = 499.875 MHz: R = 1024, N = 312, A = 54, 499875007 Hz made"},
         {Kind::Done, "", "set fs = 499.875 MHz: R = 1024, N = 312, A = 54, 499875007 Hz made"}},
        {"a step past 16-bit N", [](Asked& a) { a.rig.ops.setField(Field::fs, 52428.75); },
         [](Requests& r, Asker a) { return r.step(a, +1); }, {Kind::Refused, "Overflow", "step up refused: Overflow"},
         {Kind::Refused, "Overflow", "step up refused: Overflow"}},
        {"a step outside the chip's ranges", [](Asked& a) { a.rig.ops.setField(Field::fs, 145.5); },
         [](Requests& r, Asker a) { return r.step(a, -1); },
         {Kind::Done, "", "set fs = 145.375 MHz: R = 1024, N = 90, A = 110, 145375002 Hz made"},
         {Kind::Refused, "A = 110 is above N = 90", "step down refused: A = 110 is above N = 90"}},
        {"a reload", [](Asked&) {}, [](Requests& r, Asker a) { return r.reload(a); },
         {Kind::Done, "", "set fs = 500 MHz: R = 1024, N = 312, A = 64, 500000007 Hz made"},
         {Kind::Done, "", "set fs = 500 MHz: R = 1024, N = 312, A = 64, 500000007 Hz made"}},
        {"hopping started", [](Asked&) {}, [](Requests& r, Asker a) { return r.hop(a, true); },
         {Kind::Done, "", "set fs = 500 MHz: R = 1024, N = 312, A = 64, 500000007 Hz made"},
         {Kind::Done, "", "set fs = 500 MHz: R = 1024, N = 312, A = 64, 500000007 Hz made"}},
        {"hopping ended", [](Asked& a) { a.rig.ops.startHopping(); },
         [](Requests& r, Asker a) { return r.hop(a, false); },
         {Kind::Done, "", "hopping ended: fs = 500 MHz: R = 1024, N = 312, A = 64, 500000007 Hz made"},
         {Kind::Done, "", "hopping ended: fs = 500 MHz: R = 1024, N = 312, A = 64, 500000007 Hz made"}},
        {"hopping off when it is off", [](Asked&) {}, [](Requests& r, Asker a) { return r.hop(a, false); },
         {Kind::Done, "", nullptr}, {Kind::Done, "", nullptr}},
        {"a dwell too long to count", [](Asked& a) {
             // Both values are finite (1e35 is below a float's largest, about 3.4e38), so the
             // overflow expected is not in the assignments themselves but in starting to hop.
             a.rig.ktd = 1e8f;
             a.rig.settings.twait = 1e35f;
         },
         [](Requests& r, Asker a) { return r.hop(a, true); }, {Kind::Refused, "Overflow", "hopping refused: Overflow"},
         {Kind::Refused, "Overflow", "hopping refused: Overflow"}},
        // Carried out and shown; the answer has the port's status.
        {"a set the port did not take", [](Asked&) {}, [](Requests& r, Asker a) { return r.setFs(a, 435); },
         {Kind::PortFailed, "write to /dev/full failed: No space left on device",
          "set fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made"},
         {Kind::PortFailed, "write to /dev/full failed: No space left on device",
          "set fs = 435 MHz: R = 1024, N = 271, A = 112, 435000006 Hz made"},
         true},
    };
    // The prefix and the column are separate choices: a page is held to the keys' expectations yet
    // is logged. A set of 145.5 is Done for Keys with no line, Done for Page with "page: set fs =
    // 145.5 MHz...", and Refused for Rig and Web.
    const struct {
        Asker who;
        const char* prefix;
        bool outside;
    } fronts[] = {{Asker::Keys, "", false}, {Asker::Page, "page: ", false}, {Asker::Rig, "rig: ", true},
                  {Asker::Web, "web: ", true}};
    for (const Case& c : cases) {
        for (const auto& front : fronts) {
            // EXPECT failures don't stop the loop, so each one needs the case and the asker named
            // beside it.
            SCOPED_TRACE(std::string(c.name) + " asked by " + (front.prefix[0] ? front.prefix : "the terminal"));
            // Declared before the Asked that gets its address, so the port outlives its user.
            // Writes to /dev/full fail with "No space left on device", which gives a real port
            // failure.
            std::optional<RecordPort> full;
            if (c.fullPort) full.emplace("/dev/full");
            Asked a(full ? &*full : nullptr);
            c.prepare(a);
            // A copy taken after prepare: the refused step from 52428.75 must leave fs at
            // 52428.75, not at the rig's initial 500.
            const Settings before = a.rig.settings;
            const size_t bytes = a.rig.port.bytes.size();
            const bool hopping = a.rig.ops.hopping();
            const Expect& e = front.outside ? c.outside : c.keys;
            const Answer got = c.ask(a.requests, front.who);
            EXPECT_EQ(got.kind, e.kind);
            // The reason alone can't tell the two overflows apart: "1e400" is too large for a
            // double and logs nothing, while "1e40" is read as a number, then refused with a
            // logged line.
            EXPECT_EQ(got.why, e.why);
            // The terminal's requests are never logged; the others' always
            // with who asked.
            std::vector<std::string> logged;
            if (e.line != nullptr && front.who != Asker::Keys) logged.push_back(front.prefix + std::string(e.line));
            // The whole log is compared, so an extra line fails as surely as a missing one.
            EXPECT_EQ(a.log, logged);
            // PortFailed is left out because that set was carried out: its settings have changed
            // though the port did not take it.
            if (got.kind == Kind::Refused || got.kind == Kind::Busy) {
                EXPECT_EQ(a.rig.settings.fs, before.fs);
                EXPECT_EQ(a.rig.port.bytes.size(), bytes) << "a refused request reached the port";
                EXPECT_EQ(a.rig.ops.hopping(), hopping);
            }
        }
    }
}

// The rig's code for each answer, and the requests of one session in turn:
// a set refused while busy changes nothing and the next one is carried out.
TEST(Requests, TheRigMapsEachAnswerToItsCode) {
    // Answers made by hand test the mapping for all four kinds without a request behind them.
    EXPECT_EQ(OperationsRig::rigCode({Kind::Done, "", {}}), rprt::kOk);
    EXPECT_EQ(OperationsRig::rigCode({Kind::PortFailed, "write failed", {}}), rprt::kIoError);
    EXPECT_EQ(OperationsRig::rigCode({Kind::Refused, "Overflow", {}}), rprt::kInvalid);
    EXPECT_EQ(OperationsRig::rigCode({Kind::Busy, kBusy, {}}), rprt::kBusy);

    // One Asked serves the whole sequence here, so each step starts from what the one before left.
    Asked a;
    OperationsRig rig(a.requests, a.rig.ops);
    a.owned = std::make_unique<Operations::KeyboardOwnership>(a.rig.ops);
    // The chip would refuse 145.5 as well; Busy wins here, and the same call gives kInvalid once
    // the keyboard is free.
    EXPECT_EQ(rig.setFrequency(145.5), rprt::kBusy);
    EXPECT_EQ(rig.setFrequency(435), rprt::kBusy);
    EXPECT_EQ(a.rig.settings.fs, 500.0);
    // Destroying the ownership is what ends the busy state.
    a.owned.reset();
    EXPECT_EQ(rig.setFrequency(145.5), rprt::kInvalid);
    EXPECT_EQ(rig.setFrequency(435), rprt::kOk);
    // The frequency made, not the 435000000 asked for.
    EXPECT_EQ(rig.frequencyMadeHz(), 435000006);
    // Four sets but two lines: those refused as busy leave no trace in the log.
    EXPECT_EQ(a.log, (std::vector<std::string>{"rig: set fs = 145.5 MHz refused: A = 120 is above N = 90",
                                               std::string("rig: set ") + kAt435}));
}

}  // namespace
}  // namespace rl
