/*
 * Prepares the process and runs the interactive program from the opened port to the exit status.
 * The port and network side come first, then the terminal, then a Program that ties them together
 * and is handed to the mode driver. Control stays in the driver's run() until a mode ends the
 * program; its ending carries the status and a last message. The order of set-up and of closing
 * matters, because messages are printed both before the terminal is taken and after it is given
 * back.
 */
#include "app/startup.h"

#include <csignal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unistd.h>

#include "app/main_mode.h"
#include "app/parts.h"
#include "app/mode.h"
#include "app/program.h"
#include "platform/event_loop.h"
#include "platform/messages.h"
#include "platform/output.h"
#include "ports/backends.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace rl {

void prepareProcess() {
    // This has to come before anything else opens a file: the system hands out the lowest free
    // descriptor number, so a later open could otherwise land on 0, 1 or 2.
    openMissingStandardDescriptors();
    // A write to /dev/null succeeds, so the fact that standard output was closed has to be
    // recorded here for such output to count as failed.
    if (standardDescriptorWasClosed(STDOUT_FILENO)) markOutputClosed();
    ignoreBrokenPipe();
}

int runInteractive(const RunParts& parts) {
    Outside outside;
    // Done before the terminal is taken, so a failure is printed as ordinary text and its status
    // is returned with no screen to restore.
    if (const std::optional<int> failed = openOutside(outside, parts, printMessage)) return *failed;
    std::unique_ptr<Terminal> terminal;
    try {
        terminal = std::make_unique<Terminal>();
    } catch (const std::exception& e) {
        printMessage(e.what());
        return 2;
    }
    // The console has at least the rows and columns of the text mode even on a smaller terminal,
    // so what is drawn for that mode has its cells.
    TextConsole console(std::max(terminal->rows(), TextConsole::kModeRows),
                        std::max(terminal->cols(), TextConsole::kModeCols));
    terminal->attach(console);
    Program program{*terminal, console, *outside.port};
    program.lock = parts.portOptions.lock;
    program.outside = &outside;
    program.givenKtd = parts.ktd;
    program.chip = parts.chip;
    // Without a listing there are no chip defaults to copy, and the program keeps those it was
    // constructed with.
    if (parts.chip.listing != nullptr) program.defaults = parts.chip.listing->defaults;
    ModeDriver::Ending end;
    {
        // The driver lives in a block of its own so that it is gone before the terminal it reads
        // keys from is restored; the ending is kept outside the block for the lines after it.
        ModeDriver driver(EventLoop::main(), terminal.get());
        end = driver.run(startUpMode(program));
    }
    // The terminal goes back first, so that the last message appears on the user's normal screen.
    terminal->restore();
    if (!end.message.empty()) printMessage(end.message);
    return end.status;
}

}  // namespace rl
