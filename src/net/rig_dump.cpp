#include "net/rig_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace rl::rig {

namespace {

std::string fixed6(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

}  // namespace

std::string dumpStateText(const RigTarget& target, const RigIdentity& identity) {
    std::string s;
    s += "1\n";  // protocol version
    s += "1\n";  // rig model: Hamlib's generic one
    s += "0\n";  // ITU region
    const std::optional<TuningSpan> span = target.span();
    if (span) {
        // One receive range, gaps included (a set in a gap is refused).
        s += fixed6(span->lowHz) + " " + fixed6(span->highHz) + " 0x20 -1 -1 0x1 0x1\n";
    }
    s += "0 0 0 0 0 0 0\n";
    s += "0 0 0 0 0 0 0\n";  // transmit ranges: none
    if (span) {
        char step[64];
        std::snprintf(step, sizeof step, "0x20 %lld\n", std::max(1LL, std::llround(span->stepHz)));
        s += step;  // tuning steps
    }
    s += "0 0\n";
    s += "0 0\n";  // filters: none
    s += "0\n0\n0\n";  // max RIT, XIT, IF shift
    s += "0\n";        // announces
    s += "\n\n";       // preamplifiers, attenuators: none
    s += "0x0\n0x0\n0x0\n0x0\n0x0\n0x0\n";  // get/set func, level, parm
    s +=
        "vfo_ops=0x0\n"
        "ptt_type=0x0\n"
        "targetable_vfo=0x0\n"
        "has_set_vfo=0\n"
        "has_get_vfo=1\n"
        "has_set_freq=1\n"
        "has_get_freq=1\n"
        "has_set_conf=0\n"
        "has_get_conf=0\n"
        "has_power2mW=0\n"
        "has_mW2power=0\n"
        "timeout=0\n"
        "rig_model=1\n";
    // No AGC levels, CTCSS tones or DCS codes: rigctld's empty lines for
    // them are left out, as every client reads them as invalid.
    s += "rigctld_version=Ravelock " + identity.version + "\n";
    s += "done\n";
    return s;
}

std::string dumpCapsText(const RigTarget& target, const RigIdentity& identity) {
    std::string o;
    o += "Caps dump for model: 1\n";
    o += "Model name:\tRavelock PLL synthesizer\n";
    o += "Mfg name:\tRavelock\n";
    o += "Backend version:\t" + identity.version + "\n";
    o += "Backend copyright:\t\n";
    o += "Backend status:\tStable\n";
    o += "Rig type:\tOther \n";
    o += "PTT type:\tNone\n";
    o += "DCD type:\tNone\n";
    o += "Port type:\tNetwork link\n";
    o += "Has targetable VFO: N\n";
    o += "Mode list: FM \n";
    o += "VFO list: VFOA \n";
    o += "RX ranges #1 for Ravelock:\n";
    const std::optional<TuningSpan> span = target.span();
    if (span) {
        char line[160];
        std::snprintf(line, sizeof line, "\t%.0f Hz - %.0f Hz\n\t\tVFO list: VFOA \n\t\tMode list: FM \n", span->lowHz,
                      span->highHz);
        o += line;
    }
    o += "Tuning steps:\n";
    if (span) {
        char line[96];
        std::snprintf(line, sizeof line, "\t%.1f Hz:   \tFM \n", span->stepHz);
        o += line;
    }
    o += "Can set Frequency:\tY\n";
    o += "Can get Frequency:\tY\n";
    o += "Can set Mode:\tY\n";
    o += "Can get Mode:\tY\n";
    o += "Can set VFO:\tY\n";
    o += "Can get VFO:\tY\n";
    o += "Can set PTT:\tY\n";
    o += "Can get PTT:\tY\n";
    o += "Can set Split VFO:\tY\n";
    o += "Can get Split VFO:\tY\n";
    o += "Can get Power Stat:\tY\n";
    o += "Can get Info:\tY\n";
    o += "\nOverall backend warnings: 0   \n";
    return o;
}

}  // namespace rl::rig
