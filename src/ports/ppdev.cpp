// The auto backend: the kernel's ppdev driver.
#include "ports/ppdev.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

#include "ports/backend.h"
#include "ports/parallel_port.h"

namespace rl {

namespace {

// PPCLAIM waits for as long as another program holds the port. A one-shot
// timer aimed at this thread interrupts the wait, so that a busy port is
// reported instead of hanging the program. Its signal is taken over for the
// claim only: the timer's own expiry just interrupts the wait, the same
// signal sent from outside goes to the handler the program has for it.
constexpr long kClaimWaitNs = 500'000'000;

struct sigaction g_beforeClaim {};

extern "C" void onClaimSignal(int signo, siginfo_t* info, void* context) {
    if (info != nullptr && info->si_code == SI_TIMER) return;
    const struct sigaction& before = g_beforeClaim;
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        if (before.sa_sigaction != nullptr) before.sa_sigaction(signo, info, context);
    } else if (before.sa_handler == SIG_DFL) {
        // Its default action, once this handler returns.
        ::signal(signo, SIG_DFL);
        ::raise(signo);
    } else if (before.sa_handler != SIG_IGN) {
        before.sa_handler(signo);
    }
}

// 0 when claimed, else the errno (EINTR when the wait ran out).
int claimWithTimeout(int fd) {
    const int signo = SIGRTMIN + 3;
    struct sigaction sa {};
    sa.sa_sigaction = onClaimSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;  // no SA_RESTART: the ioctl returns EINTR
    const bool taken = ::sigaction(signo, &sa, &g_beforeClaim) == 0;

    sigevent ev {};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = signo;
#ifdef sigev_notify_thread_id
    ev.sigev_notify_thread_id = static_cast<pid_t>(::gettid());
#else
    ev._sigev_un._tid = static_cast<pid_t>(::gettid());
#endif
    timer_t timer {};
    const bool timed = taken && ::timer_create(CLOCK_MONOTONIC, &ev, &timer) == 0;
    if (timed) {
        itimerspec wait {};
        wait.it_value.tv_nsec = kClaimWaitNs;
        ::timer_settime(timer, 0, &wait, nullptr);
    }
    const int rc = ::ioctl(fd, PPCLAIM);
    const int err = rc == 0 ? 0 : errno;
    if (timed) ::timer_delete(timer);
    if (taken) ::sigaction(signo, &g_beforeClaim, nullptr);
    return err;
}

}  // namespace

PpdevPort::PpdevPort(std::string procDir, std::string devDir)
    : procDir_(std::move(procDir)), devDir_(std::move(devDir)) {}

PpdevPort::~PpdevPort() { disconnect(); }

void PpdevPort::disconnect() {
    if (fd_ >= 0) {
        ::ioctl(fd_, PPRELEASE);
        ::close(fd_);
        fd_ = -1;
    }
}

void PpdevPort::connect(uint16_t address) {
    disconnect();
    addressKnown_ = true;
    address_ = address;
    device_.clear();
    connectError_.clear();

    for (const ParallelPort& p : listParallelPorts(procDir_, devDir_)) {
        if (p.base == address) {
            device_ = p.device;
            break;
        }
    }
    if (device_.empty()) {
        connectError_ = "no parallel port at address " + std::to_string(address);
        return;
    }
    const int fd = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == EACCES || e == EPERM) {
            connectError_ = "permission denied on " + device_ + ": add your user to group lp";
        } else if (e == ENOENT) {
            connectError_ = device_ + " is missing: load the ppdev driver (sudo modprobe ppdev)";
        } else {
            connectError_ = "cannot open " + device_ + ": " + std::strerror(e);
        }
        return;
    }
    const int err = claimWithTimeout(fd);
    if (err != 0) {
        ::close(fd);
        if (err == EINTR || err == EBUSY || err == ENXIO) {
            connectError_ = "port busy: " + device_ + " is claimed by another program";
        } else {
            connectError_ = "cannot claim " + device_ + ": " + std::strerror(err);
        }
        return;
    }
    int forward = 0;
    if (::ioctl(fd, PPDATADIR, &forward) != 0) {
        const int e = errno;
        ::ioctl(fd, PPRELEASE);
        ::close(fd);
        connectError_ = "cannot set " + device_ + " to output: " + std::strerror(e);
        return;
    }
    fd_ = fd;
}

void PpdevPort::writeByte(uint16_t address, uint8_t value) {
    if (!addressKnown_ || address != address_) {
        connect(address);
        wordFailed_ = false;
    } else if (wordStart_) {
        wordFailed_ = false;
        if (fd_ < 0) connect(address);  // try again for each word
    }
    wordStart_ = false;

    if (wordFailed_) return;  // the rest of a word that did not get through
    if (fd_ < 0) {
        status_.failed(connectError_);
        wordFailed_ = true;
        return;
    }
    unsigned char byte = value;
    if (::ioctl(fd_, PPWDATA, &byte) != 0) {
        status_.failed("write to " + device_ + " failed: " + std::strerror(errno));
        wordFailed_ = true;
        disconnect();  // found and claimed again at the next word
        return;
    }
    status_.wrote();
}

PinRead PpdevPort::readLockInput() {
    if (!lock_) return {false, false, "no --lock pin was given"};
    if (fd_ < 0) {
        if (addressKnown_) connect(address_);
        if (fd_ < 0) {
            return {false, false, connectError_.empty() ? "the parallel port has not been loaded yet" : connectError_};
        }
    }
    unsigned char status = 0;
    if (::ioctl(fd_, PPRSTATUS, &status) != 0) {
        const std::string why = "reading the status pins of " + device_ + " failed: " + std::strerror(errno);
        disconnect();
        return {false, false, why};
    }
    const bool set = (status & lock_->mask) != 0;
    return {true, set != lock_->inverted, {}};
}

// ---- The entry ---------------------------------------------------------------

namespace {

std::unique_ptr<Port> openAuto(const std::string&, const PortOptions& o) {
    auto port = std::make_unique<PpdevPort>();
    if (o.lock) port->setLockInput(parallelStatusPin(o.lock->pin));
    return port;
}

void checkLockPin(const PortOptions& o) {
    if (o.lock) parallelStatusPin(o.lock->pin);
}

std::string hex(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// Each listed port with its address and whether this user may open it.
int listPorts(std::string& report, const PortPlaces& places) {
    const std::vector<ParallelPort> ports = listParallelPorts(places.procDir, places.devDir);
    for (const ParallelPort& p : ports) {
        std::string access;
        if (::access(p.device.c_str(), F_OK) != 0) {
            access = "missing: load the ppdev driver (sudo modprobe ppdev)";
        } else if (::access(p.device.c_str(), R_OK | W_OK) != 0) {
            access = "permission denied: add your user to group lp";
        } else {
            access = "you may open it";
        }
        report += "  " + p.device + "  address " + std::to_string(p.base) + " (" + hex(p.base) + ")  " + access + "\n";
    }
    if (ports.empty()) report += "  none (the kernel lists none in " + places.procDir + ")\n";
    return static_cast<int>(ports.size());
}

}  // namespace

extern const PortBackend kAutoBackend;
constinit const PortBackend kAutoBackend = {
    .name = "auto",
    .help = "the parallel port listed at the LPT address in\n/proc/sys/dev/parport, through /dev/parportN (ppdev; group lp)",
    .takesLock = true,
    .buses = kBusLines | kBusSpi,
    .listTitle = "Parallel ports (--port=auto, lpt = the address)",
    .listNoun = "parallel ports",
    .open = openAuto,
    .list = listPorts,
    .checkPins = checkLockPin,
};

}  // namespace rl
