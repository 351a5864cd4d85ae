// The registry: every backend's entry, defined in the backend's own file,
// in the order --help, the "unknown port device" message and `ravelock
// ports` give them. Whether an optional backend is built is its CMake
// option (ravelock_optional_port in CMakeLists.txt); its entry says so.
#include "ports/backends.h"

#include <stdexcept>
#include <vector>

#include "ports/port_help.h"

namespace rl {

extern const PortBackend kAutoBackend;    // ppdev.cpp
extern const PortBackend kIoBackend;      // direct_io.cpp
extern const PortBackend kRecordBackend;  // record_vcd.cpp
extern const PortBackend kVcdBackend;     // record_vcd.cpp
extern const PortBackend kNoneBackend;    // none.cpp
extern const PortBackend kFtdiBackend;    // ftdi.cpp (RAVELOCK_FTDI)
extern const PortBackend kFtdiSpiBackend;  // ftdi_spi.cpp (RAVELOCK_FTDI)
extern const PortBackend kGpioBackend;    // gpio.cpp (RAVELOCK_GPIOD)
extern const PortBackend kSpidevBackend;  // spidev.cpp
extern const PortBackend kI2cBackend;     // i2c.cpp

std::span<const PortBackend> portBackends() {
    // The entries are constant-initialized, so they are complete before
    // anything runs; this copy is made at the first call.
    static const PortBackend backends[] = {
        kAutoBackend, kIoBackend, kRecordBackend, kVcdBackend, kNoneBackend, kFtdiBackend, kFtdiSpiBackend,
        kGpioBackend, kSpidevBackend, kI2cBackend,
    };
    return backends;
}

namespace {

// "a, b or c".
std::string listOf(const std::vector<std::string>& names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        // The last name is joined with " or ", earlier ones with a comma; a single name stands
        // alone.
        if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
        list += names[i];
    }
    return list;
}

std::string formOf(const PortBackend& b) {
    std::string form = b.name;
    // A required argument gives "record:PATH"; an optional one is put in brackets together with
    // its colon.
    if (b.argument) form += b.argumentRequired ? std::string(":") + b.argument : std::string("[:") + b.argument + "]";
    return form;
}

// "SPI and the latched lines".
std::string busesText(unsigned buses) {
    std::vector<std::string> names;
    if (buses & kBusSpi) names.push_back("SPI");
    if (buses & kBusI2c) names.push_back("I2C");
    if (buses & kBusLines) names.push_back("the latched lines");
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// The buses that carry a chip of this bus: a latched chip's words go over
// the four lines or over SPI with the chip select as the latch.
unsigned carriers(unsigned chipBus) { return chipBus == kBusLines ? kBusLines | kBusSpi : chipBus; }

// choose() returns it only with backend set; argument is empty when the device text gave none.
struct Choice {
    const PortBackend* backend = nullptr;
    std::string argument;
};

// The backend and its argument, or throws invalid_argument.
Choice choose(const std::string& device, const PortOptions& options) {
    size_t colon = device.find(':');
    // ftdi's interface may follow its name directly (ftdi@B, ftdi[:DEVICE][@A..@D]),
    // and ftdi-spi's options too (ftdi-spi,speed=HZ): they are part of the argument.
    const size_t at = device.find_first_of("@,");
    const std::string head = device.substr(0, at);
    const bool suffixOnly = at < colon && ((head == "ftdi" && device[at] == '@') || head == "ftdi-spi");
    if (suffixOnly) colon = at;
    const std::string name = device.substr(0, colon);
    Choice c;
    for (const PortBackend& b : portBackends()) {
        if (name == b.name) c.backend = &b;
    }
    if (!c.backend || (colon != std::string::npos && !c.backend->argument)) {
        throw std::invalid_argument("unknown port device '" + device + "' (use " + portDeviceForms() + ")");
    }
    const PortBackend& b = *c.backend;
    if (colon != std::string::npos) c.argument = device.substr(suffixOnly ? colon : colon + 1);
    if (b.argumentRequired && c.argument.empty()) {
        const std::string argument = b.argument;
        const bool file = argument == "PATH";
        const bool device = argument.rfind("/dev/", 0) == 0;
        throw std::invalid_argument(std::string("port device ") + b.name + ": needs " +
                                    (file ? "a file name" : device ? "a device file" : "a chip") + ", as in " +
                                    b.name + ":" + (file ? "trace.dat" : device ? argument : "gpiochip0"));
    }
    if (const std::string refused = busRefusal(b, options.chipTitle, options.chipBus); !refused.empty()) {
        throw std::invalid_argument(refused);
    }
    if (!b.built) {
        throw std::invalid_argument(std::string("this ravelock was built without the ") + b.name +
                                    " port: install " + b.package + " (sudo apt-get install " + b.package +
                                    ") and build it again");
    }
    auto takers = [](bool PortBackend::*flag) {
        std::vector<std::string> names;
        for (const PortBackend& other : portBackends()) {
            if (other.*flag) names.push_back(other.name);
        }
        return listOf(names);
    };
    if (!options.pins.empty() && !b.takesPins) {
        throw std::invalid_argument("--pins goes with the " + takers(&PortBackend::takesPins) +
                                    " port; a parallel port's wiring is fixed");
    }
    if (options.lock && !b.takesLock) {
        throw std::invalid_argument("--lock needs a port that reads a pin: " + takers(&PortBackend::takesLock));
    }
    if (!options.trigg.empty() && !b.takesTrigg) {
        throw std::invalid_argument("--trigg goes with the " + takers(&PortBackend::takesTrigg) +
                                    " port; the other ports have their trigger line among their four");
    }
    if (options.rate != 0 && !b.takesRate) {
        throw std::invalid_argument("--rate goes with the " + takers(&PortBackend::takesRate) + " port");
    }
    return c;
}

}  // namespace

std::string busRefusal(const PortBackend& backend, const std::string& chipTitle, unsigned chipBus) {
    const unsigned wanted = carriers(chipBus);
    if (backend.buses & wanted) return {};
    // The ports made for that bus: those that carry it and not every bus
    // (record:, vcd: and none carry them all).
    constexpr unsigned kAll = kBusLines | kBusSpi | kBusI2c;
    std::vector<std::string> forms;
    for (const PortBackend& b : portBackends()) {
        if ((b.buses & wanted) && (b.buses & kAll) != kAll) forms.push_back("--port=" + formOf(b));
    }
    const std::string chip = chipTitle.empty() ? std::string("chip") : chipTitle;
    const std::string port = chipBus == kBusI2c ? "an I2C port" : "a port for SPI or the latched lines";
    std::string text = "the " + chip + " needs " + port;
    if (!forms.empty()) text += " (" + listOf(forms) + ")";
    return text + "; " + backend.name + " carries only " + busesText(backend.buses);
}

std::string portDeviceForms() {
    std::vector<std::string> forms;
    for (const PortBackend& b : portBackends()) forms.push_back(formOf(b));
    return listOf(forms);
}

std::string portDevicesHelp() {
    std::string out = "Port devices:\n";
    for (const PortBackend& b : portBackends()) {
        const std::string form = formOf(b);
        std::string help = b.help;
        // Added as one more help line, so that the loop below indents it like the others.
        if (!b.built) help += std::string("\n(not in this build: it needs ") + b.package + ")";
        const std::string first = help.substr(0, help.find('\n'));
        // Help starts at column 15: two spaces and a 13-wide form. "record:PATH" has 11 characters
        // and gets 2 of padding; a form of 13 or more takes a line of its own, so that a space
        // always separates the two.
        if (form.size() < 13) {
            out += "  " + form + std::string(13 - form.size(), ' ') + first + "\n";
        } else {
            out += "  " + form + "\n" + std::string(15, ' ') + first + "\n";
        }
        for (size_t at = help.find('\n'); at != std::string::npos;) {
            const size_t next = help.find('\n', at + 1);
            // On the last line next is npos, and the huge count makes substr stop at the end of
            // the text.
            out += std::string(15, ' ') + help.substr(at + 1, next - at - 1) + "\n";
            at = next;
        }
    }
    return out;
}

// Opens nothing: returns the message of the first std::invalid_argument, or an empty string when
// there is none. Other exceptions pass through.
std::string checkPortDevice(const std::string& device, const PortOptions& options) {
    try {
        const Choice c = choose(device, options);
        if (c.backend->checkPins) c.backend->checkPins(options);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return {};
}

std::unique_ptr<Port> openPort(const std::string& device, const PortOptions& options) {
    const Choice c = choose(device, options);
    // checkPins is not run here, so an entry's open function has to check the pin texts itself, as
    // openAuto does for --lock. Opening may also throw std::runtime_error, as for a record file
    // that cannot be created.
    return c.backend->open(c.argument, options);
}

}  // namespace rl
