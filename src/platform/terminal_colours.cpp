#include "platform/terminal_colours.h"

#include "platform/terminfo.h"
#include "platform/curses_api.h"

namespace rl {

namespace {

int to8Bit(int level) { return (level * 255 + 31) / 63; }
// On the 0..1000 scale of init_color, chosen so that a terminal taking it to
// 8 bits, rounding either way, gets to8Bit(level).
int to1000(int level) { return (to8Bit(level) * 1000 + 254) / 255; }

// The colours a terminal without redefinable colours offers, as it usually
// shows them: the 6 x 6 x 6 cube and the grey ramp of 256-colour terminals
// (the first 16 are left out: users often change them), or the eight or
// sixteen basic colours.
std::vector<std::pair<int, Rgb>> fixedColours(int count) {
    std::vector<std::pair<int, Rgb>> list;
    if (count >= 256) {
        static constexpr int cube[6] = {0, 95, 135, 175, 215, 255};
        for (int i = 0; i < 216; ++i) list.push_back({16 + i, {cube[i / 36], cube[(i / 6) % 6], cube[i % 6]}});
        for (int i = 0; i < 24; ++i) list.push_back({232 + i, {8 + 10 * i, 8 + 10 * i, 8 + 10 * i}});
        return list;
    }
    const int n = count >= 16 ? 16 : 8;
    for (int i = 0; i < n; ++i) {
        const int on = i >= 8 ? 255 : 170, off = i >= 8 ? 85 : 0;
        list.push_back({i, {(i & 1) ? on : off, (i & 2) ? on : off, (i & 4) ? on : off}});
    }
    return list;
}

}  // namespace

void ColourMapping::setUp() {
    if (!has_colors() || start_color() == ERR) return;
    use_default_colors();
    if (COLOR_PAIRS < 17 || COLORS < 8) return;
    if (COLORS >= 0x1000000 && tigetflag("RGB") > 0) {
        mode_ = ColourMode::Direct;
    } else if (can_change_color() && COLORS >= 16 && hasCapability("oc")) {
        // Only when the terminal can be given its own colours back.
        mode_ = ColourMode::Redefine;
        base_ = COLORS >= 32 ? 16 : 0;
    } else {
        mode_ = ColourMode::Nearest;
        fixed_ = fixedColours(COLORS);
    }
}

int ColourMapping::colourNumber(const PaletteEntry& p) const {
    const int r = to8Bit(p.r), g = to8Bit(p.g), b = to8Bit(p.b);
    if (mode_ == ColourMode::Direct) {
        const int v = (r << 16) | (g << 8) | b;
        return v < 8 ? 0x010101 : v;  // 0..7 would be taken as the basic colours
    }
    int best = 0;
    long bestDistance = -1;
    for (const auto& [number, c] : fixed_) {
        const long d = static_cast<long>(c.r - r) * (c.r - r) + static_cast<long>(c.g - g) * (c.g - g) +
                       static_cast<long>(c.b - b) * (c.b - b);
        if (bestDistance < 0 || d < bestDistance) {
            best = number;
            bestDistance = d;
        }
    }
    return best;
}

void ColourMapping::apply(const TextConsole& con) {
    if (mode_ == ColourMode::None || !con.displayModeSet()) return;
    std::array<bool, 16> changed{};
    for (int a = 0; a < 16; ++a) changed[static_cast<size_t>(a)] = !pairsReady_ || con.palette(a) != applied_[static_cast<size_t>(a)];
    if (mode_ == ColourMode::Redefine) {
        for (int a = 0; a < 16; ++a) {
            if (!changed[static_cast<size_t>(a)]) continue;
            const PaletteEntry p = con.palette(a);
            init_color(static_cast<short>(base_ + a), static_cast<short>(to1000(p.r)),
                       static_cast<short>(to1000(p.g)), static_cast<short>(to1000(p.b)));
        }
        if (!pairsReady_) {
            for (int a = 0; a < 16; ++a) init_extended_pair(a + 1, base_ + a, base_);
        }
    } else {
        const int background = colourNumber(con.palette(0));
        for (int a = 0; a < 16; ++a) {
            if (changed[static_cast<size_t>(a)] || changed[0]) {
                init_extended_pair(a + 1, colourNumber(con.palette(a)), background);
            }
        }
    }
    for (int a = 0; a < 16; ++a) applied_[static_cast<size_t>(a)] = con.palette(a);
    pairsReady_ = true;
}

}  // namespace rl
