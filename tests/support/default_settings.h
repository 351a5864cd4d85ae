// The settings line the program writes for its defaults (and reads back as
// them): pllset.dat as a first run leaves it.
#pragma once

namespace rl::test {

inline constexpr const char* kDefaultLine = "500,0,12.8000001907349,10,.1,1,632,1024\r\n";

}  // namespace rl::test
