/*
 * Turns a client's bytes into SCPI messages and carries them out one command at a time. feed()
 * buffers the bytes and counts the whole lines; answer() takes a line, has it parsed and lets
 * carryOn() execute its commands, pausing where one has to wait and resuming at next_ on a later
 * call. Replies gather in replies_ until finishMessage() sends them as one line. The sweep, list
 * and step settings sit in a ScpiShared that the sessions have in common, while each session has
 * its own status registers and error queue, into which ScpiConditions writes the conditions.
 */
#include "net/scpi_session.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/scpi/errors.h"
#include "core/scpi/replies.h"

namespace rl {

using scpi::Command;
using scpi::CommandId;
using scpi::Param;

// The condition is stored as well as passed on, because a session that opens later reads it in its
// constructor.
void ScpiConditions::setQuestionable(std::uint16_t condition) {
    questionable_ = condition;
    for (ScpiSession* s : sessions_) s->status().questionable().setCondition(condition);
}

void ScpiConditions::setOperation(std::uint16_t condition) {
    operation_ = condition;
    for (ScpiSession* s : sessions_) s->status().operation().setCondition(condition);
}

// Passes are counted rather than flagged: a session held by *OPC? compares the count with its
// mark, so it sees that a pass has ended even when a continuous sweep is already in the next one.
void ScpiConditions::operationsDone() {
    ++passesEnded_;
    for (ScpiSession* s : sessions_) s->status().operationsDone();
}

ScpiSession::ScpiSession(ScpiTarget& target, ScpiConditions& conditions, ScpiShared& shared)
    : target_(target), conditions_(conditions), shared_(shared) {
    // From here on changes of condition reach this session; the two lines below bring it up to the
    // present state, which was set before it was listed.
    conditions_.add(this);
    status_.questionable().setCondition(conditions_.questionable());
    status_.operation().setCondition(conditions_.operation());
}

// conditions_ calls its sessions through plain pointers, so this one has to leave the list before
// it is gone.
ScpiSession::~ScpiSession() { conditions_.remove(this); }

// Keeps two counts in step with in_: complete_, the LFs answer() has not yet taken, and
// unfinished_, the bytes after the last LF. With "*ID" buffered, the chunk "N?\nFREQ" makes
// complete_ one more and unfinished_ 7 - 2 - 1 = 4.
void ScpiSession::feed(std::string_view bytes) {
    if (closing_ || inputEnded_) return;
    if (pos_ > 0 && pos_ == in_.size()) {
        in_.clear();
        pos_ = 0;
    }
    // Goes round again only when the LF that ends a discarded message has more bytes behind it in
    // the same chunk.
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        if (discarding_) {
            // The rest of a message over the limit goes, up to its LF.
            if (lf == std::string_view::npos) return;
            discarding_ = false;
            bytes.remove_prefix(lf + 1);
            continue;
        }
        // Only a chunk without an LF is measured here. An overlong message whose LF comes with the
        // chunk is buffered whole, and answer() refuses it by its length.
        if (lf == std::string_view::npos && unfinished_ + bytes.size() > kScpiMaxMessageBytes) {
            // A message that cannot fit: what came of it is thrown away
            // now, so that the buffer stays bounded, and the rest as it
            // comes.
            in_.resize(in_.size() - unfinished_);
            // Only the tail was cut off: whole messages ahead of it stay in in_, still counted by
            // complete_, and get their answers.
            unfinished_ = 0;
            discarding_ = true;
            status_.pushError(scpi::err::kInputBufferOverrun,
                              "a message is longer than " + std::to_string(kScpiMaxMessageBytes) + " bytes");
            return;
        }
        in_.append(bytes);
        if (lf == std::string_view::npos) {
            unfinished_ += bytes.size();
        } else {
            complete_ += static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
            unfinished_ = bytes.size() - bytes.rfind('\n') - 1;
        }
        return;
    }
}

// An unfinished line does not count, since answer() can do nothing with it before its LF comes.
bool ScpiSession::waiting() const {
    if (closing_) return false;
    return inMessage_ || complete_ > 0;
}

