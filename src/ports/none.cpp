// The none backend's entry.
#include "ports/none.h"

#include <memory>

#include "ports/backend.h"

namespace rl {

namespace {

std::unique_ptr<Port> openNone(const std::string&, const PortOptions&) { return std::make_unique<NullPort>(); }

}  // namespace

extern const PortBackend kNoneBackend;
constinit const PortBackend kNoneBackend = {
    .name = "none",
    .help = "write nothing",
    .buses = kBusLines | kBusSpi | kBusI2c,
    .open = openNone,
};

}  // namespace rl
