// The i2c backend: an I2C adapter through the kernel's i2c-dev driver.
//
//   --port=i2c:/dev/i2c-N[,addr=0xNN]     (address 0x60 by default)
//
// Each word of an update is a register write (SerialWord::i2cRegister and
// i2cBytes); they are kept until the update's end (LineSink::endUpdate) and
// go out as one I2C_RDWR ioctl, one message per run of consecutive
// registers (the words whose registers follow on are merged, as the chip's
// address counts up). readRegisters writes the register and reads on with a
// repeated start, in one I2C_RDWR. A chip that does not acknowledge (ENXIO,
// EREMOTEIO or EIO) is the status of the update: it did not reach the chip.
// The device is opened at the first update and again after a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ports/port.h"
#include "ports/port_status.h"

namespace rl {

inline constexpr uint16_t kI2cDefaultAddress = 0x60;

struct I2cSettings {
    std::string device;
    uint16_t address = kI2cDefaultAddress;
};
// Throws std::invalid_argument for a setting it refuses.
I2cSettings parseI2cArgument(const std::string& argument);

// A register write: the bytes from register on.
struct I2cWrite {
    uint8_t reg = 0;
    std::vector<uint8_t> bytes;
};
// The writes of an update with those whose registers follow on merged, in
// the order given.
std::vector<I2cWrite> mergeI2cWrites(const std::vector<I2cWrite>& writes);

class I2cPort : public Port {
public:
    I2cPort(const std::string& argument, const PortOptions& options);
    ~I2cPort() override;
    I2cPort(const I2cPort&) = delete;
    I2cPort& operator=(const I2cPort&) = delete;

    bool takesWords() const override { return true; }
    void writeLines(const LineLevels&, uint16_t) override {}
    void writeWord(const SerialWord& word) override;
    void endUpdate() override;
    std::string status() const override { return status_.take(); }
    bool readsBack() const override { return true; }
    std::vector<uint8_t> readRegisters(uint8_t reg, size_t n, std::string& error) override;

private:
    bool connect(std::string& why);
    void disconnect();
    // Why a transfer failed (errno e).
    std::string transferError(int e) const;
    // The message of a transfer that failed with errno e; the adapter is
    // closed unless no device acknowledged.
    std::string transferFailed(int e);

    I2cSettings settings_;
    int fd_ = -1;
    std::vector<I2cWrite> writes_;
    PortStatus status_;
};

}  // namespace rl
