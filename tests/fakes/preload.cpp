// Loaded into the real program with LD_PRELOAD by the end-to-end tests: the
// test doubles of libftdi1 and libgpiod take the place of the real
// libraries, set up and steered through files in the directory
// $RAVELOCK_FAKE_HW:
//   ftdi         one adapter per line: SERIAL DESCRIPTION..., SERIAL "-" for
//                an adapter without one
//   ftdi-chips   the chip of each adapter of ftdi, in order, by its bcdDevice
//                in hex, one a line (900: an FT232H; without it an FT232R)
//   unplugged    while it exists, the first adapter is off the bus; when it
//                is removed the adapter comes back at a new address
//   lock         "1" or "0": the level of every FTDI input pin and of the GPIO
//                lock line (without it they float: FTDI inputs high, a GPIO
//                line to its bias)
//   fail         FUNCTION RC TEXT: the next call of FUNCTION returns RC with
//                the error TEXT (the file is taken when read)
//   ftdi-writes  appended by the double: one line per write call, the bytes
//                in hex
//   gpio         one chip per line: NAME LABEL LINES [nobias], nobias for a
//                kernel that refuses a bias
//   gpio-calls   appended by the double: the name of every libgpiod call
//   dev          one spidev or i2c-dev device per line: PATH, then any of
//                noperm, busy, maxspeed=HZ, refuse-mode=N, addr=0xNN (the
//                I2C addresses that answer; without one, 0x60), nack=ERRNO,
//                reg=ADDR:REG:VALUE (a register's byte, in hex)
//   dev-fail     REQUEST ERRNO: the next ioctl REQUEST (SPI_IOC_MESSAGE,
//                I2C_RDWR, SPI_IOC_WR_MODE, SPI_IOC_WR_MAX_SPEED_HZ) fails
//                with ERRNO (EBUSY or a number; the file is taken when read)
//   dev-calls    appended by the double: each ioctl on a device, decoded
//                (fakedev::Call::text)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fakes/fake_dev.h"
#include "fakes/fake_hw.h"

namespace {

std::string controlDir() {
    const char* d = std::getenv("RAVELOCK_FAKE_HW");
    return d ? d : "";
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void sync() {
    const std::string dir = controlDir();
    auto& devices = fakehw::ftdiDevices();
    if (devices.empty()) return;
    fakehw::FtdiDevice& first = devices.front();
    const bool away = exists(dir + "/unplugged");
    if (away && first.plugged) fakehw::unplug(first);
    if (!away && !first.plugged) fakehw::replug(first);
    std::ifstream fail(dir + "/fail");
    std::string function, text;
    int rc = 0;
    if (fail >> function >> rc && std::getline(fail >> std::ws, text)) {
        fail.close();
        ::unlink((dir + "/fail").c_str());
        fakehw::failNextFtdi(function, rc, text);
    }
}

// The level the lock file gives, or -1 without one.
int lockLevel() {
    std::ifstream in(controlDir() + "/lock");
    std::string v;
    if (!(in >> v)) return -1;
    return v == "1" ? 1 : 0;
}

void syncDevices() {
    const std::string path = controlDir() + "/dev-fail";
    std::ifstream fail(path);
    std::string request, e;
    if (fail >> request >> e) {
        fail.close();
        ::unlink(path.c_str());
        fakedev::failNext(request, fakedev::errnoNamed(e));
    }
}

void setUpDevices(const std::string& dir) {
    std::ifstream list(dir + "/dev");
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line);
        std::string path, word;
        if (!(words >> path)) continue;
        fakedev::Device& d = fakedev::addDevice(path);
        bool addressGiven = false;
        while (words >> word) {
            const size_t eq = word.find('=');
            const std::string key = word.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
            if (key == "noperm") d.permitted = false;
            if (key == "busy") d.busy = true;
            if (key == "maxspeed") d.maxSpeedHz = static_cast<uint32_t>(std::stoul(value));
            if (key == "refuse-mode") d.refusedModes.insert(static_cast<unsigned>(std::stoul(value)));
            if (key == "nack") d.nackErrno = fakedev::errnoNamed(value);
            if (key == "addr") {
                if (!addressGiven) d.addresses.clear();
                addressGiven = true;
                d.addresses.insert(static_cast<uint16_t>(std::stoul(value, nullptr, 16)));
            }
            if (key == "reg") {
                const size_t c1 = value.find(':'), c2 = value.rfind(':');
                const auto address = static_cast<uint16_t>(std::stoul(value.substr(0, c1), nullptr, 16));
                const auto reg = std::stoul(value.substr(c1 + 1, c2 - c1 - 1), nullptr, 16);
                d.registers[address][reg & 0xFF] = static_cast<uint8_t>(std::stoul(value.substr(c2 + 1), nullptr, 16));
            }
        }
    }
    fakedev::setSyncHook(syncDevices);
    fakedev::setCallHook([dir](const fakedev::Call& call) {
        std::FILE* f = std::fopen((dir + "/dev-calls").c_str(), "a");
        if (!f) return;
        std::fprintf(f, "%s\n", call.text().c_str());
        std::fclose(f);
    });
}

__attribute__((constructor)) void setUp() {
    const std::string dir = controlDir();
    if (dir.empty()) return;
    setUpDevices(dir);
    std::ifstream list(dir + "/ftdi");
    std::ifstream chipList(dir + "/ftdi-chips");
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line);
        std::string serial, description;
        words >> serial;
        std::getline(words >> std::ws, description);
        if (serial.empty()) continue;
        fakehw::FtdiDevice& d = fakehw::addFtdiDevice();
        d.serial = serial == "-" ? "" : serial;
        d.description = description;
        std::string bcd;
        if (chipList >> bcd) {
            d.bcdDevice = static_cast<unsigned>(std::stoul(bcd, nullptr, 16));
            // The product ID that goes with the chip.
            d.product = d.bcdDevice == 0x900 ? 0x6014 : d.bcdDevice == 0x800 ? 0x6011
                        : d.bcdDevice == 0x700 || d.bcdDevice == 0x500 ? 0x6010 : 0x6001;
        }
        d.inputs = [](int) { return static_cast<unsigned char>(lockLevel() == 0 ? 0x00 : 0xFF); };
    }
    std::ifstream chips(dir + "/gpio");
    for (std::string line; std::getline(chips, line);) {
        std::istringstream words(line);
        std::string name, label, bias;
        unsigned lines = 0;
        if (!(words >> name >> label >> lines)) continue;
        words >> bias;
        fakehw::GpioChip& c = fakehw::addGpioChip();
        c.name = name;
        c.label = label;
        c.lines = lines;
        c.biasSupported = bias != "nobias";
        c.input = [](int) { return lockLevel() < 0 ? fakehw::kUndriven : lockLevel(); };
    }
    fakehw::setGpioCallHook([dir](const char* call) {
        std::FILE* f = std::fopen((dir + "/gpio-calls").c_str(), "a");
        if (!f) return;
        std::fprintf(f, "%s\n", call);
        std::fclose(f);
    });
    fakehw::setFtdiCallHook(sync);
    fakehw::setFtdiWriteHook([dir](const fakehw::FtdiDevice&, const std::vector<unsigned char>& bytes) {
        std::FILE* f = std::fopen((dir + "/ftdi-writes").c_str(), "a");
        if (!f) return;
        for (unsigned char b : bytes) std::fprintf(f, "%02x", b);
        std::fputc('\n', f);
        std::fclose(f);
    });
}

}  // namespace
