/*
 * Computes the quantities of an update one step at a time, each in extended precision and then
 * rounded to double by storeDouble. A later step takes the rounded results of earlier ones, so the
 * steps must stay separate. The text passed along names the step.
 */
#include "core/update_steps.h"

#include "core/numeric.h"
#include "core/runtime_error.h"

namespace rl {

// With fo = 10 and R = 1000 this gives 10 kHz; an R of 0 raises in divide.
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

}  // namespace rl
