// The reach of an FTDI port to its adapter: finding the adapter its DEVICE
// names (the first time, then again after a replug, by its IDs and serial
// or description), opening the interface, and the messages of each failure
// on the way. The ftdi port (bit-bang) and the ftdi-spi port (MPSSE) open
// their adapter through it and then put it in their own mode.
#pragma once

#include <functional>
#include <string>

#include "ports/ftdi_devices.h"
#include "ports/port.h"

struct ftdi_context;

namespace rl {

class FtdiLink {
public:
    explicit FtdiLink(FtdiDeviceArgument wanted);
    ~FtdiLink();
    FtdiLink(const FtdiLink&) = delete;
    FtdiLink& operator=(const FtdiLink&) = delete;

    // Puts an adapter just opened in the port's mode: empty, or what failed
    // (the link then closes it again). name is the adapter as messages name
    // it; ctx->type tells its chip.
    using Configure = std::function<std::string(ftdi_context* ctx, const std::string& name)>;
    // Reaches the adapter unless it is open already: true once it is open
    // and configured, else false with why in error().
    bool connect(const Configure& configure);
    // Closes it; the pins keep their last levels.
    void disconnect();

    ftdi_context* context() const { return ctx_; }
    bool connected() const { return ctx_ != nullptr; }
    const std::string& error() const { return error_; }
    // The adapter as messages name it: "FTDI FT232R USB UART (A50285BI)".
    std::string name() const { return ftdiAdapterName(identity_); }
    const FtdiDeviceArgument& wanted() const { return wanted_; }
    // libftdi's text for the last error, or "the adapter is gone" for the
    // -666 of a write to an adapter libusb lost.
    std::string why(int rc) const;
    // An I/O call that failed with rc: the link is closed, and the result
    // is the port's status, "<adapter> lost: plug it in again (<what>
    // failed: <why>)".
    std::string lost(const std::string& what, int rc);
    // The level of pin bit of the open adapter. A read that fails closes
    // the link: the result says why ("... lost: plug it in again ...").
    PinRead readPin(int bit);

private:
    bool open(ftdi_context* ctx, libusb_device* dev, const Configure& configure);

    FtdiDeviceArgument wanted_;
    int interface_ = 1;  // INTERFACE_A
    ftdi_context* ctx_ = nullptr;
    bool known_ = false;  // the adapter was reached once: found again by these
    FtdiDeviceInfo identity_;
    std::string error_;
};

}  // namespace rl
