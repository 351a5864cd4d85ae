#include "app/cli.h"

#include "app/serve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tui/line_entry.h"
#include "core/chip_model.h"
#include "core/divider.h"
#include "core/fields.h"
#include "core/json.h"
#include "core/numeric.h"
#include "core/runtime_error.h"
#include "ports/backends.h"
#include "platform/output.h"
#include "platform/process.h"
#include "ports/listing.h"
#include "ports/lock_wait.h"
#include "ports/trace_reader.h"
#include "settings/settings_file.h"

namespace rl {

namespace {

constexpr const char* kSynopsis =
    "usage: ravelock [--port=DEVICE] [PORT OPTIONS] [--listen[=[ADDRESS:]PORT]]\n"
    "                [--ktd=RATE]\n"
    "       ravelock serve [--listen=[ADDRESS:]PORT] [--port=DEVICE] [PORT OPTIONS]\n"
    "                [--ktd=RATE]\n"
    "       ravelock calc [NAME=VALUE ...] [--json]\n"
    "       ravelock load [NAME=VALUE ...] [--port=DEVICE] [PORT OPTIONS] [--json]\n"
    "       ravelock decode FILE [fo=MHZ] [fi=MHZ] [--json]\n"
    "       ravelock ports\n"
    "       ravelock --help | --version\n";

constexpr const char* kDetails =
    "\n"
    "Without a command, the interactive program runs in the terminal.\n"
    "\n"
    "Commands:\n"
    "  serve    no terminal: load the chip from pllset.dat once, then serve Hamlib\n"
    "           network clients (rigctl -m 2) until SIGTERM, SIGHUP or SIGINT,\n"
    "           which save the settings (any other signal ends it without\n"
    "           saving); a log line per client, change and refused set on\n"
    "           standard error, and a warning for numbers outside the chip's\n"
    "           ranges\n"
    "  calc     compute one full update and print it; touches no port\n"
    "  load     make one full update on the port (both words) and print it\n"
    "  decode   read a recording (record: or vcd: file) and act as the chip does:\n"
    "           print each latched word and check the timing of the load\n"
    "  ports    list the parallel ports, FTDI adapters and GPIO chips there are,\n"
    "           and the port devices of this build\n"
    "\n"
    "Options:\n"
    "  --port=DEVICE  where the bytes go (load, serve and the interactive\n"
    "                 program); default auto\n"
    "  --listen[=[ADDRESS:]PORT]\n"
    "                 (interactive program, serve) also answer the rigctld protocol\n"
    "                 of Hamlib on TCP, default 127.0.0.1:4532; ADDRESS may be\n"
    "                 0.0.0.0, [::] or [::1]; PORT 0 takes a free port\n"
    "  --ktd=RATE     (interactive program, serve) the delay loop's passes a\n"
    "                 second, as the calibration would measure it (a number as\n"
    "                 an entry takes it, positive); start-up then skips the\n"
    "                 calibration and its report\n"
    "  --pins=data=P,clock=P,enable=P,trigg=P\n"
    "                 the adapter pin of each line (ftdi: D0..D7 or TXD RXD RTS#\n"
    "                 CTS# DTR# DSR# DCD# RI#, default D4,D3,D1,D0; gpio: a line\n"
    "                 offset or name, required)\n"
    "  --lock=PIN[:low]\n"
    "                 the input wired to the chip's lock-detect output (auto: a\n"
    "                 status pin 10, 11, 12, 13 or 15; ftdi: a pin not in --pins;\n"
    "                 gpio: a line); :low when a low level means locked. After\n"
    "                 each full update the loop counts as locked once the level\n"
    "                 held 10 ms, as not locked if not within 200 ms\n"
    "  --rate=WRITES  ftdi: the most line states a second, 50..250000 (the\n"
    "                 default: none shorter than 4 us); lower it for long cables\n"
    "  --json         (calc, load, decode) one JSON object per line instead of\n"
    "                 text; a number that is not finite is null\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "An option a command does not take is a bad argument (\"--lock does not go\n"
    "with calc\"); --help and --version ignore the other arguments.\n"
    "\n"
    "NAME=VALUE (calc, load) sets one value for this run, read like a typed entry\n"
    "(1E3, &H278 and so on); the others come from pllset.dat in the current\n"
    "directory when it reads without error, else from the defaults. pllset.dat is\n"
    "never written.\n"
    "  fs   signal frequency, MHz          fo   reference oscillator, MHz\n"
    "  fi   intermediate frequency, MHz    R    reference divider ratio\n"
    "  c    shift in channels              lpt  parallel-port address (decimal)\n"
    "  t    time on one frequency in hopping, s (at least 0.1)\n"
    "\n"
    "calc and load print name=value lines: fref, df, fskhz, fs2khz, rword, fv,\n"
    "fvkhz, Ntot, N, A, fsact (kHz for fref, df, fskhz, fs2khz, fvkhz; MHz for fv,\n"
    "fsact); load with --lock also lock=LOCKED or lock=NOT LOCKED (JSON: \"lock\"),\n"
    "and exits with status 1 when the synthesizer did not lock. Values outside\n"
    "the chip's ranges (R 8..16383, N 16..2047, A 0..127, A not above N) give\n"
    "\"ravelock: warning: ...\" on standard error, naming what the chip really\n"
    "receives.\n"
    "\n"
    "%PORTS%"
    "\n"
    "decode FILE [fo=MHZ] [fi=MHZ] prints one line per event, in write order\n"
    "(writes numbered from 1; in a VCD each timestamp after the first is a write):\n"
    "  write K: 16 bits 0 RRRRRRRRRRRRRR 1: reference word, R = ...\n"
    "  write K: 19 bits NNNNNNNNNNN AAAAAAA 0: divider word, N = ..., A = ...\n"
    "  write K: B bits ...: no word the chip takes\n"
    "  write K: locks to F MHz (R = ..., N = ..., A = ...), signal S MHz\n"
    "           (with fo: F = (N x 128 + A) x fo / R, S = F - fi; fi defaults to 0)\n"
    "  write K: breach: ...   Data changed while Clock was high; Data changed\n"
    "           together with the rising edge of Clock; Clock high during the\n"
    "           Enable pulse; a word of other than 16 or 19 bits; a wrong control\n"
    "           bit\n"
    "  write K: warning: ...  a latched value outside the chip's ranges\n"
    "and ends with a summary: W writes, L words latched, B breaches.\n"
    "\n"
    "Exit status: 0 success (interactive: after x / F7 or Ctrl+C in an entry);\n"
    "1 a run-time error in calc or load, a load that did not reach the chip, a\n"
    "breach found by decode, standard output that cannot be written (also one\n"
    "closed at the start, or a write past the file-size limit: the commands\n"
    "ignore SIGXFSZ), or serve failing to save pllset.dat; 2 a bad argument, a\n"
    "file that cannot be read whole (decode reports where a recording is cut\n"
    "short) or a listening address in use; 255 an error stop of the interactive\n"
    "program; 128+N after outside signal N (only SIGTERM and SIGHUP save the\n"
    "settings; for serve SIGINT too).\n";

std::string fmt17(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string shortest(double v) {
    char text[40];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

// Thrown for a bad argument: the message, then the usage, exit status 2.
struct UsageError {
    std::string message;
};

int usageFailure(const std::string& message) {
    std::fprintf(stderr, "ravelock: %s\n%s", message.c_str(), kSynopsis);
    std::fprintf(stderr, "Try 'ravelock --help' for more.\n");
    return 2;
}

struct Options {
    std::optional<std::string> port;
    PortOptions portOptions;
    std::optional<ListenAddress> listen;
    std::optional<float> ktd;
    bool json = false;
    std::vector<std::string> words;  // the command and its arguments
};

// An option as given: its name ("--lock") and what follows '=' (or, for
// --port DEVICE, the next argument).
struct GivenOption {
    std::string name;
    std::optional<std::string> value;
};

// The options each command takes; the interactive program is the command "".
struct CommandOptions {
    const char* command;
    std::vector<std::string> options;
};
const std::vector<CommandOptions>& commandOptions() {
    static const std::vector<CommandOptions> table = {
        {"", {"--port", "--pins", "--lock", "--rate", "--listen", "--ktd"}},
        {"serve", {"--port", "--pins", "--lock", "--rate", "--listen", "--ktd"}},
        {"calc", {"--json"}},
        {"load", {"--port", "--pins", "--lock", "--rate", "--json"}},
        {"decode", {"--json"}},
        {"ports", {}},
    };
    return table;
}

void applyOption(Options& o, const GivenOption& g) {
    const std::string value = g.value.value_or("");
    if (g.name == "--json") {
        o.json = true;
    } else if (g.name == "--port") {
        o.port = value;
    } else if (g.name == "--listen") {
        if (!g.value) {
            o.listen = ListenAddress{};
            return;
        }
        std::string why;
        o.listen = parseListenAddress(value, why);
        if (!o.listen) throw UsageError{"bad --listen: " + why};
    } else if (g.name == "--ktd") {
        const EntryNumber n = parseEntryNumber(value, NumberType::Single);
        if (n.verdict != EntryVerdict::Accepted || !std::isfinite(n.value) || !(n.value > 0)) {
            throw UsageError{"--ktd needs a positive rate"};
        }
        o.ktd = static_cast<float>(n.value);
    } else if (g.name == "--pins") {
        o.portOptions.pins = value;
        if (o.portOptions.pins.empty()) throw UsageError{"--pins needs data=P,clock=P,enable=P,trigg=P"};
    } else if (g.name == "--lock") {
        try {
            o.portOptions.lock = parseLockPin(value);
        } catch (const std::invalid_argument& e) {
            throw UsageError{e.what()};
        }
    } else if (g.name == "--rate") {
        unsigned long rate = 0;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), rate);
        if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() || rate == 0) {
            throw UsageError{"--rate needs a number of writes a second, as in --rate=100000"};
        }
        o.portOptions.rate = rate;
    }
}

// Reads the arguments in three steps: what each one is (an unknown option
// is refused here), whether the command takes each option given ("--lock
// does not go with calc"), then the options' values and the port device.
Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<GivenOption> given;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        if (a == "--json" || a == "--listen") {
            given.push_back({a, std::nullopt});
        } else if (a == "--port") {
            if (i + 1 >= argc) throw UsageError{"--port needs a device, as in --port=auto"};
            given.push_back({a, std::string(argv[++i])});
        } else if (eq != std::string::npos &&
                   (name == "--port" || name == "--listen" || name == "--pins" || name == "--lock" || name == "--rate" ||
                    name == "--ktd")) {
            given.push_back({name, a.substr(eq + 1)});
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option '" + a + "'"};
        } else {
            o.words.push_back(a);
        }
    }
    const std::string command = o.words.empty() ? std::string() : o.words[0];
    const CommandOptions* takes = nullptr;
    for (const CommandOptions& c : commandOptions()) {
        if (command == c.command) takes = &c;
    }
    if (takes == nullptr) throw UsageError{"unknown command '" + command + "'"};
    for (const GivenOption& g : given) {
        if (std::find(takes->options.begin(), takes->options.end(), g.name) == takes->options.end()) {
            throw UsageError{g.name + " does not go with " + (command.empty() ? "the interactive program" : command)};
        }
    }
    for (const GivenOption& g : given) applyOption(o, g);
    const bool portOptions = !o.portOptions.pins.empty() || o.portOptions.lock || o.portOptions.rate != 0;
    if (o.port || portOptions) {
        const std::string why = checkPortDevice(o.port.value_or("auto"), o.portOptions);
        if (!why.empty()) throw UsageError{why};
    }
    return o;
}

