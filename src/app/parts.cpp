/*
 * Opens what the program needs from outside and builds the objects that work the synthesizer.
 * openOutside fills an Outside step by step and stops at the first failure, leaving what it had
 * already opened in the struct, which owns it. Chip's constructor ties loader, driver, operations
 * and lock monitor together over a port, on the main event loop.
 */
#include "app/parts.h"

#include "app/web_panel.h"

#include <exception>

#include "net/rig_server.h"
#include "net/scpi_server.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "ports/backends.h"

namespace rl {

std::optional<int> openOutside(Outside& outside, const RunParts& parts,
                               const std::function<void(const std::string&)>& say) {
    const std::optional<ListenAddress>& listen = parts.listen;
    const std::optional<ListenAddress>& http = parts.http;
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
            // A sweep's list of 4096 points takes up to 64 KiB; the panel
            // holds every other request to 4 KiB.
            HttpServer::Options options;
            options.maxBody = 64 * 1024;
            outside.http = std::make_unique<HttpServer>(EventLoop::main(), *http, options);
        } catch (const ListenError& e) {
            say(e.what());
            return 2;
        }
        // On loopback no token is asked for and the field stays as it was. Elsewhere the start
        // fails without one, with the reason left in why.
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
    if (parts.scpi) {
        try {
            outside.scpi = std::make_unique<LineServer>(EventLoop::main(), *parts.scpi, scpiServerOptions());
        } catch (const ListenError& e) {
            say(e.what());
            return 2;
        }
    }
    try {
        outside.port = openPort(parts.portDevice, parts.portOptions);
    } catch (const std::exception& e) {
        say(e.what());
        return 2;
    }
    installSignalHandlers();
    return std::nullopt;
}

// Members are built in the order the struct declares them: lines and loader before driver, which
// is handed both, and driver before ops, which takes a reference to it.
Chip::Chip(const ChipSideParts& parts, LockMonitor::Show show)
    : loader(EventLoop::main()),
      driver(makeChipDriver(parts.choice, {parts.settings, lines, parts.port, parts.display, &loader})),
      ops(*driver, parts.settings, parts.ktd, EventLoop::main()) {
    ops.setLoader(&loader);
    ops.setSweeping(parts.choice, &parts.port,
                    parts.lockPin ? std::optional<bool>(parts.lockPin->lowMeansLocked) : std::nullopt, &parts.display);
    // A lock pin wins over the chip's own status register. With neither, lock stays empty and ops
    // is given no monitor.
    if (parts.lockPin) {
        lock.emplace(parts.port, parts.lockPin->lowMeansLocked, EventLoop::main(), std::move(show));
        // This points into the optional's own storage, so lock must not be emplaced again or reset
        // while ops uses it.
        ops.setLockMonitor(&*lock);
    } else if (driver->statusRegister() && parts.port.readsBack()) {
        // The chip reads its own status back over the bus.
        lock.emplace(parts.port, *driver, EventLoop::main(), std::move(show));
        ops.setLockMonitor(&*lock);
    }
}

}  // namespace rl
