// The settings line the program writes for its defaults (and reads back as
// them): pllset.dat as a first run leaves it.
#pragma once

namespace rl::test {

inline constexpr const char* kDefaultLine = "500,0,12.8000001907349,10,.1,1,632,1024\r\n";
// The defaults with a tenth of a second between hops (twait 0.1 instead of
// 1), for the runs that hop without being about how long a dwell lasts.
inline constexpr const char* kShortDwellLine = "500,0,12.8000001907349,10,.1,.1,632,1024\r\n";

}  // namespace rl::test
