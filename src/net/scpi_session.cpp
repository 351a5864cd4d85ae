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

void ScpiConditions::setQuestionable(std::uint16_t condition) {
    questionable_ = condition;
    for (ScpiSession* s : sessions_) s->status().questionable().setCondition(condition);
}

ScpiSession::ScpiSession(ScpiTarget& target, ScpiConditions& conditions, ScpiShared& shared)
    : target_(target), conditions_(conditions), shared_(shared) {
    conditions_.add(this);
    status_.questionable().setCondition(conditions_.questionable());
}

ScpiSession::~ScpiSession() { conditions_.remove(this); }

void ScpiSession::feed(std::string_view bytes) {
    if (closing_ || inputEnded_) return;
    if (pos_ > 0 && pos_ == in_.size()) {
        in_.clear();
        pos_ = 0;
    }
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        if (discarding_) {
            // The rest of a message over the limit goes, up to its LF.
            if (lf == std::string_view::npos) return;
            discarding_ = false;
            bytes.remove_prefix(lf + 1);
            continue;
        }
        if (lf == std::string_view::npos && unfinished_ + bytes.size() > kScpiMaxMessageBytes) {
            // A message that cannot fit: what came of it is thrown away
            // now, so that the buffer stays bounded, and the rest as it
            // comes.
            in_.resize(in_.size() - unfinished_);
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

bool ScpiSession::waiting() const {
    if (closing_) return false;
    return inMessage_ || complete_ > 0;
}

void ScpiSession::answer(std::string& out, size_t outLimit, size_t lines) {
    size_t begun = 0;
    while (!closing_ && out.size() < outLimit) {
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
        const size_t lf = in_.find('\n', pos_);
        --complete_;
        const std::string_view text = std::string_view(in_).substr(pos_, lf - pos_);
        ++begun;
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
        in_.erase(0, pos_);
        pos_ = 0;
    }
}

bool ScpiSession::carryOn() {
    while (next_ < message_.commands.size()) {
        const Command& c = message_.commands[next_++];
        if (replyBytes_ > kScpiMaxReplyBytes) {
            status_.pushError(scpi::err::kTooMuchData, "the replies of one message are over " +
                                                           std::to_string(kScpiMaxReplyBytes) + " bytes");
            next_ = message_.commands.size();
            break;
        }
        execute(c);
        if (target_.settling()) return false;
    }
    return true;
}

void ScpiSession::finishMessage(std::string& out) {
    // The commands before a parse error have been carried out; then it is
    // queued, and the rest of the message is not.
    if (message_.error) status_.pushError(message_.error->code, message_.error->reason);
    if (!replies_.empty()) {
        out += scpi::joinReplies(replies_);
        out += '\n';
    }
    inMessage_ = false;
    message_ = {};
    replies_.clear();
    replyBytes_ = 0;
}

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

double ScpiSession::stepHz() const { return shared_.stepHz.value_or(target_.channelStepHz()); }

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
            // Commands are carried out in order, and a set's reply waits for
            // its words: whatever came before is done by now.
            if (c.query) return reply("1");
            status_.armOperationComplete();
            status_.operationsDone();
            return;
        case CommandId::Rst:
            // No sweep or list to abort yet; the step goes back to the
            // chip's channel step. No word is sent: the frequency and the
            // chip's settings stay.
            shared_.stepHz.reset();
            status_.reset();
            return;
        case CommandId::Sre:
            return byteRegister("*SRE", status_.serviceRequestEnable(),
                                [&](std::uint8_t v) { status_.setServiceRequestEnable(v); });
        case CommandId::Stb: return reply(scpi::integerText(status_.statusByte(!replies_.empty())));
        case CommandId::Trg:
            return refuse(scpi::err::kTriggerIgnored, "no sweep or list waits for a trigger");
        case CommandId::Tst: return reply("0");
        case CommandId::Wai: return;  // nothing is under way once a command has been answered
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
        case CommandId::ListFrequency:
        case CommandId::ListDwell:
        case CommandId::ListPoints:
        case CommandId::Initiate:
        case CommandId::InitiateContinuous:
        case CommandId::Abort:
        case CommandId::TriggerSource:
        case CommandId::OutputState:
        case CommandId::Power: return notServed(c);
    }
}

// The commands whose engines are not part of this server yet: each is
// wired here when it is.
void ScpiSession::notServed(const Command& c) { refuse(scpi::err::kExecution, c.header + " is not served yet"); }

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
            case scpi::kMinimum: shared_.stepHz = channel; return;
            case scpi::kDefault: shared_.stepHz.reset(); return;
            default:
                if (!widest) return refuse(scpi::err::kDataOutOfRange, "the chip gives no span for these settings");
                shared_.stepHz = *widest;
                return;
        }
    }
    const std::optional<double> v = p.number.toDouble();
    if (!v || !std::isfinite(*v) || !(*v > 0) || (widest && *v > *widest) ||
        scpi::frequencyTextOfHz(*v).empty()) {
        std::string why = "the step is above 0 Hz";
        if (widest) why += " and at most the chip's span, " + scpi::frequencyTextOfHz(*widest) + " Hz";
        return refuse(scpi::err::kDataOutOfRange, why);
    }
    shared_.stepHz = *v;
}

}  // namespace rl
