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
    openMissingStandardDescriptors();
    if (standardDescriptorWasClosed(STDOUT_FILENO)) markOutputClosed();
    ignoreBrokenPipe();
}

int runInteractive(const std::string& portDevice, const PortOptions& options,
                   const std::optional<ListenAddress>& listen, std::optional<float> ktd) {
    // The address is taken before anything else, so that one in use ends the
    // program before the terminal is touched.
    std::unique_ptr<RigServer> server;
    if (listen) {
        try {
            server = std::make_unique<RigServer>(EventLoop::main(), *listen);
        } catch (const ListenError& e) {
            printMessage(e.what());
            return 2;
        }
    }
    std::unique_ptr<Port> port;
    try {
        port = openPort(portDevice, options);
    } catch (const std::exception& e) {
        printMessage(e.what());
        return 2;
    }
    installSignalHandlers();
    std::unique_ptr<Terminal> terminal;
    try {
        terminal = std::make_unique<Terminal>();
    } catch (const std::exception& e) {
        printMessage(e.what());
        return 2;
    }
    TextConsole console(std::max(terminal->rows(), TextConsole::kModeRows),
                        std::max(terminal->cols(), TextConsole::kModeCols));
    terminal->attach(console);
    Program program{*terminal, console, *port};
    program.lock = options.lock;
    program.server = server.get();
    program.givenKtd = ktd;
    ModeDriver::Ending end;
    {
        ModeDriver driver(EventLoop::main(), terminal.get());
        end = driver.run(startUpMode(program));
    }
    terminal->restore();
    if (!end.message.empty()) printMessage(end.message);
    return end.status;
}

}  // namespace rl
