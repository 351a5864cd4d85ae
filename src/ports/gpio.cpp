// The gpio backend and its entry. The entry is built always, so that a
// build without libgpiod still lists the backend; the rest only with it.
#include "ports/gpio.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "ports/backend.h"

#ifdef RAVELOCK_HAVE_GPIOD
#include <gpiod.h>
#endif

namespace rl {

#ifdef RAVELOCK_HAVE_GPIOD

namespace {

// Shared by the EACCES and EPERM cases of listing, opening and requesting, so that each of them
// gives the user the same advice.
constexpr const char* kPermissionHelp =
    "add your user to the group that owns /dev/gpiochip* (gpio on a Raspberry Pi: sudo usermod -aG gpio $USER), "
    "then log in again";

// Copies the text at once, because strerror may reuse its buffer on a later call.
std::string errnoText(int e) { return std::strerror(e); }

// An empty string counts as a number here, since no character outside the digits is found in it.
bool isNumber(const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

// Walks libgpiod's chip iterator and copies out what it tells of each chip. No chips at all gives
// an empty list; a refused or otherwise failed iterator throws std::runtime_error.
std::vector<GpioChipInfo> listGpioChips() {
    std::vector<GpioChipInfo> chips;
    // Cleared first, so that a null iterator with errno still 0 can be told from a real error and
    // counts as no chips.
    errno = 0;
    gpiod_chip_iter* iter = gpiod_chip_iter_new();
    if (!iter) {
        const int e = errno;
        if (e == ENOENT || e == 0) return chips;
        if (e == EACCES || e == EPERM) throw std::runtime_error(std::string("no permission to list the GPIO chips: ") + kPermissionHelp);
        throw std::runtime_error("cannot list the GPIO chips: " + errnoText(e));
    }
    for (gpiod_chip* chip = gpiod_chip_iter_next(iter); chip; chip = gpiod_chip_iter_next(iter)) {
        // Name and label are copied into strings, because the iterator closes this chip when it
        // moves on to the next, and the pointers go with it.
        GpioChipInfo info;
        const char* name = gpiod_chip_name(chip);
        const char* label = gpiod_chip_label(chip);
        info.name = name ? name : "";
        info.label = label ? label : "";
        info.lines = gpiod_chip_num_lines(chip);
        chips.push_back(info);
    }
    gpiod_chip_iter_free(iter);
    return chips;
}

GpioPort::GpioPort(const std::string& chip, const PortOptions& options) : chipName_(chip) {
    if (options.pins.empty()) {
        throw std::invalid_argument("--port=gpio:" + chip +
                                    " needs --pins=data=P,clock=P,enable=P,trigg=P (P a line offset or name)");
    }
    if (options.rate != 0) throw std::invalid_argument("--rate goes with ftdi ports only");
    pinText_ = splitPinMap(options.pins);
    if (options.lock) {
        // An empty lockText_ stands for "no lock input" in connect() and readLockInput(), so an
        // empty pin must not get that far.
        if (options.lock->pin.empty()) throw std::invalid_argument("--lock needs a GPIO line");
        lockText_ = options.lock->pin;
        lowMeansLocked_ = options.lock->lowMeansLocked;
    }
    // A chip that is there is checked now, before anything is written; one
    // that is not is looked for again at each word.
    if (connect() == Connect::BadPins) throw std::invalid_argument(connectError_);
}

// Gives back the lines and the chip; disconnect() does nothing when the chip was never reached.
GpioPort::~GpioPort() { disconnect(); }

// Spins on the monotonic clock until the state last set has stood the
// shortest time of the pacing: a couple of microseconds inside one load.
void GpioPort::holdLastState() const {
    // Counted from the moment the last set call returned. If that time has already passed, the
    // loop ends at its first test.
    const auto until = lastSet_ + pacing_.shortestState;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Brings the port back to its unconnected state, from a full connection or from any half-done step
// of connect(). It leaves connectError_ alone, so callers can set the message before the call, but
// it may change errno, so they save that first.
void GpioPort::disconnect() {
    if (!chip_) return;
    // lines_ is filled in one go after the bulk request succeeded, so the first entry speaks for
    // all of them. Before that there is nothing to release but the chip.
    if (lines_[0]) {
        // The last state gets its full time before the release, after which the levels are no
        // longer held by this port.
        holdLastState();
        gpiod_line_bulk bulk;
        gpiod_line_bulk_init(&bulk);
        for (gpiod_line* l : lines_) gpiod_line_bulk_add(&bulk, l);
        gpiod_line_release_bulk(&bulk);
    }
    if (lockLine_) gpiod_line_release(lockLine_);
    gpiod_chip_close(chip_);
    // The line pointers belong to the chip and are dead once it is closed. A null chip_ is also
    // what makes the next connect() open it again.
    chip_ = nullptr;
    lines_ = {};
    lockLine_ = nullptr;
}

// Turns a pin's text into an offset on the open chip. Text that gpioOffset reads as an offset is
// only checked against the line count, never looked up as a name; with 54 lines, 53 passes and 54
// is refused. On false, connectError_ holds the reason and closing the chip is left to connect().
bool GpioPort::resolve(const std::string& pin, const char* use, unsigned& offset) {
    const unsigned count = gpiod_chip_num_lines(chip_);
    if (const std::optional<unsigned> o = gpioOffset(pin)) {
        if (*o >= count) {
            connectError_ = "GPIO chip " + chipName_ + " has lines 0.." + std::to_string(count ? count - 1 : 0) +
                            ": there is no line " + pin + " (" + use + ")";
            return false;
        }
        offset = *o;
        return true;
    }
    gpiod_line* line = gpiod_chip_find_line(chip_, pin.c_str());
    if (!line) {
        connectError_ = "GPIO chip " + chipName_ + " has no line named '" + pin + "' (" + use +
                        "; ravelock ports lists the chips, gpioinfo their lines)";
        return false;
    }
    offset = gpiod_line_offset(line);
    return true;
}

// Opens the chip, resolves and compares the pins, then requests the outputs and last the lock
// input. Afterwards either everything is held or, through disconnect(), nothing is. BadPins means
// that the open chip cannot serve the pins as given, Failed that the chip or its lines could not
// be had this time.
GpioPort::Connect GpioPort::connect() {
    if (chip_) return Connect::Ok;
    connectError_.clear();
    errno = 0;
    chip_ = gpiod_chip_open_lookup(chipName_.c_str());
    if (!chip_) {
        const int e = errno;
        if (e == EACCES || e == EPERM) {
            connectError_ = "permission denied on GPIO chip " + chipName_ + ": " + kPermissionHelp;
        } else if (e == ENOENT || e == ENODEV || e == 0) {
            connectError_ = "no GPIO chip " + chipName_ + ": check the name (ravelock ports lists the chips)";
            // Not a name: libgpiod looked for it as a label, which opens
            // every chip, and gives up when one of them cannot be opened.
            if (!isNumber(chipName_)) {
                // Making an iterator opens every chip, so its errno shows whether one of them is
                // what stopped the label search. The iterator itself is not used.
                errno = 0;
                gpiod_chip_iter* iter = gpiod_chip_iter_new();
                const int why = errno;
                if (iter) {
                    gpiod_chip_iter_free(iter);
                } else if (why != 0 && why != ENOENT) {
                    connectError_ = "GPIO chip " + chipName_ + " is no chip's name, and it cannot be looked for as a " +
                                    "label: another GPIO chip cannot be opened (" + errnoText(why) + "): " +
                                    (why == EACCES || why == EPERM ? std::string(kPermissionHelp) + ", or " : "") +
                                    "name the chip (gpiochipN; ravelock ports lists them)";
                }
            }
        } else {
            connectError_ = "cannot open GPIO chip " + chipName_ + ": " + errnoText(e);
        }
        return Connect::Failed;
    }
    // Every pin is resolved and compared before any line is requested, so a bad pin map never
    // drives a line.
    std::array<unsigned, kLineCount> offsets{};  // in Line order
    for (size_t i = 0; i < kLineCount; ++i) {
        if (!resolve(pinText_[i], lineName(kLines[i]), offsets[i])) {
            disconnect();
            return Connect::BadPins;
        }
        for (size_t j = 0; j < i; ++j) {
            if (offsets[j] == offsets[i]) {
                connectError_ = "GPIO line " + std::to_string(offsets[i]) + " is given for both the " +
                                lineName(kLines[j]) + " and the " + lineName(kLines[i]) + " line";
                disconnect();
                return Connect::BadPins;
            }
        }
    }
    unsigned lockOffset = 0;
    if (!lockText_.empty()) {
        if (!resolve(lockText_, "lock", lockOffset)) {
            disconnect();
            return Connect::BadPins;
        }
        for (size_t i = 0; i < kLineCount; ++i) {
            if (offsets[i] == lockOffset) {
                connectError_ = "GPIO line " + std::to_string(lockOffset) + " drives the " + lineName(kLines[i]) +
                                " line; --lock needs another line";
                disconnect();
                return Connect::BadPins;
            }
        }
    }
    gpiod_line_bulk bulk;
    gpiod_line_bulk_init(&bulk);
    if (gpiod_chip_get_lines(chip_, offsets.data(), kLineCount, &bulk) != 0) {
        connectError_ = "cannot get the lines of GPIO chip " + chipName_ + ": " + errnoText(errno);
        disconnect();
        return Connect::Failed;
    }
    // The outputs start low, all set by the request itself.
    const int low[kLineCount] = {};
    if (gpiod_line_request_bulk_output(&bulk, kGpioConsumer, low) != 0) {
        // Saved before the loop below, whose libgpiod calls may change errno.
        const int e = errno;
        std::string users;
        for (unsigned i = 0; i < bulk.num_lines; ++i) {
            gpiod_line* l = bulk.lines[i];
            if (gpiod_line_is_used(l)) {
                const char* c = gpiod_line_consumer(l);
                users += " line " + std::to_string(gpiod_line_offset(l)) + " is used by '" + (c ? c : "the kernel") + "';";
            }
        }
        if (e == EBUSY) {
            connectError_ = "GPIO lines of " + chipName_ + " are busy:" + users + " free them or choose others";
        } else if (e == EACCES || e == EPERM) {
            connectError_ = "permission denied on GPIO chip " + chipName_ + ": " + kPermissionHelp;
        } else {
            connectError_ = "cannot request the GPIO lines of " + chipName_ + ": " + errnoText(e);
        }
        disconnect();
        return Connect::Failed;
    }
    // Filled only now that the request has succeeded: from here on disconnect() releases these
    // lines. The order stays that of kLines, because the bulk was built from offsets.
    for (size_t i = 0; i < kLineCount; ++i) lines_[i] = bulk.lines[i];
    if (!lockText_.empty() && !requestLockInput(lockOffset)) {
        disconnect();
        return Connect::Failed;
    }
    return Connect::Ok;
}

// The lock input, with a bias toward "not locked"; without it when the
// kernel refuses it (as kernels before 5.5 and some drivers do), which is
// told once.
bool GpioPort::requestLockInput(unsigned offset) {
    gpiod_line* l = gpiod_chip_get_line(chip_, offset);
    if (!l) {
        connectError_ = "cannot get GPIO line " + std::to_string(offset) + " of " + chipName_ + " for the lock input: " +
                        errnoText(errno);
        return false;
    }
    // The pull is toward the level that means "not locked", so an undriven line does not pass for
    // a lock: up when low means locked, down otherwise.
    const int bias = lowMeansLocked_ ? GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP : GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN;
    int rc = gpiod_line_request_input_flags(l, kGpioConsumer, bias);
    int e = errno;
    // Busy, forbidden or vanished lines would fail without a bias too, so only other errors are
    // tried again without one.
    if (rc != 0 && e != EBUSY && e != EACCES && e != EPERM && e != ENODEV) {
        rc = gpiod_line_request_input(l, kGpioConsumer);
        if (rc == 0 && !biasNoticed_) {
            const char* pull = lowMeansLocked_ ? "pull-up" : "pull-down";
            // Short enough for row 3 of the screen.
            notice_ = "lock line " + std::to_string(offset) + " has no " + pull +
                      " (refused by the kernel): fit a resistor";
            // Stays set across reconnects, so that reaching the chip again does not repeat the
            // notice.
            biasNoticed_ = true;
        }
        e = errno;
    }
    if (rc != 0) {
        connectError_ = "cannot request GPIO line " + std::to_string(offset) + " of " + chipName_ +
                        " as the lock input: " + errnoText(e);
        return false;
    }
    // Set only after a successful request, so disconnect() never releases a line that was not
    // obtained.
    lockLine_ = l;
    return true;
}

// Hands the notice over and leaves it empty, so a second call returns nothing.
std::string GpioPort::takeNotice() { return std::exchange(notice_, {}); }

void GpioPort::writeLines(const LineLevels& lines, uint16_t) {
    // The chip is looked for only at a word's start. If it came back halfway through, the chip on
    // the lines would otherwise be clocked only the tail of a word.
    if (wordStart_) {
        wordFailed_ = false;
        wordStart_ = false;
        if (!chip_ && connect() != Connect::Ok) {
            status_.failed(connectError_);
            wordFailed_ = true;
        }
    }
    if (wordFailed_) return;  // the rest of a word that did not get through
    int values[kLineCount];  // in Line order, as lines_
    // The bulk call pairs values and lines by position, so this index must agree with the order in
    // which connect() filled lines_.
    for (Line l : kLines) values[lineIndex(l)] = lines[l];
    gpiod_line_bulk bulk;
    gpiod_line_bulk_init(&bulk);
    for (gpiod_line* l : lines_) gpiod_line_bulk_add(&bulk, l);
    // The wait comes before the change and the time is taken after it, so each state stands at
    // least the shortest time, however quickly the calls follow each other.
    holdLastState();
    const int rc = gpiod_line_set_value_bulk(&bulk, values);
    lastSet_ = std::chrono::steady_clock::now();
    if (rc != 0) {
        const int e = errno;
        // Dropping the chip lets the next word's start open it afresh, while wordFailed_ discards
        // what is left of this one.
        disconnect();
        std::string why = "setting the lines of GPIO chip " + chipName_ + " failed: " + errnoText(e);
        if (e == ENODEV || e == ENXIO || e == EIO) why += "; is it unplugged? It is reached again at the next load";
        status_.failed(why);
        wordFailed_ = true;
        return;
    }
    status_.wrote();
}

PinRead GpioPort::readLockInput() {
    if (lockText_.empty()) return {false, false, "no --lock line was given"};
    // A read may itself open the chip, which also requests the outputs and sets them low. It does
    // not clear wordFailed_, so the rest of a failed word stays dropped even if the chip is back.
    if (!chip_ && connect() != Connect::Ok) return {false, false, connectError_};
    const int v = gpiod_line_get_value(lockLine_);
    if (v < 0) {
        const int e = errno;
        disconnect();
        const std::string why = "reading the lock line of GPIO chip " + chipName_ + " failed: " + errnoText(e);
        status_.failed(why);
        return {false, false, why};
    }
    // This is the line's level as read; lowMeansLocked_ is not applied to it here.
    return {true, v != 0, {}};
}

// ---- The entry ----------------------------------------------------------------

namespace {

std::unique_ptr<Port> openGpio(const std::string& chip, const PortOptions& o) {
    return std::make_unique<GpioPort>(chip, o);
}

// Parses the pin map without opening a chip, so whether the lines exist is settled only in
// connect(). Empty pins pass here, though the constructor refuses them.
void checkPins(const PortOptions& o) {
    if (!o.pins.empty()) splitPinMap(o.pins);
}

// Each chip with its label and number of lines.
int listChips(std::string& report, const PortPlaces&) {
    // An exception from the listing goes on to the caller; an empty list is reported as "none" and
    // returned as 0.
    const std::vector<GpioChipInfo> chips = listGpioChips();
    for (const GpioChipInfo& c : chips) {
        report += "  " + c.name + "  [" + c.label + "]  " + std::to_string(c.lines) + " lines\n";
    }
    if (chips.empty()) report += "  none\n";
    return static_cast<int>(chips.size());
}

}  // namespace

#endif  // RAVELOCK_HAVE_GPIOD

// A const at namespace scope is local to its file by default; this declaration gives the entry
// external linkage.
extern const PortBackend kGpioBackend;
// constinit has the entry initialised at compile time, so it can be read during the start-up of
// other files. Without libgpiod the functions are left at their defaults and built is false.
constinit const PortBackend kGpioBackend = {
    .name = "gpio",
    .argument = "CHIP",
    .argumentRequired = true,
    .help = "four lines of a GPIO chip (gpiochip0, /dev/gpiochip0 or a label);\n--pins is required (group gpio)",
    .package = "libgpiod-dev",
    .takesPins = true,
    .takesLock = true,
    .buses = kBusLines | kBusSpi,
    .listTitle = "GPIO chips (--port=gpio:CHIP)",
    .listNoun = "GPIO chips",
#ifdef RAVELOCK_HAVE_GPIOD
    .open = openGpio,
    .list = listChips,
    .checkPins = checkPins,
#else
    .built = false,
#endif
};

}  // namespace rl
