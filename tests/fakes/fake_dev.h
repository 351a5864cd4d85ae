// A test double of the kernel's spidev and i2c-dev device files, at the libc
// boundary: open (open64, __open_2, __open64_2), ioctl and close of a path
// under /dev/spidev or /dev/i2c- reach the devices below; every other path
// and descriptor goes to libc untouched. Linked into the tests it stands in
// for the whole process; preloaded (tests/fakes/preload.cpp) into the real
// program, steered by files in $RAVELOCK_FAKE_HW.
//
// An SPI device takes SPI_IOC_{RD,WR}_{MODE,MODE32,MAX_SPEED_HZ,BITS_PER_WORD}
// and SPI_IOC_MESSAGE(n); an I2C adapter I2C_FUNCS, I2C_SLAVE and I2C_RDWR,
// whose messages write and read a register file of 256 bytes at each address
// that acknowledges (a write's first byte is the register, the address
// counting up; a read goes on from the last register written).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fakedev {

struct SpiTransfer {
    std::vector<uint8_t> tx;
    uint32_t speedHz = 0;  // 0: the device's speed
    uint8_t bitsPerWord = 0;
    bool csChange = false;
    uint16_t delayUsecs = 0;
};

struct I2cMessage {
    uint16_t address = 0;
    bool read = false;
    std::vector<uint8_t> bytes;  // written, or read back
};

// One ioctl on a device, decoded.
struct Call {
    std::string path;
    std::string request;      // "SPI_IOC_WR_MODE", "SPI_IOC_MESSAGE", "I2C_RDWR", ...
    unsigned long value = 0;  // what a write of a setting was given
    std::vector<SpiTransfer> transfers;
    std::vector<I2cMessage> messages;
    int error = 0;            // the errno it failed with; 0: it succeeded
    // One line: "/dev/spidev0.0 SPI_IOC_MESSAGE(2) tx=000011,cs_change=1,speed=0,bits=0 ...",
    // "/dev/i2c-1 I2C_RDWR(2) w@0x60=00 r@0x60=11", "/dev/spidev0.0 SPI_IOC_WR_MODE 0",
    // with " -> ERRNO" when it failed.
    std::string text() const;
};

struct Device {
    std::string path;        // "/dev/spidev0.0", "/dev/i2c-1"
    bool permitted = true;   // false: open fails with EACCES
    bool busy = false;       // open fails with EBUSY
    std::set<unsigned> refusedModes;  // SPI modes the controller refuses (EINVAL)
    uint32_t maxSpeedHz = 0;          // a faster speed is refused (EINVAL); 0: any
    std::set<uint16_t> addresses = {0x60};  // the I2C addresses that acknowledge
    int nackErrno = 121;                    // EREMOTEIO, as i2c-bcm2835 gives it; ENXIO and EIO elsewhere
    std::map<uint16_t, std::array<uint8_t, 256>> registers;  // per address

    // What it was asked.
    int opens = 0;
    int closes = 0;
    unsigned mode = 0;
    uint32_t speedHz = 500000;  // a controller's default before it is set
    uint8_t bitsPerWord = 8;
    uint16_t slave = 0;  // I2C_SLAVE's address
    bool isOpen() const { return opens > closes; }
    bool isSpi() const;
};

// Whether the double takes this path (under /dev/spidev or /dev/i2c-).
bool handles(const char* path);

std::deque<Device>& devices();  // stable references
Device& addDevice(const std::string& path);
Device* deviceAt(const std::string& path);
// The next ioctl of this request ("SPI_IOC_MESSAGE", "I2C_RDWR", ...) on
// any device fails with errno e.
void failNext(const std::string& request, int e);
// Every ioctl on a device, in order.
std::vector<Call>& calls();
// Descriptors of devices open now.
int openDescriptors();
// Forgets every device, failure and call.
void reset();
// Runs at each open and ioctl of a device before it acts (the preloaded
// double syncs with its control files there), and after each ioctl.
void setSyncHook(std::function<void()> hook);
void setCallHook(std::function<void(const Call&)> hook);

// The errno named ("EBUSY") or given as a number; 0 when it is neither.
int errnoNamed(const std::string& name);
std::string errnoName(int e);

}  // namespace fakedev
