// The eight operator values kept between runs in pllset.dat, in file order.
#pragma once

#include <cstdint>

#include "core/numeric.h"

namespace rl {

struct Settings {
    double fs = 500.0;                              // signal frequency, MHz
    double fi = 0.0;                                // intermediate frequency, MHz
    double fo = static_cast<double>(12.8f);         // reference oscillator, MHz
    int16_t c = 10;                                 // shift in channels
    float t = 0.1f;                                 // time on one frequency in hopping, s
    float twait = 1.0f;                             // wait between hops, s
    int16_t lpt = 632;                              // parallel-port base address
    int16_t R = 1024;                               // reference divider ratio
};

// An entry of t: raised to at least 0.1 s, and the wait between hops set to
// t - 0.1.
inline void setTimeOnFrequency(Settings& s, float t) {
    s.t = t < 0.1f ? 0.1f : t;
    s.twait = storeSingle(static_cast<ext>(s.t) - static_cast<ext>(0.1f), "twait = t - 0.1");
}

}  // namespace rl
