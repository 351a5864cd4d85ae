// The parts the interactive program and serve are built from, made and wired
// in one place.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/chip_driver.h"
#include "app/chip_choice.h"
#include "app/lock_monitor.h"
#include "app/operations.h"
#include "app/chip_choice.h"
#include "core/settings.h"
#include "net/http_server.h"
#include "net/line_server.h"
#include "ports/port.h"

namespace rl {

// What the interactive program and serve start with: the port and its
// options, the addresses of the front-ends, the delay loop's rate and the
// chip.
struct RunParts {
    std::string portDevice;
    PortOptions portOptions;
    std::optional<ListenAddress> listen;  // --listen: the rig server
    std::optional<ListenAddress> http;    // --http: the web panel
    std::optional<float> ktd;             // --ktd: no calibration
    ChipChoice chip;                      // the default chip when empty
    std::optional<ListenAddress> scpi;    // --scpi: the SCPI server
};

// What stands between the program and the outside: the servers of the
// front-ends (the rig's with --listen, the web panel's with --http) and the
// port.
struct Outside {
    std::unique_ptr<LineServer> server;
    std::unique_ptr<HttpServer> http;
    std::string webToken;  // off loopback, from ravelock.token
    std::unique_ptr<Port> port;
    std::unique_ptr<LineServer> scpi;  // --scpi
};
// Takes the addresses first (the rig's, then the web panel's, with its
// token when it is not on loopback, then the SCPI server's), so that one in use ends the program
// before anything else is touched, then opens the port, then takes over the
// outside signals. When something cannot be had, say gets the reason and
// the exit status (2) is returned.
std::optional<int> openOutside(Outside& outside, const RunParts& parts,
                               const std::function<void(const std::string&)>& say);

// The file the web panel's token is kept in, beside pllset.dat.
inline constexpr const char* kTokenFile = "ravelock.token";

// What the synthesizer's side is made of.
struct ChipSideParts {
    const ChipChoice& choice;
    Settings& settings;
    Port& port;
    UpdateDisplay& display;
    float& ktd;
    const std::optional<LockPin>& lockPin;
};

// The synthesizer's side: the chip's driver with the numbers an update
// changes, the operations on them and, with --lock, the lock check after
// each full update (its results go to show).
struct Chip {
    Chip(const ChipSideParts& parts, LockMonitor::Show show);
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    LineState lines;
    WordLoader loader;  // the pauses of an update, on the program's loop
    std::unique_ptr<ChipDriver> driver;
    Operations ops;
    std::optional<LockMonitor> lock;
};

}  // namespace rl
