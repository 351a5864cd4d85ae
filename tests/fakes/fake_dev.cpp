// The double of spidev and i2c-dev (fake_dev.h). Its open, ioctl and close
// take the place of libc's for the whole process; what is not a device of
// the double goes on to the next definition (dlsym RTLD_NEXT: libc, or the
// sanitizer runtime's interceptor in front of it).
#undef _FORTIFY_SOURCE
#include "fakes/fake_dev.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>

namespace fakedev {

namespace {

// One instance serves the whole process. The mutex is recursive because finish() runs onCall with
// the lock held, and a hook that calls failNext() or openDescriptors() locks it again on the same
// thread.
struct State {
    std::recursive_mutex mutex;
    // A deque keeps its elements in place when one is added at the end, so the Device pointers in
    // descriptors outlive later calls of addDevice().
    std::deque<Device> devices;
    std::map<int, Device*> descriptors;
    // descriptors.size(), read without the lock: while it is 0 (every test
    // but those of the double, and every child forked by them) close and
    // ioctl go straight on to libc.
    std::atomic<int> live{0};
    std::map<std::string, int> failures;  // request -> errno, for the next call
    std::vector<Call> calls;
    std::function<void()> sync;
    std::function<void(const Call&)> onCall;
    std::map<uint16_t, uint8_t> pointer;  // per I2C address: the register a read starts at
};

// Never destroyed: close() is called after the static destructors have run.
State& state() {
    static State* s = new State;
    return *s;
}

// RTLD_NEXT searches the objects loaded after this one, so the wrappers below find the definition
// behind them instead of calling themselves. F has to match the real signature, as the cast checks
// nothing.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using IoctlFn = int (*)(int, unsigned long, ...);
using CloseFn = int (*)(int);

IoctlFn realIoctl() {
    static const IoctlFn f = next<IoctlFn>("ioctl");
    return f;
}
CloseFn realClose() {
    static const CloseFn f = next<CloseFn>("close");
    return f;
}
OpenFn realOpen() {
    static const OpenFn f = next<OpenFn>("open");
    return f;
}

bool startsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

// A descriptor of a device: a real one of /dev/null, so that the number is
// the process's own and cannot clash.
int openDevice(const char* path, int flags) {
    State& s = state();
    // Runs before the lock and before the look-up, so a device the hook adds or changes is seen by
    // this very open.
    if (s.sync) s.sync();
    std::lock_guard lock(s.mutex);
    Device* d = deviceAt(path);
    if (!d) {
        errno = ENOENT;
        return -1;
    }
    // The order decides which error wins: a device both forbidden and busy gives EACCES, and one
    // that was never added gives ENOENT whatever its name.
    if (!d->permitted) {
        errno = EACCES;
        return -1;
    }
    if (d->busy) {
        errno = EBUSY;
        return -1;
    }
    // Of the caller's flags just O_CLOEXEC is kept, since it acts on the descriptor itself. If
    // this open fails, its errno stands and nothing is recorded.
    const int fd = realOpen()("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) return fd;
    s.descriptors[fd] = d;
    // Kept in step with the map under the lock; from here on ioctl() and close() stop taking their
    // short way to libc.
    s.live = static_cast<int>(s.descriptors.size());
    ++d->opens;
    return fd;
}

// The common end of a device's ioctl, called with the lock held: the call is logged first, then
// shown to the hook, then turned into a return value. errno is set last because the hook may
// change it.
int finish(Call& call) {
    State& s = state();
    s.calls.push_back(call);
    if (s.onCall) s.onCall(call);
    if (call.error != 0) {
        errno = call.error;
        return -1;
    }
    return 0;
}

int spiIoctl(Device& d, unsigned long request, void* arg, Call& call) {
    // These read through arg when called, not here, so each case reads the width its request
    // defines and an unknown request never has its argument dereferenced.
    auto u8 = [&] { return *static_cast<uint8_t*>(arg); };
    auto u32 = [&] { return *static_cast<uint32_t*>(arg); };
    auto setMode = [&](unsigned mode) {
        call.value = mode;
        // The low two bits are the clock phase and polarity, the SPI mode proper. With 3 in
        // refusedModes a mode of 0x07 is refused too, since 0x07 & 3 is 3. A refused mode leaves
        // d.mode as it was.
        if (d.refusedModes.count(mode & 3)) {
            call.error = EINVAL;
        } else {
            d.mode = mode;
        }
    };
    switch (request) {
    case SPI_IOC_WR_MODE:
        call.request = "SPI_IOC_WR_MODE";
        setMode(u8());
        return finish(call);
    case SPI_IOC_WR_MODE32:
        call.request = "SPI_IOC_WR_MODE32";
        setMode(u32());
        return finish(call);
    case SPI_IOC_RD_MODE:
        // Just the low eight bits fit: a mode of 0x103 set through the 32-bit request reads back
        // here as 0x03.
        call.request = "SPI_IOC_RD_MODE";
        *static_cast<uint8_t*>(arg) = static_cast<uint8_t>(d.mode);
        return finish(call);
    case SPI_IOC_RD_MODE32:
        call.request = "SPI_IOC_RD_MODE32";
        *static_cast<uint32_t*>(arg) = d.mode;
        return finish(call);
    case SPI_IOC_WR_MAX_SPEED_HZ:
        call.request = "SPI_IOC_WR_MAX_SPEED_HZ";
        call.value = u32();
        // A refused speed leaves speedHz alone, so later transfers that name no speed go on with
        // the previous one.
        if (d.maxSpeedHz != 0 && u32() > d.maxSpeedHz) {
            call.error = EINVAL;
        } else {
            d.speedHz = u32();
        }
        return finish(call);
    case SPI_IOC_RD_MAX_SPEED_HZ:
        call.request = "SPI_IOC_RD_MAX_SPEED_HZ";
        *static_cast<uint32_t*>(arg) = d.speedHz;
        return finish(call);
    case SPI_IOC_WR_BITS_PER_WORD:
        call.request = "SPI_IOC_WR_BITS_PER_WORD";
        call.value = u8();
        if (u8() != 8) {
            call.error = EINVAL;
        } else {
            d.bitsPerWord = u8();
        }
        return finish(call);
    case SPI_IOC_RD_BITS_PER_WORD:
        call.request = "SPI_IOC_RD_BITS_PER_WORD";
        *static_cast<uint8_t*>(arg) = d.bitsPerWord;
        return finish(call);
    default:
        break;
    }
    // SPI_IOC_MESSAGE(n) is a different number for each n, because the size of the transfer array
    // is part of it, so it cannot be a case label. The count comes back out of that size: two
    // transfers of 32 bytes encode 64, and 64 / 32 is 2.
    if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 && _IOC_DIR(request) == _IOC_WRITE) {
        const size_t n = _IOC_SIZE(request) / sizeof(spi_ioc_transfer);
        call.request = "SPI_IOC_MESSAGE";
        const auto* t = static_cast<const spi_ioc_transfer*>(arg);
        int total = 0;
        for (size_t i = 0; i < n; ++i) {
            SpiTransfer x;
            // tx_buf is a 64-bit integer that holds an address. Zero means the transfer sends no
            // data of its own: tx stays empty, yet its length still counts in the total. Receive
            // buffers are not written.
            const auto* tx = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(t[i].tx_buf));
            if (tx) x.tx.assign(tx, tx + t[i].len);
            x.speedHz = t[i].speed_hz;
            x.bitsPerWord = t[i].bits_per_word;
            x.csChange = t[i].cs_change != 0;
            x.delayUsecs = t[i].delay_usecs;
            // The limit applies to the speed in effect. With maxSpeedHz at 100000 and speedHz
            // still at its default 500000, a transfer that gives 0 fails. The loop goes on after
            // an error, so the log shows the complete message.
            const uint32_t speed = x.speedHz ? x.speedHz : d.speedHz;
            if (d.maxSpeedHz != 0 && speed > d.maxSpeedHz) call.error = EINVAL;
            if (x.bitsPerWord != 0 && x.bitsPerWord != 8) call.error = EINVAL;
            total += static_cast<int>(t[i].len);
            call.transfers.push_back(std::move(x));
        }
        if (finish(call) != 0) return -1;
        // Success returns the bytes transferred, as spidev does: lengths of 3 and 5 give 8.
        return total;
    }
    call.request = "SPI ioctl " + std::to_string(request);
    call.error = ENOTTY;
    return finish(call);
}

int i2cIoctl(Device& d, unsigned long request, void* arg, Call& call) {
    State& s = state();
    switch (request) {
    case I2C_FUNCS:
        call.request = "I2C_FUNCS";
        *static_cast<unsigned long*>(arg) = I2C_FUNC_I2C;
        return finish(call);
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE:
        call.request = request == I2C_SLAVE ? "I2C_SLAVE" : "I2C_SLAVE_FORCE";
        // For this request the argument is the address itself, not a pointer to it. Address 0x60
        // is logged as 96, in decimal.
        call.value = reinterpret_cast<uintptr_t>(arg);
        d.slave = static_cast<uint16_t>(call.value);
        return finish(call);
    case I2C_RDWR: {
        call.request = "I2C_RDWR";
        const auto* data = static_cast<const i2c_rdwr_ioctl_data*>(arg);
        // Addresses are checked before data moves, so one that does not acknowledge fails the
        // whole request and a write ahead of it in the same request changes no register.
        for (unsigned i = 0; i < data->nmsgs; ++i) {
            const i2c_msg& m = data->msgs[i];
            if (!d.addresses.count(m.addr)) call.error = d.nackErrno;
        }
        for (unsigned i = 0; i < data->nmsgs; ++i) {
            const i2c_msg& m = data->msgs[i];
            I2cMessage x;
            x.address = m.addr;
            x.read = (m.flags & I2C_M_RD) != 0;
            // The first use of an address creates its 256 registers, all zero, and a test may fill
            // them beforehand through Device::registers.
            std::array<uint8_t, 256>& regs = d.registers[m.addr];
            // A reference into State, so the position carries over from one ioctl to the next.
            // Being eight bits wide it wraps: a read of two bytes from 0xff returns registers 0xff
            // and 0x00 and leaves the position at 0x01.
            uint8_t& at = s.pointer[m.addr];
            if (x.read) {
                for (unsigned k = 0; k < m.len; ++k) {
                    // After an error the caller's buffer is left untouched, and the log records
                    // what it already held.
                    if (call.error == 0) m.buf[k] = regs[at++];
                    x.bytes.push_back(m.buf[k]);
                }
            } else {
                x.bytes.assign(m.buf, m.buf + m.len);
                // Writing 10 aa bb (hex) stores aa at 0x10 and bb at 0x11 and leaves the position
                // at 0x12. A single byte just selects the register for a following read, and an
                // empty write moves nothing.
                if (call.error == 0 && m.len > 0) {
                    at = m.buf[0];
                    for (unsigned k = 1; k < m.len; ++k) regs[at++] = m.buf[k];
                }
            }
            call.messages.push_back(std::move(x));
        }
        if (finish(call) != 0) return -1;
        return static_cast<int>(data->nmsgs);
    }
    default:
        call.request = "I2C ioctl " + std::to_string(request);
        call.error = ENOTTY;
        return finish(call);
    }
}

// Expects the lock to be held. The path alone picks the decoder, so whatever is not spidev is
// treated as an I2C adapter.
int deviceIoctl(Device& d, unsigned long request, void* arg) {
    Call call;
    call.path = d.path;
    return d.isSpi() ? spiIoctl(d, request, arg, call) : i2cIoctl(d, request, arg, call);
}

}  // namespace

