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

#include "core/numeric.h"
#include "core/runtime_error.h"
#include "core/text_codec.h"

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

bool validUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8(text.substr(i));
        if (c.kind != Utf8Char::Kind::Complete) return false;
        i += c.length;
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

using Args = std::vector<std::string_view>;

class Reply {
public:
    Reply(std::string& out, Form form) : out_(out), form_(form) {}
    const Form& form() const { return form_; }
    // The echo of the command that opens an extended reply.
    void header(std::string_view longName, const Args& args) {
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
    const Args& args;  // the command's own arguments (without the VFO of VFO mode)
    const Args& echo;  // every argument as sent, for the extended reply
    Reply& reply;
    bool& vfoMode;
    bool close = false;
    bool endLine = false;  // an argument did not parse: the rest of the line goes with it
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
    bool takesVfo;  // in VFO mode, a VFO name before the arguments
    Handler run;
};

// The VFO names Hamlib 4.5 reads (rig_parse_vfo), and among them those that
// name this rig's one VFO.
constexpr std::array<const char*, 19> kVfoNames = {
    "VFOA", "VFOB",  "VFOC",  "currVFO", "VFO",  "MEM",  "Main",     "Sub",     "TX",  "RX",
    "MainA", "MainB", "MainC", "SubA",   "SubB", "SubC", "otherVFO", "AllVFOs", "None"};
constexpr std::array<const char*, 6> kOwnVfoNames = {"VFOA", "currVFO", "VFO", "Main", "RX", "TX"};

enum class Vfo { Own, Other, Unknown };

Vfo vfoOf(std::string_view name) {
    for (const char* n : kOwnVfoNames) {
        if (name == n) return Vfo::Own;
    }
    for (const char* n : kVfoNames) {
        if (name == n) return Vfo::Other;
    }
    return Vfo::Unknown;
}

// An argument that does not parse: refused, and the line ends with it.
int unparsed(Call& c) {
    c.endLine = true;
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
    const std::optional<long> split = parseInteger(c.args[0]);
    if (!split || vfoOf(c.args[1]) == Vfo::Unknown) return unparsed(c);
    return *split == 0 ? rprt::kOk : rprt::kNotAvailable;
}

int getSplitVfo(Call&, Values& v) {
    v.emplace_back("Split", "0");
    v.emplace_back("TX VFO", "VFOA");
    return rprt::kOk;
}

int setMode(Call& c, Values&) {
    if (!parseInteger(c.args[1])) return unparsed(c);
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
    if (!ptt) return unparsed(c);
    if (*ptt < 0 || *ptt > 3) return rprt::kInvalid;
    return *ptt == 0 ? rprt::kOk : rprt::kNotAvailable;  // no transmitter to key
}

int getPtt(Call&, Values& v) {
    v.emplace_back("PTT", "0");
    return rprt::kOk;
}

int setVfoOpt(Call& c, Values&) {
    const std::optional<long> on = parseInteger(c.args[0]);
    if (!on) return unparsed(c);
    if (*on != 0 && *on != 1) return rprt::kInvalid;
    c.vfoMode = *on == 1;
    return rprt::kOk;
}

int setLockMode(Call& c, Values&) {
    const std::optional<long> lock = parseInteger(c.args[0]);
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

// \dump_state line for line as rigctld 4.5 lays it out, up to "done".
std::string stateBody(const RigTarget& target, const RigIdentity& identity) {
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

int dumpState(Call& c, Values&) {
    Reply& r = c.reply;
    r.header("dump_state", c.echo);
    r.raw() += stateBody(c.target, c.identity);
    if (r.form().extended) r.rprt(rprt::kOk);
    return rprt::kOk;
}

int dumpCaps(Call& c, Values&) {
    Reply& r = c.reply;
    r.header("dump_caps", c.echo);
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
    const std::optional<TuningSpan> span = c.target.span();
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

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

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

size_t RigSession::lineStart() const { return afterCr_ && pos_ < in_.size() && in_[pos_] == '\n' ? pos_ + 1 : pos_; }

bool RigSession::waiting() const {
    if (closing_) return false;
    if (inLine_) return true;
    const std::string_view rest = std::string_view(in_).substr(lineStart());
    return std::find_if(rest.begin(), rest.end(), isLineEnd) != rest.end();
}

void RigSession::answer(std::string& out, size_t outLimit, size_t lines) {
    size_t begun = 0;
    while (!closing_ && out.size() < outLimit) {
        if (!inLine_) {
            if (begun == lines) break;
            // CR, LF and CR LF each end a line, as rigctld reads them.
            if (afterCr_ && pos_ < in_.size()) {
                pos_ = lineStart();
                afterCr_ = false;
            }
            const std::string_view rest = std::string_view(in_).substr(pos_);
            const size_t end = static_cast<size_t>(std::find_if(rest.begin(), rest.end(), isLineEnd) - rest.begin());
            if (end == rest.size()) {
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
            const std::string_view text = rest.substr(0, end);
            size_t ending = 1;
            if (rest[end] == '\r') {
                if (end + 1 < rest.size()) {
                    if (rest[end + 1] == '\n') ++ending;
                } else {
                    afterCr_ = true;  // its LF may be on the way
                }
            }
            pos_ += end + ending;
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
    // is the one at the cursor. Each gets one reply; false when the line has
    // no more commands, or what follows cannot be read as commands.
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

    // In VFO mode the VFO comes first; arguments never run past the line.
    const bool vfoFirst = vfoMode_ && cmd->takesVfo;
    const int wanted = cmd->args + (vfoFirst ? 1 : 0);
    Args echo;
    for (int a = 0; a < wanted; ++a) {
        skipSpace();
        if (i >= text.size()) break;
        echo.push_back(token());
    }
    if (static_cast<int>(echo.size()) < wanted) {
        reply.header(cmd->longName, echo);
        reply.rprt(rprt::kInvalid);
        return false;
    }
    if (vfoFirst) {
        // The one VFO goes by several names; any other is refused and
        // changes nothing, a word that names no VFO ends the line.
        const Vfo vfo = vfoOf(echo[0]);
        if (vfo != Vfo::Own) {
            reply.header(cmd->longName, echo);
            reply.rprt(rprt::kInvalid);
            return vfo == Vfo::Other;
        }
    }
    const Args args(echo.begin() + (vfoFirst ? 1 : 0), echo.end());

    Call call{target_, identity_, args, echo, reply, vfoMode_};
    Values values;
    switch (cmd->kind) {
        case kGet: {
            const int code = cmd->run(call, values);
            reply.header(cmd->longName, echo);
            if (code == rprt::kOk) {
                for (const auto& [key, text] : values) reply.value(key, text);
            }
            if (form.extended || code != rprt::kOk) reply.rprt(code);
            break;
        }
        case kSet: {
            const int code = cmd->run(call, values);
            reply.header(cmd->longName, echo);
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
    return !call.endLine;
}

}  // namespace rl
