// ravelock decode FILE: a recording (record: or vcd: file) replayed into the
// chip model, one record per latched word, breach and warning, then a
// summary.
#include "app/cli/commands.h"

#include <charconv>
#include <optional>

#include "app/cli/options.h"
#include "app/cli/record.h"
#include "app/cli/values.h"
#include "core/chip_model.h"
#include "core/numeric.h"
#include "platform/messages.h"
#include "platform/output.h"
#include "ports/trace_reader.h"

namespace rl {

namespace {

std::string shortest(double v) {
    char text[40];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

class DecodeReport {
public:
    DecodeReport(bool json, std::optional<double> fo, double fi) : out_(json), fo_(fo), fi_(fi) {}

    void word(const ChipModel& chip, const LatchedWord& w) {
        const size_t n = w.bitCount;
        std::string grouped = w.bits;
        if (n > w.bits.size()) grouped += "...";
        if (w.kind == WordKind::Reference) {
            grouped = w.bits.substr(0, 1) + " " + w.bits.substr(1, 14) + " " + w.bits.substr(15);
        } else if (w.kind == WordKind::Divider) {
            grouped = w.bits.substr(0, 11) + " " + w.bits.substr(11, 7) + " " + w.bits.substr(18);
        }
        Record r;
        r.integer("write", static_cast<long long>(w.write)).integer("bits", static_cast<long long>(n));
        r.text("word", w.bits);
        std::string text = "write " + std::to_string(w.write) + ": " + std::to_string(n) + " bits";
        if (!grouped.empty()) text += " " + grouped;
        if (w.kind == WordKind::Reference) {
            r.text("kind", "reference").integer("R", w.R);
            text += ": reference word, R = " + std::to_string(w.R);
        } else if (w.kind == WordKind::Divider) {
            r.text("kind", "divider").integer("N", w.N).integer("A", w.A);
            text += ": divider word, N = " + std::to_string(w.N) + ", A = " + std::to_string(w.A);
        } else {
            r.text("kind", "invalid");
            text += ": no word the chip takes";
        }
        text += "\n";
        if (w.kind != WordKind::Invalid) {
            if (const auto l = lock(chip)) r.number("fvco", l->vco).number("fsignal", l->signal);
            text += lockText(chip, w);
        }
        out_.write(r, text);
        if (w.kind == WordKind::Reference) warning(w.write, referenceRangeWarning(w.R));
        if (w.kind == WordKind::Divider) warning(w.write, dividerRangeWarning(w.N, w.A));
    }

    void breach(const Breach& b) {
        out_.write(Record().integer("write", static_cast<long long>(b.write)).text("breach", b.text),
                   "write " + std::to_string(b.write) + ": breach: " + b.text + "\n");
    }

    void summary(const ChipModel& chip) {
        const size_t pending = chip.pendingBitCount();
        const size_t breaches = chip.breachCount();
        std::string text;
        if (pending > 0) {
            const std::string bits = chip.pendingBits() + (pending > chip.pendingBits().size() ? "..." : "");
            text += "end: " + std::to_string(pending) + " bits " + bits +
                    " shifted in after the last Enable pulse, not latched\n";
        }
        text += std::to_string(chip.writes()) + " writes, " + std::to_string(chip.wordCount()) + " words latched, " +
                (breaches == 0 ? std::string("no breaches") : std::to_string(breaches) + " breaches") + "\n";
        out_.write(Record()
                       .integer("writes", static_cast<long long>(chip.writes()))
                       .integer("words", static_cast<long long>(chip.wordCount()))
                       .integer("breaches", static_cast<long long>(breaches))
                       .integer("unlatched_bits", static_cast<long long>(pending)),
                   text);
    }

private:
    struct Lock {
        double vco;
        double signal;
    };
    std::optional<Lock> lock(const ChipModel& chip) const {
        if (!fo_ || !chip.R() || !chip.N() || *chip.R() == 0) return std::nullopt;
        const ext ratio = static_cast<ext>(*chip.N()) * 128.0L + static_cast<ext>(*chip.A());
        const double vco = static_cast<double>(ratio * static_cast<ext>(*fo_) / static_cast<ext>(*chip.R()));
        const double signal = static_cast<double>(static_cast<ext>(vco) - static_cast<ext>(fi_));
        return Lock{vco, signal};
    }
    // The text's line on what the loop locks to, with fo given.
    std::string lockText(const ChipModel& chip, const LatchedWord& w) const {
        if (!fo_) return "";
        if (chip.R() && *chip.R() == 0) return "write " + std::to_string(w.write) + ": R = 0: the loop has no reference\n";
        const auto l = lock(chip);
        if (!l) return "";
        return "write " + std::to_string(w.write) + ": locks to " + shortest(l->vco) + " MHz (R = " +
               std::to_string(*chip.R()) + ", N = " + std::to_string(*chip.N()) + ", A = " + std::to_string(*chip.A()) +
               "), signal " + shortest(l->signal) + " MHz\n";
    }
    void warning(size_t write, const std::string& text) const {
        if (text.empty()) return;
        out_.write(Record().integer("write", static_cast<long long>(write)).text("warning", text),
                   "write " + std::to_string(write) + ": warning: " + text + "\n");
    }

    RecordOutput out_;
    std::optional<double> fo_;
    double fi_;
};

}  // namespace

int runDecode(const Options& o) {
    if (o.words.size() < 2) throw UsageError{"decode needs the FILE to read"};
    const std::string path = o.words[1];
    std::optional<double> fo;
    double fi = 0;
    for (size_t i = 2; i < o.words.size(); ++i) {
        std::string name, text;
        splitAssignment(o.words[i], name, text);
        if (name == "fo") {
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
    DecodeReport report(o.json, fo, fi);
    try {
        reader.emplace(path);
        reader->beforeRead([] { flushOut(); });
        chip = ChipModel(reader->initial(), History::LatestOnly);
        for (LineLevels l; reader->next(l);) {
            if (chip.write(l)) report.word(chip, chip.words().back());
            for (const Breach& b : chip.breaches()) report.breach(b);
            if (outError() != 0) return 1;  // nobody reads the rest
        }
    } catch (const TraceError& e) {
        flushOut();
        printMessage(e.what());
        return 2;
    }
    report.summary(chip);
    if (!reader->cut().empty()) {
        flushOut();
        printMessage(path + ": the recording is cut short at " + reader->cut() + "; the writes before it are decoded");
        return 2;
    }
    return chip.breachCount() == 0 ? 0 : 1;
}

}  // namespace rl