bool Device::isSpi() const { return startsWith(path.c_str(), "/dev/spidev"); }

std::string Call::text() const {
    std::string out = path + " " + request;
    if (request == "SPI_IOC_MESSAGE" || request == "I2C_RDWR") {
        // The count is of decoded entries. A failure from failNext() is logged before decoding, so
        // it reads "I2C_RDWR(0) -> EIO" however many messages were passed.
        out += "(" + std::to_string(request == "I2C_RDWR" ? messages.size() : transfers.size()) + ")";
        for (const SpiTransfer& t : transfers) {
            out += " tx=" + hex(t.tx) + ",cs_change=" + std::to_string(t.csChange) + ",speed=" +
                   std::to_string(t.speedHz) + ",bits=" + std::to_string(t.bitsPerWord);
        }
        for (const I2cMessage& m : messages) {
            // Room for the widest 16-bit value, "0xffff", and its terminator.
            char addr[8];
            std::snprintf(addr, sizeof addr, "0x%02x", m.address);
            out += std::string(" ") + (m.read ? "r@" : "w@") + addr + "=" + hex(m.bytes);
        }
    } else if (request.rfind("SPI_IOC_WR", 0) == 0 || request.rfind("I2C_SLAVE", 0) == 0) {
        // Settings that are written show their value in decimal; requests that read one show just
        // their name.
        out += " " + std::to_string(value);
    }
    if (error != 0) out += " -> " + errnoName(error);
    return out;
}