const char* verdictText(EntryVerdict v) {
    switch (v) {
        case EntryVerdict::Redo: return "not a number";
        case EntryVerdict::Overflow: return "out of range (Overflow)";
        case EntryVerdict::TypeMismatch: return "a type mismatch";
        case EntryVerdict::Accepted: break;
    }
    return "accepted";
}

double readValue(const std::string& name, const std::string& text, NumberType type) {
    const EntryNumber n = parseEntryNumber(text, type);
    if (n.verdict != EntryVerdict::Accepted) {
        throw UsageError{"bad value for " + name + ": '" + text + "' is " + verdictText(n.verdict)};
    }
    return n.value;
}

void splitAssignment(const std::string& word, std::string& name, std::string& value) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) throw UsageError{"'" + word + "' is not NAME=VALUE"};
    name = word.substr(0, eq);
    value = word.substr(eq + 1);
}

void applyAssignment(Settings& s, const std::string& word) {
    std::string name, text;
    splitAssignment(word, name, text);
    const FieldInfo* field = fieldNamed(name);
    if (field == nullptr) throw UsageError{"unknown name '" + name + "' (names: fs fi fo c t R lpt)"};
    field->store(s, readValue(name, text, field->type));
}

// pllset.dat when it reads without error, else the defaults; then the
// NAME=VALUE arguments that follow the command.
Settings settingsFromArguments(const Options& o) {
    Settings s;
    try {
        loadSettings(s);
    } catch (const RuntimeError&) {
        s = Settings{};
    }
    for (size_t i = 1; i < o.words.size(); ++i) applyAssignment(s, o.words[i]);
    return s;
}

