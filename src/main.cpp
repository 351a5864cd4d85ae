#include <string>

#include "app/cli.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    rl::prepareProcess();
    rl::PortChoice port;
    const int status = rl::runCommandLine(argc, argv, port);
    if (status >= 0) return status;
    return rl::runInteractive(port.device, port.options);
}
