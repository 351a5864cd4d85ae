// ravelock serve from the command line: its options handed to runServe
// (app/serve.h), which runs the rig server with no terminal.
#include "app/cli/commands.h"

#include "app/cli/options.h"
#include "app/chip_choice.h"
#include "app/serve.h"

namespace rl {

int runServeCommand(const Options& o) {
    if (o.words.size() > 1) throw UsageError{"serve takes no values (it reads pllset.dat)"};
    std::string why;
    return runServe({o.port.value_or("auto"), o.portOptions, o.listen, o.http, o.ktd, chooseChip(o.chip, why), o.scpi});
}

}  // namespace rl
