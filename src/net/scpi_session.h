// One SCPI client's side of the server: its messages read off the socket
// (LF ends one, a CR before it is white space), parsed against the command
// table (core/scpi/parser.h) and carried out in order over a ScpiTarget, the
// replies of one message's queries on one line joined by ';'. Each client
// is a session of its own with its own error queue and status registers,
// as IEEE 488.2 has them per interface; the conditions the program sets
// (the lock read-back) reach every session through ScpiConditions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/scpi/parser.h"
#include "core/scpi/status.h"
#include "core/sweep_points.h"
#include "core/tuning_span.h"
#include "net/line_session.h"

namespace rl {

// The longest message a SCPI client may send, without its LF: room for the
// longest the command table allows, LIST:FREQ with 4096 points of up to 20
// characters and their commas. (The rig's lines keep kMaxLineBytes.) A
// longer one is thrown away up to its LF and queues -363.
inline constexpr size_t kScpiMaxMessageBytes = 96 * 1024;
// The most reply bytes one message may make; the queries past it are not
// carried out and queue -223.
inline constexpr size_t kScpiMaxReplyBytes = 256 * 1024;

// What a command that changes something comes to: done (code 0) or the
// error to queue, with its reason.
struct ScpiOutcome {
    int code = 0;
    std::string reason;
};

// What the SCPI commands read and set in the program.
class ScpiTarget {
public:
    virtual ~ScpiTarget() = default;
    // *IDN?'s reply: "Ravelock,<CHIP>,0,<version>".
    virtual std::string identity() const = 0;
    // Makes hz the frequency, as a rig set does: done once its words are on
    // the port, or while they still go out (settling()); -222 when refused,
    // -221 when busy, -240 when the port says the words did not get there.
    virtual ScpiOutcome setFrequency(double hz) = 0;
    // The frequency set (fs) and the one the loaded numbers make, Hz.
    virtual double frequencySetHz() const = 0;
    virtual double frequencyMadeHz() const = 0;
    // The chip's span for the settings in force, or none.
    virtual std::optional<TuningSpan> span() const = 0;
    // The chip's channel step, Hz (FREQ:STEP's default).
    virtual double channelStepHz() const = 0;
    // The words of the last set are still going out (a load that pauses).
    virtual bool settling() const = 0;

    // A sweep or list of these points, once (continuous: until stopped):
    // -222 naming the first point the chip refuses (nothing sent), -221
    // when busy, -240 when the port did not take the first point's words.
    virtual ScpiOutcome startSweep(std::vector<SweepPoint> points, bool continuous) = 0;
    // Ends the sweep on the point the chip holds (nothing when none runs).
    virtual void abortSweep() = 0;
    // A continuous sweep ends with the pass under way.
    virtual void endSweepAfterPass() = 0;
    // A sweep or list runs (whoever started it).
    virtual bool sweeping() const = 0;