// The lock result of a load, when --lock asked for it.
struct LockReport {
    bool asked = false;
    LockReading reading;
};

void printSet(const DividerSet& d, bool json, const LockReport& lock = {}) {
    // Each value as a double or, for the words' numbers, a whole number.
    struct Value {
        const char* name;
        double number;
        bool whole;
    };
    const Value fields[] = {
        {"fref", d.fref, false},   {"df", d.df, false},   {"fskhz", d.fskhz, false}, {"fs2khz", d.fs2khz, false},
        {"rword", static_cast<double>(d.rword), true},    {"fv", d.fv, false},       {"fvkhz", d.fvkhz, false},
        {"Ntot", d.Ntot, false},   {"N", static_cast<double>(d.N), true},            {"A", static_cast<double>(d.A), true},
        {"fsact", d.fsact, false},
    };
    const LockResult r = lock.reading.result;
    if (json) {
        JsonObject o;
        for (const Value& v : fields) {
            if (v.whole) {
                o.integer(v.name, static_cast<long long>(v.number));
            } else {
                o.number(v.name, v.number);
            }
        }
        if (lock.asked) {
            if (r == LockResult::Pending) {
                o.null("lock");
            } else {
                o.text("lock", lockResultText(r));
            }
        }
        writeOut(o.line());
        return;
    }
    std::string out;
    for (const Value& v : fields) {
        out += std::string(v.name) + "=" + (v.whole ? std::to_string(static_cast<long long>(v.number)) : fmt17(v.number)) + "\n";
    }
    if (lock.asked) out += std::string("lock=") + (r == LockResult::Pending ? "unknown" : lockResultText(r)) + "\n";
    writeOut(out);
}

