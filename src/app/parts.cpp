#include "app/parts.h"

#include <exception>

#include "platform/event_loop.h"
#include "platform/process.h"
#include "ports/backends.h"

namespace rl {

std::optional<int> openOutside(Outside& outside, const std::string& portDevice, const PortOptions& options,
                               const std::optional<ListenAddress>& listen,
                               const std::function<void(const std::string&)>& say) {
    if (listen) {
        try {
            outside.server = std::make_unique<RigServer>(EventLoop::main(), *listen);
        } catch (const ListenError& e) {
            say(e.what());
            return 2;
        }
    }
    try {
        outside.port = openPort(portDevice, options);
    } catch (const std::exception& e) {
        say(e.what());
        return 2;
    }
    installSignalHandlers();
    return std::nullopt;
}

Chip::Chip(const ChipChoice& choice, Settings& settings, Port& port, UpdateDisplay& display, float& ktd,
           const std::optional<LockPin>& lockPin, LockMonitor::Show show)
    : driver(makeChipDriver(choice, {settings, lines, port, display})),
      ops(*driver, settings, ktd, EventLoop::main()) {
    if (lockPin) {
        lock.emplace(port, lockPin->lowMeansLocked, EventLoop::main(), std::move(show));
        ops.setLockMonitor(&*lock);
    }
}

}  // namespace rl
