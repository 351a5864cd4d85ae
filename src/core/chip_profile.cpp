#include "core/chip_profile.h"

namespace rl {

SerialWord ChipWord::serial() const {
    SerialWord w;
    w.trig = trigger ? 1 : 0;
    const int high = bits > 16 ? bits - 16 : 0;
    if (high > 0) {
        w.groups[0] = {high, static_cast<float>(value >> 16)};
        w.groups[1] = {16, static_cast<float>(value & 0xFFFFu)};
        w.count = 2;
    } else {
        w.groups[0] = {bits, static_cast<float>(value & ((1u << bits) - 1u))};
        w.count = 1;
    }
    return w;
}

}  // namespace rl