void warnRanges(const Settings& s, const DividerSet& d) {
    const std::string w = rangeWarning(s.R, d.N, d.A);
    if (!w.empty()) std::fprintf(stderr, "ravelock: warning: %s\n", w.c_str());
}

int runCalc(const Options& o) {
    const Settings s = settingsFromArguments(o);
    DividerSet d;
    try {
        d = computeDividerSet(s);
    } catch (const RuntimeError& e) {
        std::fprintf(stderr, "ravelock: %s\n", e.what());
        return 1;
    }
    printSet(d, o.json);
    warnRanges(s, d);
    return 0;
}

int runLoad(const Options& o) {
    Settings s = settingsFromArguments(o);
    std::unique_ptr<Port> port;
    try {
        port = openPort(o.port.value_or("auto"), o.portOptions);
    } catch (const std::invalid_argument& e) {
        throw UsageError{e.what()};
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravelock: %s\n", e.what());
        return 2;
    }
    DividerSet d;
    LineState lines;
    UpdateDisplay display;
    Synth synth{s, d, lines, *port, display};
    try {
        fullUpdate(synth);
    } catch (const RuntimeError& e) {
        std::fprintf(stderr, "ravelock: %s\n", e.what());
        return 1;
    }
    std::string status = port->status();
    LockReport lock;
    if (o.portOptions.lock && status.empty()) {
        lock.asked = true;
        MonotonicSampleClock clock;
        lock.reading = waitForLock(*port, o.portOptions.lock->lowMeansLocked, clock);
        if (const std::string notice = port->takeNotice(); !notice.empty()) {
            std::fprintf(stderr, "ravelock: %s\n", notice.c_str());
        }
    }
    port.reset();  // closes a recording before we report
    printSet(d, o.json, lock);
    warnRanges(s, d);
    if (!status.empty()) {
        std::fprintf(stderr, "ravelock: %s (the chip was not loaded)\n", status.c_str());
        return 1;
    }
    if (lock.asked && lock.reading.result == LockResult::Pending) {
        std::fprintf(stderr, "ravelock: cannot read the lock pin: %s\n", lock.reading.error.c_str());
        return 1;
    }
    if (lock.asked && lock.reading.result == LockResult::NotLocked) {
        std::fputs("ravelock: the synthesizer did not lock\n", stderr);
        return 1;
    }
    return 0;
}

