// The four port lines the synthesizer is loaded through, and what each of
// them is wherever it appears: its bit in the parallel port's data-register
// byte, its pin on an FTDI adapter when --pins does not say otherwise, its
// identifier and name in a VCD file, and its name in --pins and in messages.
// Every part of the program that names a line takes it from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rl {

// In the order of --pins, of the VCD declarations and of every table
// indexed by line.
enum class Line : uint8_t { Data, Clock, Enable, Trigg };
inline constexpr size_t kLineCount = 4;
inline constexpr std::array<Line, kLineCount> kLines{Line::Data, Line::Clock, Line::Enable, Line::Trigg};

struct LineTraits {
    uint8_t portBit;      // value in the data-register byte: Data 16 (D4, pin 6) ...
    int ftdiBit;          // default FTDI pin D0..D7: the parallel port's own wiring
    char vcdId;           // identifier code in a VCD file
    const char* vcdName;  // wire name in a VCD file
    const char* name;     // in --pins and in messages
};

inline constexpr std::array<LineTraits, kLineCount> kLineTraits{{
    {16, 4, 'd', "Data", "data"},     // D4, pin 6
    {8, 3, 'c', "Clock", "clock"},    // D3, pin 5
    {2, 1, 'e', "Enable", "enable"},  // D1, pin 3
    {1, 0, 't', "Trigg", "trigg"},    // D0, pin 2: trigger for an oscilloscope
}};

constexpr size_t lineIndex(Line line) { return static_cast<size_t>(line); }
constexpr const LineTraits& traitsOf(Line line) { return kLineTraits[lineIndex(line)]; }
constexpr uint8_t portBit(Line line) { return traitsOf(line).portBit; }
constexpr const char* lineName(Line line) { return traitsOf(line).name; }

// The levels of the four lines in one write, high = true.
struct LineLevels {
    std::array<bool, kLineCount> high{};  // in Line order
    constexpr bool operator[](Line line) const { return high[lineIndex(line)]; }
    constexpr bool& operator[](Line line) { return high[lineIndex(line)]; }
    bool operator==(const LineLevels&) const = default;
};

// The lines of a data-register byte; bits of no line are ignored.
constexpr LineLevels linesOfByte(uint8_t byte) {
    LineLevels levels;
    for (Line line : kLines) levels[line] = (byte & portBit(line)) != 0;
    return levels;
}

// The data-register byte of four line levels: the inverse of linesOfByte.
constexpr uint8_t byteOfLines(const LineLevels& levels) {
    uint8_t byte = 0;
    for (Line line : kLines) {
        if (levels[line]) byte = static_cast<uint8_t>(byte | portBit(line));
    }
    return byte;
}

}  // namespace rl
