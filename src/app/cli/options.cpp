/*
 * Turns the arguments and ravelock.conf into one Options. parseOptions first collects the options
 * and plain words without acting on them, because the command, which may come after its options,
 * decides which of them are allowed. Then the file's lines are checked and applied, after them the
 * command line's options, and last the port device is checked against the finished result. Each
 * row of the option table points to the function that turns its value into fields of Options. A
 * bad argument throws UsageError, and a bad line of the file throws ConfigError with its place.
 */
#include "app/cli/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "app/chip_choice.h"
#include "app/chip_port.h"
#include "app/cli/commands.h"
#include "app/cli/config_file.h"
#include "core/chips/chip_table.h"
#include "net/http_server.h"
#include "net/scpi_server.h"
#include "core/number_syntax.h"
#include "ports/backends.h"
#include "ports/pin_map.h"

namespace rl {

namespace {

// An empty device, as in --port=, is stored as an empty string. The later value_or("auto") does
// not replace it, so checkPortDevice gets the empty name.
void applyPort(Options& o, const std::optional<std::string>& value) { o.port = value.value_or(""); }

void applyListen(Options& o, const std::optional<std::string>& value) {
    if (!value) {
        // --listen without '=' still turns the server on, with the address and port a default
        // ListenAddress has.
        o.listen = ListenAddress{};
        return;
    }
    std::string why;
    o.listen = parseListenAddress(*value, why);
    if (!o.listen) throw UsageError{"bad --listen: " + why};
}

void applyHttp(Options& o, const std::optional<std::string>& value) {
    ListenAddress where;
    where.port = kDefaultHttpPort;
    // The default port set above counts only when no value is given; a value replaces address and
    // port together.
    if (value) {
        std::string why;
        const std::optional<ListenAddress> given = parseListenAddress(*value, why);
        if (!given) throw UsageError{"bad --http: " + why};
        where = *given;
    }
    o.http = where;
}

void applyScpi(Options& o, const std::optional<std::string>& value) {
    ListenAddress where;
    where.port = kDefaultScpiPort;
    if (value) {
        std::string why;
        const std::optional<ListenAddress> given = parseListenAddress(*value, why);
        if (!given) throw UsageError{"bad --scpi: " + why};
        where = *given;
    }
    // Set even without a value, since the presence of the address is what says the option was
    // given.
    o.scpi = where;
}

void applyKtd(Options& o, const std::optional<std::string>& value) {
    const EntryNumber n = parseEntryNumber(value.value_or(""), NumberType::Single);
    // The test is written as !(value > 0) to refuse zero and negative numbers alike; infinities
    // and NaN fall to isfinite.
    if (n.verdict != EntryVerdict::Accepted || !std::isfinite(n.value) || !(n.value > 0)) {
        throw UsageError{"--ktd needs a positive rate"};
    }
    o.ktd = static_cast<float>(n.value);
}

void applyPins(Options& o, const std::optional<std::string>& value) {
    o.portOptions.pins = value.value_or("");
    // An empty text has to be refused, because parseOptions reads empty pins as "not given".
    if (o.portOptions.pins.empty()) throw UsageError{"--pins needs data=P,clock=P,enable=P,trigg=P"};
}

void applyLock(Options& o, const std::optional<std::string>& value) {
    try {
        o.portOptions.lock = parseLockPin(value.value_or(""));
    } catch (const std::invalid_argument& e) {
        // Rethrown as UsageError, the one type parseOptions catches to add the file and line when
        // the value came from ravelock.conf.
        throw UsageError{e.what()};
    }
}

void applyTrigg(Options& o, const std::optional<std::string>& value) {
    const std::string text = value.value_or("");
    if (text.empty()) throw UsageError{"--trigg needs a GPIO line, as in --trigg=gpiochip0:25"};
    o.portOptions.trigg = text;
}

void applyRate(Options& o, const std::optional<std::string>& value) {
    const std::string text = value.value_or("");
    unsigned long rate = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), rate);
    // The whole text has to be digits: "100k" stops at the k, so r.ptr is short of the end, and a
    // number too large for unsigned long sets r.ec. Zero is refused since parseOptions takes rate
    // 0 to mean no --rate.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || rate == 0) {
        throw UsageError{"--rate needs a number of writes a second, as in --rate=100000"};
    }
    o.portOptions.rate = rate;
}

