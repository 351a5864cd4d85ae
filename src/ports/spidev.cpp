// The spidev backend and its entry.
#include "ports/spidev.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "ports/backend.h"
#include "ports/dev_files.h"
#include "ports/gpio.h"

#ifdef RAVELOCK_HAVE_GPIOD
#include <gpiod.h>
#endif

namespace rl {

namespace {

// Picks the largest unit that divides the rate without a remainder, so no digits are lost: 2000000
// gives "2 MHz", 2500000 gives "2500 kHz" and 1500 gives "1500 Hz".
std::string hzText(unsigned long hz) {
    if (hz % 1000000 == 0) return std::to_string(hz / 1000000) + " MHz";
    if (hz % 1000 == 0) return std::to_string(hz / 1000) + " kHz";
    return std::to_string(hz) + " Hz";
}

// "1000000", "500k", "2M".
bool parseHz(const std::string& text, unsigned long& hz) {
    unsigned long v = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    // from_chars skips no blanks and takes no sign for an unsigned value, so "", " 1" and "-1" end
    // here, as does a number too large for the type.
    if (r.ec != std::errc() || r.ptr == text.data()) return false;
    unsigned long scale = 1;
    // Whatever follows the digits must be exactly one known suffix. "1.5M" stops at the point,
    // leaves ".5M" and is refused.
    const std::string suffix(r.ptr, end);
    if (suffix == "k") {
        scale = 1000;
    } else if (suffix == "M") {
        scale = 1000000;
    } else if (!suffix.empty()) {
        return false;
    }
    // Dividing the limit avoids an overflow in the product. For "M" the limit is 4294967295 /
    // 1000000 = 4294, so 4294M passes and 4295M does not. The result must fit 32 bits because
    // connect() and endUpdate() cast it to uint32_t. On failure hz keeps its old value.
    if (v == 0 || v > 4294967295ul / scale) return false;
    hz = v * scale;
    return true;
}

}  // namespace

// Everything up to the first comma is the device; the rest is read as key=value items, where a
// repeated key overrides the earlier one. Throws std::invalid_argument with a text meant for the
// user. Nothing is opened here.
SpidevSettings parseSpidevArgument(const std::string& argument, const PortOptions& options) {
    SpidevSettings s;
    size_t at = argument.find(',');
    s.device = argument.substr(0, at);
    if (s.device.empty()) {
        throw std::invalid_argument("port device spidev: needs a device file, as in spidev:/dev/spidev0.0");
    }
    while (at != std::string::npos) {
        // at stands on the comma before the item and next on the one after it. In
        // "/dev/spidev0.0,speed=500k,mode=0" the passes yield "speed=500k" and "mode=0". A
        // trailing comma yields an empty item, which is refused as an unknown setting.
        const size_t next = argument.find(',', at + 1);
        const std::string item = argument.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        // An item without "=" gets an empty value, so a bare "speed" or "mode" fails its value
        // check below.
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        if (key == "speed") {
            if (!parseHz(value, s.speedHz)) {
                throw std::invalid_argument("spidev: speed=" + value + " is no clock rate: give whole Hz, as in speed=1000000, 500k or 2M");
            }
        } else if (key == "mode") {
            if (value.size() != 1 || value[0] < '0' || value[0] > '3') {
                throw std::invalid_argument("spidev: mode=" + value + " is no SPI mode: give 0, 1, 2 or 3 (every chip here takes mode 0)");
            }
            s.mode = static_cast<unsigned>(value[0] - '0');
        } else {
            throw std::invalid_argument("spidev: unknown setting '" + item + "' (the settings are speed=HZ and mode=0..3)");
        }
    }
    // Checked after the loop so that the default speed is held to the chip's limit too, not just a
    // speed given by the user. A limit of 0 turns the check off.
    if (options.chipMaxClockHz != 0 && s.speedHz > options.chipMaxClockHz) {
        const std::string chip = options.chipTitle.empty() ? std::string("chip") : options.chipTitle;
        throw std::invalid_argument("spidev: speed=" + std::to_string(s.speedHz) + " is above the " + chip +
                                    "'s fastest serial clock, " + hzText(options.chipMaxClockHz) +
                                    ": give speed=" + std::to_string(options.chipMaxClockHz) + " or less");
    }
    return s;
}

// ---- The trigger line and the lock input on GPIO -----------------------------

// "gpiochipN:LINE" as a chip and a line (an offset or a name).
struct GpioLineName {
    // An empty chip stands for an option that was not given. splitGpioLine() refuses an empty
    // half, so a parsed option cannot be mistaken for that.
    std::string chip, line;
};

// Splits at the first colon, so a line name may contain further ones. "gpiochip0", ":25" and
// "gpiochip0:" all throw std::invalid_argument, naming the option they came from.
GpioLineName splitGpioLine(const std::string& option, const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        throw std::invalid_argument(option + "=" + text + ": give the GPIO chip and line, as in " + option +
                                    "=gpiochip0:25");
    }
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// The trigger output and the lock input, each on a line of a GPIO chip,
// requested when the port connects and released when it disconnects.
class GpioSideLines {
public:
    // Only parses the options; no chip is opened before request(). A malformed option, or a GPIO
    // option in a build without libgpiod, therefore stops the port from being created.
    explicit GpioSideLines(const PortOptions& options) {
        if (!options.trigg.empty()) trigg_ = splitGpioLine("--trigg", options.trigg);
        if (options.lock) {
            lock_ = splitGpioLine("--lock", options.lock->pin);
            lowMeansLocked_ = options.lock->lowMeansLocked;
        }
#ifndef RAVELOCK_HAVE_GPIOD
        if (!trigg_.chip.empty() || !lock_.chip.empty()) {
            throw std::invalid_argument("--trigg and --lock on GPIO lines need libgpiod, which this ravelock was "
                                        "built without: install libgpiod-dev (sudo apt-get install libgpiod-dev) "
                                        "and build it again");
        }
#endif
    }
    ~GpioSideLines() { release(); }
    GpioSideLines(const GpioSideLines&) = delete;
    GpioSideLines& operator=(const GpioSideLines&) = delete;