int runPorts(const Options& o) {
    if (o.words.size() > 1) throw UsageError{"ports takes no arguments"};
    writeOut(connectedPortsReport());
    return 0;
}

// The port devices of the registry, as --help lists them.
std::string portDevicesHelp() {
    std::string out = "Port devices:\n";
    for (const PortBackend& b : portBackends()) {
        std::string form = b.name;
        if (b.argument) form += b.argumentRequired ? std::string(":") + b.argument : std::string("[:") + b.argument + "]";
        std::string help = b.help;
        if (!b.built) help += std::string("\n(not in this build: it needs ") + b.package + ")";
        const std::string first = help.substr(0, help.find('\n'));
        if (form.size() < 13) {
            out += "  " + form + std::string(13 - form.size(), ' ') + first + "\n";
        } else {
            out += "  " + form + "\n" + std::string(15, ' ') + first + "\n";
        }
        for (size_t at = help.find('\n'); at != std::string::npos;) {
            const size_t next = help.find('\n', at + 1);
            out += std::string(15, ' ') + help.substr(at + 1, next - at - 1) + "\n";
            at = next;
        }
    }
    return out;
}

// decode: the recording replayed into the chip model, one line per event.
class DecodeReport {
public:
    DecodeReport(bool json, std::optional<double> fo, double fi) : json_(json), fo_(fo), fi_(fi) {}

    void word(const ChipModel& chip, const LatchedWord& w) {
        const size_t n = w.bitCount;
        std::string grouped = w.bits;
        if (n > w.bits.size()) grouped += "...";
        if (w.kind == WordKind::Reference) {
            grouped = w.bits.substr(0, 1) + " " + w.bits.substr(1, 14) + " " + w.bits.substr(15);
        } else if (w.kind == WordKind::Divider) {
            grouped = w.bits.substr(0, 11) + " " + w.bits.substr(11, 7) + " " + w.bits.substr(18);
        }
        if (json_) {
            JsonObject o;
            o.integer("write", static_cast<long long>(w.write)).integer("bits", static_cast<long long>(n));
            o.text("word", w.bits);
            if (w.kind == WordKind::Reference) {
                o.text("kind", "reference").integer("R", w.R);
            } else if (w.kind == WordKind::Divider) {
                o.text("kind", "divider").integer("N", w.N).integer("A", w.A);
            } else {
                o.text("kind", "invalid");
            }
            if (w.kind != WordKind::Invalid) {
                if (const auto l = lock(chip)) o.number("fvco", l->vco).number("fsignal", l->signal);
            }
            writeOut(o.line());
        } else {
            std::string t = "write " + std::to_string(w.write) + ": " + std::to_string(n) + " bits";
            if (!grouped.empty()) t += " " + grouped;
            if (w.kind == WordKind::Reference) {
                t += ": reference word, R = " + std::to_string(w.R);
            } else if (w.kind == WordKind::Divider) {
                t += ": divider word, N = " + std::to_string(w.N) + ", A = " + std::to_string(w.A);
            } else {
                t += ": no word the chip takes";
            }
            line(t);
            lockText(chip, w);
        }
        if (w.kind == WordKind::Reference) warning(w.write, referenceRangeWarning(w.R));
        if (w.kind == WordKind::Divider) warning(w.write, dividerRangeWarning(w.N, w.A));
    }

