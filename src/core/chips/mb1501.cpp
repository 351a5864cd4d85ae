/*
 * Turns a set of synthesizer settings into the two counters N and A and the reference divider R,
 * loads them as two serial words, and reports numbers the chip cannot take. The arithmetic sits in
 * small functions that touch no port; computeDividerSet chains them, and fullUpdate and
 * dividerUpdate repeat the same chain while showing values and loading words. An update can be
 * handed a set computed beforehand, and then takes its numbers from there. fullUpdate sends the
 * reference word and ends in dividerUpdate, which can also run alone but then relies on the fref
 * already held in synth.set.
 */
#include "core/chips/mb1501.h"

#include <algorithm>
#include <cmath>

#include "core/chip_model.h"
#include "core/chip_profile.h"
#include "core/memory_port.h"
#include "core/numeric.h"
#include "core/runtime_error.h"

namespace rl {

namespace {

void appendNote(std::string& to, const std::string& note) {
    if (!to.empty()) to += "; ";
    to += note;
}

}  // namespace

// R is shifted up one place and the lowest bit set to 1: R = 1000 gives 2001. From R = 16384 on
// the result no longer fits int16_t, hence wrap16.
int16_t computeRword(int16_t R) { return wrap16(R * 2 + 1); }

SerialWord referenceWord(int16_t R) {
    return {.trig = 0, .groups = {{{16, static_cast<float>(computeRword(R))}}}, .count = 1};
}

// Doubling A leaves the lowest bit of the word 0, where the reference word has 1. With N in 11
// bits and A * 2 in 8, the word is 19 bits long.
SerialWord dividerWord(int16_t N, int16_t A) {
    return {.trig = 1, .groups = {{{11, static_cast<float>(N)}, {8, static_cast<float>(wrap16(A * 2))}}}, .count = 2};
}

SwallowRatio computeRatio(double Ntot) {
    // Dividing by 128 is exact, and so is the remainder in extended precision.
    const int16_t N = storeInt16(std::floor(static_cast<ext>(Ntot) / 128.0L), "dividerUpdate: N = floor(Ntot / 128)");
    const int16_t A = storeInt16(static_cast<ext>(Ntot) - static_cast<ext>(N) * 128.0L,
                                 "dividerUpdate: A = Ntot - N * 128");
    // The remainder is below 128 but can round up to it. Ntot = 12799.9 gives N = 99 and a
    // remainder of 127.9, stored as 128; carrying it into N yields N = 100, A = 0, the same total.
    if (A == 128) {
        return {storeInt16(static_cast<ext>(N) + 1.0L, "dividerUpdate: N = floor(Ntot / 128)"), 0};
    }
    return {N, A};
}

ChipListing mb1501Listing() {
    return {"mb1501",
            "MB1501 / MB1502 / LMX1501",
            "integer-N with a 128/129 prescaler; a 16-bit reference word and a 19-bit divider word",
            {rangeText("R", kChipRMin, kChipRMax) + ", " + rangeText("N", kChipNMin, kChipNMax) + ", " +
             rangeText("A", kChipAMin, kChipAMax)},
            {},
            Settings{}};
}

// The inverse of computeRatio, from the whole-number counters, so the result shows the frequency
// really made. With N = 100, A = 5, R = 1000, fo = 10 and fi = 0 it is 12805 / 1000 * 10 = 128.05.
double computeFsact(int16_t N, int16_t A, int16_t R, double fo, double fi) {
    const ext ratio = static_cast<ext>(N) * 128.0L + static_cast<ext>(A);
    return storeDouble(divide(ratio, R, "dividerUpdate: fsact = (N * 128 + A) / R * fo - fi") * fo - fi,
                       "dividerUpdate: fsact = (N * 128 + A) / R * fo - fi");
}

// Each step uses results of earlier ones, so the order matters. Keep it in step with fullUpdate
// and dividerUpdate, which compute the same values when no checked set is passed.
DividerSet computeDividerSet(const Settings& s) {
    DividerSet d;
    d.fref = computeFref(s.fo, s.R);
    d.df = computeDf(s.c, d.fref);
    d.fskhz = computeFskhz(s.fs);
    d.fs2khz = computeFs2khz(d.fskhz, d.df);
    d.rword = computeRword(s.R);
    d.fv = computeFv(s.fs, s.fi);
    d.fvkhz = computeFvkhz(d.fv);
    d.Ntot = computeNtot(d.fvkhz, d.fref);
    const SwallowRatio r = computeRatio(d.Ntot);
    d.N = r.N;
    d.A = r.A;
    d.fsact = computeFsact(d.N, d.A, s.R, s.fo, s.fi);
    return d;
}

// Runs the whole calculation before anything is loaded. A RuntimeError becomes the text of the
// result; other exceptions pass through.
CheckedSet checkDividerSet(const Settings& s) {
    try {
        return {computeDividerSet(s), {}};
    } catch (const RuntimeError& e) {
        return {std::nullopt, e.what()};
    }
}

std::optional<TuningSpan> mb1501Span(const Settings& s) {
    if (s.R < kChipRMin || s.R > kChipRMax) return std::nullopt;
    try {
        const double fref = computeFref(s.fo, s.R);  // kHz
        const double low = computeFsact(kChipNMin, kChipAMin, s.R, s.fo, s.fi);
        const double high = computeFsact(kChipNMax, kChipAMax, s.R, s.fo, s.fi);
        // Non-finite ends or a reference that is not positive give no span, as does an R out of
        // range or a RuntimeError.
        if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(fref) || fref <= 0) return std::nullopt;
        TuningSpan span;
        span.lowHz = static_cast<double>(hzOfMHz(std::min(low, high)));
        span.highHz = static_cast<double>(hzOfMHz(std::max(low, high)));
        // One count of N * 128 + A moves the output by fref, so fref is the step; the factor 1000
        // takes kHz to Hz.
        span.stepHz = static_cast<double>(static_cast<ext>(fref) * 1000);
        return span;
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

// A non-null checked must come from these same settings: R is still read from the settings while N
// and A come from the set. Without it, an error in the later divider arithmetic is raised only
// after the reference word has been loaded.
bool fullUpdate(Synth& synth, const DividerSet* checked) {
    const Settings& s = synth.settings;
    DividerSet& d = synth.set;
    UpdateDisplay& show = synth.display;

    show.clearPrompt();
    d.fref = checked ? checked->fref : computeFref(s.fo, s.R);
    d.df = checked ? checked->df : computeDf(s.c, d.fref);
    show.showFref(d.fref);
    d.fskhz = checked ? checked->fskhz : computeFskhz(s.fs);
    d.fs2khz = checked ? checked->fs2khz : computeFs2khz(d.fskhz, d.df);
    show.showDf(d.df);
    show.showHopPair(d.fskhz, d.fs2khz);
    show.showR(s.R);

    d.rword = computeRword(s.R);
    loadWord(referenceWord(s.R), synth.lines, synth.port, s.lpt);

    return dividerUpdate(synth, checked);
}

// Returns true when the port reports an empty status. A range warning is only shown: it neither
// stops the load nor changes the result.
bool dividerUpdate(Synth& synth, const DividerSet* checked) {
    const Settings& s = synth.settings;
    DividerSet& d = synth.set;
    UpdateDisplay& show = synth.display;

    d.fv = checked ? checked->fv : computeFv(s.fs, s.fi);
    show.showFs(s.fs);
    show.showFv(d.fv);
    d.fvkhz = checked ? checked->fvkhz : computeFvkhz(d.fv);
    d.Ntot = checked ? checked->Ntot : computeNtot(d.fvkhz, d.fref);
    show.showNtot(d.Ntot);
    const SwallowRatio r = checked ? SwallowRatio{checked->N, checked->A} : computeRatio(d.Ntot);
    d.N = r.N;
    d.A = r.A;
    show.showA(d.A);
    show.showN(d.N);
    d.fsact = checked ? checked->fsact : computeFsact(d.N, d.A, s.R, s.fo, s.fi);
    show.showFsact(d.fsact);

    loadWord(dividerWord(d.N, d.A), synth.lines, synth.port, s.lpt);
    synth.port.endUpdate();
    show.showRangeWarning(rangeWarning(s.R, d.N, d.A));
    const std::string status = synth.port.status();
    show.showPortStatus(status);
    return status.empty();
}

std::string referenceRangeWarning(int R) {
    if (R >= kChipRMin && R <= kChipRMax) return {};
    return outsideRangeText("R", R, kChipRMin, kChipRMax);
}

// Judges the numbers as given, without simulating a load. Several notes can apply at once and are
// joined with "; ".
std::string dividerRangeWarning(int N, int A) {
    std::string out;
    if (N < kChipNMin || N > kChipNMax) appendNote(out, outsideRangeText("N", N, kChipNMin, kChipNMax));
    if (A < kChipAMin || A > kChipAMax) appendNote(out, outsideRangeText("A", A, kChipAMin, kChipAMax));
    if (A > N) appendNote(out, aboveText("A", A, "N", N));
    return out;
}

std::string rangeWarning(int16_t R, int16_t N, int16_t A) {
    // Inside the ranges the chip takes the numbers as they are; this is the
    // case of every hop, so it must not cost a load.
    if (R >= kChipRMin && R <= kChipRMax && N >= kChipNMin && N <= kChipNMax && A >= kChipAMin && A <= kChipAMax &&
        A <= N)
        return {};
    // Send both words exactly as an update does and read back what latches.
    LineState lines;
    // The words go into a memory port, and its bytes are replayed into a ChipModel, so the check
    // sends nothing to the real port.
    MemoryPort port;
    loadWord(referenceWord(R), lines, port, 0);
    loadWord(dividerWord(N, A), lines, port, 0);
    ChipModel chip;
    for (uint8_t b : port.bytes) chip.writeByte(b);
    // A register the model holds no value for reads as -1, which differs from any valid number and
    // so gets reported.
    const int gotR = chip.R().value_or(-1);
    const int gotN = chip.N().value_or(-1);
    const int gotA = chip.A().value_or(-1);

    std::string out;
    auto check = [&out](const char* name, int value, int got, int lo, int hi) {
        if (value >= lo && value <= hi && value == got) return;
        std::string note = outsideRangeText(name, value, lo, hi);
        if (got != value) note += std::string(": the chip receives ") + name + " = " + std::to_string(got);
        appendNote(out, note);
    };
    check("R", R, gotR, kChipRMin, kChipRMax);
    check("N", N, gotN, kChipNMin, kChipNMax);
    check("A", A, gotA, kChipAMin, kChipAMax);
    // Compares what latched, not what was asked. If A = 100 and N = 50 arrive unchanged the note
    // reads "A = 100 is above N = 50"; if either was altered, it speaks of what the chip receives.
    if (gotA > gotN) {
        const bool asGiven = gotA == A && gotN == N;
        appendNote(out, (asGiven ? "A = " : "the chip receives A = ") + std::to_string(gotA) +
                            (asGiven ? " is above N = " : " above N = ") + std::to_string(gotN));
    }
    return out;
}

}  // namespace rl
