// The ftdi port's rate model: how fast an FTDI adapter in asynchronous
// bit-bang mode puts out line states for the rate libftdi is given, and the
// setting that gives no more than --rate states a second.
//
// Line states. --rate=R is the most line states a second. Once bit-bang
// mode is on, libftdi multiplies the rate it is given by 4 and programs the
// nearest divisor of the chip's baud generator; FTDI's documents have the
// chip put out bit-bang writes at up to 16 times the generator's rate on the
// FT232R, FT2232D and FT-X (the BM, with the same generator, is taken as
// they are), 5 times on the FT2232H, FT4232H and FT232H, and sustained
// streams run at about 4 times. So the generator is
// set so that the fastest multiple gives no more than R states a second,
// each state byte repeated k times where the generator cannot go slower; a
// state then lasts from 1/R to about 4/R on FT232R-class chips and to 1.25/R
// on the H chips. H chips are kept on their 120 MHz clock (libftdi switches
// to the 48 MHz one for 4 x rates below 733). The time the bytes take to
// leave is reckoned at the slowest multiple, 4.
#pragma once

#include <chrono>

namespace rl {

// The most line states a second --rate takes and its default: no state
// shorter than 4 us, twice the 2 us the synthesizer needs.
inline constexpr unsigned long kFtdiFastestRate = 250'000;
inline constexpr unsigned long kFtdiSlowestRate = 50;
inline constexpr std::chrono::nanoseconds kFtdiShortestState{2000};
static_assert(std::chrono::nanoseconds(std::chrono::seconds(1)).count() / kFtdiFastestRate >=
                  static_cast<unsigned long>(kFtdiShortestState.count()),
              "the fastest rate keeps every state at least the 2 us the chip needs");

// How libftdi 1.5 programs the baud generator, as the rate is worked out
// from it (checked against the library itself by a test). The generator's
// rate for a rate baud asked of it (in bit-bang mode the argument of
// ftdi_set_baudrate times 4), for a chip of libftdi's ftdi_chip_type:
// ftdi_convert_baudrate.
int ftdiGeneratorRate(int chipType, int baud);
// Whether libftdi takes that rate: it refuses one its divisor misses by
// more than about 5 %.
bool ftdiTakesRate(int baud, int actual);

// The setting for a rate on a chip of libftdi's ftdi_chip_type.
struct FtdiTiming {
    int argument = 0;   // for ftdi_set_baudrate
    int generator = 0;  // the rate the generator then runs at
    unsigned repeat = 1;  // times each state byte is sent
};
// The fastest setting at which the fastest multiple of the generator's rate
// puts out no more than rate states a second, each state byte sent repeat
// times; repeat is the least that reaches below the generator's slowest
// setting.
FtdiTiming ftdiTimingFor(int chipType, unsigned long rate);

}  // namespace rl
