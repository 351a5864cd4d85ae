// The time-of-day clock.
#pragma once

namespace rl {

// Seconds since local midnight, with the full resolution of the system clock.
double readClock();

}  // namespace rl