// Begins at most lines messages; one left over from an earlier call is finished first and is not
// counted. outLimit is tested between messages, so the reply of a single message may run past it.
void ScpiSession::answer(std::string& out, size_t outLimit, size_t lines) {
    size_t begun = 0;
    while (!closing_ && out.size() < outLimit) {
        // The message in hand comes before the next line, which keeps the replies in the order of
        // the messages.
        if (inMessage_) {
            if (!carryOn()) return;  // a set's words are still going out
            finishMessage(out);
            continue;
        }
        if (begun == lines) break;
        if (complete_ == 0) {
            // A message cut off by the end of the connection is not carried
            // out: it may be short of digits.
            if (inputEnded_) closing_ = true;
            break;
        }
        // complete_ was above 0, so there is an LF at or after pos_ and the search finds it.
        const size_t lf = in_.find('\n', pos_);
        --complete_;
        const std::string_view text = std::string_view(in_).substr(pos_, lf - pos_);
        ++begun;
        // A message refused here sends no reply, but it has used up one of the lines.
        if (text.size() > kScpiMaxMessageBytes) {
            status_.pushError(scpi::err::kInputBufferOverrun,
                              "a message is longer than " + std::to_string(kScpiMaxMessageBytes) + " bytes");
        } else {
            message_ = scpi::parseMessage(text);
            next_ = 0;
            replies_.clear();
            replyBytes_ = 0;
            inMessage_ = true;
        }
        pos_ = lf + 1;
    }
    // Keep the buffer from growing with answered messages.
    if (pos_ > 0 && pos_ >= in_.size() / 2) {
        // Waiting until at least half the buffer is used up saves moving the rest after each
        // message: with 1000 bytes buffered, nothing moves before pos_ reaches 500.
        in_.erase(0, pos_);
        pos_ = 0;
    }
}

// Returns false when the message has to pause, and there are two such places. Before *OPC? or *WAI
// next_ stays on the command, so that the wait is tested again on the next call; after a command
// that leaves the target settling next_ is already past it, so that it is not carried out twice.
bool ScpiSession::carryOn() {
    while (next_ < message_.commands.size()) {
        const Command& c = message_.commands[next_];
        if ((c.entry->id == CommandId::Opc && c.query) || c.entry->id == CommandId::Wai) {
            // The mark is taken once, when the wait begins. If passesEnded() is 7 then, the wait
            // is over at 8, even though a continuous sweep goes on; taking the mark anew on each
            // call would never let it end.
            if (!passWait_ && target_.sweeping()) {
                passWait_ = true;
                passMark_ = conditions_.passesEnded();
            }
            if (waitingForPass()) return false;
            // Cleared so that a later *OPC? or *WAI takes a mark of its own.
            passWait_ = false;
        }
        ++next_;
        // The size is tested before a command, so one reply may cross the limit; the command after
        // it is then dropped with the rest of the message, while the replies gathered so far are
        // still sent.
        if (replyBytes_ > kScpiMaxReplyBytes) {
            status_.pushError(scpi::err::kTooMuchData, "the replies of one message are over " +
                                                           std::to_string(kScpiMaxReplyBytes) + " bytes");
            next_ = message_.commands.size();
            break;
        }
        execute(c);
        // This holds after the last command too, so the replies of a message go out only once its
        // final set has settled.
        if (target_.settling()) return false;
    }
    return true;
}

void ScpiSession::finishMessage(std::string& out) {
    // The commands before a parse error have been carried out; then it is
    // queued, and the rest of the message is not.
    if (message_.error) status_.pushError(message_.error->code, message_.error->reason);
    // A message without replies, such as one of sets alone, sends nothing, not even an LF.
    if (!replies_.empty()) {
        out += scpi::joinReplies(replies_);
        out += '\n';
    }
    // From here answer() may take the next line, so what belonged to this message is emptied with
    // it.
    inMessage_ = false;
    message_ = {};
    replies_.clear();
    replyBytes_ = 0;
}

