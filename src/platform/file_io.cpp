/*
 * Loops over write() until the whole buffer is out, and over read() until one call ends
 * uninterrupted.
 */
#include "platform/file_io.h"

#include <cerrno>
#include <unistd.h>

namespace rl {

int writeFully(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A short write is no error: after 3 of 10 bytes, the next pass sends 7 from p + 3.
        done += static_cast<size_t>(n);
    }
    return 0;
}

ssize_t readSome(int fd, void* data, size_t size) {
    ssize_t n;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace rl
