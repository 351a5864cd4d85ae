// The command line's entry: --help and --version first, then the options
// read (app/cli/options.h) and the command run from the command table
// (app/cli/commands.h), or the interactive program's choice handed back.
#include "app/cli.h"

#include <cstdio>

#include "app/cli/commands.h"
#include "app/cli/options.h"
#include "app/cli/usage.h"
#include "platform/messages.h"
#include "platform/output.h"
#include "platform/process.h"

namespace rl {

namespace {

int usageFailure(const std::string& message) {
    printMessage(message);
    std::fputs(synopsisText().c_str(), stderr);
    std::fputs("Try 'ravelock --help' for more.\n", stderr);
    return 2;
}

// The end of a command that writes to standard output: everything it wrote
// must have got there, or it fails with status 1.
int checkedOutput(int status) {
    if (flushOut()) return status;
    printMessage("write error: " + outErrorText());
    return 1;
}

}  // namespace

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
        const CommandInfo& command = *commandNamed(o.words.empty() ? std::string() : o.words[0]);
        if (command.run == nullptr) {
            run.port.device = o.port.value_or("auto");
            run.port.options = o.portOptions;
            run.listen = o.listen;
            run.http = o.http;
            run.scpi = o.scpi;
            run.ktd = o.ktd;
            std::string why;
            run.chip = chooseChip(o.chip, why);
            return -1;
        }
        if (!command.checkedOutput) return command.run(o);
        // The one-shot commands report a write past the file-size limit as
        // any failed write.
        ignoreFileSizeSignal();
        return checkedOutput(command.run(o));
    } catch (const UsageError& e) {
        return usageFailure(e.message);
    } catch (const ConfigError& e) {
        printMessage(e.message);
        return 2;
    }
}

}  // namespace rl