// The wait ends in two ways: the pass count moves on from the mark, or the sweep stops, as after
// an abort, when no further pass may ever be counted.
bool ScpiSession::waitingForPass() const {
    return passWait_ && target_.sweeping() && conditions_.passesEnded() == passMark_;
}

// The byte added is for the separator or LF behind each reply: "1" and "5025" count 2 + 5 = 7, the
// length of the line they make.
void ScpiSession::reply(std::string text) {
    replyBytes_ += text.size() + 1;
    replies_.push_back(std::move(text));
}

namespace {

// A register value sent to *ESE, *SRE or an ENABle: a whole number from 0
// to max, or nothing.
std::optional<std::int64_t> registerValue(const Param& p, std::int64_t max) {
    const std::optional<std::int64_t> v = p.number.scaled(0);
    if (!v || *v < 0 || *v > max) return std::nullopt;
    return v;
}

}  // namespace

// With no step set, the target is asked each time, so the step follows the channel step when that
// changes.
double ScpiSession::stepHz() const { return shared_.stepHz.value_or(target_.channelStepHz()); }

// Carries out one command. The two lambdas serve the enable registers, where a query replies and a
// set checks its number first; a refused number leaves the register as it was.
void ScpiSession::execute(const Command& c) {
    auto enable = [&](scpi::StatusRegister& r) {
        if (c.query) {
            reply(scpi::integerText(r.enable()));
            return;
        }
        const std::optional<std::int64_t> v = registerValue(c.params[0], 65535);
        if (!v) return refuse(scpi::err::kDataOutOfRange, "an enable register takes 0 to 65535");
        r.setEnable(static_cast<std::uint16_t>(*v));
    };
    auto byteRegister = [&](const char* name, std::uint8_t now, auto set) {
        if (c.query) {
            reply(scpi::integerText(now));
            return;
        }
        // The range is checked before the cast to a byte, which would turn 256 into 0.
        const std::optional<std::int64_t> v = registerValue(c.params[0], 255);
        if (!v) return refuse(scpi::err::kDataOutOfRange, std::string(name) + " takes 0 to 255");
        set(static_cast<std::uint8_t>(*v));
    };
    switch (c.entry->id) {
        case CommandId::Cls: status_.clear(); return;
        case CommandId::Ese:
            return byteRegister("*ESE", status_.eventStatusEnable(),
                                [&](std::uint8_t v) { status_.setEventStatusEnable(v); });
        case CommandId::Esr: return reply(scpi::integerText(status_.takeEventStatus()));
        case CommandId::Idn: return reply(target_.identity());
        case CommandId::Opc:
            // Commands are carried out in order, a set's reply waits for its
            // words, and *OPC? waits for the pass of a sweep under way
            // (carryOn): whatever came before is done by now. *OPC sets OPC
            // now, or at the end of that pass.
            if (c.query) return reply("1");
            // Arming comes first: with no sweep running, the operationsDone() below has to find
            // the request. During a sweep the request stays armed until
            // ScpiConditions::operationsDone() is called.
            status_.armOperationComplete();
            if (!target_.sweeping()) status_.operationsDone();
            return;
        case CommandId::Rst: {
            // A sweep or list ends on its point; the settings go back to
            // their defaults, start and stop the frequency now. No word is
            // sent: the frequency, the output and the chip's settings stay.
            target_.abortSweep();
            // Read after the abort, so that start and stop take the frequency the sweep has ended
            // on.
            const double now = target_.frequencySetHz();
            // This resets the settings for all the sessions that share them, whereas
            // status_.reset() below concerns this client alone.
            shared_ = ScpiShared{};
            shared_.startHz = now;
            shared_.stopHz = now;
            status_.reset();
            return;
        }
        case CommandId::Sre:
            return byteRegister("*SRE", status_.serviceRequestEnable(),
                                [&](std::uint8_t v) { status_.setServiceRequestEnable(v); });
        // The argument tells whether an earlier command of this message has left a reply: it is
        // true for the second command of "*IDN?;*STB?" and false for "*STB?" alone.
        case CommandId::Stb: return reply(scpi::integerText(status_.statusByte(!replies_.empty())));
        case CommandId::Trg:
            if (!shared_.busTrigger) return refuse(scpi::err::kTriggerIgnored, "the trigger source is IMMediate");
            if (shared_.mode == ScpiShared::Mode::Cw) return refuse(scpi::err::kTriggerIgnored, "FREQ:MODE is CW");
            if (target_.sweeping()) return refuse(scpi::err::kTriggerIgnored, "a sweep or list is running");
            // One run for each trigger, even while INIT:CONT is on.
            return startSweep(false);
        case CommandId::Tst: return reply("0");
        case CommandId::Wai: return;  // carryOn held it until the pass under way was over
        case CommandId::Frequency: return frequency(c);
        case CommandId::FrequencyStep: return frequencyStep(c);
        case CommandId::OperationEvent: return reply(scpi::integerText(status_.operation().takeEvent()));
        case CommandId::OperationCondition: return reply(scpi::integerText(status_.operation().condition()));
        case CommandId::OperationEnable: return enable(status_.operation());
        case CommandId::QuestionableEvent: return reply(scpi::integerText(status_.questionable().takeEvent()));
        case CommandId::QuestionableCondition:
            return reply(scpi::integerText(status_.questionable().condition()));
        case CommandId::QuestionableEnable: return enable(status_.questionable());
        case CommandId::StatusPreset: status_.preset(); return;
        case CommandId::SystemError: return reply(status_.takeError());
        case CommandId::SystemErrorCount: return reply(scpi::integerText(static_cast<std::int64_t>(status_.errorCount())));
        case CommandId::SystemVersion: return reply("1999.0");
        case CommandId::FrequencyMode:
        case CommandId::FrequencyStart:
        case CommandId::FrequencyStop:
        case CommandId::FrequencyCenter:
        case CommandId::FrequencySpan:
        case CommandId::SweepPoints:
        case CommandId::SweepDwell:
        case CommandId::SweepSpacing:
        case CommandId::SweepDirection:
        case CommandId::TriggerSource: return sweepSetting(c);
        case CommandId::ListFrequency:
        case CommandId::ListDwell:
        case CommandId::ListPoints: return listSetting(c);
        case CommandId::Initiate:
            if (shared_.mode == ScpiShared::Mode::Cw) {
                return refuse(scpi::err::kSettingsConflict, "FREQ:MODE is CW: choose SWEep or LIST to sweep");
            }
            if (target_.sweeping()) return refuse(scpi::err::kInitIgnored, "a sweep or list is running");
            // INIT changes nothing with the BUS source, and *TRG does not ask whether an INIT came
            // before it.
            if (shared_.busTrigger) return;  // *TRG starts it
            return startSweep(shared_.continuous);
        case CommandId::InitiateContinuous:
            if (c.query) return reply(scpi::booleanText(shared_.continuous));
            shared_.continuous = c.params[0].on;
            // Switching off lets the pass under way run to its end, unlike ABORt, which stops at
            // once.
            if (!shared_.continuous) return target_.endSweepAfterPass();
            // When one of these conditions fails, only the flag is kept, and the next INIT reads
            // it.
            if (shared_.mode != ScpiShared::Mode::Cw && !shared_.busTrigger && !target_.sweeping()) startSweep(true);
            return;
        case CommandId::Abort:
            // Ends it on the point the chip holds, continuous or not.
            shared_.continuous = false;
            // With the flag cleared as well, the next INIT makes a single run.
            return target_.abortSweep();
        case CommandId::OutputState: return output(c);
        case CommandId::Power: return power(c);
    }
}