void applyJson(Options& o, const std::optional<std::string>&) { o.json = true; }

void applyLog(Options& o, const std::optional<std::string>&) { o.log = true; }

void applyCount(Options& o, const std::optional<std::string>& value) {
    const std::string text = value.value_or("");
    unsigned long long count = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), count);
    // Same check as for --rate, except that 0 passes because it has a meaning of its own. "-1"
    // fails, as from_chars takes no sign for an unsigned type.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        throw UsageError{"--count needs a number of passes, as in --count=3 (0: until interrupted)"};
    }
    o.count = count;
}

void applyChip(Options& o, const std::optional<std::string>& value) {
    ChipArgument chip = parseChipArgument(value.value_or(""));
    if (!chip.error.empty()) throw UsageError{chip.error};
    std::string why;
    // The choice itself is dropped; the call is made for its error. Later callers choose again
    // from the stored argument and can rely on it having passed here.
    chooseChip(chip, why);
    if (!why.empty()) throw UsageError{why};
    o.chip = std::move(chip);
}

// The fourth field is the message for a missing next argument, which parseOptions uses only where
// the third field is true. Rows whose fifth field is true have no function: no command lists them
// and fileOptions refuses them, so apply is not called through their null pointer.
constexpr OptionInfo kOptions[] = {
    {"--port", OptionValue::Required, true, "--port needs a device, as in --port=auto", false, "--port=DEVICE",
     "where the bytes go (load, sweep, serve and the\n"
     "interactive program); default auto",
     applyPort},
    {"--listen", OptionValue::Optional, false, nullptr, false, "--listen[=[ADDRESS:]PORT]",
     "(interactive program, serve) also answer the rigctld protocol\n"
     "of Hamlib on TCP, default 127.0.0.1:4532; ADDRESS may be\n"
     "0.0.0.0, [::] or [::1]; PORT 0 takes a free port",
     applyListen},
    {"--http", OptionValue::Optional, false, nullptr, false, "--http[=[ADDRESS:]PORT]",
     "(interactive program, serve) also serve the web panel (a\n"
     "page and its JSON interface) on HTTP, default\n"
     "127.0.0.1:8532; on an address other than loopback every\n"
     "request needs the token kept in ravelock.token",
     applyHttp},
    {"--scpi", OptionValue::Optional, false, nullptr, false, "--scpi[=[ADDRESS:]PORT]",
     "(interactive program, serve) also answer SCPI commands on a\n"
     "raw TCP socket, as lab instruments do, default\n"
     "127.0.0.1:5025",
     applyScpi},
    {"--ktd", OptionValue::Required, false, nullptr, false, "--ktd=RATE",
     "(interactive program, serve) the delay loop's passes a\n"
     "second, as the calibration would measure it (a number as\n"
     "an entry takes it, positive); start-up then skips the\n"
     "calibration and its report",
     applyKtd},
    {"--pins", OptionValue::Required, false, nullptr, false, "--pins=data=P,clock=P,enable=P,trigg=P",
     "the adapter pin of each line (ftdi: D0..D7 or TXD RXD RTS#\n"
     "CTS# DTR# DSR# DCD# RI#, default D4,D3,D1,D0; gpio: a line\n"
     "offset or name, required; ftdi-spi: trigg=GPIOLn only)",
     applyPins},
    {"--lock", OptionValue::Required, false, nullptr, false, "--lock=PIN[:low]",
     "the input wired to the chip's lock-detect output (auto: a\n"
     "status pin 10, 11, 12, 13 or 15; ftdi: a pin not in --pins;\n"
     "gpio: a line; spidev: gpiochipN:LINE); :low when a low\n"
     "level means locked. After each full update the loop counts\n"
     "as locked once the level held 10 ms, as not locked if not\n"
     "within 200 ms",
     applyLock},
    {"--trigg", OptionValue::Required, false, nullptr, false, "--trigg=gpiochipN:LINE",
     "spidev: the GPIO line for the oscilloscope's trigger, high\n"
     "while the update with the frequency word goes out",
     applyTrigg},
    {"--rate", OptionValue::Required, false, nullptr, false, "--rate=WRITES",
     "ftdi: the most line states a second, 50..250000 (the\n"
     "default: none shorter than 4 us); lower it for long cables",
     applyRate},
    {"--chip", OptionValue::Required, false, nullptr, false, "--chip=CHIP",
     "CHIP is NAME[,KEY=VALUE...]: the synthesizer chip (default\n"
     "mb1501: MB1501 / MB1502 / LMX1501) and its settings;\n"
     "ravelock chips lists the chips with their keys",
     applyChip},
    {"--json", OptionValue::None, false, nullptr, false, "--json",
     "(calc, load, decode, sweep) one JSON object per line instead\n"
     "of text; a number that is not finite is null",
     applyJson},
    {"--log", OptionValue::None, false, nullptr, false, "--log",
     "(sweep) logarithmic spacing: equal ratios between points",
     applyLog},
    {"--count", OptionValue::Required, false, nullptr, false, "--count=N",
     "(sweep) N passes, default 1; 0 sweeps until SIGINT or\n"
     "SIGTERM, which end it on a point",
     applyCount},
    {"--help", OptionValue::None, false, nullptr, true, "--help", "this text", nullptr},
    {"--version", OptionValue::None, false, nullptr, true, "--version", "the version", nullptr},
};

