// ravelock decode FILE: a recording (record: or vcd: file) replayed into the
// chip model, one record per latched word, breach and warning, then a
// summary.
#include "app/cli/commands.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>
#include <optional>

#include "app/cli/chip_choice.h"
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

// The fewest digits that read back as the same double. to_chars writes no terminating zero, so the
// string is cut at r.ptr; the longest such text of a double is 24 characters, well within the
// buffer.
std::string shortest(double v) {
    char text[40];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

// Prints what the chip model reports, each event as one JSON record or as text. For the default
// chip the R, N and A in force are read from the model. For the other families they are gathered
// here from word to word, so one report must see all words of a recording in their order. It keeps
// a reference to the ChipChoice, which has to outlive it.
class DecodeReport {
public:
    DecodeReport(bool json, std::optional<double> fo, double fi, const ChipChoice& choice)
        : out_(json), fo_(fo), fi_(fi), choice_(choice) {}

    // Called right after the write that latched w, while the model already holds its values. A
    // lock line therefore appears from the first word at which both R and N are known, whichever
    // of the two came first.
    void word(const ChipModel& chip, const LatchedWord& w) {
        if (!choice_.isDefault()) return otherWord(w);
        const size_t n = w.bitCount;
        std::string grouped = w.bits;
        if (n > w.bits.size()) grouped += "...";
        if (w.kind == WordKind::Reference) {
            // Spaces set the fields apart for reading: 1, 14 and the remaining bits here, 11, 7
            // and the remaining bits for a divider word. substr throws when it starts past the
            // end, so these kinds must come with at least 15 and 18 bits. The record keeps the
            // bits ungrouped.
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
            // The two frequencies join the word's own record, while the text gets a second line.
            // They must be added before out_.write below.
            if (const auto l = lock(chip)) r.number("fvco", l->vco).number("fsignal", l->signal);
            text += lockText(chip, w);
        }
        out_.write(r, text);
        // Warnings follow the word they belong to. The range functions can be called without a
        // test because warning() drops an empty text.
        if (w.kind == WordKind::Reference) warning(w.write, referenceRangeWarning(w.R));
        if (w.kind == WordKind::Divider) warning(w.write, dividerRangeWarning(w.N, w.A));
    }

    void breach(const Breach& b) {
        out_.write(Record().integer("write", static_cast<long long>(b.write)).text("breach", b.text),
                   "write " + std::to_string(b.write) + ": breach: " + b.text + "\n");
    }

    // Bits left in the shift register get a text line only when there are some; the record has
    // unlatched_bits even when it is 0. The model may hold fewer pending bits than it counted, and
    // "..." then marks the cut.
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
    // A word of a chip of another family: its latch and fields, and once
    // its numbers are known (and fo is given), what the loop locks to.
    void otherWord(const LatchedWord& w) {
        Record r;
        r.integer("write", static_cast<long long>(w.write)).integer("bits", static_cast<long long>(w.bitCount));
        r.text("word", w.bits);
        std::string text = "write " + std::to_string(w.write) + ": " + std::to_string(w.bitCount) + " bits " + w.bits;
        // Any other kind is reported and dropped here, so it leaves the held R, ratio and
        // registers as they were.
        if (w.kind != WordKind::Other) {
            r.text("kind", "invalid");
            out_.write(r, text + ": no word the chip takes\n");
            return;
        }
        // The first character is the highest bit: "101" gives 5. stoull throws on an empty string,
        // and the cast keeps the low 32 bits.
        const uint32_t value = static_cast<uint32_t>(std::stoull(w.bits, nullptr, 2));
        std::vector<std::string> warnings;
        std::string fields;
        // Puts one field in both outputs. The text keeps the name as it is, while the record's key
        // goes through jsonName.
        auto field = [&](const std::string& name, uint32_t v, const std::string& meaning) {
            r.integer(jsonName(name), v);
            fields += ", " + name + " = " + std::to_string(v) + (meaning.empty() ? "" : " (" + meaning + ")");
        };
        std::string latch;
        // A choice that is not the default must have intN or adf435x set: without the first, the
        // second is dereferenced unchecked.
        if (choice_.intN != nullptr) {
            const IntNDecoded d = decodeIntNWord(*choice_.intN, value, static_cast<int>(w.bitCount));
            latch = d.latch;
            for (const IntNField& f : d.fields) field(f.name, f.value, "");
            if (!d.problem.empty()) warnings.push_back(d.problem);
            takeIntN(d, warnings);
        } else {
            const Adf435xDecodedWord d = decodeAdf435xWord(*choice_.adf435x, value);
            latch = d.index >= 0 ? "R" + std::to_string(d.index) : "no register";
            for (const Adf435xField& f : d.fields) field(f.name, f.value, f.meaning);
            warnings = d.warnings;
            // A negative index means that the word addresses no register, so nothing is stored.
            // Otherwise the newest value replaces the older one and bit d.index of seen_ is set:
            // R3 sets 8.
            if (d.index >= 0) {
                registers_[static_cast<size_t>(d.index)] = value;
                seen_ |= 1u << d.index;
            }
        }
        r.text("latch", latch);
        text += ": " + latch + fields + "\n";
        // Must run before r is written, as it adds the frequencies to r besides returning the text
        // line.
        const std::string locks = otherLock(w.write, r);
        out_.write(r, text + locks);
        for (const std::string& warn : warnings) warning(w.write, warn);
    }

    // What the integer-N chip holds after this word.
    void takeIntN(const IntNDecoded& d, std::vector<std::string>& warnings) {
        // A field that this word lacks keeps its value from an earlier word, since R and the
        // divider can arrive separately. Values out of range are still kept and used for the lock
        // line; they only add a warning.
        const IntNChip& chip = *choice_.intN;
        if (const auto R = d.field("R")) {
            R_ = static_cast<int>(*R);
            if (*R_ < chip.rMin || *R_ > chip.rMax) {
                warnings.push_back("R = " + std::to_string(*R_) + " is outside " + std::to_string(chip.rMin) + ".." +
                                   std::to_string(chip.rMax));
            }
        }
        // The prescaler is settled before the ratio below uses it, since one word may carry both.
        // A chip with a single prescaler uses that one whatever was decoded.
        if (const auto p = d.field("prescaler")) P_ = prescalerOfCode(*p);
        if (chip.prescalerCount == 1) P_ = chip.prescalers[0];
        if (const auto B = d.field("B")) {
            const auto A = d.field("A").value_or(0);
            // With P = 32, B = 100 and A = 5 the ratio is 3205. The product is taken in 64 bits so
            // that a large B cannot overflow an int.
            ratio_ = static_cast<int64_t>(P_) * *B + A;
            if (static_cast<int>(*B) < chip.bMin || static_cast<int>(*B) > chip.bMax) {
                warnings.push_back("B = " + std::to_string(*B) + " is outside " + std::to_string(chip.bMin) + ".." +
                                   std::to_string(chip.bMax));
            }
            if (A > *B) warnings.push_back("A = " + std::to_string(A) + " is above B = " + std::to_string(*B));
        } else if (const auto N = d.field("N")) {
            // A word with N but no B gives the whole ratio directly, with no prescaler in it.
            ratio_ = *N;
        }
    }

    // The lock line of a chip of another family, when fo is given and the
    // chip's numbers are known.
    std::string otherLock(size_t write, Record& r) const {
        if (!fo_) return "";
        double vco = 0;
        if (choice_.intN != nullptr) {
            // Both R and a ratio must have been seen, and R = 0 would divide by zero. With a
            // choice of prescalers, P_ == 0 means that none has been seen yet, so a ratio made
            // from B would lack its main part.
            if (!R_ || !ratio_ || *R_ == 0 || (choice_.intN->prescalerCount > 1 && P_ == 0)) return "";
            // Multiplied before dividing, and rounded to double once at the end. With a ratio of
            // 3205, fo = 10 and R = 100 this gives 320.5 MHz.
            vco = static_cast<double>(static_cast<ext>(*ratio_) * static_cast<ext>(*fo_) / static_cast<ext>(*R_));
        } else {
            // 0x3F is the six bits of R0 to R5: no output is computed until each of them has been
            // latched once.
            if (seen_ != 0x3Fu) return "";
            // From MHz to whole hertz; rounding rather than truncating keeps a product just below
            // an integer from losing 1 Hz. The result comes back in millihertz, so dividing by 1e9
            // gives MHz again.
            const auto foHz = static_cast<uint64_t>(std::llround(*fo_ * 1e6));
            const Adf435xDecodedSet set = decodeAdf435xSet(*choice_.adf435x, registers_, foHz);
            if (!set.madeNumerator) return "";
            vco = static_cast<double>(set.madeMilliHz) / 1e9;
        }
        // fi is subtracted from the oscillator's frequency: 145 MHz with fi = 10 is a signal of
        // 135 MHz. Without fi it is 0 and both numbers are equal.
        const double signal = static_cast<double>(static_cast<ext>(vco) - static_cast<ext>(fi_));
        r.number("fvco", vco).number("fsignal", signal);
        return "write " + std::to_string(write) + ": " + (choice_.intN != nullptr ? "locks to " : "makes ") +
               shortest(vco) + " MHz, signal " + shortest(signal) + " MHz\n";
    }

    // Spaces and hyphens become underscores, so "a-b c" is the key "a_b_c".
    static std::string jsonName(const std::string& name) {
        std::string out;
        for (const char c : name) out += c == ' ' || c == '-' ? '_' : c;
        return out;
    }

    struct Lock {
        double vco;
        double signal;
    };
    // The default chip's lock, or nothing while fo, R or N is unknown or R is 0. A is read without
    // a test, which relies on the model setting it together with N. With N = 10, A = 5, fo = 10
    // and R = 1000 the ratio is 10 * 128 + 5 = 1285, which makes 12.85 MHz.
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
        // R = 0 is told apart from "not known yet" in the text alone; the record just has no
        // frequencies, because lock() returns nothing for both.
        if (chip.R() && *chip.R() == 0) return "write " + std::to_string(w.write) + ": R = 0: the loop has no reference\n";
        const auto l = lock(chip);
        if (!l) return "";
        return "write " + std::to_string(w.write) + ": locks to " + shortest(l->vco) + " MHz (R = " +
               std::to_string(*chip.R()) + ", N = " + std::to_string(*chip.N()) + ", A = " + std::to_string(*chip.A()) +
               "), signal " + shortest(l->signal) + " MHz\n";
    }
    // A record of its own, tied to its word by the write number.
    void warning(size_t write, const std::string& text) const {
        if (text.empty()) return;
        out_.write(Record().integer("write", static_cast<long long>(write)).text("warning", text),
                   "write " + std::to_string(write) + ": warning: " + text + "\n");
    }

    RecordOutput out_;
    std::optional<double> fo_;
    double fi_;
    const ChipChoice& choice_;
    // A chip of another family: what it holds so far.
    std::optional<int> R_;
    // Oscillator cycles per reference cycle: P * B + A, or N for a word without B.
    std::optional<int64_t> ratio_;
    // 0 until a prescaler is known.
    int P_ = 0;
    Adf435xRegisters registers_{};
    unsigned seen_ = 0;
};

}  // namespace