// Judged by prefix, not by the devices added, so a path such as /dev/spidev9.9 never reaches the
// machine's real hardware. A null path is left to libc.
bool handles(const char* path) { return path && (startsWith(path, "/dev/spidev") || startsWith(path, "/dev/i2c-")); }

std::deque<Device>& devices() { return state().devices; }

// The new device has the defaults of Device. Adding the same path twice leaves the second out of
// reach of open(), because deviceAt() returns the first match.
Device& addDevice(const std::string& path) {
    std::lock_guard lock(state().mutex);
    Device& d = state().devices.emplace_back();
    d.path = path;
    return d;
}

// Takes no lock itself; openDevice() calls it with the lock held. The pointer holds until reset().
Device* deviceAt(const std::string& path) {
    for (Device& d : state().devices) {
        if (d.path == path) return &d;
    }
    return nullptr;
}

// One failure is kept per name, and a second replaces the first. It takes effect for the names
// ioctl() looks up: SPI_IOC_MESSAGE, I2C_RDWR, SPI_IOC_WR_MODE and SPI_IOC_WR_MAX_SPEED_HZ.
// Another name stays pending until reset().
void failNext(const std::string& request, int e) {
    std::lock_guard lock(state().mutex);
    state().failures[request] = e;
}

std::vector<Call>& calls() { return state().calls; }

