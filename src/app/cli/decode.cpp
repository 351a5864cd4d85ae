// ravelock decode FILE: a recording (record: or vcd: file) replayed into the
// chip model, one record per latched word, breach and warning, then a
// summary.
#include "app/cli/commands.h"

#include <memory>
#include <optional>
#include <string>

#include "app/chip_choice.h"
#include "app/cli/options.h"
#include "app/cli/record.h"
#include "app/cli/values.h"
#include "core/chip_model.h"
#include "core/i2c_lines.h"
#include "platform/messages.h"
#include "platform/output.h"
#include "ports/trace_reader.h"

namespace rl {

namespace {

// What decode prints: each word as the chip's decoder reads it, each breach,
// each warning, and the summary.
class DecodeReport {
public:
    explicit DecodeReport(bool json) : out_(json) {}

    // The word goes out before its warnings, which carry the write number passed in so that a
    // reader can tie them to the recording.
    void word(const DecodedWord& w, size_t write) const {
        out_.write(w.record, w.text);
        for (const std::string& text : w.warnings) warning(write, text);
    }

    void breach(const Breach& b) const {
        out_.write(Record().integer("write", static_cast<long long>(b.write)).text("breach", b.text),
                   "write " + std::to_string(b.write) + ": breach: " + b.text + "\n");
    }

    void summary(const ChipModel& chip) const {
        const size_t pending = chip.pendingBitCount();
        const size_t breaches = chip.breachCount();
        std::string text;
        if (pending > 0) {
            // The chip's count can be larger than the bits it hands back as text. With 40 pending
            // and 32 characters of text, the line reads "40 bits", the 32 characters and then
            // "...".
            const std::string bits = chip.pendingBits() + (pending > chip.pendingBits().size() ? "..." : "");
            text += "end: " + std::to_string(pending) + " bits " + bits +
                    " shifted in after the last Enable pulse, not latched\n";
        }
        text += std::to_string(chip.writes()) + " writes, " + std::to_string(chip.wordCount()) + " words latched, " +
                (breaches == 0 ? std::string("no breaches") : std::to_string(breaches) + " breaches") + "\n";
        // The record carries unlatched_bits even when it is 0, while the text mentions pending
        // bits only when there are some.
        out_.write(Record()
                       .integer("writes", static_cast<long long>(chip.writes()))
                       .integer("words", static_cast<long long>(chip.wordCount()))
                       .integer("breaches", static_cast<long long>(breaches))
                       .integer("unlatched_bits", static_cast<long long>(pending)),
                   text);
    }

    // A chip on I2C: the writes of the lines read, the register writes and
    // those the chip may not have taken whole.
    void i2cSummary(size_t writes, size_t registerWrites, size_t problems) const {
        std::string text = std::to_string(writes) + " writes, " + std::to_string(registerWrites) + " register writes, " +
                           (problems == 0 ? std::string("none with a problem") : std::to_string(problems) + " with a problem") + "\n";
        // The hint needs at least one write: a recording with none says nothing about how the
        // lines were wired.
        if (writes > 0 && registerWrites == 0) text += "no I2C register write in the recording (SCL on Clock, SDA on Data)\n";
        out_.write(Record()
                       .integer("writes", static_cast<long long>(writes))
                       .integer("register_writes", static_cast<long long>(registerWrites))
                       .integer("problems", static_cast<long long>(problems)),
                   text);
    }

