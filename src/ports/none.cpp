// The none backend's entry.
#include "ports/none.h"

#include <memory>

#include "ports/backend.h"

namespace rl {

namespace {

// The argument is ignored; the chip's bus decides whether the port takes whole words.
std::unique_ptr<Port> openNone(const std::string&, const PortOptions& options) {
    return std::make_unique<NullPort>(options.chipBus);
}

}  // namespace

// Gives the const entry external linkage, so other files can refer to it.
extern const PortBackend kNoneBackend;
constinit const PortBackend kNoneBackend = {
    .name = "none",
    .help = "write nothing",
    .buses = kBusLines | kBusSpi | kBusI2c,
    .open = openNone,
};

}  // namespace rl
