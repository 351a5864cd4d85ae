// The points of a sweep or a list: the frequencies asked, in the order they
// are loaded, each with its dwell. Pure and exact: a sweep's points are
// computed in the 80-bit extended type and rounded once to fs's double, its
// first and last points are start and stop as given, and the same request
// always gives the same points.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace rl {

inline constexpr long kSweepMinPoints = 2;
inline constexpr long kSweepMaxPoints = 65535;
inline constexpr size_t kListMaxPoints = 4096;
// A point's dwell, s.
inline constexpr double kDwellMinSeconds = 0.001;
inline constexpr double kDwellMaxSeconds = 1000;

enum class SweepSpacing { Linear, Logarithmic };
// Up: from start to stop; Down: from stop to start.
enum class SweepDirection { Up, Down };

// A sweep from start to stop (MHz, as fs is entered: start above stop goes
// down as well), points in all, each held for dwell.
struct SweepRange {
    double startMHz = 0;
    double stopMHz = 0;
    long points = 11;
    double dwellSeconds = 0.1;
    SweepSpacing spacing = SweepSpacing::Linear;
    SweepDirection direction = SweepDirection::Up;
};

// A list: the frequencies (MHz) in their order, and one dwell for all of
// them or one per frequency.
struct SweepList {
    std::vector<double> frequenciesMHz;
    std::vector<double> dwellsSeconds;
};

struct SweepPoint {
    double fsMHz = 0;
    std::chrono::nanoseconds dwell{};
};

// The points, or why there are none (a sentence naming the value refused).
struct SweepPoints {
    std::vector<SweepPoint> points;
    std::string error;
    explicit operator bool() const { return error.empty(); }
};

SweepPoints sweepPoints(const SweepRange& range);
SweepPoints listPoints(const SweepList& list);

// Why a dwell of this many seconds is refused ("the dwell 0.0005 s is
// below 1 ms"), or empty.
std::string dwellError(double seconds);
// A dwell (checked) to the nanosecond, half away from zero.
std::chrono::nanoseconds dwellLength(double seconds);
// Why a sweep of this many points is refused, or empty.
std::string pointsError(long points);

}  // namespace rl