    // The output switch: on or off (-241 for a chip without one), and
    // whether it is on (a chip without one: always).
    virtual ScpiOutcome setOutput(bool on) = 0;
    virtual bool outputOn() const = 0;
    // Why the chip has no output switch, for OUTP?'s -241; empty when it has one.
    virtual std::string noSwitchReason() const = 0;
    // The output level in dBm: -241 for a chip that sets none, -222 for
    // a level it does not take; the level, or none for a chip without.
    virtual ScpiOutcome setPower(int dbm) = 0;
    virtual std::optional<int> powerDbm() const = 0;
    // Why a chip without a level has none, for POW?'s -241.
    virtual std::string noPowerReason() const = 0;
};

class ScpiSession;

// The sessions of one server, so that the program's conditions reach each
// one: a new session starts with the conditions as they are.
class ScpiConditions {
public:
    void setQuestionable(std::uint16_t condition);
    std::uint16_t questionable() const { return questionable_; }
    void setOperation(std::uint16_t condition);
    std::uint16_t operation() const { return operation_; }
    // The operations under way are over (a sweep's pass, or the sweep):
    // each session's pending *OPC sets OPC, and a session waiting on *OPC?
    // or *WAI goes on.
    void operationsDone();
    unsigned long long passesEnded() const { return passesEnded_; }
    void add(ScpiSession* s) { sessions_.insert(s); }
    void remove(ScpiSession* s) { sessions_.erase(s); }

private:
    std::set<ScpiSession*> sessions_;
    std::uint16_t questionable_ = 0;
    std::uint16_t operation_ = 0;
    unsigned long long passesEnded_ = 0;
};

// The instrument settings the sessions share (the device has one of each:
// what one client sets, another reads and runs). *RST gives them back.
struct ScpiShared {
    std::optional<double> stepHz;  // FREQ:STEP; none: the chip's channel step
    enum class Mode { Cw, Sweep, List };
    Mode mode = Mode::Cw;
    // FREQ:STARt and STOP, Hz; none: the frequency set when they are used.
    std::optional<double> startHz;
    std::optional<double> stopHz;
    // The sweep's defaults are the points' own.
    long points = SweepRange{}.points;
    double dwellSeconds = SweepRange{}.dwellSeconds;
    SweepSpacing spacing = SweepRange{}.spacing;
    SweepDirection direction = SweepRange{}.direction;
    std::vector<double> listHz;
    std::vector<double> listDwellSeconds;
    bool continuous = false;
    bool busTrigger = false;
};

class ScpiSession : public LineSession {
public:
    ScpiSession(ScpiTarget& target, ScpiConditions& conditions, ScpiShared& shared);
    ~ScpiSession() override;
    ScpiSession(const ScpiSession&) = delete;
    ScpiSession& operator=(const ScpiSession&) = delete;

    void feed(std::string_view bytes) override;
    void endOfInput() override { inputEnded_ = true; }
    void answer(std::string& out, size_t outLimit = SIZE_MAX, size_t lines = SIZE_MAX) override;
    bool waiting() const override;
    bool closing() const override { return closing_; }
    size_t pendingInput() const override { return in_.size() - pos_; }
    bool held() const override { return inMessage_ && (target_.settling() || waitingForPass()); }

    scpi::Status& status() { return status_; }

private:
    // Carries out the commands of the message under way from next_ on;
    // false when it stopped to wait for a set's words.
    bool carryOn();
    void finishMessage(std::string& out);
    // One command; its reply (a query's) appended to replies_.
    void execute(const scpi::Command& c);
    void frequency(const scpi::Command& c);
    void frequencyStep(const scpi::Command& c);
    void sweepSetting(const scpi::Command& c);
    void listSetting(const scpi::Command& c);
    void startSweep(bool continuous);
    void output(const scpi::Command& c);
    void power(const scpi::Command& c);
    // *OPC? or *WAI while a sweep runs: they wait for the end of the pass
    // under way (a single sweep's only pass).
    bool waitingForPass() const;
    double startHz() const { return shared_.startHz.value_or(target_.frequencySetHz()); }
    double stopHz() const { return shared_.stopHz.value_or(target_.frequencySetHz()); }
    void refuse(int code, std::string_view reason = {}) { status_.pushError(code, reason); }
    double stepHz() const;
    void reply(std::string text);

    ScpiTarget& target_;
    ScpiConditions& conditions_;
    ScpiShared& shared_;
    scpi::Status status_;

    std::string in_;
    size_t pos_ = 0;
    size_t complete_ = 0;    // messages received whole (their LFs), not yet begun
    size_t unfinished_ = 0;  // bytes after the last LF
    bool discarding_ = false;  // a message over the limit: thrown away up to its LF
    bool overrun_ = false;     // ... and its -363 is due
    bool inputEnded_ = false;
    bool closing_ = false;

    // The message under way.
    bool inMessage_ = false;
    scpi::Message message_;
    size_t next_ = 0;
    std::vector<std::string> replies_;
    size_t replyBytes_ = 0;
    bool passWait_ = false;           // *OPC? or *WAI waits for ...
    unsigned long long passMark_ = 0;  // ... the pass count to move past this
};

}  // namespace rl