// An option as given: its name ("--lock") and what follows '=' (or, for
// --port DEVICE, the next argument).
struct GivenOption {
    // Points into the option table, so two of these name the same option exactly when the pointers
    // are equal.
    const OptionInfo* option;
    // Empty when there was no '=', which differs from an empty string: --listen has no value,
    // --listen= has "".
    std::optional<std::string> value;
    std::string where;  // "ravelock.conf:LINE: " for one from the file
};

bool takesOption(const CommandInfo& command, const OptionInfo& option) {
    // The std::string makes find compare characters; two const char* would be compared by address.
    return std::find(command.options.begin(), command.options.end(), std::string(option.name)) != command.options.end();
}

// The lines of ravelock.conf that apply: options the command takes and the
// command line does not give. Every line is checked, applying or not.
std::vector<GivenOption> fileOptions(const CommandInfo& command, const std::vector<GivenOption>& given) {
    const ConfigFile file = readConfigFile();
    if (!file.error.empty()) throw ConfigError{file.error};
    std::vector<GivenOption> out;
    std::vector<std::pair<const OptionInfo*, int>> seen;
    for (const ConfigLine& l : file.lines) {
        const std::string where = std::string(kConfigFile) + ":" + std::to_string(l.line) + ": ";
        const OptionInfo* option = optionNamed("--" + l.name);
        if (option == nullptr) throw ConfigError{where + "unknown option '" + l.name + "'"};
        const std::string name = option->name;
        if (option->alone) throw ConfigError{where + name + " does not belong in " + kConfigFile};
        if (option->value == OptionValue::None && l.value) throw ConfigError{where + name + " takes no value"};
        // Refuses both "port" and "port=" in the file. An option whose value is optional passes
        // without one.
        if (option->value == OptionValue::Required && (!l.value || l.value->empty())) {
            throw ConfigError{where + name + " needs a value: " + l.name + "=VALUE"};
        }
        for (const auto& [o, line] : seen) {
            if (o == option) throw ConfigError{where + l.name + " is given again (line " + std::to_string(line) + ")"};
        }
        // Recorded before the command is considered, so a repeated option is found even when this
        // command does not take it.
        seen.emplace_back(option, l.line);
        // The file serves all the commands, so a listen line is passed over for calc, whereas
        // --listen on calc's command line is an error.
        if (!takesOption(command, *option)) continue;
        // The command line wins for the whole option; the two values are not merged.
        const bool onCommandLine =
            std::any_of(given.begin(), given.end(), [option](const GivenOption& g) { return g.option == option; });
        if (!onCommandLine) out.push_back({option, l.value, where});
    }
    return out;
}

}  // namespace

