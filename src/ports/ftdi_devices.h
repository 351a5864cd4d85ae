// The FTDI adapters on the USB bus and the DEVICE strings that name them:
// listing them with what they call themselves, reading --port=ftdi's
// argument, and finding the adapter it names, the first time and again
// after a replug.
//
//   --port=ftdi[:DEVICE][@A..@D]
//
// DEVICE names one adapter as libftdi's device strings do: d:BUS/ADDR (two
// decimal numbers), i:VID:PID, i:VID:PID:INDEX (the INDEX-th adapter with
// those IDs, from 0), s:VID:PID:SERIAL. Without it, the one adapter
// connected. The interface of a multi-channel chip follows as @A .. @D
// (default A). The adapters are listed through libftdi; their names are read
// with libusb, since libftdi 1.5's ftdi_usb_get_strings2 closes the handle of
// an adapter without a serial.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ftdi_context;
struct ftdi_device_list;
struct libusb_device;
struct libusb_device_handle;

namespace rl {

// An adapter as the USB bus shows it.
struct FtdiDeviceInfo {
    int bus = 0;
    int address = 0;
    std::vector<uint8_t> ports;  // the hub ports to it: the socket it is plugged into
    unsigned vendor = 0;
    unsigned product = 0;
    unsigned bcdDevice = 0;      // tells the chip
    std::string manufacturer;
    std::string description;
    std::string serial;          // empty: it has none
    bool serialShared = false;   // another adapter listed with it has the same IDs and serial
    std::string error;           // why its names could not be read (then they are empty)
    // The DEVICE string that names it: s:VID:PID:SERIAL when it has a serial
    // of its own, else d:BUS/ADDR.
    std::string deviceString() const;
    // The chip, as libftdi tells it from bcdDevice: "FT232R", "FT2232H", ...
    std::string chip() const;
};

// The adapters connected with FTDI's own IDs, as libftdi lists them.
// Throws std::runtime_error when libftdi cannot look.
std::vector<FtdiDeviceInfo> listFtdiDevices();

// What --port=ftdi's argument names.
struct FtdiDeviceArgument {
    std::string text;        // DEVICE as given, without the @ suffix
    char interfaceName = 'A';
    char kind = 0;           // 0: the one adapter; 'd', 'i' or 's'
    unsigned bus = 0, address = 0;
    unsigned vendor = 0, product = 0, index = 0;
    std::string serial;
};
// Reads DEVICE[@A..@D]. Throws std::invalid_argument, saying which form it
// misses, for one it cannot be.
FtdiDeviceArgument parseFtdiDevice(const std::string& argument);

// An adapter as the messages name it: "FTDI FT232R USB UART (A50285BI)",
// or by its chip without a description.
std::string ftdiAdapterName(const FtdiDeviceInfo& adapter);

// The devices of one ftdi_usb_find_all, freed with it.
struct FtdiDeviceList {
    ftdi_device_list* head = nullptr;
    FtdiDeviceList() = default;
    FtdiDeviceList(const FtdiDeviceList&) = delete;
    FtdiDeviceList& operator=(const FtdiDeviceList&) = delete;
    ~FtdiDeviceList();
    std::vector<libusb_device*> devices() const;
};

// The adapter the argument names, the first time it is reached: nullptr, with why
// in error, when none or more than one match or libftdi cannot look.
libusb_device* findFtdiAdapter(ftdi_context* ctx, FtdiDeviceList& list, const FtdiDeviceArgument& wanted,
                               std::string& error);
// The adapter reached before, found again by its IDs and serial (or
// description): at the same place if it is still there, else the one that
// matches, else the one in the same socket; nullptr, with why in error,
// when that leaves none or more than one.
libusb_device* findFtdiAdapterAgain(ftdi_context* ctx, FtdiDeviceList& list, const FtdiDeviceArgument& wanted,
                                    const FtdiDeviceInfo& known, std::string& error);

// Where a device is and what it calls itself; handle, when given, is one it
// is open with, else it is opened for the names and closed again.
FtdiDeviceInfo describeFtdiDevice(libusb_device* dev, libusb_device_handle* handle);

// The chip as libftdi 1.5's ftdi_usb_open_dev guesses it from bcdDevice
// (libftdi's ftdi_chip_type; a BM without a serial reports the AM's 0x200),
// its name ("FT232R") and its number of interfaces.
int ftdiChipType(unsigned bcdDevice, bool hasSerial);
const char* ftdiChipName(int chipType);
int ftdiInterfaceCount(int chipType);
// "d:001/020".
std::string ftdiBusAddress(int bus, int address);
// libftdi's text for the last error on ctx.
std::string ftdiErrorOf(ftdi_context* ctx);
// What to do about an adapter the user may not open.
extern const char* const kFtdiPermissionHelp;

}  // namespace rl