namespace {

// What MIN and MAX stand for in power(), in dBm. Numbers sent outright are not compared with these
// two; setPower() decides on them.
constexpr int kLowestLevel = -4;
constexpr int kHighestLevel = 5;

// Rounding to whole microseconds, not truncating, makes up for binary fractions: a product that
// comes out a hair under 1500 still gives 1500.
std::string secondsReply(double seconds) { return scpi::secondsText(std::llround(seconds * 1e6)); }

}  // namespace

// Makes the points from the shared settings, turning Hz into MHz (145e6 becomes 145), and hands
// them to the target. The callers have ruled out Cw, so whatever is not Sweep is List.
void ScpiSession::startSweep(bool continuous) {
    SweepPoints points;
    if (shared_.mode == ScpiShared::Mode::Sweep) {
        SweepRange range;
        range.startMHz = startHz() / 1e6;
        range.stopMHz = stopHz() / 1e6;
        range.points = shared_.points;
        range.dwellSeconds = shared_.dwellSeconds;
        range.spacing = shared_.spacing;
        range.direction = shared_.direction;
        points = sweepPoints(range);
    } else {
        SweepList list;
        for (const double hz : shared_.listHz) list.frequenciesMHz.push_back(hz / 1e6);
        // Without LIST:DWEL, every point dwells SWE:DWEL.
        list.dwellsSeconds = shared_.listDwellSeconds;
        if (list.dwellsSeconds.empty()) list.dwellsSeconds.push_back(shared_.dwellSeconds);
        points = listPoints(list);
    }
    // Settings that do not go together are found out here and not when they are set, so a client
    // may send start, stop and points in any order.
    if (!points) return refuse(scpi::err::kSettingsConflict, points.error);
    const ScpiOutcome done = target_.startSweep(std::move(points.points), continuous);
    if (done.code != 0) refuse(done.code, done.reason);
}

