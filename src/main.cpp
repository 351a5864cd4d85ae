/*
 * Handles the command line first; a status of zero or more ends the program, a negative one goes
 * interactive.
 */
#include <optional>
#include <string>

#include "app/cli.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    rl::prepareProcess();
    rl::InteractiveChoice run;
    const int status = rl::runCommandLine(argc, argv, run);
    if (status >= 0) return status;
    return rl::runInteractive({run.port.device, run.port.options, run.listen, run.http, run.ktd, run.chip, run.scpi});
}
