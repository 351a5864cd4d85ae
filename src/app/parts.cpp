#include "app/parts.h"

#include "app/web_panel.h"

#include <exception>

#include "platform/event_loop.h"
#include "platform/process.h"
#include "ports/backends.h"

namespace rl {

std::optional<int> openOutside(Outside& outside, const std::string& portDevice, const PortOptions& options,
                               const std::optional<ListenAddress>& listen,
                               const std::function<void(const std::string&)>& say,
                               const std::optional<ListenAddress>& http) {
    if (listen) {
        try {
            outside.server = std::make_unique<LineServer>(EventLoop::main(), *listen, rigServerOptions());
        } catch (const ListenError& e) {
            say(e.what());
            return 2;
        }
    }
    if (http) {
        try {
            outside.http = std::make_unique<HttpServer>(EventLoop::main(), *http);
        } catch (const ListenError& e) {
            say(e.what());
            return 2;
        }
        if (!outside.http->loopback()) {
            std::string why;
            const std::optional<std::string> token = webToken(kTokenFile, why);
            if (!token) {
                say(why);
                return 2;
            }
            outside.webToken = *token;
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
