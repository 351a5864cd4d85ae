/*
 * Expands a sweep range or a frequency list into points, each a frequency in MHz with its dwell.
 * Both builders check their input as they go and return at the first failure with no points and a
 * text saying why, so a caller sees either the whole sequence or an error. The dwell must pass
 * dwellError before dwellLength converts it.
 */
#include "core/sweep_points.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/numeric.h"

namespace rl {

namespace {

// The shortest text that reads back as v ("0.0005", "145.5").
std::string numberText(double v) {
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
    char text[40];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general);
    return std::string(text, r.ptr);
}

std::string frequencyError(const char* what, double mhz) {
    if (!std::isfinite(mhz)) return std::string("the ") + what + " frequency is not a finite number";
    return {};
}

}  // namespace

std::string dwellError(double seconds) {
    // NaN needs its own test because both comparisons below are false for it; the infinities are
    // caught by the limits.
    if (std::isnan(seconds)) return "the dwell is not a number";
    if (seconds < kDwellMinSeconds) return "the dwell " + numberText(seconds) + " s is below 1 ms";
    if (seconds > kDwellMaxSeconds) return "the dwell " + numberText(seconds) + " s is above 1000 s";
    return {};
}

std::chrono::nanoseconds dwellLength(double seconds) {
    // Rounds to the nearest nanosecond: 0.0015 s gives 1500000. The upper limit of 1000 s is 10^12
    // ns, far inside 64 bits.
    return std::chrono::nanoseconds(std::llround(static_cast<ext>(seconds) * 1e9L));
}

std::string pointsError(long points) {
    // Two points at least also keep the divisor points - 1 in sweepPoints from being zero.
    if (points < kSweepMinPoints) return "a sweep needs 2 points at least, not " + std::to_string(points);
    if (points > kSweepMaxPoints) return "a sweep takes 65535 points at most, not " + std::to_string(points);
    return {};
}

SweepPoints sweepPoints(const SweepRange& range) {
    SweepPoints out;
    if (std::string why = pointsError(range.points); !why.empty()) return {{}, why};
    if (std::string why = frequencyError("start", range.startMHz); !why.empty()) return {{}, why};
    if (std::string why = frequencyError("stop", range.stopMHz); !why.empty()) return {{}, why};
    if (std::string why = dwellError(range.dwellSeconds); !why.empty()) return {{}, why};
    const bool log = range.spacing == SweepSpacing::Logarithmic;
    if (log && !(range.startMHz > 0 && range.stopMHz > 0)) {
        return {{}, "a logarithmic sweep needs a start and a stop above 0 MHz"};
    }
    const std::chrono::nanoseconds dwell = dwellLength(range.dwellSeconds);
    const ext start = range.startMHz, stop = range.stopMHz;
    const ext last = static_cast<ext>(range.points - 1);
    // Logarithmic: equal ratios, start x (stop / start)^(i / (points - 1)),
    // as exp of equal steps of the logarithm.
    const ext logStart = log ? std::log(start) : 0, logSpan = log ? std::log(stop) - std::log(start) : 0;
    out.points.reserve(static_cast<size_t>(range.points));
    for (long i = 0; i < range.points; ++i) {
        // The two ends are copied as given, so rounding in exp and log cannot move them. Between
        // them, 100 to 200 MHz in 5 points gives 100 + 100 x 1 / 4 = 125 at i = 1, and a
        // logarithmic 1 to 100 MHz in 3 points gives 10 in the middle. A stop below the start
        // works too, with a negative span.
        double fs;
        if (i == 0) {
            fs = range.startMHz;
        } else if (i == range.points - 1) {
            fs = range.stopMHz;
        } else if (log) {
            fs = static_cast<double>(std::exp(logStart + logSpan * static_cast<ext>(i) / last));
        } else {
            fs = static_cast<double>(start + (stop - start) * static_cast<ext>(i) / last);
        }
        out.points.push_back({fs, dwell});
    }
    // Reversing the finished points makes both directions visit exactly the same frequencies.
    if (range.direction == SweepDirection::Down) std::reverse(out.points.begin(), out.points.end());
    return out;
}

SweepPoints listPoints(const SweepList& list) {
    const size_t n = list.frequenciesMHz.size();
    if (n == 0) return {{}, "the list has no frequencies"};
    if (n > kListMaxPoints) return {{}, "a list of " + std::to_string(n) + " frequencies: it takes 4096 at most"};
    const size_t dwells = list.dwellsSeconds.size();
    // n is at least 1 here, so an empty dwell list is refused as well.
    if (dwells != 1 && dwells != n) {
        return {{},
                "a list of " + std::to_string(n) + " frequencies takes one dwell or " + std::to_string(n) +
                    ", not " + std::to_string(dwells)};
    }
    SweepPoints out;
    out.points.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const double f = list.frequenciesMHz[i];
        if (!std::isfinite(f)) return {{}, "frequency " + std::to_string(i + 1) + " is not a finite number"};
        const double d = list.dwellsSeconds[dwells == 1 ? 0 : i];
        if (std::string why = dwellError(d); !why.empty()) {
            // A single dwell is shared by all points, so its error names no point; otherwise
            // points are counted from 1.
            return {{}, dwells == 1 ? why : "point " + std::to_string(i + 1) + ": " + why};
        }
        out.points.push_back({f, dwellLength(d)});
    }
    return out;
}

}  // namespace rl
