// The console's 16 palette colours as the terminal can show them: exactly
// where it can (redefinable colours with a way to restore them, or direct
// colour), otherwise as the nearest of its 256, 16 or 8 fixed colours. Each
// attribute a is colour pair a + 1: its colour on attribute 0's colour.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/text_console.h"

namespace rl {

enum class ColourMode {
    None,      // no colours: characters only
    Redefine,  // the terminal's colours are redefined to the palette
    Direct,    // colours given as 24-bit values
    Nearest,   // the nearest of the terminal's fixed colours
};

struct Rgb {
    int r, g, b;
};

class ColourMapping {
public:
    // Picks the mode the terminal allows, once curses is set up.
    void setUp();
    ColourMode mode() const { return mode_; }
    // Brings the colour pairs up to date with the console's palette (from
    // the first call on, only the colours that changed). Nothing before the
    // console's display mode is set.
    void apply(const TextConsole& con);
    // The colour pair a cell of attribute attr is drawn in: 0 (the
    // terminal's own colours) before the display mode is set or without
    // colours.
    short pairFor(uint8_t attr, bool modeSet) const {
        return (modeSet && mode_ != ColourMode::None) ? static_cast<short>((attr & 15) + 1) : 0;
    }

private:
    // Colour number shown for a palette entry (Direct and Nearest).
    int colourNumber(const PaletteEntry& p) const;

    ColourMode mode_ = ColourMode::None;
    int base_ = 0;  // Redefine: the first of the 16 colours taken over
    std::vector<std::pair<int, Rgb>> fixed_;
    bool pairsReady_ = false;
    std::array<PaletteEntry, 16> applied_{};
};

}  // namespace rl
