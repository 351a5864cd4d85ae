// The steps of an update every integer-N family makes alike: the reference
// frequency and the shift from fo, R and c, the hop pair, and fv and Ntot
// from fs and fi, each stored in double as the program has always stored
// them. Each raises RuntimeError ("Division by zero", "Overflow") where the
// arithmetic fails.
#pragma once

#include <cstdint>

namespace rl {

double computeFref(double fo, int16_t R);  // kHz, fo / R * 1000
double computeDf(int16_t c, double fref);
double computeFskhz(double fs);
double computeFs2khz(double fskhz, double df);
double computeFv(double fs, double fi);
double computeFvkhz(double fv);
double computeNtot(double fvkhz, double fref);

}  // namespace rl
