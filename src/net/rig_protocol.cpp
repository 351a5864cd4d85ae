#include "net/rig_protocol.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <utility>
#include <vector>

#include "core/chip_model.h"
#include "core/divider.h"
#include "core/numeric.h"
#include "core/runtime_error.h"

namespace rl {

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

std::optional<double> parseFrequencyHz(std::string_view token) {
    if (token.empty() || token.size() > 400) return std::nullopt;
    // The C locale whatever the program's own is: a client always writes a
    // decimal point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string text(token);
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

double fsOfHz(double hz) { return static_cast<double>(static_cast<ext>(hz) / static_cast<ext>(1000000)); }

long long hzOfMHz(double mhz) {
    const ext hz = static_cast<ext>(mhz) * static_cast<ext>(1000000);
    if (!std::isfinite(hz) || std::fabs(hz) > 9.0e18L) return 0;
    return std::llround(hz);
}

bool chipTakes(const Settings& settings, double fs) {
    Settings s = settings;
    s.fs = fs;
    try {
        const DividerSet d = computeDividerSet(s);
        return rangeWarning(s.R, d.N, d.A).empty();
    } catch (const RuntimeError&) {
        return false;
    }
}

std::optional<TuningSpan> tuningSpan(const Settings& s) {
    if (s.R < kChipRMin || s.R > kChipRMax) return std::nullopt;
    try {
        const double fref = computeFref(s.fo, s.R);  // kHz
        const double low = computeFsact(127, 0, s.R, s.fo, s.fi);
        const double high = computeFsact(kChipNMax, kChipAMax, s.R, s.fo, s.fi);
        if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(fref) || fref <= 0) return std::nullopt;
        TuningSpan span;
        span.lowHz = static_cast<double>(hzOfMHz(std::min(low, high)));
        span.highHz = static_cast<double>(hzOfMHz(std::max(low, high)));
        span.stepHz = static_cast<double>(static_cast<ext>(fref) * 1000);
        return span;
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

bool validUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int more;
        uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            cp = b & 0x07;
        } else {
            return false;  // a continuation byte first, C0/C1 (overlong) or above F4
        }
        if (i + static_cast<size_t>(more) >= text.size()) return false;  // cut short
        for (int k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000)) return false;  // overlong
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;                              // surrogate
        if (cp > 0x10FFFF) return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Replies
// ---------------------------------------------------------------------------

namespace {

// How a command asked to be answered: plainly, or in the extended form with
// its records ended by sep ('\n' for '+').
struct Form {
    bool extended = false;
    char sep = '\n';
};

class Reply {
public:
    Reply(std::string& out, Form form) : out_(out), form_(form) {}
    const Form& form() const { return form_; }
    // The echo of the command that opens an extended reply.
    void header(std::string_view longName, const std::vector<std::string_view>& args) {
        if (!form_.extended) return;
        out_ += longName;
        out_ += ':';
        for (std::string_view a : args) {
            out_ += ' ';
            out_ += a;
        }
        out_ += form_.sep;
    }
    void value(std::string_view key, std::string_view text) {
        if (form_.extended) {
            out_ += key;
            out_ += ": ";
            out_ += text;
            out_ += form_.sep;
        } else {
            out_ += text;
            out_ += '\n';
        }
    }
    void rprt(int code) {
        out_ += "RPRT ";
        out_ += std::to_string(code);
        out_ += '\n';
    }
    std::string& raw() { return out_; }

private:
    std::string& out_;
    Form form_;
};

constexpr int kGet = 0, kSet = 1, kSpecial = 2;

// What a command handler works with.
struct Call {
    RigTarget& target;
    const RigIdentity& identity;
    const std::vector<std::string_view>& args;
    Reply& reply;
    bool close = false;
};

// A get fills values and returns its code; a set returns its code; a special
// command writes its whole reply.
using Values = std::vector<std::pair<const char*, std::string>>;
using Handler = int (*)(Call& call, Values& values);

struct Command {
    char shortName;  // 0: long form only
    const char* longName;
    int args;
    int kind;
    Handler run;
};

constexpr std::array<const char*, 16> kVfoNames = {"VFOA",  "VFOB",  "VFOC",  "currVFO", "VFO",  "MEM",
                                                   "Main",  "Sub",   "TX",    "RX",      "MainA", "MainB",
                                                   "MainC", "SubA",  "SubB",  "SubC"};

// 0: a VFO this rig has (VFOA, the current one); kNotAvailable: a VFO Hamlib
// names that the synthesizer lacks; kInvalid: not a VFO name.
int vfoCode(std::string_view name) {
    if (name == "VFOA" || name == "currVFO") return rprt::kOk;
    for (const char* n : kVfoNames) {
        if (name == n) return rprt::kNotAvailable;
    }
    return rprt::kInvalid;
}

std::optional<long> parseInteger(std::string_view token) {
    if (token.empty() || token.size() > 20) return std::nullopt;
    const std::string text(token);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

std::string fixed6(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

int setFreq(Call& c, Values&) {
    const std::optional<double> hz = parseFrequencyHz(c.args[0]);
    if (!hz) return rprt::kInvalid;
    return c.target.setFrequency(fsOfHz(*hz));
}

int getFreq(Call& c, Values& v) {
    v.emplace_back("Frequency", std::to_string(hzOfMHz(c.target.frequencyMade())));
    return rprt::kOk;
}

int setVfo(Call& c, Values&) { return vfoCode(c.args[0]); }

int getVfo(Call&, Values& v) {
    v.emplace_back("VFO", "VFOA");
    return rprt::kOk;
}

int setSplitVfo(Call& c, Values&) {
    const std::optional<long> split = parseInteger(c.args[0]);
    const int vfo = vfoCode(c.args[1]);
    if (!split || vfo == rprt::kInvalid) return rprt::kInvalid;
    return *split == 0 ? rprt::kOk : rprt::kNotAvailable;
}

int getSplitVfo(Call&, Values& v) {
    v.emplace_back("Split", "0");
    v.emplace_back("TX VFO", "VFOA");
    return rprt::kOk;
}

int setMode(Call& c, Values&) {
    if (!parseInteger(c.args[1])) return rprt::kInvalid;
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
    const std::optional<long> ptt = parseInteger(c.args[0]);
    if (!ptt || *ptt < 0 || *ptt > 3) return rprt::kInvalid;
    return *ptt == 0 ? rprt::kOk : rprt::kNotAvailable;  // no transmitter to key
}

int getPtt(Call&, Values& v) {
    v.emplace_back("PTT", "0");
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
    if (!r.form().extended) {
        r.raw() += "0\n";
    } else {
        r.raw() += "ChkVFO: 0\n";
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
    r.header("get_powerstat", c.args);
    r.raw() += "Power Status: 1\n";
    r.rprt(rprt::kOk);
    return rprt::kOk;
}

// The body of \dump_state up to the feature masks, line for line as
// rigctld lays it out.
std::string stateBody(const RigTarget& target) {
    std::string s;
    s += "1\n";  // protocol version
    s += "1\n";  // rig model: Hamlib's generic one
    s += "0\n";  // ITU region
    const std::optional<TuningSpan> span = tuningSpan(target.settings());
    std::string range;
    if (span) {
        range = fixed6(span->lowHz) + " " + fixed6(span->highHz) + " 0x20 -1 -1 0x1 0x1\n";
    }
    s += range;  // receive ranges
    s += "0 0 0 0 0 0 0\n";
    s += range;  // transmit ranges
    s += "0 0 0 0 0 0 0\n";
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
    return s;
}

int dumpState(Call& c, Values&) {
    Reply& r = c.reply;
    r.header("dump_state", c.args);
    r.raw() += stateBody(c.target);
    if (r.form().extended) {
        r.rprt(rprt::kOk);
        return rprt::kOk;
    }
    r.raw() +=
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
    r.raw() += "rigctld_version=Ravelock " + c.identity.version + "\n";
    r.raw() +=
        "agc_levels=\n"
        "ctcss_list=\n"
        "dcs_list=\n"
        "done\n";
    return rprt::kOk;
}

int dumpCaps(Call& c, Values&) {
    Reply& r = c.reply;
    r.header("dump_caps", c.args);
    std::string& o = r.raw();
    o += "Caps dump for model: 1\n";
    o += "Model name:\tRavelock PLL synthesizer\n";
    o += "Mfg name:\tRavelock\n";
    o += "Backend version:\t" + c.identity.version + "\n";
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
    const std::optional<TuningSpan> span = tuningSpan(c.target.settings());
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
    o += "\nOverall backend warnings: 0   \n";
    r.rprt(rprt::kOk);
    return rprt::kOk;
}

constexpr Command kCommands[] = {
    {'F', "set_freq", 1, kSet, setFreq},
    {'f', "get_freq", 0, kGet, getFreq},
    {'V', "set_vfo", 1, kSet, setVfo},
    {'v', "get_vfo", 0, kGet, getVfo},
    {'S', "set_split_vfo", 2, kSet, setSplitVfo},
    {'s', "get_split_vfo", 0, kGet, getSplitVfo},
    {'M', "set_mode", 2, kSet, setMode},
    {'m', "get_mode", 0, kGet, getMode},
    {'T', "set_ptt", 1, kSet, setPtt},
    {'t', "get_ptt", 0, kGet, getPtt},
    {0, "chk_vfo", 0, kSpecial, chkVfo},
    {0, "get_powerstat", 0, kSpecial, getPowerstat},
    {0, "dump_state", 0, kSpecial, dumpState},
    {'1', "dump_caps", 0, kSpecial, dumpCaps},
    {'q', "", 0, kSpecial, quit},
    {'Q', "", 0, kSpecial, quit},
};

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

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The characters that ask for an extended reply: punctuation except those
// rigctld keeps for other uses.
bool isExtendedPrefix(char c) {
    return std::ispunct(static_cast<unsigned char>(c)) != 0 && c != '\\' && c != '?' && c != '_' && c != '#';
}

}  // namespace

// ---------------------------------------------------------------------------
// Session
// ---------------------------------------------------------------------------

RigSession::RigSession(RigTarget& target, RigIdentity identity) : target_(target), identity_(std::move(identity)) {}

void RigSession::feed(std::string_view bytes) {
    if (closing_ || inputEnded_) return;
    if (pos_ > 0 && pos_ == in_.size()) {
        in_.clear();
        pos_ = 0;
    }
    in_.append(bytes);
}

void RigSession::endOfInput() { inputEnded_ = true; }

void RigSession::close() {
    closing_ = true;
    in_.clear();
    pos_ = 0;
    line_.clear();
    inLine_ = false;
}

void RigSession::protocolError(std::string& out) {
    out += "RPRT -8\n";
    close();
}

bool RigSession::waiting() const {
    if (closing_) return false;
    return inLine_ || std::string_view(in_).substr(pos_).find('\n') != std::string_view::npos;
}

void RigSession::answer(std::string& out, size_t outLimit, size_t lines) {
    size_t begun = 0;
    while (!closing_ && out.size() < outLimit) {
        if (!inLine_) {
            if (begun == lines) break;
            const std::string_view rest = std::string_view(in_).substr(pos_);
            const size_t nl = rest.find('\n');
            if (nl == std::string_view::npos) {
                // An unfinished line: refused as soon as it is known to be bad.
                if (rest.size() > kMaxLineBytes || rest.find('\0') != std::string_view::npos) {
                    protocolError(out);
                } else if (inputEnded_) {
                    // A command cut off by the end of the connection is not
                    // carried out: it may be short of digits.
                    closing_ = true;
                }
                break;
            }
            const std::string_view text = rest.substr(0, nl);
            pos_ += nl + 1;
            if (text.size() > kMaxLineBytes || text.find('\0') != std::string_view::npos || !validUtf8(text)) {
                protocolError(out);
                break;
            }
            line_.assign(text);
            cursor_ = 0;
            inLine_ = true;
            ++begun;
        }
        if (!command(out)) inLine_ = false;
    }
    // Keep the buffer from growing with answered lines.
    if (pos_ > 0 && pos_ >= in_.size() / 2) {
        in_.erase(0, pos_);
        pos_ = 0;
    }
}

bool RigSession::command(std::string& out) {
    const std::string_view text = line_;
    size_t& i = cursor_;
    auto skipSpace = [&] {
        while (i < text.size() && isSpace(text[i])) ++i;
    };
    auto token = [&]() -> std::string_view {
        const size_t start = i;
        while (i < text.size() && !isSpace(text[i])) ++i;
        return text.substr(start, i - start);
    };

    // A line may hold several commands, as rigctld reads them ("f v"); this
    // is the one at the cursor.
    skipSpace();
    if (i >= text.size() || text[i] == '#') return false;
    Form form;
    if (isExtendedPrefix(text[i])) {
        form.extended = true;
        form.sep = text[i] == '+' ? '\n' : text[i];
        ++i;
        skipSpace();
        if (i >= text.size()) return false;
    }
    Reply reply(out, form);
    const Command* cmd = nullptr;
    std::string_view name;
    if (text[i] == '\\') {
        ++i;
        name = token();
        cmd = findLong(name);
    } else {
        const char c = text[i];
        ++i;
        cmd = (static_cast<unsigned char>(c) < 0x80) ? findShort(c) : nullptr;
    }
    if (!cmd) {
        // Not a command of this rig. Its arguments are unknown, so the
        // rest of the line goes with it.
        if (form.extended && !name.empty()) reply.header(name, {});
        reply.rprt(rprt::kNotAvailable);
        return false;
    }

    std::vector<std::string_view> args;
    for (int a = 0; a < cmd->args; ++a) {
        skipSpace();
        if (i >= text.size()) break;
        args.push_back(token());
    }
    if (static_cast<int>(args.size()) < cmd->args) {
        reply.header(cmd->longName, args);
        reply.rprt(rprt::kInvalid);
        return false;
    }

    Call call{target_, identity_, args, reply};
    Values values;
    switch (cmd->kind) {
        case kGet: {
            const int code = cmd->run(call, values);
            reply.header(cmd->longName, args);
            if (code == rprt::kOk) {
                for (const auto& [key, text] : values) reply.value(key, text);
            }
            if (form.extended || code != rprt::kOk) reply.rprt(code);
            break;
        }
        case kSet: {
            const int code = cmd->run(call, values);
            reply.header(cmd->longName, args);
            reply.rprt(code);
            break;
        }
        default:
            cmd->run(call, values);
            break;
    }
    if (call.close) {
        close();
        return false;
    }
    return true;
}

}  // namespace rl