// Apart from FREQ:MODE CW, which aborts, this only stores into shared_. The values are read when
// startSweep() next makes points, so a sweep under way keeps those it was started with.
void ScpiSession::sweepSetting(const Command& c) {
    using Mode = ScpiShared::Mode;
    const CommandId id = c.entry->id;
    const char* noSpan = "the chip gives no span for these settings";
    // Frequencies: MIN and MAX the span's ends (for SPAN, 0 and its width).
    auto limitHz = [&](std::uint32_t word) -> std::optional<double> {
        const std::optional<TuningSpan> span = target_.span();
        if (!span) return std::nullopt;
        // For a chip that spans 100 to 900 MHz, MIN and MAX of SPAN are 0 and 800 MHz, while those
        // of start, stop and center are 100 and 900 MHz.
        if (id == CommandId::FrequencySpan) return word == scpi::kMinimum ? 0.0 : span->highHz - span->lowHz;
        return word == scpi::kMinimum ? span->lowHz : span->highHz;
    };
    switch (id) {
        case CommandId::FrequencyMode:
            if (c.query) {
                return reply(shared_.mode == Mode::Cw ? "CW" : shared_.mode == Mode::Sweep ? "SWE" : "LIST");
            }
            switch (c.params[0].word) {
                case scpi::kSweep: shared_.mode = Mode::Sweep; return;
                case scpi::kList: shared_.mode = Mode::List; return;
                default:
                    // Back to one frequency: a sweep ends on its point.
                    shared_.mode = Mode::Cw;
                    return target_.abortSweep();
            }
        case CommandId::FrequencyStart:
        case CommandId::FrequencyStop:
        case CommandId::FrequencyCenter:
        case CommandId::FrequencySpan: {
            // Both ends are read before either is changed: center and span below are worked out
            // from the old pair.
            const double start = startHz(), stop = stopHz();
            if (c.query) {
                if (!c.params.empty()) {
                    const std::optional<double> limit = limitHz(c.params[0].word);
                    if (!limit) return refuse(scpi::err::kDataOutOfRange, noSpan);
                    return reply(scpi::frequencyTextOfHz(*limit));
                }
                const double v = id == CommandId::FrequencyStart  ? start
                                 : id == CommandId::FrequencyStop ? stop
                                 : id == CommandId::FrequencyCenter ? (start + stop) / 2
                                                                    : stop - start;
                return reply(scpi::frequencyTextOfHz(v));
            }
            const Param& p = c.params[0];
            std::optional<double> v;
            if (p.kind == Param::Kind::Word) {
                v = limitHz(p.word);
                if (!v) return refuse(scpi::err::kDataOutOfRange, noSpan);
            } else {
                v = p.number.toDouble();
                // A value whose reply text comes out empty is refused, since a later query could
                // not report it. Only SPAN may be negative, just as stop - start is when start
                // lies above stop.
                if (!v || !std::isfinite(*v) || scpi::frequencyTextOfHz(*v).empty() ||
                    (id != CommandId::FrequencySpan && *v < 0)) {
                    return refuse(scpi::err::kDataOutOfRange, "the frequency is beyond any chip's");
                }
            }
            switch (id) {
                case CommandId::FrequencyStart: shared_.startHz = *v; break;
                case CommandId::FrequencyStop: shared_.stopHz = *v; break;
                case CommandId::FrequencyCenter:
                    // The span is kept: with 100 to 200 MHz set, a center of 300 MHz gives 250 to
                    // 350 MHz.
                    shared_.startHz = *v - (stop - start) / 2;
                    shared_.stopHz = *v + (stop - start) / 2;
                    break;
                default:
                    // The center is kept: with 100 to 200 MHz set, a span of 40 MHz gives 130 to
                    // 170 MHz.
                    shared_.startHz = (start + stop) / 2 - *v / 2;
                    shared_.stopHz = (start + stop) / 2 + *v / 2;
                    break;
            }
            return;
        }
        case CommandId::SweepPoints: {
            if (c.query) {
                if (c.params.empty()) return reply(scpi::integerText(shared_.points));
                return reply(scpi::integerText(c.params[0].word == scpi::kMinimum ? kSweepMinPoints : kSweepMaxPoints));
            }
            const Param& p = c.params[0];
            if (p.kind == Param::Kind::Word) {
                // DEFault is read from a fresh SweepRange, so the default is written down in one
                // place; the dwell below does the same.
                shared_.points = p.word == scpi::kMinimum   ? kSweepMinPoints
                                 : p.word == scpi::kMaximum ? kSweepMaxPoints
                                                            : SweepRange{}.points;
                return;
            }
            const std::optional<double> v = p.number.toDouble();
            // A fraction or NaN fails the comparison with floor() and infinity fails the range, so
            // only whole numbers in range reach the cast.
            if (!v || *v != std::floor(*v) || *v < kSweepMinPoints || *v > kSweepMaxPoints) {
                return refuse(scpi::err::kDataOutOfRange, "a sweep takes 2 to 65535 points");
            }
            shared_.points = static_cast<long>(*v);
            return;
        }
        case CommandId::SweepDwell: {
            if (c.query) {
                if (c.params.empty()) return reply(secondsReply(shared_.dwellSeconds));
                return reply(secondsReply(c.params[0].word == scpi::kMinimum ? kDwellMinSeconds : kDwellMaxSeconds));
            }
            const Param& p = c.params[0];
            if (p.kind == Param::Kind::Word) {
                shared_.dwellSeconds = p.word == scpi::kMinimum   ? kDwellMinSeconds
                                       : p.word == scpi::kMaximum ? kDwellMaxSeconds
                                                                  : SweepRange{}.dwellSeconds;
                return;
            }
            const std::optional<double> v = p.number.toDouble();
            if (!v) return refuse(scpi::err::kDataOutOfRange, "the dwell is 1 ms to 1000 s");
            // dwellError() gives the reason for a refusal, and an empty text means the dwell is
            // accepted.
            if (const std::string why = dwellError(*v); !why.empty()) return refuse(scpi::err::kDataOutOfRange, why);
            shared_.dwellSeconds = *v;
            return;
        }
        case CommandId::SweepSpacing:
            if (c.query) return reply(shared_.spacing == SweepSpacing::Linear ? "LIN" : "LOG");
            shared_.spacing = c.params[0].word == scpi::kLinear ? SweepSpacing::Linear : SweepSpacing::Logarithmic;
            return;
        case CommandId::SweepDirection:
            if (c.query) return reply(shared_.direction == SweepDirection::Up ? "UP" : "DOWN");
            shared_.direction = c.params[0].word == scpi::kUp ? SweepDirection::Up : SweepDirection::Down;
            return;
        case CommandId::TriggerSource:
            if (c.query) return reply(shared_.busTrigger ? "BUS" : "IMM");
            // Nothing starts or stops here; the source counts at the next INIT, INIT:CONT ON or
            // *TRG.
            shared_.busTrigger = c.params[0].word == scpi::kBus;
            return;
        default: return;
    }
}