    // Tells whether the option was given, not whether the line is held at the moment.
    bool hasTrigg() const { return !trigg_.chip.empty(); }
    bool hasLock() const { return !lock_.chip.empty(); }

#ifdef RAVELOCK_HAVE_GPIOD
    // Takes the configured lines that are not held yet. On failure why has the reason and nothing
    // stays held, so a later attempt starts from the beginning. With neither option given it
    // succeeds without touching GPIO.
    bool request(std::string& why) {
        if (hasTrigg() && !triggLine_) {
            triggLine_ = take(trigg_, triggChip_, why);
            if (!triggLine_) return false;
            gpiod_line_bulk bulk;
            gpiod_line_bulk_init(&bulk);
            gpiod_line_bulk_add(&bulk, triggLine_);
            // The trigger line starts low and stays there until setTrigg() raises it for a load.
            const int low = 0;
            if (gpiod_line_request_bulk_output(&bulk, kGpioConsumer, &low) != 0) {
                why = requestError("--trigg", trigg_, errno);
                release();
                return false;
            }
        }
        if (hasLock() && !lockLine_) {
            lockLine_ = take(lock_, lockChip_, why);
            if (!lockLine_) {
                release();
                return false;
            }
            // The pull works against the locked level, so an unconnected line does not pass for a
            // lock: when low means locked, the pull-up makes an open line read high.
            const int bias = lowMeansLocked_ ? GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP : GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN;
            int rc = gpiod_line_request_input_flags(lockLine_, kGpioConsumer, bias);
            int e = errno;
            // A line in use or a lack of permission would fail the same way without a bias. Other
            // errors may mean that the bias is not supported, so the plain request is tried.
            if (rc != 0 && e != EBUSY && e != EACCES && e != EPERM) {
                rc = gpiod_line_request_input(lockLine_, kGpioConsumer);
                e = errno;
                // The lines are requested again after each reconnect, but this flag outlives
                // release(), so the user is told about the missing pull once.
                if (rc == 0 && !biasNoticed_) {
                    notice_ = "lock line " + lock_.chip + ":" + lock_.line + " has no " +
                              (lowMeansLocked_ ? "pull-up" : "pull-down") + " (refused by the kernel): fit a resistor";
                    biasNoticed_ = true;
                }
            }
            if (rc != 0) {
                why = requestError("--lock", lock_, e);
                release();
                return false;
            }
        }
        return true;
    }
    void setTrigg(bool high) {
        if (!triggLine_) return;
        gpiod_line_bulk bulk;
        gpiod_line_bulk_init(&bulk);
        gpiod_line_bulk_add(&bulk, triggLine_);
        const int v = high ? 1 : 0;
        gpiod_line_set_value_bulk(&bulk, &v);
    }
    // Reports the electrical level of the line. lowMeansLocked_ is not applied here; in this class
    // it only chooses the pull and its notice.
    PinRead readLock() {
        if (!lockLine_) return {false, false, "the lock line " + lock_.chip + ":" + lock_.line + " is not requested"};
        const int v = gpiod_line_get_value(lockLine_);
        if (v < 0) {
            const std::string why = "reading the lock line " + lock_.chip + ":" + lock_.line + " failed: " + std::strerror(errno);
            release();
            return {false, false, why};
        }
        return {true, v != 0, {}};
    }
    // Lines go before their chips, because closing a chip in libgpiod frees its line objects. Each
    // option opened its own chip handle, even on the same chip, so no handle is closed twice. The
    // null pointers make a repeated call harmless and let request() take the lines again.
    void release() {
        if (triggLine_) gpiod_line_release(triggLine_);
        if (lockLine_) gpiod_line_release(lockLine_);
        if (triggChip_) gpiod_chip_close(triggChip_);
        if (lockChip_) gpiod_chip_close(lockChip_);
        triggLine_ = lockLine_ = nullptr;
        triggChip_ = lockChip_ = nullptr;
    }
#else
    // Without libgpiod the constructor has thrown if either option was given, so request() has
    // nothing to take and can succeed.
    bool request(std::string&) { return true; }
    void setTrigg(bool) {}
    PinRead readLock() { return {false, false, "this build has no GPIO lines"}; }
    void release() {}
#endif
    // Hands the notice out once and leaves it empty.
    std::string takeNotice() { return std::exchange(notice_, {}); }

private:
#ifdef RAVELOCK_HAVE_GPIOD
    static std::string requestError(const char* option, const GpioLineName& n, int e) {
        const std::string line = n.chip + ":" + n.line;
        if (e == EBUSY) return std::string("GPIO line ") + line + " (" + option + ") is used by another program or driver: free it or choose another";
        if (e == EACCES || e == EPERM) {
            return "permission denied on GPIO chip " + n.chip +
                   ": add your user to the group that owns /dev/gpiochip* (gpio on a Raspberry Pi), then log in again";
        }
        return std::string("cannot request GPIO line ") + line + " (" + option + "): " + std::strerror(e);
    }
    // Opens the chip and finds the line on it without requesting it. On success the open chip
    // belongs to the caller, and release() closes it. On failure the result and chip are both null
    // and why is set.
    static gpiod_line* take(const GpioLineName& n, gpiod_chip*& chip, std::string& why) {
        // Cleared so that an errno left by an earlier call is not taken for the reason of a failed
        // lookup.
        errno = 0;
        chip = gpiod_chip_open_lookup(n.chip.c_str());
        if (!chip) {
            const int e = errno;
            why = e == EACCES || e == EPERM
                      ? "permission denied on GPIO chip " + n.chip +
                            ": add your user to the group that owns /dev/gpiochip* (gpio on a Raspberry Pi), then log in again"
                      : "no GPIO chip " + n.chip + ": check the name (ravelock ports lists the chips)";
            return nullptr;
        }
        gpiod_line* line = nullptr;
        if (const std::optional<unsigned> o = gpioOffset(n.line)) {
            if (*o < gpiod_chip_num_lines(chip)) line = gpiod_chip_get_line(chip, *o);
        } else {
            line = gpiod_chip_find_line(chip, n.line.c_str());
        }
        if (!line) {
            why = "GPIO chip " + n.chip + " has no line " + n.line + " (gpioinfo lists its lines)";
            gpiod_chip_close(chip);
            chip = nullptr;
        }
        return line;
    }
    gpiod_chip* triggChip_ = nullptr;
    gpiod_chip* lockChip_ = nullptr;
    gpiod_line* triggLine_ = nullptr;
    gpiod_line* lockLine_ = nullptr;
#endif
    GpioLineName trigg_, lock_;
    bool lowMeansLocked_ = false;
    bool biasNoticed_ = false;
    std::string notice_;
};

// ---- The port -------------------------------------------------------------------

SpidevPort::SpidevPort(const std::string& argument, const PortOptions& options)
    : settings_(parseSpidevArgument(argument, options)), chipTitle_(options.chipTitle) {
    // Bad arguments throw during construction, but the device and the GPIO lines are first touched
    // in connect(), at the first update or lock reading.
    side_ = std::make_unique<GpioSideLines>(options);
}

SpidevPort::~SpidevPort() {
    disconnect();
}

// Lists what is not wired: "no trigger line, lock not checked" with neither option, and an empty
// string with both.
std::string SpidevPort::wiringNote() const {
    std::string note;
    if (!side_->hasTrigg()) note = "no trigger line";
    if (!side_->hasLock()) note += std::string(note.empty() ? "" : ", ") + "lock not checked";
    return note;
}

// Can be called in any state. The GPIO lines are released even when no device is open.
void SpidevPort::disconnect() {
    side_->release();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Returns at once when the device is already open. Otherwise it opens it, sets mode, word size and
// speed, and then takes the GPIO lines. On false why has the reason and fd_ is -1.
bool SpidevPort::connect(std::string& why) {
    if (fd_ >= 0) return true;
    const std::string& dev = settings_.device;
    const int fd = ::open(dev.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = deviceOpenError(dev, errno, "SPI", "spi");
        return false;
    }
    // The ioctl reads a single byte through the pointer, so the wider setting is copied into a
    // variable of that size.
    const uint8_t mode = static_cast<uint8_t>(settings_.mode);
    if (::ioctl(fd, SPI_IOC_WR_MODE, &mode) != 0) {
        why = "the SPI controller of " + dev + " refuses mode " + std::to_string(settings_.mode) + " (" +
              std::strerror(errno) + "): every chip here takes mode 0, the default";
        ::close(fd);
        return false;
    }
    const uint8_t bits = 8;
    const uint32_t speed = static_cast<uint32_t>(settings_.speedHz);
    if (::ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) != 0 || ::ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed) != 0) {
        why = "the SPI controller of " + dev + " refuses " + std::to_string(settings_.speedHz) + " Hz (" +
              std::strerror(errno) + "): give a lower speed=HZ";
        ::close(fd);
        return false;
    }
    // Stored only after the controller has accepted the settings, and before the GPIO request, so
    // that disconnect() closes the device too if a line cannot be had.
    fd_ = fd;
    if (!side_->request(why)) {
        disconnect();
        return false;
    }
    return true;
}