int openDescriptors() {
    std::lock_guard lock(state().mutex);
    return static_cast<int>(state().descriptors.size());
}

void reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Goes to the real close, because close() below would erase entries from the map being walked.
    // The descriptors go before the devices they point to. Both hooks stay set.
    for (const auto& [fd, d] : s.descriptors) realClose()(fd);
    s.descriptors.clear();
    s.live = 0;
    s.devices.clear();
    s.failures.clear();
    s.calls.clear();
    s.pointer.clear();
}

// An empty function turns a hook off. This one runs without the lock being taken for it, the call
// hook with it held.
void setSyncHook(std::function<void()> hook) { state().sync = std::move(hook); }
void setCallHook(std::function<void(const Call&)> hook) { state().onCall = std::move(hook); }

namespace {
struct ErrnoName {
    int e;
    const char* name;
};
constexpr ErrnoName kErrnos[] = {
    {EPERM, "EPERM"},   {ENOENT, "ENOENT"},   {EIO, "EIO"},         {ENXIO, "ENXIO"},
    {EACCES, "EACCES"}, {EBUSY, "EBUSY"},     {ENODEV, "ENODEV"},   {EINVAL, "EINVAL"},
    {ENOTTY, "ENOTTY"}, {ETIMEDOUT, "ETIMEDOUT"}, {EREMOTEIO, "EREMOTEIO"}, {EAGAIN, "EAGAIN"},
};
}  // namespace

// The whole string has to be a number: "EBUSY" gives 16 and "121" gives 121, while "12x" gives 0.
int errnoNamed(const std::string& name) {
    for (const ErrnoName& n : kErrnos) {
        if (name == n.name) return n.e;
    }
    char* end = nullptr;
    const long v = std::strtol(name.c_str(), &end, 10);
    // For an empty string strtol leaves end on the terminator, as after a complete number, hence
    // the separate test.
    return end && *end == '\0' && !name.empty() ? static_cast<int>(v) : 0;
}