// A set replaces the whole list. The values gather in a local vector first, so one bad value
// leaves the old list untouched.
void ScpiSession::listSetting(const Command& c) {
    // An empty list gives an empty text, which is still put among the replies, so the query is
    // answered with a line.
    auto joined = [&](const std::vector<double>& values, auto text) {
        std::string out;
        for (const double v : values) out += (out.empty() ? "" : ",") + text(v);
        return out;
    };
    switch (c.entry->id) {
        case CommandId::ListFrequency: {
            if (c.query) return reply(joined(shared_.listHz, [](double hz) { return scpi::frequencyTextOfHz(hz); }));
            std::vector<double> hz;
            hz.reserve(c.params.size());
            for (size_t i = 0; i < c.params.size(); ++i) {
                const std::optional<double> v = c.params[i].number.toDouble();
                if (!v || !std::isfinite(*v) || *v < 0 || scpi::frequencyTextOfHz(*v).empty()) {
                    // Clients count from 1, so the value at index 0 is reported as frequency 1.
                    return refuse(scpi::err::kDataOutOfRange,
                                  "frequency " + std::to_string(i + 1) + " is beyond any chip's");
                }
                hz.push_back(*v);
            }
            shared_.listHz = std::move(hz);
            return;
        }
        case CommandId::ListDwell: {
            if (c.query) return reply(joined(shared_.listDwellSeconds, secondsReply));
            std::vector<double> dwells;
            dwells.reserve(c.params.size());
            for (size_t i = 0; i < c.params.size(); ++i) {
                const std::optional<double> v = c.params[i].number.toDouble();
                const std::string why = v ? dwellError(*v) : std::string("the dwell is 1 ms to 1000 s");
                if (!why.empty()) {
                    return refuse(scpi::err::kDataOutOfRange,
                                  c.params.size() == 1 ? why : "dwell " + std::to_string(i + 1) + ": " + why);
                }
                dwells.push_back(*v);
            }
            // The number of dwells is not compared with the number of frequencies here, as either
            // list may be sent first; the two meet in startSweep().
            shared_.listDwellSeconds = std::move(dwells);
            return;
        }
        // The number of points is that of the frequencies; the dwells have no say in it.
        default: return reply(scpi::integerText(static_cast<std::int64_t>(shared_.listHz.size())));
    }
}

