// The default chip, MB1501 / MB1502 / LMX1501: the reference word and the
// divider word of core/chips/mb1501.h, exactly as the program has always
// loaded them, and their decode.
#include <memory>

#include "app/chip_family.h"
#include "core/chip_model.h"
#include "core/chips/mb1501.h"
#include "core/numeric.h"

namespace rl {

namespace {

// The chip takes no keys.
struct Mb1501Config : ChipConfig {};

// Carries R beside the divider set, because the reference word is built from R and the divider
// word from the set's N and A. Both words can then be made from the plan alone, whatever the
// settings have become.
struct Mb1501Plan : ChipPlan {
    Mb1501Plan(const DividerSet& s, int16_t r) : set(s), R(r) {}
    double shiftKhz() const override { return set.df; }
    DividerSet set;
    int16_t R;
};

// An unchecked downcast, valid only for plans from this driver's check.
const Mb1501Plan& planOf(const ChipPlan& plan) { return static_cast<const Mb1501Plan&>(plan); }

// fref, df, fskhz, fs2khz, rword, fv, fvkhz, Ntot, N, A, fsact.
void addSet(Record& r, const DividerSet& d) {
    r.number("fref", d.fref).number("df", d.df).number("fskhz", d.fskhz).number("fs2khz", d.fs2khz);
    r.integer("rword", d.rword).number("fv", d.fv).number("fvkhz", d.fvkhz).number("Ntot", d.Ntot);
    r.integer("N", d.N).integer("A", d.A).number("fsact", d.fsact);
}

std::vector<std::string> warningsOf(int16_t R, const DividerSet& d) {
    std::string w = rangeWarning(R, d.N, d.A);
    // An empty text means that R, N and A are in range, and becomes an empty list rather than a
    // list holding an empty warning.
    if (w.empty()) return {};
    return {std::move(w)};
}

// A thin layer over the free functions that work on a Synth. The driver doesn't assign set_
// itself: the updates go through synth_, and the getters then read the results from set_.
class Mb1501Driver : public ChipDriver {
public:
    explicit Mb1501Driver(const ChipParts& parts) : synth_{parts.settings, set_, parts.lines, parts.port, parts.display} {}

    CheckedPlan check(const Settings& s, ChipChange) const override {
        const CheckedSet checked = checkDividerSet(s);
        // A refused channel gives a null plan with the reason; otherwise the plan keeps its own
        // copy of the set and the R it was checked with.
        if (!checked) return {nullptr, checked.error};
        return {std::make_shared<Mb1501Plan>(*checked.set, s.R), {}};
    }
    std::vector<std::string> warnings(const Settings& s, const ChipPlan& plan) const override {
        return warningsOf(s.R, planOf(plan).set);
    }
    // The first load and a full update alike: the reference word, then the
    // divider word.
    std::vector<SerialWord> words(const ChipPlan& plan, bool) const override {
        const Mb1501Plan& p = planOf(plan);
        return {referenceWord(p.R), dividerWord(p.set.N, p.set.A)};
    }
    Record record(const ChipPlan& plan, bool) const override {
        Record r;
        addSet(r, planOf(plan).set);
        return r;
    }
    bool refusesBeforeLoading() const override { return false; }

    // The settings are the parts' own.
    bool fullUpdate(const Settings&, const ChipPlan* plan) override {
        // The rl:: is needed, since the bare name would find this member function instead of the
        // free one. A null plan is passed on as a null set; otherwise the pointer leads into the
        // plan, which must live until the call returns.
        return rl::fullUpdate(synth_, plan != nullptr ? &planOf(*plan).set : nullptr);
    }
    bool hopUpdate(const Settings&, const ChipPlan& plan) override { return dividerUpdate(synth_, &planOf(plan).set); }

    double shiftKhz() const override { return set_.df; }
    double madeMHz() const override { return set_.fsact; }
    std::string numbersText() const override {
        // R comes from the synth's settings, while N and A come from the computed set.
        return "R = " + std::to_string(synth_.settings.R) + ", N = " + std::to_string(set_.N) +
               ", A = " + std::to_string(set_.A);
    }
    void addNumbers(Record& r) const override { addSet(r, set_); }
    // Qualified for the same reason as fullUpdate: the member hides the free function of that
    // name.
    std::string rangeWarning(const Settings& s) const override { return rl::rangeWarning(s.R, set_.N, set_.A); }
    std::optional<TuningSpan> span(const Settings& s) const override { return mb1501Span(s); }
    void showRefusal(const std::string& why) override { synth_.display.showRefusal(why); }
    std::string screenLine() const override { return "for Fujitsu MB1501 and MB1502 circuits"; }

private:
    // Declared before synth_ because members are constructed in this order and synth_ is
    // initialised with it.
    DividerSet set_;
    Synth synth_;
};

// The reference word and the divider word with their fields, and with fo
// what the loop locks to once both are latched.
class Mb1501Decoder : public ChipDecoder {
public:
    explicit Mb1501Decoder(const DecodeReference& reference) : reference_(reference) {}

    // The model's own word handling already fits this chip, so nothing is set.
    void prepare(ChipModel&) const override {}