    void breach(const Breach& b) {
        if (json_) {
            writeOut(JsonObject().integer("write", static_cast<long long>(b.write)).text("breach", b.text).line());
        } else {
            line("write " + std::to_string(b.write) + ": breach: " + b.text);
        }
    }

    void summary(const ChipModel& chip) {
        const size_t pending = chip.pendingBitCount();
        const size_t breaches = chip.breachCount();
        if (json_) {
            writeOut(JsonObject()
                         .integer("writes", static_cast<long long>(chip.writes()))
                         .integer("words", static_cast<long long>(chip.wordCount()))
                         .integer("breaches", static_cast<long long>(breaches))
                         .integer("unlatched_bits", static_cast<long long>(pending))
                         .line());
            return;
        }
        if (pending > 0) {
            const std::string bits = chip.pendingBits() + (pending > chip.pendingBits().size() ? "..." : "");
            line("end: " + std::to_string(pending) + " bits " + bits +
                 " shifted in after the last Enable pulse, not latched");
        }
        line(std::to_string(chip.writes()) + " writes, " + std::to_string(chip.wordCount()) +
             " words latched, " + (breaches == 0 ? std::string("no breaches") : std::to_string(breaches) + " breaches"));
    }

private:
    struct Lock {
        double vco;
        double signal;
    };
    std::optional<Lock> lock(const ChipModel& chip) const {
        if (!fo_ || !chip.R() || !chip.N() || *chip.R() == 0) return std::nullopt;
        const ext ratio = static_cast<ext>(*chip.N()) * 128.0L + static_cast<ext>(*chip.A());
        const double vco = static_cast<double>(ratio * static_cast<ext>(*fo_) / static_cast<ext>(*chip.R()));
        const double signal = static_cast<double>(static_cast<ext>(vco) - static_cast<ext>(fi_));
        return Lock{vco, signal};
    }
    void lockText(const ChipModel& chip, const LatchedWord& w) {
        if (w.kind == WordKind::Invalid || !fo_) return;
        if (chip.R() && *chip.R() == 0) {
            line("write " + std::to_string(w.write) + ": R = 0: the loop has no reference");
            return;
        }
        const auto l = lock(chip);
        if (!l) return;
        line("write " + std::to_string(w.write) + ": locks to " + shortest(l->vco) + " MHz (R = " +
             std::to_string(*chip.R()) + ", N = " + std::to_string(*chip.N()) + ", A = " + std::to_string(*chip.A()) +
             "), signal " + shortest(l->signal) + " MHz");
    }
    void warning(size_t write, const std::string& text) {
        if (text.empty()) return;
        if (json_) {
            writeOut(JsonObject().integer("write", static_cast<long long>(write)).text("warning", text).line());
        } else {
            line("write " + std::to_string(write) + ": warning: " + text);
        }
    }
    static void line(std::string s) {
        s += '\n';
        writeOut(s);
    }

    bool json_;
    std::optional<double> fo_;
    double fi_;
};