void ScpiSession::output(const Command& c) {
    if (c.query) {
        // A target without a switch gives its reason here, and the query is refused rather than
        // answered with a state that does not exist.
        const std::string none = target_.noSwitchReason();
        if (!none.empty()) return refuse(scpi::err::kHardwareMissing, none);
        return reply(scpi::booleanText(target_.outputOn()));
    }
    const ScpiOutcome done = target_.setOutput(c.params[0].on);
    if (done.code != 0) refuse(done.code, done.reason);
}

void ScpiSession::power(const Command& c) {
    // Asked before anything else, so that a target without a level refuses sets and queries alike,
    // MIN and MAX included.
    const std::optional<int> now = target_.powerDbm();
    if (!now) return refuse(scpi::err::kHardwareMissing, target_.noPowerReason());
    if (c.query) {
        if (c.params.empty()) return reply(scpi::integerText(*now));
        return reply(scpi::integerText(c.params[0].word == scpi::kMinimum ? kLowestLevel : kHighestLevel));
    }
    const Param& p = c.params[0];
    int dbm = 0;
    if (p.kind == Param::Kind::Word) {
        dbm = p.word == scpi::kMinimum ? kLowestLevel : kHighestLevel;
    } else {
        const std::optional<double> v = p.number.toDouble();
        // The bound of 1000 only keeps the cast to int within range. Whether the level exists is
        // left to setPower(): 3 passes here and is judged there.
        if (!v || *v != std::floor(*v) || std::fabs(*v) > 1000) {
            return refuse(scpi::err::kDataOutOfRange, "the output level is -4, -1, 2 or 5 dBm");
        }
        dbm = static_cast<int>(*v);
    }
    const ScpiOutcome done = target_.setPower(dbm);
    if (done.code != 0) refuse(done.code, done.reason);
}