    DecodedWord word(const ChipModel& chip, const LatchedWord& w) override {
        DecodedWord out;
        const size_t n = w.bitCount;
        std::string grouped = w.bits;
        // bitCount can exceed the digits kept in bits; the dots show that the text is cut short.
        if (n > w.bits.size()) grouped += "...";
        if (w.kind == WordKind::Reference) {
            // One digit, the fourteen of R, then the rest. substr throws if it starts past the
            // end, so a reference word needs at least 15 digits.
            grouped = w.bits.substr(0, 1) + " " + w.bits.substr(1, 14) + " " + w.bits.substr(15);
        } else if (w.kind == WordKind::Divider) {
            // Eleven digits of N, seven of A, then the rest, so at least 18 digits are needed.
            grouped = w.bits.substr(0, 11) + " " + w.bits.substr(11, 7) + " " + w.bits.substr(18);
        }
        Record& r = out.record;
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
        // An invalid word changes nothing in what the loop locks to, so no lock numbers or line
        // are repeated for it.
        if (w.kind != WordKind::Invalid) {
            // Empty until both R and N are known, so the first word of a pair normally adds no
            // frequencies to the record.
            if (const auto l = lock(chip)) r.number("fvco", l->vco).number("fsignal", l->signal);
            text += lockText(chip, w);
        }
        out.text = std::move(text);
        std::string warning;
        if (w.kind == WordKind::Reference) warning = referenceRangeWarning(w.R);
        if (w.kind == WordKind::Divider) warning = dividerRangeWarning(w.N, w.A);
        if (!warning.empty()) out.warnings.push_back(std::move(warning));
        return out;
    }

private:
    struct Lock {
        double vco;
        double signal;
    };
    // Needs fo and both latched words, and a zero R is turned away because it is the divisor. A is
    // read without its own test, relying on it arriving with N in the divider word.
    std::optional<Lock> lock(const ChipModel& chip) const {
        const std::optional<double>& fo = reference_.fo;
        if (!fo || !chip.R() || !chip.N() || *chip.R() == 0) return std::nullopt;
        // A has seven bits, so one step of N counts 128. N = 100 and A = 20 give 12820; with fo =
        // 10 MHz and R = 1000 the VCO is at 128.2 MHz, and an fi of 10.7 MHz leaves a signal of
        // 117.5 MHz.
        const ext ratio = static_cast<ext>(*chip.N()) * 128.0L + static_cast<ext>(*chip.A());
        const double vco = static_cast<double>(ratio * static_cast<ext>(*fo) / static_cast<ext>(*chip.R()));
        const double signal = static_cast<double>(static_cast<ext>(vco) - static_cast<ext>(reference_.fi));
        return Lock{vco, signal};
    }
    // The text's line on what the loop locks to, with fo given.
    std::string lockText(const ChipModel& chip, const LatchedWord& w) const {
        if (!reference_.fo) return "";
        // Tested before lock is called, which returns nothing both for R = 0 and for a word still
        // to come; only the first deserves a message.
        if (chip.R() && *chip.R() == 0) return "write " + std::to_string(w.write) + ": R = 0: the loop has no reference\n";
        const auto l = lock(chip);
        if (!l) return "";
        return "write " + std::to_string(w.write) + ": locks to " + shortestText(l->vco) + " MHz (R = " +
               std::to_string(*chip.R()) + ", N = " + std::to_string(*chip.N()) + ", A = " + std::to_string(*chip.A()) +
               "), signal " + shortestText(l->signal) + " MHz\n";
    }

    DecodeReference reference_;
};

const std::vector<ChipListing>& chips() {
    // One listing stands for the whole family.
    static const std::vector<ChipListing> table{mb1501Listing()};
    return table;
}

std::shared_ptr<const ChipConfig> configure(const ChipListing& chip, std::span<const ChipKeyValue> keys,
                                            std::string& error) {
    // The span is copied because checkChipKeys takes a vector. error is assigned in either case,
    // so success clears an older message.
    error = checkChipKeys(chip, std::vector<ChipKeyValue>(keys.begin(), keys.end()));
    if (!error.empty()) return nullptr;
    // The config carries no data; makeDriver and makeDecoder ignore it.
    return std::make_shared<Mb1501Config>();
}

// The screen rows that belong to this chip.
constexpr int kRows[] = {21, 22, 23};

}  // namespace

// Without this earlier declaration the const definition below would be private to this source
// file.
extern const ChipFamily kMb1501Family;
const ChipFamily kMb1501Family{
    .name = "mb1501",
    .chips = chips,
    .configure = configure,
    .makeDriver = [](const ChipConfig&, const ChipParts& parts) -> std::unique_ptr<ChipDriver> {
        return std::make_unique<Mb1501Driver>(parts);
    },
    .makeDecoder = [](const ChipConfig&, const DecodeReference& reference) -> std::unique_ptr<ChipDecoder> {
        return std::make_unique<Mb1501Decoder>(reference);
    },
    .wiring = [](const ChipConfig&) { return std::string(); },
    .bus = ChipBus::LatchedThreeWire,
    .rows = kRows,
};

}  // namespace rl