// Only queues the word. The bus sees it when endUpdate() sends the whole update as one message.
void SpidevPort::writeWord(const SerialWord& word) {
    std::vector<uint8_t> bytes = wordBytes(word);
    if (bytes.empty()) return;  // no bits (a register write for I2C, which this bus does not carry)
    words_.push_back({std::move(bytes), word.trig != 0});
}

void SpidevPort::endUpdate() {
    if (words_.empty()) return;
    // Taking the queue first means that words of a failed update are dropped, not sent along with
    // the next one. The local vector also owns the bytes that the transfers point to, so it must
    // live until the ioctl returns.
    std::vector<Word> words = std::exchange(words_, {});
    std::string why;
    if (!connect(why)) {
        status_.failed(why);
        return;
    }
    std::vector<spi_ioc_transfer> transfers(words.size());
    bool trig = false;
    for (size_t i = 0; i < words.size(); ++i) {
        spi_ioc_transfer& t = transfers[i];
        // Fields not set below have to be zero for the kernel. A zero rx_buf means that the bytes
        // clocked in are discarded.
        std::memset(&t, 0, sizeof t);
        t.tx_buf = reinterpret_cast<uintptr_t>(words[i].bytes.data());
        t.len = static_cast<uint32_t>(words[i].bytes.size());
        t.speed_hz = static_cast<uint32_t>(settings_.speedHz);
        t.bits_per_word = 8;
        // The select rises after each word: between the transfers of a
        // message cs_change deselects; after the last one the message's end
        // does (cs_change there would keep the chip selected).
        t.cs_change = i + 1 < words.size() ? 1 : 0;
        // One word asking for the trigger is enough: the line is then high around the entire
        // message, not around that word alone.
        trig = trig || words[i].trig;
    }
    if (trig) side_->setTrigg(true);
    const int rc = ::ioctl(fd_, SPI_IOC_MESSAGE(transfers.size()), transfers.data());
    // Saved before the trigger is lowered, since the GPIO call may change errno. The trigger goes
    // low whether or not the transfer succeeded.
    const int e = errno;
    if (trig) side_->setTrigg(false);
    // A successful message returns the number of bytes transferred, so only a negative result is a
    // failure.
    if (rc < 0) {
        const std::string& dev = settings_.device;
        if (e == EBUSY) {
            why = dev + " is busy: another program or a kernel driver is using the bus; stop it and load again";
        } else if (e == EINVAL) {
            why = "the SPI controller of " + dev + " refuses the transfer at " + std::to_string(settings_.speedHz) +
                  " Hz (" + std::strerror(e) + "): give a lower speed=HZ";
        } else {
            why = "the SPI transfer on " + dev + " failed: " + std::strerror(e) + "; it is opened again at the next load";
        }
        // connect() returns early while fd_ is open, so the device has to be closed here for the
        // next update to open and set it up afresh.
        disconnect();
        status_.failed(why);
        return;
    }
    status_.wrote();
}

