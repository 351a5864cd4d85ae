#include "net/rig_commands.h"

#include <array>
#include <optional>
#include <string>

#include "core/frequency_text.h"
#include "net/rig_dump.h"

namespace rl::rig {

namespace {

// The VFO names Hamlib 4.5 reads (rig_parse_vfo), and among them those that
// name this rig's one VFO.
constexpr std::array<const char*, 19> kVfoNames = {
    "VFOA", "VFOB",  "VFOC",  "currVFO", "VFO",  "MEM",  "Main",     "Sub",     "TX",  "RX",
    "MainA", "MainB", "MainC", "SubA",   "SubB", "SubC", "otherVFO", "AllVFOs", "None"};
constexpr std::array<const char*, 6> kOwnVfoNames = {"VFOA", "currVFO", "VFO", "Main", "RX", "TX"};

}  // namespace

Vfo vfoOf(std::string_view name) {
    for (const char* n : kOwnVfoNames) {
        if (name == n) return Vfo::Own;
    }
    for (const char* n : kVfoNames) {
        if (name == n) return Vfo::Other;
    }
    return Vfo::Unknown;
}

namespace {

// An argument that does not parse: refused, and the line ends with it.
int unparsed(Call& c) {
    c.endLine = true;
    return rprt::kInvalid;
}

int setFreq(Call& c, Values&) {
    const std::optional<double> hz = parseFrequencyHz(c.args[0]);
    if (!hz) return unparsed(c);
    return c.target.setFrequency(fsOfHz(*hz));
}

int getFreq(Call& c, Values& v) {
    v.emplace_back("Frequency", std::to_string(c.target.frequencyMadeHz()));
    return rprt::kOk;
}

int setVfo(Call& c, Values&) {
    switch (vfoOf(c.args[0])) {
        case Vfo::Own: return rprt::kOk;
        case Vfo::Other: return rprt::kNotAvailable;
        default: return unparsed(c);
    }
}

int getVfo(Call&, Values& v) {
    v.emplace_back("VFO", "VFOA");
    return rprt::kOk;
}

int setSplitVfo(Call& c, Values&) {
    const std::optional<long> split = parseDecimalInteger(c.args[0]);
    if (!split || vfoOf(c.args[1]) == Vfo::Unknown) return unparsed(c);
    return *split == 0 ? rprt::kOk : rprt::kNotAvailable;
}

int getSplitVfo(Call&, Values& v) {
    v.emplace_back("Split", "0");
    v.emplace_back("TX VFO", "VFOA");
    return rprt::kOk;
}

int setMode(Call& c, Values&) {
    if (!parseDecimalInteger(c.args[1])) return unparsed(c);
    // The synthesizer has no mode: it answers as an FM rig whose passband is
    // its own, and takes FM with any passband.
    return c.args[0] == "FM" ? rprt::kOk : rprt::kNotAvailable;
}

int getMode(Call&, Values& v) {
    v.emplace_back("Mode", "FM");
    v.emplace_back("Passband", "0");
    return rprt::kOk;
}

int setPtt(Call& c, Values&) {
    const std::optional<long> ptt = parseDecimalInteger(c.args[0]);
    if (!ptt) return unparsed(c);
    if (*ptt < 0 || *ptt > 3) return rprt::kInvalid;
    return *ptt == 0 ? rprt::kOk : rprt::kNotAvailable;  // no transmitter to key
}

int getPtt(Call&, Values& v) {
    v.emplace_back("PTT", "0");
    return rprt::kOk;
}

int setVfoOpt(Call& c, Values&) {
    const std::optional<long> on = parseDecimalInteger(c.args[0]);
    if (!on) return unparsed(c);
    if (*on != 0 && *on != 1) return rprt::kInvalid;
    c.vfoMode = *on == 1;
    return rprt::kOk;
}

int setLockMode(Call& c, Values&) {
    const std::optional<long> lock = parseDecimalInteger(c.args[0]);
    if (!lock) return unparsed(c);
    if (*lock == 0) return rprt::kOk;
    return *lock == 1 ? rprt::kNotAvailable : rprt::kInvalid;  // nothing to lock
}

int getLockMode(Call& c, Values&) {
    // As Hamlib 4.5 answers it: the end record in every form, and the value
    // record ended by a line end.
    Reply& r = c.reply;
    r.header("get_lock_mode", c.echo);
    r.raw() += r.form().extended ? "Locked: 0\n" : "0\n";
    r.rprt(rprt::kOk);
    return rprt::kOk;
}

int getInfo(Call& c, Values& v) {
    // No separator a client may ask for (, ; |) and no colon: the line reads
    // as one record in every form.
    v.emplace_back("Info", "Ravelock " + c.identity.version + " PLL synthesizer with one VFO in FM and no transmitter");
    return rprt::kOk;
}

int quit(Call& c, Values&) {
    c.reply.rprt(rprt::kOk);
    c.close = true;
    return rprt::kOk;
}

int chkVfo(Call& c, Values&) {
    // As Hamlib 4.5 answers it: no echo and no end record, also when
    // extended; a separator other than a line end is followed by one.
    Reply& r = c.reply;
    const char* mode = c.vfoMode ? "1" : "0";
    if (!r.form().extended) {
        r.raw() += std::string(mode) + "\n";
    } else {
        r.raw() += std::string("ChkVFO: ") + mode + "\n";
        if (r.form().sep != '\n') r.raw() += '\n';
    }
    return rprt::kOk;
}

int getPowerstat(Call& c, Values&) {
    // As Hamlib 4.5 answers it: the value record ends in a line end in
    // every form.
    Reply& r = c.reply;
    if (!r.form().extended) {
        r.raw() += "1\n";
        return rprt::kOk;
    }
    r.header("get_powerstat", c.echo);
    r.raw() += "Power Status: 1\n";
    r.rprt(rprt::kOk);
    return rprt::kOk;
}

int dumpState(Call& c, Values&) {
    Reply& r = c.reply;
    r.header("dump_state", c.echo);
    r.raw() += dumpStateText(c.target, c.identity);
    if (r.form().extended) r.rprt(rprt::kOk);
    return rprt::kOk;
}

int dumpCaps(Call& c, Values&) {
    Reply& r = c.reply;
    r.header("dump_caps", c.echo);
    r.raw() += dumpCapsText(c.target, c.identity);
    r.rprt(rprt::kOk);
    return rprt::kOk;
}

constexpr Command kCommands[] = {
    {'F', "set_freq", 1, kSet, true, setFreq},
    {'f', "get_freq", 0, kGet, true, getFreq},
    {'V', "set_vfo", 1, kSet, false, setVfo},
    {'v', "get_vfo", 0, kGet, false, getVfo},
    {'S', "set_split_vfo", 2, kSet, true, setSplitVfo},
    {'s', "get_split_vfo", 0, kGet, true, getSplitVfo},
    {'M', "set_mode", 2, kSet, true, setMode},
    {'m', "get_mode", 0, kGet, true, getMode},
    {'T', "set_ptt", 1, kSet, true, setPtt},
    {'t', "get_ptt", 0, kGet, true, getPtt},
    {'_', "get_info", 0, kGet, false, getInfo},
    {0, "set_vfo_opt", 1, kSet, false, setVfoOpt},
    {0, "chk_vfo", 0, kSpecial, false, chkVfo},
    {0, "set_lock_mode", 1, kSet, false, setLockMode},
    {0, "get_lock_mode", 0, kSpecial, false, getLockMode},
    {0, "get_powerstat", 0, kSpecial, false, getPowerstat},
    {0, "dump_state", 0, kSpecial, false, dumpState},
    {'1', "dump_caps", 0, kSpecial, false, dumpCaps},
    {'q', "", 0, kSpecial, false, quit},
    {'Q', "", 0, kSpecial, false, quit},
};

}  // namespace

const Command* findShort(char c) {
    for (const Command& cmd : kCommands) {
        if (cmd.shortName != 0 && cmd.shortName == c) return &cmd;
    }
    return nullptr;
}

const Command* findLong(std::string_view name) {
    for (const Command& cmd : kCommands) {
        if (*cmd.longName != 0 && name == cmd.longName) return &cmd;
    }
    return nullptr;
}

}  // namespace rl::rig