// The plain query reports frequencyMadeHz(), while UP and DOWN start from frequencySetHz(), so a
// difference between the two does not build up over many steps. With 145000000 Hz set and a step
// of 12500 Hz, UP asks for 145012500 Hz.
void ScpiSession::frequency(const Command& c) {
    // The span is computed from the settings each time: only where MIN or
    // MAX asks for it.
    const char* noSpan = "the chip gives no span for these settings";
    if (c.query) {
        if (c.params.empty()) return reply(scpi::frequencyTextOfHz(target_.frequencyMadeHz()));
        const std::optional<TuningSpan> span = target_.span();
        if (!span) return refuse(scpi::err::kDataOutOfRange, noSpan);
        return reply(scpi::frequencyTextOfHz(c.params[0].word == scpi::kMinimum ? span->lowHz : span->highHz));
    }
    const Param& p = c.params[0];
    double hz = 0;
    if (p.kind == Param::Kind::Word) {
        if (p.word == scpi::kMinimum || p.word == scpi::kMaximum) {
            const std::optional<TuningSpan> span = target_.span();
            if (!span) return refuse(scpi::err::kDataOutOfRange, noSpan);
            hz = p.word == scpi::kMinimum ? span->lowHz : span->highHz;
        } else {
            hz = target_.frequencySetHz() + (p.word == scpi::kUp ? stepHz() : -stepHz());
        }
    } else {
        const std::optional<double> v = p.number.toDouble();
        if (!v || !std::isfinite(*v)) return refuse(scpi::err::kDataOutOfRange, "the frequency is beyond any chip's");
        hz = *v;
    }
    // No range is checked before this call, so a number outside the span goes to the target, whose
    // outcome decides.
    const ScpiOutcome done = target_.setFrequency(hz);
    if (done.code != 0) refuse(done.code, done.reason);
}

void ScpiSession::frequencyStep(const Command& c) {
    const std::optional<TuningSpan> span = target_.span();
    const double channel = target_.channelStepHz();
    // The largest step: the chip's span, or without one any finite step.
    const std::optional<double> widest = span ? std::optional<double>(span->highHz - span->lowHz) : std::nullopt;
    if (c.query) {
        if (c.params.empty()) return reply(scpi::frequencyTextOfHz(stepHz()));
        if (c.params[0].word == scpi::kMinimum) return reply(scpi::frequencyTextOfHz(channel));
        if (!widest) return refuse(scpi::err::kDataOutOfRange, "the chip gives no span for these settings");
        return reply(scpi::frequencyTextOfHz(*widest));
    }
    const Param& p = c.params[0];
    if (p.kind == Param::Kind::Word) {
        switch (p.word) {
            // MIN stores today's channel step as a fixed number, whereas DEFault stores none and
            // so follows the channel. If the channel step goes from 10000 to 25000 Hz, the first
            // stays at 10000 and the second becomes 25000.
            case scpi::kMinimum: shared_.stepHz = channel; return;
            case scpi::kDefault: shared_.stepHz.reset(); return;
            default:
                if (!widest) return refuse(scpi::err::kDataOutOfRange, "the chip gives no span for these settings");
                shared_.stepHz = *widest;
                return;
        }
    }
    const std::optional<double> v = p.number.toDouble();
    // Without a span there is no upper limit but a finite value that can be written in a reply.
    // MIN is no lower limit for a number: any step above 0 Hz is taken.
    if (!v || !std::isfinite(*v) || !(*v > 0) || (widest && *v > *widest) ||
        scpi::frequencyTextOfHz(*v).empty()) {
        std::string why = "the step is above 0 Hz";
        if (widest) why += " and at most the chip's span, " + scpi::frequencyTextOfHz(*widest) + " Hz";
        return refuse(scpi::err::kDataOutOfRange, why);
    }
    shared_.stepHz = *v;
}

}  // namespace rl