std::string errnoName(int e) {
    for (const ErrnoName& n : kErrnos) {
        if (e == n.e) return n.name;
    }
    // A number outside the table comes out as digits, which errnoNamed() can read back.
    return std::to_string(e);
}

// The failure asked for this request, taken; 0 without one.
int takeFailure(const std::string& request) {
    // Relies on the lock ioctl() holds, so that two threads cannot both take the same failure.
    State& s = state();
    const auto it = s.failures.find(request);
    if (it == s.failures.end()) return 0;
    const int e = it->second;
    s.failures.erase(it);
    return e;
}

}  // namespace fakedev

// ---- The libc functions ------------------------------------------------------

namespace {

// The name is passed along so that each entry point goes on to its own counterpart, open64 to
// open64. libc ignores the mode when the flags create no file.
int openAny(const char* path, int flags, mode_t mode, const char* name) {
    if (fakedev::handles(path)) return fakedev::openDevice(path, flags);
    const auto real = fakedev::next<fakedev::OpenFn>(name);
    return real(path, flags, mode);
}

// Callers pass a mode just when the flags can create a file, and reading an argument that was not
// passed is undefined. O_TMPFILE's bit is compared as a whole mask.
mode_t modeOf(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    return openAny(path, flags, mode, "open");
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    return openAny(path, flags, mode, "open64");
}

// Fortified glibc headers turn some open() calls without a mode into this one; without it those
// callers would miss the double.
int __open_2(const char* path, int flags) {
    if (fakedev::handles(path)) return fakedev::openDevice(path, flags);
    return fakedev::next<fakedev::Open2Fn>("__open_2")(path, flags);
}

int __open64_2(const char* path, int flags) {
    if (fakedev::handles(path)) return fakedev::openDevice(path, flags);
    return fakedev::next<fakedev::Open2Fn>("__open64_2")(path, flags);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    fakedev::State& s = fakedev::state();
    if (s.live.load() == 0) return fakedev::realIoctl()(fd, request, arg);
    fakedev::Device* d = nullptr;
    {
        // Held for the look-up alone, so the sync hook below runs with the lock released; it is
        // taken again before the device acts.
        std::lock_guard lock(s.mutex);
        const auto it = s.descriptors.find(fd);
        if (it != s.descriptors.end()) d = it->second;
    }
    if (!d) return fakedev::realIoctl()(fd, request, arg);
    if (s.sync) s.sync();
    std::lock_guard lock(s.mutex);
    // A failure asked for: the call is logged as made, and fails.
    std::string name;
    // Matched by type and number, leaving out the size, so a failure asked for as SPI_IOC_MESSAGE
    // applies whatever the number of transfers.
    if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0) {
        name = "SPI_IOC_MESSAGE";
    } else if (request == I2C_RDWR) {
        name = "I2C_RDWR";
    } else if (request == SPI_IOC_WR_MODE) {
        name = "SPI_IOC_WR_MODE";
    } else if (request == SPI_IOC_WR_MAX_SPEED_HZ) {
        name = "SPI_IOC_WR_MAX_SPEED_HZ";
    }
    // The failure is used up here and the device is not reached: settings and registers stay as
    // they were.
    if (const int e = name.empty() ? 0 : fakedev::takeFailure(name)) {
        fakedev::Call call;
        call.path = d->path;
        call.request = name;
        call.error = e;
        return fakedev::finish(call);
    }
    return fakedev::deviceIoctl(*d, request, arg);
}

int close(int fd) {
    fakedev::State& s = fakedev::state();
    if (s.live.load() != 0) {
        std::lock_guard lock(s.mutex);
        // The entry goes before the real close. Once that returns, another thread's open may be
        // given the same number, and erasing afterwards would drop the new entry.
        const auto it = s.descriptors.find(fd);
        if (it != s.descriptors.end()) {
            ++it->second->closes;
            s.descriptors.erase(it);
            s.live = static_cast<int>(s.descriptors.size());
        }
    }
    return fakedev::realClose()(fd);
}

}  // extern "C"
