/*
 * Holds the table of commands and finds a row in it by name. parseOptions in options.cpp looks up
 * the first plain word here and refuses an option on the command line that the row does not list,
 * so the same row settles both what is accepted and what runs. The options are matched by their
 * text against the names in the option table, dashes included. The row with the empty name stands
 * for the interactive program and has no function to run.
 */
#include "app/cli/commands.h"

namespace rl {

std::span<const CommandInfo> commandTable() {
    // Built on the first call and shared by later ones. The span returned, and the row pointers
    // commandNamed takes from it, stay valid because the vector is static and const and so is not
    // resized.
    static const std::vector<CommandInfo> table = {
        {"",
         {"[--port=DEVICE]", "[PORT OPTIONS]", "[--listen[=[ADDRESS:]PORT]]", "[--http[=[ADDRESS:]PORT]]", "[--scpi[=[ADDRESS:]PORT]]",
          "[--ktd=RATE]", "[--chip=CHIP]"},
         nullptr,
         {"--port", "--pins", "--lock", "--trigg", "--rate", "--listen", "--http", "--scpi", "--ktd", "--chip"},
         false,
         nullptr},
        {"serve",
         {"[--listen=[ADDRESS:]PORT]", "[--http[=[ADDRESS:]PORT]]", "[--scpi[=[ADDRESS:]PORT]]", "[--port=DEVICE]", "[PORT OPTIONS]",
          "[--ktd=RATE]", "[--chip=CHIP]"},
         "no terminal: load the chip from pllset.dat once, then serve Hamlib\n"
         "network clients (rigctl -m 2) until SIGTERM, SIGHUP or SIGINT,\n"
         "which save the settings (any other signal ends it without\n"
         "saving); a log line per client, change and refused set on\n"
         "standard error, and a warning for numbers outside the chip's\n"
         "ranges",
         {"--port", "--pins", "--lock", "--trigg", "--rate", "--listen", "--http", "--scpi", "--ktd", "--chip"},
         false,
         runServeCommand},
        {"calc",
         {"[NAME=VALUE ...]", "[--chip=CHIP]", "[--json]"},
         "compute one full update and print it; touches no port",
         {"--json", "--chip"},
         true,
         runCalc},
        {"load",
         {"[NAME=VALUE ...]", "[--port=DEVICE]", "[PORT OPTIONS]", "[--chip=CHIP]", "[--json]"},
         "make one full update on the port (both words) and print it",
         {"--port", "--pins", "--lock", "--trigg", "--rate", "--json", "--chip"},
         true,
         runLoad},
        {"sweep",
         {"START", "STOP", "POINTS", "DWELL", "[NAME=VALUE ...]", "[--log]", "[--count=N]", "[--port=DEVICE]",
          "[PORT OPTIONS]", "[--chip=CHIP]", "[--json]"},
         "sweep from START to STOP MHz in POINTS points (2..65535),\n"
         "each held DWELL s (0.001..1000) from the end of its words: a\n"
         "line per point, and a progress bar on a terminal",
         {"--port", "--pins", "--lock", "--rate", "--log", "--count", "--json", "--chip"},
         true,
         runSweep},
        {"decode",
         {"FILE", "[fo=MHZ]", "[fi=MHZ]", "[--chip=CHIP]", "[--json]"},
         "read a recording (record: or vcd: file) and act as the chip does:\n"
         "print each latched word and check the timing of the load",
         {"--json", "--chip"},
         true,
         runDecode},
        {"ports",
         {},
         "list the parallel ports, FTDI adapters, GPIO chips, SPI devices\n"
         "and I2C adapters there are, and the port devices of this build",
         {},
         true,
         runPorts},
        {"chips",
         {},
         "list the chips this program drives, with their ranges, the keys\n"
         "--chip takes for each and their default settings",
         {},
         true,
         runChips},
    };
    return table;
}

const CommandInfo* commandNamed(const std::string& name) {
    for (const CommandInfo& c : commandTable()) {
        // Compares the text, not the pointers, since one side is a std::string. A command line
        // without plain words looks up "" and gets the first row.
        if (name == c.name) return &c;
    }
    // parseOptions turns this into the "unknown command" error.
    return nullptr;
}

}  // namespace rl
