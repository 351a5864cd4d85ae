/*
 * Adds up the local hour, minute and second of the system's real-time clock, plus its nanoseconds:
 * 01:30:15.5 gives 5415.5.
 */
#include "platform/clock.h"

#include <ctime>

namespace rl {

double readClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    const long sinceMidnight = static_cast<long>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
    return static_cast<double>(sinceMidnight) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace rl