std::span<const OptionInfo> optionTable() { return kOptions; }

const OptionInfo* optionNamed(const std::string& name) {
    for (const OptionInfo& o : kOptions) {
        if (name == o.name) return &o;
    }
    return nullptr;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<GivenOption> given;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Splits at the first '=' only, so --chip=NAME,KEY=VALUE keeps "NAME,KEY=VALUE" as its
        // value.
        const size_t eq = a.find('=');
        const OptionInfo* bare = optionNamed(a);
        const OptionInfo* valued = eq == std::string::npos ? nullptr : optionNamed(a.substr(0, eq));
        if (bare != nullptr && bare->value != OptionValue::Required) {
            given.push_back({bare, std::nullopt, {}});
        } else if (bare != nullptr && bare->nextArgument) {
            if (i + 1 >= argc) throw UsageError{bare->valueMissing};
            // The next argument is taken as the device whatever it looks like, even with a leading
            // dash, and the ++i keeps it from being read again as a word.
            given.push_back({bare, std::string(argv[++i]), {}});
        } else if (valued != nullptr && valued->value != OptionValue::None) {
            given.push_back({valued, a.substr(eq + 1), {}});
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option '" + a + "'"};
        } else {
            o.words.push_back(a);
        }
    }
    const std::string command = o.words.empty() ? std::string() : o.words[0];
    const CommandInfo* takes = commandNamed(command);
    if (takes == nullptr) throw UsageError{"unknown command '" + command + "'"};
    // Checked before the file is read, so a misplaced option on the command line is reported ahead
    // of any error in ravelock.conf.
    for (const GivenOption& g : given) {
        const std::string name = g.option->name;
        if (!takesOption(*takes, *g.option)) {
            throw UsageError{name + " does not go with " + (command.empty() ? "the interactive program" : command)};
        }
    }
    for (const GivenOption& g : fileOptions(*takes, given)) {
        try {
            g.option->apply(o, g.value);
        } catch (const UsageError& e) {
            // Adds the place to the message, so that a bad value in the file is not taken for one
            // on the command line.
            throw ConfigError{g.where + e.message};
        }
    }
    // Applied in the order given, each call overwriting its field: --rate=100 --rate=200 leaves
    // 200.
    for (const GivenOption& g : given) g.option->apply(o, g.value);
    const bool portOptions = !o.portOptions.pins.empty() || o.portOptions.lock || o.portOptions.rate != 0 ||
                             !o.portOptions.trigg.empty();
    // The dereference relies on --port having a row in the option table.
    const bool opensPort = takesOption(*takes, *optionNamed("--port"));
    if (opensPort) {
        // The port is told the chip it is for: one that cannot carry the
        // chip's bus is refused here, before anything is opened.
        std::string why;
        // Has to come before checkPortDevice, which reads the chip from the port options. The
        // reason is ignored because applyChip has already refused a bad chip.
        setPortChip(o.portOptions, chooseChip(o.chip, why));
    }
    if (o.port || portOptions || opensPort) {
        // A command that opens a port is checked even without --port, as "auto". For calc, which
        // takes no port options, the check is skipped.
        const std::string why = checkPortDevice(o.port.value_or("auto"), o.portOptions);
        if (!why.empty()) throw UsageError{why};
    }
    return o;
}

}  // namespace rl
