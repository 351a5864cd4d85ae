/*
 * Turns what the front-ends ask into calls on Operations, and the results into Answers with a log
 * line. A change of frequency first passes notNow, ends a running sweep, is worked out as a
 * CheckedPlan and tested for refusal, then passes notNow again with that plan before it is loaded.
 * Output changes and sweeps take shorter forms of the same path. The log texts are read from the
 * live settings and chip, so they are built after the change they report.
 */
#include "app/requests.h"

#include <cstdio>

#include "core/chips/output_level.h"
#include "core/fields.h"
#include "core/frequency_text.h"
#include "core/number_syntax.h"

namespace rl {

const char* askerPrefix(Asker asker) {
    switch (asker) {
        case Asker::Keys: return "";
        case Asker::Rig: return "rig: ";
        case Asker::Web: return "web: ";
        case Asker::Page: return "page: ";
        case Asker::Scpi: return "scpi: ";
    }
    // Reached only by a value outside the enumeration, since the switch returns for each named
    // asker.
    return "";
}

std::string fsText(double fs) {
    char text[64];
    // Nine significant digits: 435.0125 gives "fs = 435.0125 MHz", while 435.00000625 is cut to
    // 435.000006.
    std::snprintf(text, sizeof text, "fs = %.9g MHz", fs);
    return text;
}

std::string loadedText(const Operations& ops) {
    return fsText(ops.settings().fs) + ": " + ops.chip().numbersText() + ", " + std::to_string(ops.chip().madeHz()) +
           " Hz made";
}

namespace {

// The keyboard's owner is tested before a load under way, so this is the answer when both hold.
const Answer kBusy{Answer::Kind::Busy, "the keyboard has the program: a value entry or page is open", {}};
const Answer kLoading{Answer::Kind::Busy,
                      "a load is under way (the chip's power-up sequence pauses between words): ask again in a moment",
                      {}};
// The rig and the web are answered at once, so that what they ask never
// waits on an update's pauses: when the chip's power-up sequence is due,
// their request starts it with the settings as they are, and is answered
// busy, to be asked again once the chip has it.
const Answer kPoweringUp{Answer::Kind::Busy,
                         "the last load did not reach the chip: its power-up sequence, which pauses between words, "
                         "is being sent again: ask again in a moment",
                         {}};

}  // namespace

void Requests::say(Asker who, const std::string& line) const {
    if (log_ && who != Asker::Keys) log_(askerPrefix(who) + line);
}

// Not a pure test: with a plan from the rig or the web that would pause, it starts the power-up
// sequence. Callers therefore pass the plan only when they are otherwise ready to load. Without a
// plan it looks at the keyboard and the running load alone.
std::optional<Answer> Requests::notNow(Asker who, const CheckedPlan* checked) {
    if (ops_.keyboardOwned()) return kBusy;
    if (ops_.loading()) return kLoading;
    if (checked != nullptr && answeredAtOnce(who) && ops_.updateWouldPause(*checked)) return powerUpAgain(who);
    return std::nullopt;
}

Answer Requests::powerUpAgain(Asker who) {
    // Hopping sends the sequence itself with its next hop.
    if (ops_.hopping()) return kPoweringUp;
    // This loads the current settings, not the ones the request asked for, which is why the asker
    // has to send the request again.
    const OpResult done = ops_.reload();
    if (done.error) return refused(who, "reload", done.error->what());
    say(who, "power-up sequence sent again: " + loadedText(ops_));
    // A port failure is reported at once only if no load is still running; otherwise the asker is
    // told to come back.
    if (done.portFailed && !ops_.loading()) {
        return portFailed();
    }
    return kPoweringUp;
}

// The log line is written even when the port failed, because the update was made all the same. An
// Answer built from empty braces has the kind Done.
Answer Requests::carriedOut(Asker who, bool failed) {
    say(who, "set " + loadedText(ops_));
    if (!failed) return {};
    return portFailed();
}

Answer Requests::portFailed() const {
    return {Answer::Kind::PortFailed, portStatus_ ? portStatus_() : std::string(), {}};
}

// The log line names the request and the reason; the answer carries the reason alone, so
// front-ends can show it as it is.
Answer Requests::refused(Asker who, const std::string& what, const std::string& why) {
    say(who, what + " refused: " + why);
    return {Answer::Kind::Refused, why, {}};
}

Answer Requests::setFs(Asker who, double fs) {
    if (const std::optional<Answer> busy = notNow(who)) return *busy;
    // Comes before the settings are copied, so that the candidate starts from what the stopped
    // sweep left. A value refused further down has still ended the sweep.
    endSweep(who);
    // The update is computed once: for the check, and then shown and loaded.
    Settings candidate = ops_.settings();
    fieldInfo(Field::fs).store(candidate, fs);
    const CheckedPlan checked = ops_.check(candidate);
    // Refused: the run-time error it would raise, or (from the outside) the
    // numbers outside the chip's ranges.
    std::string why = checked.error;
    // The plan is there to be read only when the check succeeded. Keys and Page skip this test, so
    // for them only a run-time error refuses the value.
    if (checked && outside(who)) why = ops_.chip().outsideRanges(candidate, *checked.plan);
    if (!why.empty()) return refused(who, "set " + fsText(fs), why);
    // Asked after the refusal, so a value the chip cannot take is refused outright and never sets
    // off the power-up sequence.
    if (const std::optional<Answer> busy = notNow(who, &checked)) return *busy;
    return carriedOut(who, ops_.set(candidate, checked).portFailed);
}

Answer Requests::setHz(Asker who, double hz) { return setFs(who, fsOfHz(hz)); }

Answer Requests::setTyped(Asker who, const std::string& mhz) {
    // Tested before the text is read: while the program is busy even a malformed number is
    // answered busy. Only an accepted number gets past the switch to setFs, which does the
    // remaining checks.
    if (const std::optional<Answer> busy = notNow(who)) return *busy;
    const EntryNumber n = parseEntryNumber(mhz, fieldInfo(Field::fs).type);
    switch (n.verdict) {
        case EntryVerdict::Accepted: break;
        case EntryVerdict::Overflow: return {Answer::Kind::Refused, "Overflow", {}};
        case EntryVerdict::TypeMismatch: return {Answer::Kind::Refused, "Type mismatch", {}};
        case EntryVerdict::Redo: return {Answer::Kind::Refused, "'" + mhz + "' is not a number", {}};
    }
    return setFs(who, n.value);
}

Answer Requests::step(Asker who, int sign) {
    if (const std::optional<Answer> busy = notNow(who)) return *busy;
    const std::string what = sign > 0 ? "step up" : "step down";
    endSweep(who);
    if (!outside(who)) {
        // A key: what lies outside the chip's ranges is loaded, and the
        // screen warns; a refusal shows on row 24.
        const OpResult done = ops_.step(sign);
        if (!done) return refused(who, what, done.refusal);
        return carriedOut(who, done.portFailed);
    }
    // Hopping ends before the step is worked out, so a step that is then refused has still ended
    // it.
    ops_.endHoppingNow();
    Settings candidate;
    const CheckedPlan checked = ops_.checkStep(sign, candidate);
    // An empty reason means the step may go ahead; a failed check has no plan and gives its own
    // error instead.
    const std::string why = checked ? ops_.chip().outsideRanges(candidate, *checked.plan) : checked.error;
    if (!why.empty()) return refused(who, what, why);
    if (const std::optional<Answer> busy = notNow(who, &checked)) return *busy;
    return carriedOut(who, ops_.set(candidate, checked).portFailed);
}

Answer Requests::reload(Asker who) {
    // The plan serves only to tell whether the update would pause. Its error is not looked at
    // here, since the reload below raises it itself. A busy answer comes back before the sweep or
    // hopping is ended.
    const CheckedPlan checked = ops_.check(ops_.settings());
    if (const std::optional<Answer> busy = notNow(who, &checked)) return *busy;
    endSweep(who);
    ops_.endHoppingNow();
    const OpResult done = ops_.reload();
    if (done.error) {
        Answer answer = refused(who, "reload", done.error->what());
        // refused fills in only the text; the error itself is added so that the caller can still
        // act on it.
        answer.raised = done.error;
        return answer;
    }
    return carriedOut(who, done.portFailed);
}

Answer Requests::hop(Asker who, bool on) {
    if (const std::optional<Answer> busy = notNow(who)) return *busy;
    // Only switching hopping on ends a sweep. Switching it off when it is not running, or on when
    // it already is, answers Done without a "set" line in the log.
    if (on) endSweep(who);
    if (!on) {
        if (!ops_.hopping()) return {};
        ops_.endHoppingNow();
        say(who, "hopping ended: " + loadedText(ops_));
        return {};
    }
    if (ops_.hopping()) return {};
    const CheckedPlan base = ops_.check(ops_.settings());
    if (const std::optional<Answer> busy = notNow(who, &base)) return *busy;
    const OpResult started = ops_.startHopping();
    if (!started) return refused(who, "hopping", started.refusal);
    return carriedOut(who, started.portFailed);
}

namespace {

// The output's state as the log gives it: "output on, +5 dBm".
std::string outputText(const ChipDriver& chip) {
    std::string text = std::string("output ") + (chip.outputOn() ? "on" : "off");
    // A chip with no level in dBm leaves the text at "output on" or "output off".
    if (const std::optional<int> dbm = chip.outputLevel()) text += ", " + outputLevelText(*dbm);
    return text;
}

}  // namespace

// The caller works out why beforehand, but a busy program still answers busy first. An empty why
// means the chip has no objection. change runs at most once, before this returns, so the callers'
// lambdas may capture their arguments by reference. Unlike a set, this does not call endSweep.
Answer Requests::outputChange(Asker who, const std::string& what, const std::string& why,
                              const std::function<OpResult()>& change) {
    if (const std::optional<Answer> busy = notNow(who)) return *busy;
    if (!why.empty()) return refused(who, what, why);
    // What a set would do when the chip's power-up sequence is due: send it
    // again with the settings as they are, and answer busy.
    const CheckedPlan checked = ops_.check(ops_.settings());
    if (const std::optional<Answer> busy = notNow(who, &checked)) return *busy;
    const bool failed = change().portFailed;
    say(who, outputText(ops_.chip()) + ": " + loadedText(ops_));
    if (!failed) return {};
    return portFailed();
}

Answer Requests::setOutput(Asker who, bool on) {
    return outputChange(who, on ? "output on" : "output off", ops_.chip().outputSwitchRefusal(),
                        [&] { return ops_.switchOutput(on); });
}

Answer Requests::setPower(Asker who, int dbm) {
    return outputChange(who, "output level " + outputLevelText(dbm), ops_.chip().outputLevelRefusal(dbm),
                        [&] { return ops_.setOutputLevel(dbm); });
}

void Requests::endSweep(Asker who) {
    if (!ops_.sweeping()) return;
    // Stopped before the line is logged, so the numbers in it are those the chip is left with.
    ops_.stopSweep();
    say(who, "sweep ended for the request that follows: " + loadedText(ops_));
}

Answer Requests::sweep(Asker who, std::vector<SweepPoint> points, unsigned long long passes) {
    if (const std::optional<Answer> busy = notNow(who)) return *busy;
    // Taken now because the points are moved into the plan on the next line, and the log needs
    // their number.
    const size_t count = points.size();
    SweepPlan plan = ops_.planSweep(std::move(points));
    if (!plan) return refused(who, "sweep", plan.error);
    const OpResult started = ops_.startSweep(std::move(plan), passes);
    if (!started) return refused(who, "sweep", started.refusal);
    // For example, 11 points with 3 passes read "sweep of 11 points started, 3 passes", one pass
    // reads "1 pass", and 0 reads "until stopped".
    say(who, "sweep of " + std::to_string(count) + " points started, " +
                 (passes == 0 ? std::string("until stopped") : std::to_string(passes) + (passes == 1 ? " pass" : " passes")) +
                 ": " + loadedText(ops_));
    if (!started.portFailed) return {};
    return portFailed();
}

Answer Requests::sweep(Asker who, SweepPoints points, unsigned long long passes) {
    // Asked here as well as in the overload below, so that busy comes ahead of a complaint about
    // the points.
    if (const std::optional<Answer> busy = notNow(who)) return *busy;
    if (!points) return {Answer::Kind::Refused, points.error, {}};
    return sweep(who, std::move(points.points), passes);
}

Answer Requests::stopSweep(Asker who) {
    // There is no busy test, so a sweep can be stopped while a page is open or a load is under
    // way. The same holds for lastPass.
    if (!ops_.sweeping()) return {};
    ops_.stopSweep();
    say(who, "sweep stopped: " + loadedText(ops_));
    return {};
}

void Requests::lastPass(Asker who) {
    if (!ops_.sweeping()) return;
    // Only marks the end: the sweep goes on to the last point of this pass, so the log line gives
    // no loaded numbers.
    ops_.endSweepAfterPass();
    say(who, "sweep ends with the pass under way");
}

}  // namespace rl