int runDecode(const Options& o) {
    if (o.words.size() < 2) throw UsageError{"decode needs the FILE to read"};
    const std::string path = o.words[1];
    std::optional<double> fo;
    double fi = 0;
    for (size_t i = 2; i < o.words.size(); ++i) {
        std::string name, text;
        splitAssignment(o.words[i], name, text);
        if (name == "fo") {
            fo = readValue(name, text, NumberType::Double);
        } else if (name == "fi") {
            fi = readValue(name, text, NumberType::Double);
        } else {
            throw UsageError{"decode takes fo=MHZ and fi=MHZ, not '" + name + "'"};
        }
    }
    // The recording is read and decoded as it comes, in constant memory;
    // what is decoded goes out before each read that may wait.
    std::optional<TraceReader> reader;
    ChipModel chip;
    DecodeReport report(o.json, fo, fi);
    try {
        reader.emplace(path);
        reader->beforeRead([] { flushOut(); });
        chip = ChipModel(reader->initial(), History::LatestOnly);
        for (LineLevels l; reader->next(l);) {
            if (chip.write(l)) report.word(chip, chip.words().back());
            for (const Breach& b : chip.breaches()) report.breach(b);
            if (outError() != 0) return 1;  // nobody reads the rest
        }
    } catch (const TraceError& e) {
        flushOut();
        std::fprintf(stderr, "ravelock: %s\n", e.what());
        return 2;
    }
    report.summary(chip);
    if (!reader->cut().empty()) {
        flushOut();
        std::fprintf(stderr, "ravelock: %s: the recording is cut short at %s; the writes before it are decoded\n",
                     path.c_str(), reader->cut().c_str());
        return 2;
    }
    return chip.breachCount() == 0 ? 0 : 1;
}

// The end of a command that writes to standard output: everything it wrote
// must have got there, or it fails with status 1.
int checkedOutput(int status) {
    if (flushOut()) return status;
    std::fprintf(stderr, "ravelock: write error: %s\n", outErrorText().c_str());
    return 1;
}

}  // namespace

std::string usageText() {
    std::string details = kDetails;
    const size_t at = details.find("%PORTS%");
    details.replace(at, 7, portDevicesHelp());
    return std::string(kSynopsis) + details;
}

int runCommandLine(int argc, char** argv, PortChoice& port) {
    std::optional<ListenAddress> listen;
    return runCommandLine(argc, argv, port, listen);
}

int runCommandLine(int argc, char** argv, PortChoice& port, std::optional<ListenAddress>& listen) {
    InteractiveChoice run;
    const int status = runCommandLine(argc, argv, run);
    port = run.port;
    listen = run.listen;
    return status;
}

int runCommandLine(int argc, char** argv, InteractiveChoice& run) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            ignoreFileSizeSignal();
            writeOut(usageText());
            return checkedOutput(0);
        }
        if (a == "--version") {
            ignoreFileSizeSignal();
            writeOut(std::string("ravelock ") + RAVELOCK_VERSION + "\n");
            return checkedOutput(0);
        }
    }
    try {
        const Options o = parseOptions(argc, argv);
        if (o.words.empty()) {
            run.port.device = o.port.value_or("auto");
            run.port.options = o.portOptions;
            run.listen = o.listen;
            run.ktd = o.ktd;
            return -1;
        }
        const std::string& command = o.words[0];
        if (command == "serve") {
            if (o.words.size() > 1) throw UsageError{"serve takes no values (it reads pllset.dat)"};
            return runServe(o.port.value_or("auto"), o.portOptions, o.listen.value_or(ListenAddress{}), o.ktd);
        }
        // The one-shot commands report a write past the file-size limit as
        // any failed write.
        ignoreFileSizeSignal();
        if (command == "calc") return checkedOutput(runCalc(o));
        if (command == "load") return checkedOutput(runLoad(o));
        if (command == "decode") return checkedOutput(runDecode(o));
        return checkedOutput(runPorts(o));
    } catch (const UsageError& e) {
        return usageFailure(e.message);
    }
}

}  // namespace rl