// The status is 0 for a complete recording without breaches, 1 when there were breaches or the
// output failed, and 2 when the recording cannot be read or is cut short. Bad arguments throw
// before the file is opened.
int runDecode(const Options& o) {
    if (o.words.size() < 2) throw UsageError{"decode needs the FILE to read"};
    const std::string path = o.words[1];
    std::optional<double> fo;
    double fi = 0;
    // words[0] is the command and words[1] the file, so assignments start at 2. When a name is
    // given twice, the later value counts.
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
    std::string why;
    // why is not looked at here: applyChip has already run the same choice and refused a bad
    // --chip.
    const ChipChoice choice = chooseChip(o.chip, why);
    DecodeReport report(o.json, fo, fi, choice);
    try {
        reader.emplace(path);
        reader->beforeRead([] { flushOut(); });
        // The model starts from the recording's first levels, known only once the reader is open.
        // The word length is set after this assignment, which would otherwise discard it.
        chip = ChipModel(reader->initial(), History::LatestOnly);
        if (choice.intN != nullptr) chip.takeWordsOf(intNWordBits(*choice.intN));
        if (choice.adf435x != nullptr) chip.takeWordsOf(32);
        for (LineLevels l; reader->next(l);) {
            // write() returns true when it latched a word, which is then the last in words(). All
            // of breaches() is printed after each write, which counts on LatestOnly keeping only
            // the latest; the total comes from breachCount().
            if (chip.write(l)) report.word(chip, chip.words().back());
            for (const Breach& b : chip.breaches()) report.breach(b);
            if (outError() != 0) return 1;  // nobody reads the rest
        }
    } catch (const TraceError& e) {
        // Flushed first, so that the records decoded so far come out before the message. No
        // summary follows.
        flushOut();
        printMessage(e.what());
        return 2;
    }
    report.summary(chip);
    // The summary still covers what was read, but a cut recording gives 2 even when there were
    // breaches as well.
    if (!reader->cut().empty()) {
        flushOut();
        printMessage(path + ": the recording is cut short at " + reader->cut() + "; the writes before it are decoded");
        return 2;
    }
    return chip.breachCount() == 0 ? 0 : 1;
}

}  // namespace rl
