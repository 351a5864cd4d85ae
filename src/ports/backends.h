// Where the line levels of a load go, chosen by --port=DEVICE. Each backend
// describes itself in one entry (ports/backend.h) in its own file; the
// registry lists them (portBackends()), and --help, `ravelock ports`, the
// "unknown port device" message and the option checks loop over it:
//   auto          the parallel port listed at the address (kernel ppdev driver; ports/ppdev.h)
//   io            direct I/O to the data register (ioperm, outb; ports/direct_io.h)
//   record:PATH   every byte appended to PATH as one raw byte (ports/record_vcd.h)
//   vcd:PATH      a Value Change Dump of Data, Clock, Enable and Trigg (ports/record_vcd.h)
//   none          nothing written anywhere (ports/none.h)
//   ftdi[:DEVICE] an FTDI USB adapter in bit-bang mode (libftdi1; ports/ftdi.h)
//   ftdi-spi[:DEVICE] the MPSSE of an FTDI USB adapter as SPI (libftdi1; ports/ftdi_spi.h)
//   gpio:CHIP     four lines of a GPIO chip (libgpiod; ports/gpio.h)
// This header shows none of their classes: a Port is all a caller gets.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "ports/backend.h"
#include "ports/port.h"

namespace rl {

// Every backend of the program, built or not, in the order they are listed.
std::span<const PortBackend> portBackends();

// "auto, io, record:PATH, vcd:PATH, none, ftdi[:DEVICE], ftdi-spi[:DEVICE] or gpio:CHIP".
std::string portDeviceForms();

// The backend for a device name. Throws std::invalid_argument for a name
// that is none of the table's, for an option the backend does not take, for
// a backend this build lacks (naming the package to install), and for a pin
// map or lock pin it refuses; std::runtime_error when a record: or vcd: file
// cannot be opened. The hardware backends do not throw for hardware that is
// missing, at opening or later: they say so in status().
std::unique_ptr<Port> openPort(const std::string& device, const PortOptions& options = {});

// Empty when the backend carries the bus a chip needs (chipBus, a PortBus
// bit; a latched chip goes over the lines or SPI), else the refusal that
// names the chip (chipTitle), the ports made for its bus and what the
// backend carries: "the Si5351 needs an I2C port (--port=i2c:/dev/i2c-N);
// ftdi carries only SPI and the latched lines". openPort and
// checkPortDevice refuse such a port with it before anything is opened.
std::string busRefusal(const PortBackend& backend, const std::string& chipTitle, unsigned chipBus);

// Empty when device names a backend of this build that takes the given
// options, else why not (the invalid_argument text of openPort, as far as it
// can be known without opening anything).
std::string checkPortDevice(const std::string& device, const PortOptions& options = {});

}  // namespace rl