PinRead SpidevPort::readLockInput() {
    if (!side_->hasLock()) return {false, false, "no --lock line was given"};
    std::string why;
    // The lock line is requested as part of connect(), so reading it before any load opens the SPI
    // device as well, and a device that cannot be opened makes the reading fail.
    if (!connect(why)) return {false, false, why};
    return side_->readLock();
}

std::string SpidevPort::takeNotice() { return side_->takeNotice(); }

// ---- The entry ------------------------------------------------------------------

namespace {

std::unique_ptr<Port> openSpidev(const std::string& argument, const PortOptions& o) {
    return std::make_unique<SpidevPort>(argument, o);
}

// Checks only the form of the two options and opens no chip. The split results are discarded; a
// malformed option throws, and checkPortDevice() turns that into its message.
void checkSpidev(const PortOptions& o) {
    if (!o.trigg.empty()) splitGpioLine("--trigg", o.trigg);
    if (o.lock) splitGpioLine("--lock", o.lock->pin);
}

int listSpidev(std::string& report, const PortPlaces& places) {
    return listDeviceFiles(report, places.devDir, "spidev", "spi");
}

}  // namespace

extern const PortBackend kSpidevBackend;
// constinit makes the compiler reject an initializer that would need code at startup, so the entry
// is complete before the registry copies it. Designated initializers must follow the order in
// which PortBackend declares its members.
constinit const PortBackend kSpidevBackend = {
    .name = "spidev",
    .argument = "/dev/spidevB.C",
    .argumentRequired = true,
    .help = "a hardware SPI controller (Linux spidev), chip select as LE;\nthen ,speed=HZ (default 1000000) and "
            ",mode=0..3 (default 0);\n--trigg and --lock take GPIO lines, gpiochipN:LINE (group spi)",
    .takesLock = true,
    .buses = kBusSpi,
    .takesTrigg = true,
    .listTitle = "SPI devices (--port=spidev:/dev/spidevB.C)",
    .listNoun = "SPI devices",
    .open = openSpidev,
    .list = listSpidev,
    .checkPins = checkSpidev,
};

}  // namespace rl
