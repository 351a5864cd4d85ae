// The rate model needs libftdi's chip types: built only with libftdi1.
#include "ports/ftdi_rate.h"

#ifdef RAVELOCK_HAVE_FTDI

#include <ftdi.h>

namespace rl {

namespace {

bool hChip(int t) { return t == TYPE_2232H || t == TYPE_4232H || t == TYPE_232H; }

// libftdi 1.5's ftdi_to_clkbits: the rate of the divisor of clk / clkDiv,
// in eighths, nearest to baud (integer parts below 2 special).
int clkbits(int baud, unsigned clk, int clkDiv) {
    const unsigned base = clk / static_cast<unsigned>(clkDiv);
    if (baud >= static_cast<int>(base)) return static_cast<int>(base);
    if (baud >= static_cast<int>(clk / static_cast<unsigned>(clkDiv + clkDiv / 2))) {
        return static_cast<int>(clk / static_cast<unsigned>(clkDiv + clkDiv / 2));
    }
    if (baud >= static_cast<int>(clk / static_cast<unsigned>(2 * clkDiv))) {
        return static_cast<int>(clk / static_cast<unsigned>(2 * clkDiv));
    }
    const unsigned sixteenths = clk * 16 / static_cast<unsigned>(clkDiv);
    const unsigned divisor = sixteenths / static_cast<unsigned>(baud);
    unsigned eighths = divisor & 1 ? divisor / 2 + 1 : divisor / 2;
    if (eighths > 0x20000) eighths = 0x1ffff;
    const unsigned rate = sixteenths / eighths;
    return static_cast<int>(rate & 1 ? rate / 2 + 1 : rate / 2);
}

}  // namespace

int ftdiGeneratorRate(int type, int baud) {
    if (hChip(type) && baud * 10 > static_cast<int>(120'000'000u / 0x3fff)) return clkbits(baud, 120'000'000u, 10);
    return clkbits(baud, 48'000'000u, 16);
}

bool ftdiTakesRate(int baud, int actual) {
    if (actual <= 0 || actual * 2 < baud) return false;
    return actual < baud ? actual * 21 >= baud * 20 : baud * 21 >= actual * 20;
}

FtdiTiming ftdiTimingFor(int type, unsigned long rate) {
    const unsigned long long fastest = hChip(type) ? 5 : 16;
    // The least argument: on H chips the least on their 120 MHz clock (4 x 184
    // is the first 4 x rate above libftdi's switch at 733); elsewhere the
    // least whose x 4 libftdi takes at the slowest divisor (183 a second).
    const long least = hChip(type) ? 184 : 44;
    for (unsigned repeat = 1;; ++repeat) {
        const unsigned long long budget = static_cast<unsigned long long>(rate) * repeat;
        for (long a = static_cast<long>(budget / (4 * fastest)); a >= least; --a) {
            const int g = ftdiGeneratorRate(type, static_cast<int>(4 * a));
            if (ftdiTakesRate(static_cast<int>(4 * a), g) && fastest * static_cast<unsigned long long>(g) <= budget) {
                return {static_cast<int>(a), g, repeat};
            }
        }
    }
}

}  // namespace rl

#endif  // RAVELOCK_HAVE_FTDI
