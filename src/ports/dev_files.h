// What the spidev and i2c backends share about their device files: the
// message for a device that cannot be opened, the group that may open it,
// and their lines of `ravelock ports`.
#pragma once

#include <string>

namespace rl {

// The group that owns the device file ("spi"), or fallback when the file
// cannot be looked at.
std::string deviceGroup(const std::string& path, const std::string& fallback);

// Why path could not be opened (errno e), with what to do: a missing device
// ("no SPI device /dev/spidev0.0: ..."), no permission (naming the group of
// the file, or fallback), a busy one, anything else. kind is "SPI" or
// "I2C".
std::string deviceOpenError(const std::string& path, int e, const std::string& kind, const std::string& fallback);

// The device files in devDir whose names start with prefix ("spidev",
// "i2c-"), sorted, a line each with whether this user may open it and the
// group that may; "  none" without any. The number found.
int listDeviceFiles(std::string& report, const std::string& devDir, const std::string& prefix,
                    const std::string& fallbackGroup);

}  // namespace rl
