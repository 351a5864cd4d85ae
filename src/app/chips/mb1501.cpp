// The default chip, MB1501 / MB1502 / LMX1501: the reference word and the
// divider word of core/divider.h, exactly as the program has always loaded
// them.
#include <memory>

#include "app/chip_driver.h"
#include "core/chip_model.h"

namespace rl {

namespace {

// Keeps its own copy of the checked set, so it stays valid after the check's result is gone.
struct Mb1501Plan : ChipPlan {
    explicit Mb1501Plan(const DividerSet& s) : set(s) {}
    double shiftKhz() const override { return set.df; }
    DividerSet set;
};

// An unchecked cast: plan must come from this driver's check().
const DividerSet& setOf(const ChipPlan& plan) { return static_cast<const Mb1501Plan&>(plan).set; }

// Keeps no numbers of its own: they live in the synth, so a change made to it elsewhere shows here
// at once. check() works on the settings it is handed, while the updates use the synth's, so the
// two must agree when a plan is loaded.
class Mb1501Driver : public ChipDriver {
public:
    explicit Mb1501Driver(Synth& synth) : synth_(synth) {}

    // The kind of change is ignored, because a step, a hop and a full update are all checked by
    // computing the whole set.
    CheckedPlan check(const Settings& s, ChipChange) const override {
        const CheckedSet checked = checkDividerSet(s);
        if (!checked) return {nullptr, checked.error};
        return {std::make_shared<Mb1501Plan>(*checked.set), {}};
    }
    std::string outsideRanges(const Settings& s, const ChipPlan& plan) const override {
        const DividerSet& d = setOf(plan);
        return rl::rangeWarning(s.R, d.N, d.A);
    }
    // The settings are the synth's own.
    bool fullUpdate(const Settings&, const ChipPlan* plan) override {
        // The rl:: is needed, as the member of the same name would hide the free function. A null
        // plan is passed on as a null set.
        return rl::fullUpdate(synth_, plan != nullptr ? &setOf(*plan) : nullptr);
    }
    bool hopUpdate(const Settings&, const ChipPlan& plan) override { return dividerUpdate(synth_, &setOf(plan)); }

    double shiftKhz() const override { return synth_.set.df; }
    double madeMHz() const override { return synth_.set.fsact; }
    std::string numbersText() const override {
        return "R = " + std::to_string(synth_.settings.R) + ", N = " + std::to_string(synth_.set.N) +
               ", A = " + std::to_string(synth_.set.A);
    }
    // Adds its fields to what r already holds.
    void addNumbers(Record& r) const override {
        const DividerSet& d = synth_.set;
        r.number("fref", d.fref).number("df", d.df).number("fskhz", d.fskhz).number("fs2khz", d.fs2khz);
        r.integer("rword", d.rword).number("fv", d.fv).number("fvkhz", d.fvkhz).number("Ntot", d.Ntot);
        r.integer("N", d.N).integer("A", d.A).number("fsact", d.fsact);
    }
    std::string rangeWarning(const Settings& s) const override {
        // R comes from the settings passed in but N and A from the synth's current set, whereas
        // outsideRanges() judges a plan not yet loaded.
        return rl::rangeWarning(s.R, synth_.set.N, synth_.set.A);
    }
    std::optional<TuningSpan> span(const Settings& s) const override { return tuningSpan(s); }
    void showRefusal(const std::string& why) override { synth_.display.showRefusal(why); }
    std::string screenLine() const override { return "for Fujitsu MB1501 and MB1502 circuits"; }

private:
    // Borrowed: the synth must outlive the driver.
    Synth& synth_;
};

// The numbers and the update's parts of a driver that keeps them itself.
struct Mb1501Storage {
    explicit Mb1501Storage(const ChipParts& p) : synth{p.settings, set, p.lines, p.port, p.display} {}
    // Declared ahead of synth, whose initialiser uses it; members are initialised in this order.
    DividerSet set;
    Synth synth;
};

// The storage is a base and not a member, and stands first in the list, because bases are built in
// that order and before members. The synth thus exists before Mb1501Driver binds to it, and is
// destroyed after it.
class OwningMb1501Driver : private Mb1501Storage, public Mb1501Driver {
public:
    explicit OwningMb1501Driver(const ChipParts& parts) : Mb1501Storage(parts), Mb1501Driver(synth) {}
};

}  // namespace

std::unique_ptr<ChipDriver> makeMb1501Driver(Synth& synth) { return std::make_unique<Mb1501Driver>(synth); }

// The driver brings its own set and synth, unlike the overload above, which works on the caller's
// synth.
std::unique_ptr<ChipDriver> makeMb1501Driver(const ChipParts& parts) {
    return std::make_unique<OwningMb1501Driver>(parts);
}

}  // namespace rl
