// The keys of the terminal curses is set up for, as the program's keys
// (core/key.h): the sequences its description (terminfo) names, then those
// terminals commonly send besides.
#pragma once

namespace rl {

class KeyDecoder;

// Tells the decoder every sequence of those keys; the first definition of a
// sequence counts, so the terminal's own come first.
void addTerminalKeys(KeyDecoder& decoder);

}  // namespace rl