    void warning(size_t write, const std::string& text) const {
        if (text.empty()) return;
        out_.write(Record().integer("write", static_cast<long long>(write)).text("warning", text),
                   "write " + std::to_string(write) + ": warning: " + text + "\n");
    }

private:
    RecordOutput out_;
};

}  // namespace

int runDecode(const Options& o) {
    // words[0] is the command "decode" itself, so the file is words[1] and the assignments start
    // at index 2.
    if (o.words.size() < 2) throw UsageError{"decode needs the FILE to read"};
    const std::string path = o.words[1];
    std::optional<double> fo;
    double fi = 0;
    for (size_t i = 2; i < o.words.size(); ++i) {
        std::string name, text;
        splitAssignment(o.words[i], name, text);
        if (name == "fo") {
            // fo stays empty when it is not given, so the decoder can tell that from a value,
            // while fi falls back to 0. A repeated name overwrites the earlier value: fo=10 fo=20
            // decodes with 20.
            fo = readValue(name, text, NumberType::Double);
        } else if (name == "fi") {
            fi = readValue(name, text, NumberType::Double);
        } else {
            throw UsageError{"decode takes fo=MHZ and fi=MHZ, not '" + name + "'"};
        }
    }
    // The recording is read and decoded as it comes, in constant memory;
    // what is decoded goes out before each read that may wait.
    std::optional<TraceReader> reader;
    ChipModel chip;
    std::string why;
    // The reason is not looked at here because applyChip has already made this choice from the
    // same argument and refused a bad one.
    const ChipChoice choice = chooseChip(o.chip, why);
    const std::unique_ptr<ChipDecoder> decoder = makeChipDecoder(choice, {fo, fi});
    // A choice without a family is decoded through the chip model, like a family whose bus is not
    // I2C.
    const bool i2c = choice.family != nullptr && choice.family->bus == ChipBus::I2c;
    const DecodeReport report(o.json);
    size_t registerWrites = 0, problems = 0;
    // The try covers both opening the recording and reading it, since a TraceError can end the
    // work at either point. After it, reader is known to hold a value, because the catch returns.
    try {
        reader.emplace(path);
        reader->beforeRead([] { flushOut(); });
        if (i2c) {
            // SCL and SDA: each transaction that writes registers, as it ends.
            I2cLineReader bus(reader->initial());
            // A transaction that is not a register write is passed over without being counted. One
            // with a problem is still printed, and counts in both totals.
            auto ended = [&] {
                const std::optional<I2cRegisterWrite> w = registerWriteOf(bus.transaction());
                if (!w) return;
                ++registerWrites;
                if (!w->problem.empty()) ++problems;
                report.word(decoder->registerWrite(*w), w->write);
            };
            for (LineLevels l; reader->next(l);) {
                if (bus.write(l)) ended();
                // Once output has failed, the rest of the recording is not read and no summary is
                // written.
                if (outError() != 0) return 1;
            }
            // The last line state may leave a transaction for finish to report. It has to go
            // through the same lambda before the summary, or the totals would miss it.
            if (bus.finish()) ended();
            report.i2cSummary(bus.writes(), registerWrites, problems);
        } else {
            // The model starts from the levels the recording begins with. prepare has to follow
            // this assignment, which replaces the whole model.
            chip = ChipModel(reader->initial(), History::LatestOnly);
            decoder->prepare(chip);
            for (LineLevels l; reader->next(l);) {
                if (chip.write(l)) {
                    // With LatestOnly the model does not keep a growing history, so the word is
                    // taken from the back straight after the write that latched it.
                    const LatchedWord& w = chip.words().back();
                    report.word(decoder->word(chip, w), w.write);
                }
                for (const Breach& b : chip.breaches()) report.breach(b);
                if (outError() != 0) return 1;  // nobody reads the rest
            }
            report.summary(chip);
        }
    } catch (const TraceError& e) {
        // Pushes out what was decoded so far, so that it comes before the error message.
        flushOut();
        printMessage(e.what());
        return 2;
    }
    // A recording that is cut short has had its readable part decoded and summed up by now. It
    // still ends with 2, which takes precedence over the 1 for breaches or problems.
    if (!reader->cut().empty()) {
        flushOut();
        printMessage(path + ": the recording is cut short at " + reader->cut() + "; the writes before it are decoded");
        return 2;
    }
    // On I2C the chip model was never fed, so the status comes from the problems counted above
    // instead of from its breaches.
    if (i2c) return problems == 0 ? 0 : 1;
    return chip.breachCount() == 0 ? 0 : 1;
}

}  // namespace rl
