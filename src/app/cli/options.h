// The options of the command line, in one table: how each is written, what
// value it takes, its lines in --help, and what it sets. parseOptions reads
// the arguments with it; which command takes which option is in the command
// table (app/cli/commands.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/chip_profile.h"
#include "net/rig_server.h"
#include "ports/port.h"

namespace rl {

// A bad argument: the message, then the synopsis, exit status 2.
struct UsageError {
    std::string message;
};
// A bad line of ravelock.conf (or a file that cannot be read): the message
// alone ("ravelock.conf:LINE: ..."), exit status 2.
struct ConfigError {
    std::string message;
};

// The arguments as read.
struct Options {
    std::optional<std::string> port;  // --port
    PortOptions portOptions;          // --pins, --lock, --rate
    std::optional<ListenAddress> listen;
    std::optional<ListenAddress> http;  // --http
    std::optional<ListenAddress> scpi;  // --scpi
    std::optional<float> ktd;
    std::optional<ChipArgument> chip;  // --chip: the chip (one of chipListings()) and its keys
    bool json = false;
    bool log = false;                          // --log (sweep)
    std::optional<unsigned long long> count;  // --count (sweep): passes, 0 until interrupted
    std::vector<std::string> words;  // the command and its arguments
};

// What follows the option's name.
enum class OptionValue {
    None,      // --json
    Optional,  // --listen or --listen=VALUE
    Required,  // --pins=VALUE (and, with nextArgument, --port VALUE)
};

struct OptionInfo {
    const char* name;  // "--port"
    OptionValue value;
    bool nextArgument;           // the value may be the next argument
    const char* valueMissing;    // the message when that argument is missing
    bool alone;                  // acts before any other argument is read (--help, --version)
    const char* form;            // as --help writes it: "--port=DEVICE"
    const char* help;            // its lines in --help, each but the last ending in '\n'
    // Stores the value (nullopt: none given); throws UsageError for one it
    // refuses. nullptr for an option that acts alone.
    void (*apply)(Options&, const std::optional<std::string>& value);
};

// In the order --help lists them.
std::span<const OptionInfo> optionTable();
// The option of this name, or nullptr.
const OptionInfo* optionNamed(const std::string& name);

// Reads the arguments in three steps: what each one is (an unknown option
// is refused here), whether the command takes each option given ("--lock
// does not go with calc"), then the options' values and the port device.
// The lines of ravelock.conf in the current folder come before the command
// line: those of options the command takes, and not given on the command
// line, are applied first. Throws UsageError, or ConfigError for the file.
Options parseOptions(int argc, char** argv);

}  // namespace rl
