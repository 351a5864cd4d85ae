// Reaching an FTDI adapter needs libftdi1 and libusb: built only with them.
#include "ports/ftdi_link.h"

#ifdef RAVELOCK_HAVE_FTDI

#include <ftdi.h>
#include <libusb.h>

#include <utility>

namespace rl {

// wanted_ is declared before interface_, so it is already filled when its letter is read here: 'C'
// gives INTERFACE_A + 2, which is INTERFACE_C.
FtdiLink::FtdiLink(FtdiDeviceArgument wanted)
    : wanted_(std::move(wanted)), interface_(INTERFACE_A + (wanted_.interfaceName - 'A')) {}

FtdiLink::~FtdiLink() { disconnect(); }

void FtdiLink::disconnect() {
    // Makes a second call harmless, as when lost() has closed the link and the destructor runs
    // later.
    if (!ctx_) return;
    // The pins keep their last levels: leaving the port's mode would move them.
    // A close that fails (-1, -3) finds the adapter gone already: there is
    // nothing more to give back, and ftdi_free releases the rest.
    ftdi_usb_close(ctx_);
    ftdi_free(ctx_);
    ctx_ = nullptr;
}

std::string FtdiLink::why(int rc) const { return rc == -666 ? "the adapter is gone" : ftdiErrorOf(ctx_); }

std::string FtdiLink::lost(const std::string& what, int rc) {
    // The text is built before disconnect(), because why() may read libftdi's error from ctx_,
    // which disconnect() frees.
    const std::string text = name() + " lost: plug it in again (" + what + " failed: " + why(rc) + ")";
    disconnect();
    return text;
}

bool FtdiLink::open(ftdi_context* ctx, libusb_device* dev, const Configure& configure) {
    libusb_device_descriptor d{};
    libusb_get_device_descriptor(dev, &d);
    const int expected = ftdiChipType(d.bcdDevice, d.iSerialNumber != 0);
    // Until an adapter has been opened once, identity_ is empty, so messages fall back on the
    // guessed chip and the bus address.
    const std::string where = known_ ? ftdiAdapterName(identity_)
                                     : std::string("the FTDI ") + ftdiChipName(expected) + " at " +
                                           ftdiBusAddress(libusb_get_bus_number(dev), libusb_get_device_address(dev));
    const int interfaces = ftdiInterfaceCount(expected);
    const char interfaceName = wanted_.interfaceName;
    // The difference counts from 0: @C on a chip with two interfaces gives 2 >= 2 and is refused
    // before anything is opened.
    if (interface_ - INTERFACE_A >= interfaces) {
        const std::string has = interfaces == 1 ? "A only" : interfaces == 2 ? "A and B" : "A to D";
        error_ = where + " has no interface " + interfaceName + " (an " + ftdiChipName(expected) + " has " + has +
                 "): leave out the @" + interfaceName +
                 (interfaces > 1 ? std::string(" or choose another one") : std::string());
        return false;
    }
    const int rc = ftdi_usb_open_dev(ctx, dev);
    if (rc == -3) {
        error_ = "configuration of " + where + " failed (" + ftdiErrorOf(ctx) +
                 "): another driver may hold it; unplug it and plug it in again";
        return false;
    }
    if (rc == -4) {
        error_ = "cannot open " + where + " (no permission, or it is gone): " + kFtdiPermissionHelp;
        return false;
    }
    if (rc == -5) {
        error_ = "cannot claim interface " + std::string(1, interfaceName) + " of " + where +
                 ": another program has it (" + ftdiErrorOf(ctx) + ")";
        return false;
    }
    if (rc < 0) {
        error_ = "cannot open " + where + ": " + ftdiErrorOf(ctx);
        return false;
    }
    FtdiDeviceInfo info = describeFtdiDevice(dev, ctx->usb_dev);
    // After a replug whose names cannot be read, the old names and serial stay, since the next
    // search matches by them; only the place is updated.
    if (info.error.empty() || !known_) {
        identity_ = info;
        known_ = true;
    } else {
        identity_.bus = info.bus;
        identity_.address = info.address;
        identity_.ports = info.ports;
    }
    // identity_ and known_ stay set even if configure fails, so the next connect() looks for this
    // same adapter.
    error_ = configure(ctx, ftdiAdapterName(identity_));
    if (!error_.empty()) {
        ftdi_usb_close(ctx);
        return false;
    }
    return true;
}

bool FtdiLink::connect(const Configure& configure) {
    if (ctx_) return true;
    error_.clear();
    ftdi_context* ctx = ftdi_new();
    if (!ctx) {
        error_ = "libftdi cannot start (out of memory)";
        return false;
    }
    // Must precede the open, which claims the interface chosen here.
    if (ftdi_set_interface(ctx, static_cast<ftdi_interface>(interface_)) < 0) {
        error_ = std::string("cannot choose interface ") + wanted_.interfaceName + " of the FTDI adapter: " +
                 ftdiErrorOf(ctx);
        ftdi_free(ctx);
        return false;
    }
    bool ok = false;
    {
        // dev belongs to this list, so the list must outlive open(); the inner scope then frees it
        // before ftdi_free() ends the libusb context it came from.
        FtdiDeviceList list;
        libusb_device* dev = known_ ? findFtdiAdapterAgain(ctx, list, wanted_, identity_, error_)
                                    : findFtdiAdapter(ctx, list, wanted_, error_);
        ok = dev && open(ctx, dev, configure);
    }
    if (!ok) {
        ftdi_free(ctx);
        return false;
    }
    // Stored only after full success, so connected() never reports a half-opened adapter.
    ctx_ = ctx;
    return true;
}

// Needs an open link and a bit from 0 to 7, as one byte holds all the pins: bit 3 tests mask 0x08.
PinRead FtdiLink::readPin(int bit) {
    unsigned char pins = 0;
    if (ftdi_read_pins(ctx_, &pins) < 0) return {false, false, lost("reading the lock pin", -1)};
    return {true, (pins & (1u << bit)) != 0, {}};
}

}  // namespace rl

#endif  // RAVELOCK_HAVE_FTDI
