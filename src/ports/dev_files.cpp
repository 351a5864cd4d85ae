/*
 * Turns a failed open of a device file into advice, and finds out who may use the files of a
 * directory by opening them. Both paths ask deviceGroup for the group, so the advice and the
 * listing name the same one. No state is kept between calls, and file system errors end up as text
 * or an empty list, not as exceptions.
 */
#include "ports/dev_files.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace rl {

// A group ID without a name in the group database is given as its number, as in "998"; fallback
// serves only a failed stat.
std::string deviceGroup(const std::string& path, const std::string& fallback) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fallback;
    if (const group* g = ::getgrgid(st.st_gid)) return g->gr_name;
    return std::to_string(st.st_gid);
}

std::string deviceOpenError(const std::string& path, int e, const std::string& kind, const std::string& fallback) {
    if (e == ENOENT || e == ENODEV || e == ENXIO) {
        const std::string enable = kind == "SPI" ? "dtparam=spi=on" : "dtparam=i2c_arm=on";
        return "no " + kind + " device " + path + ": enable the bus (" + enable +
               " in config.txt on a Raspberry Pi) and check the name (ravelock ports lists them)";
    }
    if (e == EACCES || e == EPERM) {
        const std::string group = deviceGroup(path, fallback);
        return "permission denied on " + path + ": add your user to group " + group + " (sudo usermod -aG " + group +
               " $USER), then log in again";
    }
    if (e == EBUSY) return path + " is busy: another program or a kernel driver is using it; stop it and load again";
    return "cannot open " + path + ": " + std::strerror(e);
}

int listDeviceFiles(std::string& report, const std::string& devDir, const std::string& prefix,
                    const std::string& fallbackGroup) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code ec;
    // With ec, a missing or unreadable directory ends the loop and is listed as none; without it
    // the iterator would throw.
    for (fs::directory_iterator it(devDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0) paths.push_back(it->path().string());
    }
    // Sorted as text, so i2c-10 comes before i2c-2.
    std::sort(paths.begin(), paths.end());
    for (const std::string& p : paths) {
        const std::string group = deviceGroup(p, fallbackGroup);
        const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        // Taken before close or strerror can change errno; it means something only when fd is
        // negative.
        const int e = errno;
        std::string access;
        if (fd >= 0) {
            ::close(fd);
            access = "you may open it (group " + group + ")";
        } else if (e == EACCES || e == EPERM) {
            access = "no permission: add your user to group " + group;
        } else {
            access = "cannot be opened: " + std::string(std::strerror(e)) + " (group " + group + ")";
        }
        report += "  " + p + "  " + access + "\n";
    }
    if (paths.empty()) report += "  none\n";
    return static_cast<int>(paths.size());
}

}  // namespace rl
