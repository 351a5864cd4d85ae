/*
 * Turns the user's option file into name and value pairs, which options.cpp then checks against
 * its table. readConfigFile collects the text under a size limit and hands it to parseConfigText,
 * which does no I/O of its own. Failures of either are reported in the error string, so a caller
 * looks at that before it uses the lines.
 */
#include "app/cli/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_io.h"

namespace rl {

namespace {

constexpr size_t kMaxConfigBytes = 64 * 1024;

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

}  // namespace

ConfigFile parseConfigText(const std::string& text, const std::string& path) {
    ConfigFile out;
    int number = 0;
    for (size_t from = 0; from <= text.size();) {
        const size_t end = text.find('\n', from);
        const std::string line = trimmed(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        ++number;
        from = end == std::string::npos ? text.size() + 1 : end + 1;
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        ConfigLine l;
        l.line = number;
        l.name = trimmed(line.substr(0, eq));
        // Only the first '=' splits: "chip=a,b=1" has the value "a,b=1". "json" has no value at
        // all, while "listen=" has an empty one.
        if (eq != std::string::npos) l.value = trimmed(line.substr(eq + 1));
        if (l.name.empty()) {
            out.error = path + ":" + std::to_string(number) + ": no option's name before '='";
            return out;
        }
        out.lines.push_back(std::move(l));
    }
    return out;
}

ConfigFile readConfigFile(const std::string& path) {
    ConfigFile out;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the S_ISREG
    // test below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) out.error = path + ": " + std::strerror(errno);
        return out;
    }
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) != 0) {
        out.error = path + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        out.error = path + ": not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxConfigBytes) {
        out.error = path + ": larger than 64 KiB";
    } else {
        char buf[4096];
        for (;;) {
            const ssize_t n = readSome(fd, buf, sizeof buf);
            if (n < 0) {
                out.error = path + ": " + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            text.append(buf, static_cast<size_t>(n));
            // Checked again while reading, since the file may have grown after fstat.
            if (text.size() > kMaxConfigBytes) {
                out.error = path + ": larger than 64 KiB";
                break;
            }
        }
    }
    ::close(fd);
    if (!out.error.empty()) return out;
    return parseConfigText(text, path);
}

}  // namespace rl
