/*
 * Derives the counters of a synthesizer from its settings and loads them as two serial words.
 * computeDividerSet does the arithmetic alone; fullUpdate and dividerUpdate run the same steps
 * mixed with display and port calls. Their results stay in the set that Synth refers to, and
 * dividerUpdate reads fref back from there, so a full update must come first and again after a
 * change of fo or R. Each step works in ext and rounds when it stores, and the next step starts
 * from the stored value.
 */
#include "core/divider.h"

#include <cmath>

#include "core/numeric.h"
#include "core/runtime_error.h"

namespace rl {

double computeFref(double fo, int16_t R) {
    return storeDouble(divide(fo, R, "fullUpdate: fref = fo / R * 1000") * 1000.0L,
                       "fullUpdate: fref = fo / R * 1000");
}

double computeDf(int16_t c, double fref) {
    return storeDouble(static_cast<ext>(c) * fref, "fullUpdate: df = c * fref");
}

double computeFskhz(double fs) {
    return storeDouble(static_cast<ext>(fs) * 1000.0L, "fullUpdate: fskhz = fs * 1000");
}

double computeFs2khz(double fskhz, double df) {
    return storeDouble(static_cast<ext>(fskhz) + df, "fullUpdate: fs2khz = fskhz + df");
}

// The sum is formed in int and wrapped afterwards: R = 16384 gives 32769, which becomes -32767
// with the same 16 bits.
int16_t computeRword(int16_t R) { return wrap16(R * 2 + 1); }

SerialWord referenceWord(int16_t R) { return {0, {{{16, static_cast<float>(computeRword(R))}}}, 1}; }

// Doubling A moves it up one place and leaves the last bit 0, which tells this word from the
// reference word: A = 5 is sent as 10, or 00001010.
SerialWord dividerWord(int16_t N, int16_t A) {
    return {1, {{{11, static_cast<float>(N)}, {8, static_cast<float>(wrap16(A * 2))}}}, 2};
}

double computeFv(double fs, double fi) {
    return storeDouble(static_cast<ext>(fs) + fi, "dividerUpdate: fv = fs + fi");
}

double computeFvkhz(double fv) {
    return storeDouble(static_cast<ext>(fv) * 1000.0L, "dividerUpdate: fvkhz = fv * 1000");
}

double computeNtot(double fvkhz, double fref) {
    return storeDouble(divide(fvkhz, fref, "dividerUpdate: Ntot = fvkhz / fref"),
                       "dividerUpdate: Ntot = fvkhz / fref");
}

SwallowRatio computeRatio(double Ntot) {
    // Dividing by 128 is exact, and so is the remainder in extended precision.
    const int16_t N = storeInt16(std::floor(static_cast<ext>(Ntot) / 128.0L), "dividerUpdate: N = floor(Ntot / 128)");
    const int16_t A = storeInt16(static_cast<ext>(Ntot) - static_cast<ext>(N) * 128.0L,
                                 "dividerUpdate: A = Ntot - N * 128");
    // Ntot = 1279.7 gives N = 9 and a remainder of 127.7, which is stored as 128. The carry turns
    // this into N = 10, A = 0, the same ratio of 1280.
    if (A == 128) {
        // Adding in ext lets storeInt16 see a sum of 32768 instead of a wrapped one.
        return {storeInt16(static_cast<ext>(N) + 1.0L, "dividerUpdate: N = floor(Ntot / 128)"), 0};
    }
    return {N, A};
}

double computeFsact(int16_t N, int16_t A, int16_t R, double fo, double fi) {
    const ext ratio = static_cast<ext>(N) * 128.0L + static_cast<ext>(A);
    return storeDouble(divide(ratio, R, "dividerUpdate: fsact = (N * 128 + A) / R * fo - fi") * fo - fi,
                       "dividerUpdate: fsact = (N * 128 + A) / R * fo - fi");
}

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

// Touches neither display nor port, so settings can be tried here first and the resulting set
// handed to fullUpdate.
CheckedSet checkDividerSet(const Settings& s) {
    try {
        return {computeDividerSet(s), {}};
    } catch (const RuntimeError& e) {
        return {std::nullopt, e.what()};
    }
}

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
    // Without a checked set, an error in the divider arithmetic is raised only after this word has
    // gone out; with one, that arithmetic is already done.
    loadWord(referenceWord(s.R), synth.lines, synth.port, s.lpt);

    return dividerUpdate(synth, checked);
}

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

    // Sent after the last computation, so an error raised above leaves the old divider word in
    // force.
    loadWord(dividerWord(d.N, d.A), synth.lines, synth.port, s.lpt);
    show.dividerLoaded(d);
    const std::string status = synth.port.status();
    show.showPortStatus(status);
    return status.empty();
}

}  // namespace rl
