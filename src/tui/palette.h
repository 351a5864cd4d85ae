// The screen's colours by role: the one table of which console attribute
// (0..15) each part of the screens is drawn in, and the levels the display
// gives the palette entries it changes. Whatever writes on a screen sets its
// colour as console.setColor(colourOf(Colour::Notice)), never as a number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rl {

enum class Colour : uint8_t {
    Background,   // every cell's background, and what a clear leaves
    Text,         // the fields, the labels, the values and the info pages
    Frame,        // the shade bar, the dash row under it and the underscore row
    Title,        // the program's name in the shade bar
    FunctionBar,  // the keys on the bottom row
    Notice,       // the port's status on row 3, a warning or refusal on row 24
    Prompt,       // a value entry's prompt and what is typed into it
    Network,      // the rig's row 4 and the web panel's row 5
    Locked,       // "lock: LOCKED"
    NotLocked,    // "lock: NOT LOCKED" and "lock: UNKNOWN"
};

struct ColourEntry {
    Colour role;
    uint8_t attribute;  // drawn in colour pair attribute + 1: that colour on the background's
};

// In the order of Colour.
inline constexpr std::array kColourTable{
    ColourEntry{Colour::Background, 0},
    ColourEntry{Colour::Text, 7},
    ColourEntry{Colour::Frame, 14},
    ColourEntry{Colour::Title, 3},
    ColourEntry{Colour::FunctionBar, 3},
    ColourEntry{Colour::Notice, 14},
    ColourEntry{Colour::Prompt, 14},
    ColourEntry{Colour::Network, 3},
    ColourEntry{Colour::Locked, 10},
    ColourEntry{Colour::NotLocked, 12},
};

constexpr bool colourTableInOrder() {
    for (size_t i = 0; i < kColourTable.size(); ++i) {
        if (static_cast<size_t>(kColourTable[i].role) != i) return false;
    }
    return kColourTable.size() == static_cast<size_t>(Colour::NotLocked) + 1;
}
static_assert(colourTableInOrder(), "kColourTable has one entry per Colour, in the order of Colour");

// The console attribute a role is drawn in.
constexpr uint8_t colourOf(Colour role) { return kColourTable[static_cast<size_t>(role)].attribute; }

// The palette entries the display gives levels of its own (0..63 each), in
// the order it sets them; the rest keep the standard VGA colours (Text's 7
// is grey, Locked's 10 light green, NotLocked's 12 light red).
struct PaletteLevels {
    uint8_t attribute;
    uint8_t r, g, b;
};
inline constexpr PaletteLevels kDisplayPalette[] = {
    {colourOf(Colour::Frame), 50, 50, 0},       // ochre: also Notice and Prompt
    {colourOf(Colour::Title), 0, 50, 40},       // teal: also FunctionBar and Network
    {colourOf(Colour::Background), 0, 0, 45},   // dark blue
};

}  // namespace rl
